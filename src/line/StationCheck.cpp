/*
 * Judges, before a board runs, whether the station's parts are fit for use, and turns each finding
 * into a PartStatus whose text the operator can act on. Each check stands alone except the
 * references, which need the identities that the meter and source checks bring back. CheckAll
 * therefore runs those two first, passes their answers on, and returns the results in the panel's
 * order. History failures pass through a table of driver words that puts the cause and the cure in
 * front of the raw message. FirstProblem then picks the earliest part that failed, so the order of
 * the list decides what is reported.
 */
#include "StationCheck.h"

#include "BridgeSource.h"
#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "InstrumentSettings.h"
#include "LineNumbers.h"
#include "LineRun.h"
#include "LocalSettings.h"
#include "Meter.h"
#include "PortList.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "Workflow.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStorageInfo>

#include <algorithm>

namespace StationCheck {
namespace {

// Below this the next session's steps may not fit: a history with less free space is full.
constexpr qint64 MinFreeBytes = 4 * 1024 * 1024;
// A history locked by another program is found within this, rather than the writer's own wait.
constexpr int LockWaitMs = 1000;

struct PartName {
    StationPart part;
    const char *name;
    const char *code;
};

// The array's size is written out, so a new part needs the 7 raised as well as its row here. The
// Port row must stay first, because Entry falls back to it.
constexpr std::array<PartName, 7> Names{{
    {StationPart::Port, "Port", "StationPort"},
    {StationPart::Meter, "Meter", "StationMeter"},
    {StationPart::Source, "Source", "StationSource"},
    {StationPart::References, "References", "StationReference"},
    {StationPart::History, "History", "StationHistory"},
    {StationPart::Product, "Product", "StationProduct"},
    {StationPart::Settings, "Settings", "StationSettings"},
}};

const PartName &Entry(StationPart part)
{
    for (const PartName &n : Names)
        if (n.part == part)
            return n;
    // Reached when a part has no row above: it would then carry Port's name and code.
    return Names[0];
}

// Connects, asks the identity and the error queue, and lets go: the run connects on its own.
template <class Instrument>
PartStatus Probe(
    StationPart part, Instrument instrument, const ScpiSettings &settings, const QString &remedy, QString *answered)
{
    // An InstrumentError from any step here becomes the part's failure text. Other exception types
    // pass through to the caller.
    try {
        const QString identity = instrument.Connect();
        // An instrument that tells its identity can still fail here, on its error queue. The
        // identity is handed out further down, so in that case the caller's string stays as it
        // was, and CheckReferences reports the instrument as one without an identity.
        CheckErrorQueue(instrument.Connection(), settings.errorQuery, settings.identify, remedy);
        instrument.Disconnect();
        // The caller may pass null when it needs the status alone.
        if (answered)
            *answered = identity;
        return {part, true, QStringLiteral("%1 answers: %2").arg(settings.address, identity)};
    } catch (const InstrumentError &e) {
        return {part, false, QString::fromUtf8(e.what())};
    }
}

// One known cause of a history failure: any one of its words in the message is enough to name it.
struct HistoryCause {
    std::initializer_list<const char *> says; // words of the driver's message, in lower case
    const char *named;
};

// The server cannot be reached now: a station with a spool goes on and its sessions wait.
const char *const Unreachable[] = {"could not connect", "connection refused", "could not translate host",
    "timeout expired", "no route to host", "server closed the connection", "network is unreachable"};

// The order matters, since the first row with a matching word wins: a message holding both "could
// not connect" and "password authentication failed" gets the advice about the login. The
// unreachable row lists its words by index, so a word added to Unreachable must be added here too,
// or CheckHistory would excuse the failure without its cause being named.
const HistoryCause Causes[] = {
    {{"password authentication failed", "no password supplied", "fe_sendauth", "pg_hba.conf"},
        "The history's database server refused this station's login: put the right password in ~/.pgpass or "
        "PGPASSWORD, and check that pg_hba.conf on the server lets this station in."},
    {{Unreachable[0], Unreachable[1], Unreachable[2], Unreachable[3], Unreachable[4], Unreachable[5], Unreachable[6]},
        "The history's database server cannot be reached: check that it runs, that this station can reach it "
        "(listen_addresses and pg_hba.conf on the server) and the address in [Records] Database."},
    {{"not a database", "malformed"},
        "The history file is not a board history (its content is damaged or another kind of file): move it aside, "
        "or point [Records] Database in tovrin.ini to the history."},
    {{"readonly", "read-only", "read only"},
        "The history is read-only: make the file and its folder writable for the station's user, or point "
        "[Records] Database in tovrin.ini to a history that can be written."},
    {{"disk is full", "disk full", "no space"}, "The disk that holds the history is full: free some space on it."},
    {{"locked", "busy"}, "The history is locked by another program (a database browser, a backup, a copy): close it."},
};

} // namespace

QString Name(StationPart part) { return QLatin1String(Entry(part).name); }

QString Code(StationPart part) { return QLatin1String(Entry(part).code); }

QString NameHistoryFailure(const QString &failure)
{
    // The table's words are in lower case, so the message is lowered for the search, while the
    // text shown keeps its own case. For example, "attempt to write a readonly database" matches
    // "readonly" and gets the read-only advice, with the message itself in brackets at the end.
    const QString lower = failure.toLower();
    for (const HistoryCause &cause : Causes)
        for (const char *word : cause.says)
            if (lower.contains(QLatin1String(word)))
                return QStringLiteral("%1 Then check the station again. (%2)").arg(QLatin1String(cause.named), failure);
    return failure;
}

PartStatus CheckPort(const QString &port)
{
    // Answered apart from a port that is not found, because the cure differs: here a name must be
    // given, there a cable or a name must be checked.
    if (port.isEmpty())
        return {StationPart::Port, false,
            QStringLiteral("No port is set: type the board's port in the Port field, or start with --port.")};
    // Either test is enough: a path to a character device passes even if the list of serial ports
    // lacks it. The port is not opened here, so the text says that it is there and not that a
    // board answers.
    if (IsCharacterDevicePath(port) || ListSerialPorts().contains(port))
        return {StationPart::Port, true, QStringLiteral("%1 is there.").arg(port)};
    return {StationPart::Port, false,
        QStringLiteral("Port %1 does not exist: check that the board's cable or adapter is plugged in and the "
                       "port's name, then check again.")
            .arg(port)};
}

PartStatus CheckMeter(Workflow &flow, QString *identity)
{
    const InstrumentSettings settings = InstrumentSettings::Read(flow.LocalSettingsFile());
    // Typed readings are a valid way to work, so this is no failure. The identity is left
    // untouched, and CheckReferences skips the meter by its empty address and not by its empty
    // identity.
    if (settings.meter.address.isEmpty())
        return {StationPart::Meter, true, QStringLiteral("None: the operator types the readings.")};
    // The probe opens a connection of its own, so the flow must let go of its instruments first,
    // or the two could compete for the same one.
    flow.ReleaseInstruments();
    return Probe(StationPart::Meter, Meter(settings.meter), settings.meter,
        QStringLiteral("Check Identify and ErrorQuery in [Meter] of tovrin.ini against the meter's manual."), identity);
}

PartStatus CheckSource(Workflow &flow, QString *identity)
{
    const InstrumentSettings settings = InstrumentSettings::Read(flow.LocalSettingsFile());
    // As with the meter, no address means a fine part, and nothing is released or connected.
    if (settings.source.address.isEmpty())
        return {StationPart::Source, true, QStringLiteral("None: the load is moved by hand.")};
    flow.ReleaseInstruments();
    return Probe(StationPart::Source, BridgeSource(settings.source), settings.source,
        QStringLiteral("Check Identify and ErrorQuery in [Source] of tovrin.ini against the source's manual."),
        identity);
}

PartStatus CheckReferences(
    Workflow &flow, const QString &meterIdentity, const QString &sourceIdentity, const QDate &today)
{
    const InstrumentSettings settings = InstrumentSettings::Read(flow.LocalSettingsFile());
    // Holds references to the caller's identity strings, so it must not outlive this call.
    struct Instrument {
        const char *role;
        bool configured;
        const QString &identity;
        bool rangeKnown; // the meter's range is in [Meter]; a source's only in its register entry
    };
    const Instrument instruments[] = {{"meter", !settings.meter.address.isEmpty(), meterIdentity, true},
        {"bridge source", !settings.source.address.isEmpty(), sourceIdentity, false}};
    QStringList found;
    bool warning = false;
    for (const Instrument &i : instruments) {
        if (!i.configured)
            continue;
        const QString role = QLatin1String(i.role);
        // A configured instrument without an identity cannot be looked up, so the part fails
        // rather than passing unchecked. This follows from a failed probe, whose own line gives
        // the cause.
        if (i.identity.isEmpty())
            return {StationPart::References, false,
                QStringLiteral("The %1 did not tell its identity, so it cannot be checked against the register of "
                               "references: see its line above.")
                    .arg(role)};
        const ReferenceCheck check =
            settings.references.Check(InstrumentIdentity::Parse(i.identity), role, today, i.rangeKnown);
        // The first unusable reference ends the check, and the texts gathered so far are dropped:
        // the operator reads the one cause to deal with.
        if (!check.Usable())
            return {StationPart::References, false, check.text};
        // One reference due soon is enough to mark the whole part, yet the part stays fine and
        // boards may run.
        warning = warning || check.state == ReferenceState::DueSoon;
        found << check.text;
    }
    // Typed readings name no instrument: nothing of theirs can be traced or given an uncertainty,
    // so no decision rule but simple acceptance can judge them, and the record says so.
    if (settings.meter.address.isEmpty())
        found << QStringLiteral("No meter: typed readings have no reference and no stated uncertainty, so boards are "
                                "judged by simple acceptance.");
    return {StationPart::References, true, found.join(QLatin1Char(' ')), warning};
}

// The history at value takes a write, or why not.
PartStatus CheckWritable(const QString &settingsFolder, const QString &value)
{
    // Gives each failure below the History part, so that a return needs its text alone.
    const auto failed = [](const QString &text) { return PartStatus{StationPart::History, false, text}; };
    RecordStore store;
    if (!store.Open(settingsFolder, value))
        return failed(NameHistoryFailure(store.Error()));
    QSqlDatabase db = store.Database();
    QSqlQuery q(db);
    QString where;
    // SQLite is tested through its file and its lock. The other branch speaks PostgreSQL and asks
    // the server about its rights instead.
    if (db.driverName() == QLatin1String("QSQLITE")) {
        where = QDir::toNativeSeparators(db.databaseName());
        // Free space is asked of the folder's volume. If the volume cannot be determined, the
        // space test is skipped and the lock test below still decides.
        const QStorageInfo disk(QFileInfo(db.databaseName()).absolutePath());
        // The wording "disk full" is chosen to match the table of causes, so this finding gets the
        // same advice as the driver's own message. With 2 MB free, 2097152 is below the limit of
        // 4194304, and the text says 2048 KB free.
        if (disk.isValid() && disk.bytesAvailable() < MinFreeBytes)
            return failed(NameHistoryFailure(
                QStringLiteral("%1: disk full (%2 KB free).").arg(where).arg(disk.bytesAvailable() / 1024)));
        // Taking the write lock and giving it back writes nothing, yet finds a file that is
        // read-only or held by another writer.
        q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(LockWaitMs));
        // IMMEDIATE is essential: a plain BEGIN takes no lock until the first statement needs one,
        // so it would succeed on a history that another writer holds.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(NameHistoryFailure(QStringLiteral("%1: %2").arg(where, q.lastError().text())));
        // Without this the check itself would keep the write lock and hold up other writers.
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        where = QStringLiteral("%1 on %2").arg(db.databaseName(), db.hostName());
        // True on any of three grounds: the server is a standby in recovery, transactions are
        // read-only, or this user may not insert into steps. A query that fails, for instance
        // because there is no table steps, counts as a failure too.
        if (!q.exec(QStringLiteral("SELECT pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on' OR "
                                   "NOT has_table_privilege('steps', 'INSERT')")) ||
            !q.next())
            return failed(NameHistoryFailure(QStringLiteral("%1: %2").arg(where, q.lastError().text())));
        // The word "read-only" in this text leads NameHistoryFailure to the read-only advice.
        if (q.value(0).toBool())
            return failed(NameHistoryFailure(QStringLiteral("%1: read-only for this user or server.").arg(where)));
    }
    return {StationPart::History, true, QStringLiteral("%1 takes a write.").arg(where)};
}

