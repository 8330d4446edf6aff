/*
 * Keeps one history session per port opening and appends the steps to it, either straight into the
 * configured database or into a spool in the settings folder that a forwarder carries on. Opened
 * makes that choice whenever the store has to be opened. StartSession clears the state,
 * EnsureSession obtains a session number, Append and AppendBeforeBurn write under it, and
 * EndSession moves it to ended. LetGo then tells the forwarder which session may still grow. Two
 * lists run side by side: steps holds what was tried, recorded only what the history took.
 */
#include "StepRecorder.h"

#include "Judge.h"
#include "SettingsAudit.h"
#include "SpoolForwarder.h"
#include "SystemUser.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QSysInfo>

#include <algorithm>

namespace {

// The values are copied into the step, so a later edit of the product leaves the record as it was.
QVariantMap ProductValues(const TProduct &p)
{
    return {{QStringLiteral("Model"), p.Model}, {QStringLiteral("Name"), p.Name},
        {QStringLiteral("MeasureUnit"), p.MeasureUnit}, {QStringLiteral("OutputHigh"), p.OutputHigh},
        {QStringLiteral("OutputLow"), p.OutputLow}, {QStringLiteral("ExcitedVoltage"), p.ExcitedVoltage},
        {QStringLiteral("InputSpan"), p.InputSpan}, {QStringLiteral("InputZero"), p.InputZero},
        {QStringLiteral("PlusFactor"), p.PlusFactor}, {QStringLiteral("TimesFactor"), p.TimesFactor},
        {QStringLiteral("InputPolarity"), int{p.InputPolarity}}, {QStringLiteral("DoutMode"), int{p.DoutMode}},
        {QStringLiteral("Tolerance"), p.Tolerance}};
}

} // namespace

// A spool held by another program is no error here: Opened asks for it again when the store is
// needed.
StepRecorder::StepRecorder(QString folder) : settingsFolder(std::move(folder))
{
    // Sessions an earlier run left in the spool go on to the line's history from the start.
    if (const QString value = RecordStore::ConfiguredDatabase(settingsFolder); RecordSpool::Wanted(value))
        HoldSpool(value);
}

// Defined here because the unique_ptr members need SpoolForwarder and QLockFile complete. The
// forwarder is declared after the lock, so it is destroyed before the lock is freed.
StepRecorder::~StepRecorder() = default;

bool StepRecorder::Opened()
{
    if (store && store->IsOpen())
        return true;
    const QString value = RecordStore::ConfiguredDatabase(settingsFolder);
    // A new object replaces a store whose connection is gone, and the choice between spool and
    // database is made again with it: a lock freed by another program since then is picked up
    // here.
    store = std::make_unique<RecordStore>();
    QString spoolError;
    spooled = RecordSpool::Wanted(value) && HoldSpool(value);
    const bool opened = spooled
        ? store->Open(settingsFolder, RecordSpool::PathIn(settingsFolder)) && RecordSpool::Prepare(*store, spoolError)
        : store->Open(settingsFolder, value);
    if (opened)
        return true;
    Failed();
    // Prepare reports its cause through spoolError, so that text replaces the one Failed took from
    // the store.
    if (!spoolError.isEmpty())
        failure = spoolError;
    return false;
}

// Needs an open store; both callers have passed Opened before.
void StepRecorder::AuditSettingsFound(const QList<RecordStore::AuditEntry> &since)
{
    if (settingsAudited)
        return;
    const std::optional<QList<RecordStore::AuditEntry>> latest = store->LatestAudited(QSysInfo::machineHostName());
    // Set before the result is looked at, so a failed read is not repeated in this run, and before
    // RecordAudit below, which calls this method again and would otherwise recurse without end.
    settingsAudited = true;
    if (!latest) {
        auditError = QStringLiteral("The board history's audit trail could not be read, so changes made to the "
                                    "products or tovrin.ini outside the program were not looked for. Check the "
                                    "history; they are looked for at the next start.");
        auditUntold = true;
        return;
    }
    // Changes in since are already in the settings but not yet in the trail. Undoing them first
    // keeps them from being reported as made outside: a value just edited from 5 to 6 is compared
    // as 5.
    auditUntold = !RecordAudit(
        SettingsAudit::Differences(*latest, SettingsAudit::Undone(SettingsAudit::Current(settingsFolder), since)));
}