PartStatus CheckHistory(const QString &settingsFolder)
{
    const QString configured = RecordStore::ConfiguredDatabase(settingsFolder);
    // Without a spool the configured history is the one place for the sessions, so its result
    // stands as it is, unreachable or not.
    if (!RecordSpool::Wanted(configured))
        return CheckWritable(settingsFolder, configured);
    // A line's history on a server: the station writes its spool first and the server gets what it
    // holds whenever it answers, so a server that is down holds no board up. One that refuses this
    // station, or cannot be written, needs the engineer.
    const PartStatus spool = CheckWritable(settingsFolder, RecordSpool::PathIn(settingsFolder));
    // A spool that takes no write stops the station even if the server is well, because sessions
    // are written there first.
    if (!spool.ok)
        return spool;
    const PartStatus server = CheckWritable(settingsFolder, configured);
    // The text has already been through NameHistoryFailure, which keeps the driver's message in
    // brackets, so the words for an unreachable server can still be found in it.
    const QString lower = server.text.toLower();
    const bool unreachable = std::any_of(std::begin(Unreachable), std::end(Unreachable),
        [&](const char *word) { return lower.contains(QLatin1String(word)); });
    // Returns a good server and also one that failed for another reason. "Connection refused" goes
    // on to the lenient answer below, while "password authentication failed" returns here as a
    // failure.
    if (server.ok || !unreachable)
        return server;
    return {StationPart::History, true,
        QStringLiteral("The line's history does not answer now: boards go on, and their sessions wait in this "
                       "station's spool until it does. (%1)")
            .arg(server.text)};
}

PartStatus CheckProduct(Workflow &flow)
{
    const TProduct &product = flow.Product();
    // The product's own problem comes first; the unit is looked at once the product is otherwise
    // fit to judge a board by.
    if (const QString problem = LineRun::ProductProblem(product); !problem.isEmpty())
        return {StationPart::Product, false, problem};
    // The unit matters only when a meter reads it: typed readings are taken in whatever unit the
    // product names.
    if (flow.HasMeter() && !MeterUnit::Of(product.MeasureUnit))
        return {StationPart::Product, false,
            QStringLiteral("Product %1 has the unit \"%2\", which the meter cannot read: set MeasureUnit in "
                           "Products.dbs to V, mV, A, mA or uA.")
                .arg(product.Model, product.MeasureUnit)};
    return {StationPart::Product, true,
        QStringLiteral("%1 (%2), tolerance %3 % of span.")
            .arg(product.Model, product.Name)
            .arg(LineNumbers::Plain(product.Tolerance))};
}

PartStatus CheckSettings(Workflow &flow)
{
    // Trimmed, so a pattern of blanks counts as none and any printable serial number is taken.
    const QString pattern = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::SerialPattern).trimmed();
    if (!pattern.isEmpty() && !QRegularExpression(pattern).isValid())
        return {StationPart::Settings, false,
            QStringLiteral("SerialPattern in [Line] of tovrin.ini is not a valid pattern (%1): correct it or remove "
                           "it.")
                .arg(QRegularExpression(pattern).errorString())};
    const QString ruleText = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::DecisionRule).trimmed();
    const std::optional<DecisionRule> rule = RecordNames::RuleFrom(ruleText);
    // An unknown rule is refused rather than replaced by a default, since the rule decides which
    // boards pass. The text quotes what was found, so that a misspelling is easy to see.
    if (!rule)
        return {StationPart::Settings, false,
            QStringLiteral("DecisionRule in [Line] of tovrin.ini is \"%1\": set it to guarded (a board passes only "
                           "when its error plus the uncertainty is within tolerance), guarded-worst (the same with "
                           "the references' accuracies added as they are) or simple.")
                .arg(ruleText)};
    return {StationPart::Settings, true,
        (pattern.isEmpty() ? QStringLiteral("tovrin.ini read; any printable serial number is taken;")
                           : QStringLiteral("tovrin.ini read; serial numbers must match %1;").arg(pattern)) +
            QStringLiteral(" decision rule: %1.").arg(RecordNames::Of(*rule))};
}