bool StepRecorder::RecordAudit(QList<RecordStore::AuditEntry> entries)
{
    // No differences is the usual result of the audit, and counts as success without opening the
    // store.
    if (entries.isEmpty())
        return true;
    if (!Opened()) {
        auditError = QStringLiteral("The change is kept, but the board history could not record it. %1").arg(failure);
        return false;
    }
    // Runs before the append, so the latest entries it reads do not include these, and a change
    // made outside enters the trail ahead of them.
    AuditSettingsFound(entries);
    SettingsAudit::Sign(entries, QCoreApplication::applicationName());
    if (store->AppendAudit(entries)) {
        auditError.clear();
        if (spooled && forwarder)
            forwarder->Wake();
        return true;
    }
    auditError = store->Error();
    return false;
}

bool StepRecorder::HoldSpool(const QString &databaseValue)
{
    // Forwarder and lock are set together and kept until this object is destroyed, so a later call
    // with another databaseValue has no effect.
    if (forwarder)
        return true;
    auto lock = std::make_unique<QLockFile>(RecordSpool::PathIn(settingsFolder) + QStringLiteral(".lock"));
    // Only a program that runs holds it: one that ended however it did leaves it free.
    lock->setStaleLockTime(0);
    // Does not wait for the lock: the caller then writes to the configured database itself.
    if (!lock->tryLock())
        return false;
    spoolLock = std::move(lock);
    forwarder = std::make_unique<SpoolForwarder>(settingsFolder, databaseValue);
    // The forwarder is also the context object, so the lambda runs in the thread it lives in and
    // the connection ends with it. The listener is looked up at each call and may therefore be set
    // later.
    QObject::connect(forwarder.get(), &SpoolForwarder::WaitingChanged, forwarder.get(), [this](int count) {
        if (waitingListener)
            waitingListener(count);
    });
    return true;
}

void StepRecorder::LetGo()
{
    // While session 7 is open, 7 is held. If the port is lost during its burn, session becomes -1
    // and ended 7, so 7 stays held until Append gets the Programmed step and clears burning. With
    // the spool not in use, -1 is passed.
    if (forwarder)
        forwarder->Hold(!spooled ? -1 : burning && session < 0 ? ended : session);
}

int StepRecorder::Waiting() const { return forwarder ? forwarder->Waiting() : 0; }

qint64 StepRecorder::LineHistorySession(qint64 recorded, int limitMs)
{
    // Without the spool, the recorded number is already the one in the line's history. With it,
    // the forwarder exists and can be used below unchecked.
    if (recorded < 0 || !spooled)
        return recorded;
    const std::optional<qint64> arrived =
        store && store->IsOpen() ? RecordSpool::HistoryId(*store, recorded) : std::nullopt;
    if (arrived)
        return *arrived;
    return forwarder->WaitForwarded(recorded, limitMs);
}

void StepRecorder::Failed()
{
    if (store)
        failure = store->Error();
    // failing ends with the next successful write, but sessionWriteFailed stays until
    // StartSession, so Healthy does not turn true again within the session.
    failing = true;
    sessionWriteFailed = true;
}

void StepRecorder::StartSession(const QString &portName)
{
    port = portName;
    session = -1;
    ended = -1;
    steps.clear();
    recorded.clear();
    sessionWriteFailed = false;
    // Lets the previous session go even when no new one can be recorded below.
    LetGo();
    EnsureSession();
}

bool StepRecorder::EnsureSession()
{
    if (session >= 0)
        return true;
    if (!Opened())
        return false;
    AuditSettingsFound();
    RecordStore::Session head;
    head.station = QSysInfo::machineHostName();
    head.operatorName = SystemUser();
    head.programVersion = QStringLiteral(TOVRIN_VERSION);
    head.started = QDateTime::currentDateTimeUtc();
    head.port = port;
    head.serial = serialNumber;
    head.person = person;
    head.order = order;
    // The same count the station shows, from the same history (or spool), kept with the session.
    if (!head.serial.isEmpty()) {
        RecordStore::Filter earlier;
        earlier.serial = head.serial;
        // The clamp keeps a negative count out of the record: -1 is stored as 0.
        head.retest = static_cast<int>(std::max<qint64>(store->CountJudgedRuns(earlier), 0));
    }
    head.catalogueRevision = SettingsAudit::Revision(SettingsAudit::Current(settingsFolder));
    // Until its number is known, the new session must not be taken for one let go.
    if (spooled)
        forwarder->Hold(0);
    if (!store->StartSession(head)) {
        Failed();
        // Takes back the Hold(0) above, as session is still -1.
        LetGo();
        return false;
    }
    failing = told = false;
    session = head.id;
    // StillTheSameHistory compares against this before each record a burn waits for.
    sessionHistory = store->Identity();
    LetGo();
    return true;
}

void StepRecorder::EndSession(StepKind kind, const QString &message, FailReason reason)
{
    RecordStore::Step step = NewStep(kind, {});
    step.outcome = OutcomeName(StepOutcome::Kind::Finished);
    step.message = message;
    step.reason = reason;
    step.verdict = VerdictWith(step);
    // Appended while the session is still current; only then does its number move to ended, where
    // the result of a burn still running finds it.
    Append(session, step);
    ended = session;
    session = -1;
    LetGo();
}

Verdict StepRecorder::VerdictWith(const RecordStore::Step &step) const
{
    QList<RecordStore::Step> held = recorded;
    held.append(step);
    return Judge::Of(held);
}

RecordSpool::Burns StepRecorder::BurnCount(const QString &serial)
{
    if (serial.isEmpty())
        return {0, false};
    if (!Opened())
        return {};
    if (!spooled)
        return {store->BurnCount(serial), false};
    // The spool first: a session forwarded in between is counted twice rather than not at all.
    const int waiting = RecordSpool::BurnCount(*store, serial, RecordSpool::Sessions::Waiting);
    if (const int line = LineBurnCount(serial); waiting >= 0 && line >= 0)
        return {waiting + line, false};
    // The sum could not be formed, so sessions already forwarded but still in the spool count too;
    // true marks such a count.
    return {RecordSpool::BurnCount(*store, serial, RecordSpool::Sessions::All), true};
}

int StepRecorder::LineBurnCount(const QString &serial)
{
    // Not asked while the forwarder finds it silent: a scanner types a character at a time.
    if (!forwarder->Answering())
        return -1;
    // The reader stays open between calls, so a count does not pay for a new connection each time.
    if (!lineReader || !lineReader->IsOpen()) {
        lineReader = std::make_unique<RecordStore>();
        lineReader->LimitWaits({2, 1000, 1000});
        if (!lineReader->Open(
                settingsFolder, RecordStore::ConfiguredDatabase(settingsFolder), RecordStore::Use::Read)) {
            lineReader.reset();
            forwarder->NotAnswering();
            return -1;
        }
    }
    const int burns = lineReader->BurnCount(serial);
    // Dropping the reader keeps a broken connection from being used again, and NotAnswering makes
    // the next calls return early instead of waiting out the limits.
    if (burns < 0) {
        lineReader.reset();
        forwarder->NotAnswering();
    }
    return burns;
}

RecordStore::Step StepRecorder::NewStep(StepKind kind, const TProduct &product)
{
    RecordStore::Step step;
    step.kind = RecordNames::Of(kind);
    step.at = QDateTime::currentDateTimeUtc();
    step.productModel = product.Model;
    // An empty Model stands for no product, as EndSession passes it, and leaves the product map
    // empty.
    if (!product.Model.isEmpty())
        step.product = ProductValues(product);
    return step;
}