QList<PartStatus> CheckAll(Workflow &flow, const QString &port)
{
    // The history is looked up from the folder that holds tovrin.ini, so both follow the same
    // settings file.
    const QString folder = QFileInfo(flow.LocalSettingsFile().FileName()).absolutePath();
    QString meter, source;
    // Both run before the list is built, because CheckReferences takes what they write into the
    // two strings. A string stays empty when its instrument is not configured or fails.
    const PartStatus meterPart = CheckMeter(flow, &meter);
    const PartStatus sourcePart = CheckSource(flow, &source);
    // Keep this order: FirstProblem depends on it. When the meter does not answer, Meter and
    // References both fail, and Meter, standing earlier, is the one reported, which is the actual
    // cause.
    return {CheckPort(port), meterPart, sourcePart, CheckReferences(flow, meter, source, QDate::currentDate()),
        CheckHistory(folder), CheckProduct(flow), CheckSettings(flow)};
}

std::optional<PartStatus> FirstProblem(const QList<PartStatus> &parts)
{
    // A warning does not count as a problem, so a reference near its due date stops nothing. An
    // empty list has no problem either, which means that a check not yet run looks the same as one
    // that passed.
    for (const PartStatus &p : parts)
        if (!p.ok)
            return p;
    return std::nullopt;
}

} // namespace StationCheck