RecordStore::Step StepRecorder::NewStep(StepKind kind, const TProduct &product,
    const QList<std::pair<QString, QString>> &typed, const Numbers &numbers, bool reverseInput)
{
    RecordStore::Step step = NewStep(kind, product);
    for (const auto &[name, text] : typed)
        step.inputsTyped.insert(name, text);
    // A text that was no number is kept as an invalid QVariant, so its name still appears in the
    // record.
    for (const auto &[name, number] : numbers)
        step.inputsRead.insert(name, number ? QVariant(*number) : QVariant());
    step.inputsTyped.insert(QStringLiteral("ReverseInput"), reverseInput);
    step.inputsRead.insert(QStringLiteral("ReverseInput"), reverseInput);
    return step;
}

QString StepRecorder::OutcomeName(StepOutcome::Kind kind)
{
    switch (kind) {
    case StepOutcome::Kind::Finished:
        return QStringLiteral("Finished");
    case StepOutcome::Kind::InvalidInput:
        return QStringLiteral("InvalidInput");
    case StepOutcome::Kind::Refused:
        return QStringLiteral("Refused");
    case StepOutcome::Kind::ConnectionFailure:
        return QStringLiteral("ConnectionFailure");
    case StepOutcome::Kind::CalculationFailure:
        return QStringLiteral("CalculationFailure");
    }
    return QString();
}

bool StepRecorder::Append(qint64 sessionId, RecordStore::Step &step)
{
    const bool written = Write(sessionId, step);
    // A step that ends after its session did (a burn under a lost port) still belongs to it.
    if (sessionId == session || (session < 0 && sessionId == ended)) {
        steps.append(step);
        if (written)
            recorded.append(step);
    }
    // The burn's outcome is its session's last step, recorded or not.
    if (burning && step.kind == RecordNames::Of(StepKind::Programmed)) {
        burning = false;
        LetGo();
    }
    return written;
}

bool StepRecorder::Write(qint64 sessionId, RecordStore::Step &step)
{
    // Without a session the failure has been told already.
    if (sessionId < 0 || !Opened())
        return false;
    if (!store->AppendStep(sessionId, step)) {
        Failed();
        return false;
    }
    failing = told = false;
    return true;
}

bool StepRecorder::AppendBeforeBurn(RecordStore::Step &step)
{
    // EnsureSession returns at once for a running session even when its store is gone, so Opened
    // must follow it to reconnect; the last two checks need that open store. The lists change only
    // after a successful write, so a retry adds no step twice.
    const auto write = [&] {
        if (!EnsureSession() || !Opened() || !StillTheSameHistory() || !Write(session, step))
            return false;
        steps.append(step);
        recorded.append(step);
        burning = burning || step.programming.has_value();
        return true;
    };
    if (write())
        return true;
    // Without a store, Opened makes a new connection. The session number stays, so the second try
    // continues the same session if the history is still the same.
    store.reset();
    return write();
}

bool StepRecorder::StillTheSameHistory()
{
    // Written into a file deleted or replaced since it was opened, a record would reach no one.
    if (store->StillAtItsPath() && store->Identity() == sessionHistory)
        return true;
    // Set directly, since Failed would put the store's own error here.
    failure = QStringLiteral("The board history file was deleted or replaced while the station ran, so nothing "
                             "recorded now would be kept; nothing is programmed. Restore the file or point [Records] "
                             "Database in tovrin.ini to the history, then start the station again.");
    failing = sessionWriteFailed = true;
    return false;
}

QString StepRecorder::Error() const { return failure; }

bool StepRecorder::TakeUntold()
{
    // A refused audit record is told once, when no failure of a step waits to be told.
    if (auditUntold && !failing) {
        auditUntold = false;
        failure = auditError;
        return true;
    }
    if (!failing || told)
        return false;
    told = true;
    return true;
}
