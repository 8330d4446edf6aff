// tovrin-records: the board history, as a window or from the command line.
#include "AppPaths.h"
#include "Certificate.h"
#include "CheckReview.h"
#include "CommandLine.h"
#include "CsvExport.h"
#include "DayText.h"
#include "Messages.h"
#include "RecordStore.h"
#include "RecordsWindow.h"
#include "ExportFile.h"
#include "SupervisionReport.h"
#include "UncertaintyBudget.h"

#include "Judge.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <QSysInfo>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Given both to the early help answer and to the parser as its description. It repeats facts the
// code below holds, such as the 31 days of review, the order of the printed columns and the exit
// codes, so a change to one needs the other.
const QString Usage =
    QStringLiteral("Usage: tovrin-records [--database VALUE]                       the records window\n"
                   "       tovrin-records export --csv FILE [--measurements] [--from DATE] [--to DATE]\n"
                   "                     [--product P] [--serial S] [--station S] [--result R]\n"
                   "                     [--database VALUE]\n"
                   "       tovrin-records certificate SESSION --pdf FILE [--database VALUE]\n"
                   "       tovrin-records budget SESSION [--database VALUE]\n"
                   "       tovrin-records report --html FILE | --pdf FILE [the export's filters]\n"
                   "       tovrin-records audit [--from DATE] [--to DATE] [--station S] [--product P]\n"
                   "                     [--database VALUE]\n"
                   "       tovrin-records review --since-check [--station S] [--from DATE] [--database VALUE]\n"
                   "       tovrin-records trace --instrument SERIAL [--from DATE] [--to DATE] [--csv FILE]\n"
                   "                     [--database VALUE]\n"
                   "\n"
                   "The board history: every board session the stations recorded.\n"
                   "  export        writes the sessions that pass the filters to a CSV file (UTF-8): each\n"
                   "                with its verdict and its as-found and as-left outputs\n"
                   "  --measurements  one row per measured output of those sessions instead: its\n"
                   "                value, desired value, source, meter and register image\n"
                   "  certificate   writes the calibration certificate of one session to a PDF file\n"
                   "  budget        prints the uncertainty budget of every value of one session that a\n"
                   "                meter read: each part of U with its distribution and share, U rebuilt\n"
                   "                from them beside U as recorded, and the worst-case guard\n"
                   "  report        writes the supervisor's report of the sessions that pass the filters:\n"
                   "                yield, failures by reason, capability and control charts per product;\n"
                   "                --html one self-contained page, --pdf the same on paper\n"
                   "  audit         prints the audit trail of the settings that decide a burn: every\n"
                   "                product added, edited or removed in the editor, and every change to\n"
                   "                Products.dbs or tovrin.ini found at start-up; one line per value, tab-\n"
                   "                separated: time, station, user, program, action, product or file, key,\n"
                   "                old value, new value ('-' for none)\n"
                   "  review --since-check  the boards a station measured since its last good check of its\n"
                   "                check standard (of the last 31 days, or since --from): what a check out\n"
                   "                of its limits puts in doubt; one line per session, tab-separated:\n"
                   "                session, started (UTC), serial, product, result, reason. --station: by\n"
                   "                default this computer's\n"
                   "  trace         every board measured with the reference instrument of that serial (as\n"
                   "                meter or as bridge source): one line per session, tab-separated:\n"
                   "                session, started (UTC), board serial, product, result, reason, station,\n"
                   "                role; --csv writes the same rows to a CSV file instead\n"
                   "  --from, --to  dates (YYYY-MM-DD, UTC), both included\n"
                   "  --result      Passed, Failed, NotVerified or Unfinished\n"
                   "  --database    the history to read, as [Records] Database in tovrin.ini takes it;\n"
                   "                by default the one tovrin.ini in the settings folder names\n"
                   "  -h, --help    this text\n"
                   "  -v, --version the program's version\n"
                   "Exit codes: 0 done, 1 the file was not written, 2 a wrong command line, a history\n"
                   "that cannot be opened or a session that does not exist.\n");

// Scripts tell the outcomes apart by these numbers, which the usage text promises. The second also
// stands for a history that opens but cannot be read, and for a session that is not in it.
constexpr int ExitNotWritten = 1;
constexpr int ExitNoHistory = 2;

// Writes the text in the system's local encoding and adds one newline. The flush after each call
// keeps lines sent to stdout and stderr in the order they were said when both go to the same
// place.
void Say(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Which Qt application object main() creates, from the one with widgets down to the one that needs
// no display.
enum class Wants { Window, Pictures, Text };

// The window when no command is given; a certificate's fonts and pictures need a GUI application
// (without a display); an export needs neither.
Wants WhatApplication(int argc, char *argv[])
{
    // The options main() registers with a value; the two lists must agree. In "--database line.db"
    // the second word is a value: taken for a command, it would choose the text application, and
    // the window could not be shown.
    static const char *const valued[] = {"--csv", "--pdf", "--html", "--from", "--to", "--product", "--serial",
        "--station", "--result", "--database", "--instrument"};
    for (int i = 1; i < argc; ++i) {
        // The first command word decides, and the scan stops there. It works on the raw arguments
        // because the parser runs later, on the arguments of the application object chosen here.
        if (std::strcmp(argv[i], "certificate") == 0 || std::strcmp(argv[i], "report") == 0)
            return Wants::Pictures;
        if (std::strcmp(argv[i], "export") == 0)
            return Wants::Text;
        // The commands budget, audit, review and trace end here as well, since they too print text
        // alone.
        if (argv[i][0] != '-')
            return Wants::Text; // an unknown command: refused by the parser, with no display needed
        for (const char *option : valued)
            if (std::strcmp(argv[i], option) == 0)
                ++i; // its value
    }
    return Wants::Window;
}

// Opens the history that --database names, or else the configured one, for reading. On failure the
// reason has already gone to stderr, so the commands just return their exit code.
bool OpenStore(RecordStore &store, const QCommandLineParser &parser)
{
    const QString folder = AppPaths::SettingsFolder();
    const bool named = parser.isSet(QStringLiteral("database"));
    const QString database = named ? parser.value(QStringLiteral("database")) : RecordStore::ConfiguredDatabase(folder);
    // Only a value given on the command line is refused for being blank: "--database" with an
    // empty text must not quietly fall back to the configured history.
    if (named && database.trimmed().isEmpty()) {
        Say(stderr, QStringLiteral("--database needs a history file or a PostgreSQL address."));
        return false;
    }
    // Reading never creates a history: a mistyped name is told, not shown as an empty one.
    if (store.Open(folder, database, RecordStore::Use::Read))
        return true;
    Say(stderr, QStringLiteral("The board history could not be opened: %1").arg(store.Error()));
    return false;
}

// An option left out and a date that cannot be read both return nullopt; they differ in ok, which
// is cleared for the bad date alone. It is never set to true here, so the caller starts it as true
// and can pass the same flag through several calls before testing it once.
std::optional<QDateTime> DateOption(const QCommandLineParser &parser, const QString &name, bool endOfDay, bool &ok)
{
    if (!parser.isSet(name))
        return std::nullopt;
    const QDate date = DayFrom(parser.value(name));
    if (!date.isValid()) {
        ok = false;
        return std::nullopt;
    }
    // Both ends are included: the same day for --from and --to covers it from 00:00:00.000 to
    // 23:59:59.999 UTC. With midnight at both ends that filter would span a single instant.
    return QDateTime(date, endOfDay ? QTime(23, 59, 59, 999) : QTime(0, 0), Qt::UTC);
}

// The filters of the command line; an exit code when one is refused.
std::optional<int> ReadFilter(const QCommandLineParser &parser, RecordStore::Filter &filter)
{
    // One flag serves both dates, so either bad one leads to the same refusal.
    bool datesOk = true;
    filter.from = DateOption(parser, QStringLiteral("from"), false, datesOk);
    filter.to = DateOption(parser, QStringLiteral("to"), true, datesOk);
    if (!datesOk)
        return CommandLine::Refuse(parser, QStringLiteral("--from and --to take a date as YYYY-MM-DD"));
    // The parser gives an empty string for an option that was not set, so these fields are empty
    // unless the user filled them.
    filter.product = parser.value(QStringLiteral("product"));
    filter.serial = parser.value(QStringLiteral("serial"));
    filter.station = parser.value(QStringLiteral("station"));
    filter.result = parser.value(QStringLiteral("result"));
    // A result name of older versions would quietly match nothing.
    if (parser.isSet(QStringLiteral("result")) && !RecordNames::ResultFrom(filter.result))
        return CommandLine::Refuse(parser, QStringLiteral("--result takes Passed, Failed, NotVerified or Unfinished"));
    return std::nullopt;
}

// The filters of the command line and the history they select from; an exit code when either is
// refused.
std::optional<int> OpenFiltered(const QCommandLineParser &parser, RecordStore::Filter &filter, RecordStore &store)
{
    // The command line is checked before the history is opened, so a mistyped date is refused
    // without touching the database.
    if (const auto refused = ReadFilter(parser, filter))
        return refused;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    return std::nullopt;
}

// Checks --csv first, then the filters, then opens the history; the file is written last, so a
// refusal leaves no file behind.
int Export(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("csv")))
        return CommandLine::Refuse(parser, QStringLiteral("export needs --csv FILE"));
    RecordStore::Filter filter;
    RecordStore store;
    if (const auto refused = OpenFiltered(parser, filter, store))
        return *refused;
    const QString path = parser.value(QStringLiteral("csv"));
    const bool readings = parser.isSet(QStringLiteral("measurements"));
    // The same filter selects the sessions in both cases; --measurements changes what a row is,
    // and with it what result.rows counts in the message below.
    const CsvExport::Result result =
        readings ? CsvExport::WriteMeasurements(store, filter, path) : CsvExport::Write(store, filter, path);
    if (!result.ok) {
        Say(stderr, result.error);
        return ExitNotWritten;
    }
    // The path goes in through the same arg() call as the word before it. Texts given together are
    // not searched for placeholders again, so a "%1" in a file name is printed as it stands.
    Say(stdout,
        QStringLiteral("%1 %2 written to %3")
            .arg(result.rows)
            .arg(readings ? QStringLiteral("readings") : QStringLiteral("sessions"), path));
    return 0;
}

// The one session number a command takes after its name; nullopt when there is none.
std::optional<qint64> SessionArgument(const QCommandLineParser &parser)
{
    // The command's own name is the first positional argument, so exactly two are wanted:
    // "certificate 12" gives 12, while "certificate", "certificate 12 13" and "certificate 12a"
    // give nullopt.
    const QStringList args = parser.positionalArguments();
    bool idOk = false;
    const qint64 id = args.size() == 2 ? args[1].toLongLong(&idOk) : 0;
    return idOk ? std::optional<qint64>(id) : std::nullopt;
}

// Both arguments are checked before the history is opened. A certificate that cannot be loaded
// ends with code 2, one that cannot be written with code 1.
int PrintCertificate(const QCommandLineParser &parser)
{
    const std::optional<qint64> session = SessionArgument(parser);
    if (!session)
        return CommandLine::Refuse(parser, QStringLiteral("certificate needs one session number"));
    const qint64 id = *session;
    if (!parser.isSet(QStringLiteral("pdf")))
        return CommandLine::Refuse(parser, QStringLiteral("certificate needs --pdf FILE"));
    RecordStore store;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    QString error;
    // The laboratory's details come from the settings folder even when --database names another
    // history.
    const std::optional<Certificate> certificate =
        Certificate::Load(store, id, error, Certificate::Laboratory::In(AppPaths::SettingsFolder()));
    if (!certificate) {
        Say(stderr, error);
        return ExitNoHistory;
    }
    if (!certificate->WritePdf(parser.value(QStringLiteral("pdf")), error)) {
        Say(stderr, error);
        return ExitNotWritten;
    }
    // Notes go to stderr, so that stdout carries just the line saying what was written. They do
    // not change the exit code.
    for (const QString &note : certificate->Notes())
        Say(stderr, note);
    // The message follows what the document turned out to be: one that does not certify is
    // announced as a test report.
    Say(stdout,
        QStringLiteral("%1 %2 written to %3")
            .arg(certificate->Certifies() ? QStringLiteral("Certificate") : QStringLiteral("Test report"),
                certificate->Number(), parser.value(QStringLiteral("pdf"))));
    return 0;
}

int PrintBudget(const QCommandLineParser &parser)
{
    const std::optional<qint64> session = SessionArgument(parser);
    if (!session)
        return CommandLine::Refuse(parser, QStringLiteral("budget needs one session number"));
    const qint64 id = *session;
    RecordStore store;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    // The steps are all this command reads of the session, so an empty list is what stands for a
    // session that is not there.
    const QList<RecordStore::Step> steps = store.Steps(id);
    if (steps.isEmpty()) {
        Say(stderr, QStringLiteral("Session %1 is not in the board history.").arg(id));
        return ExitNoHistory;
    }
    // The decision rule is taken from the session's own steps, not from today's settings.
    Say(stdout, UncertaintyBudget::Table(id, steps, Judge::RuleOf(steps)));
    return 0;
}

// What the report's rows are, in the words of its command line.
QString Scope(const QCommandLineParser &parser)
{
    QStringList parts;
    // The order of this list decides the wording, not the order typed: "--result Failed --station
    // S2" gives "Sessions with station S2, result Failed." The values appear as the user wrote
    // them.
    for (const char *name : {"from", "to", "product", "serial", "station", "result"})
        if (parser.isSet(QString::fromLatin1(name)))
            parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(name), parser.value(QString::fromLatin1(name)));
    return parts.isEmpty() ? QStringLiteral("Every session of the history.")
                           : QStringLiteral("Sessions with %1.").arg(parts.join(QStringLiteral(", ")));
}

int Report(const QCommandLineParser &parser)
{
    const bool html = parser.isSet(QStringLiteral("html"));
    // Equal flags mean that both formats were asked for or neither, and both cases are refused.
    if (html == parser.isSet(QStringLiteral("pdf")))
        return CommandLine::Refuse(parser, QStringLiteral("report needs either --html FILE or --pdf FILE"));
    RecordStore::Filter filter;
    RecordStore store;
    if (const auto refused = OpenFiltered(parser, filter, store))
        return *refused;
    QString error;
    // Figures come back empty when reading failed, which is not the same as a history with no
    // matching sessions.
    std::optional<Supervision::Figures> figures = Supervision::Read(store, filter, error);
    if (!figures) {
        Say(stderr, QStringLiteral("The board history could not be read: %1").arg(error));
        return ExitNoHistory;
    }
    // The check standard's results are read separately, with the same filter, and added before
    // either format is made, so the page and the paper show the same figures.
    CheckReview::AddTo(*figures, CheckReview::Checks(store, filter));
    const QString path = parser.value(html ? QStringLiteral("html") : QStringLiteral("pdf"));
    // Taken once and handed to the report as its time; this is local time, while the filter's
    // dates are UTC.
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray bytes = html ? SupervisionReport::Html(*figures, Scope(parser), now).toUtf8()
                                  : SupervisionReport::Pdf(*figures, Scope(parser), now);
    ExportFile file(path);
    // The three steps run in this order and stop at the first that fails, so Cause() is asked
    // right after the failure. The report is complete in memory before the file is opened.
    if (!file.Open() || !file.Write(bytes) || !file.Commit()) {
        Say(stderr, QStringLiteral("The report %1 was not written: %2").arg(path, file.Cause()));
        return ExitNotWritten;
    }
    Say(stdout, QStringLiteral("Report of %1 written to %2")
                    .arg(figures->sessions == 1 ? QStringLiteral("1 session")
                                                : QStringLiteral("%1 sessions").arg(figures->sessions), path));
    return 0;
}

// Takes its own filter type, so the dates are read here and not by ReadFilter(). The value of
// --product goes into the subject, the column that holds a product or a file.
int PrintAudit(const QCommandLineParser &parser)
{
    RecordStore::AuditFilter filter;
    bool datesOk = true;
    filter.from = DateOption(parser, QStringLiteral("from"), false, datesOk);
    filter.to = DateOption(parser, QStringLiteral("to"), true, datesOk);
    if (!datesOk)
        return CommandLine::Refuse(parser, QStringLiteral("--from and --to take a date as YYYY-MM-DD"));
    filter.station = parser.value(QStringLiteral("station"));
    filter.subject = parser.value(QStringLiteral("product"));
    RecordStore store;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    const std::optional<QList<RecordStore::AuditEntry>> entries = store.Audit(filter);
    // No list at all means the trail could not be read. A list without entries is a good answer:
    // nothing is printed and the exit code is 0.
    if (!entries) {
        Say(stderr, QStringLiteral("The audit trail of the board history could not be read. Check that the history "
                                   "can be read and that this version of tovrin has opened it once."));
        return ExitNoHistory;
    }
    // The test is for a null text, not an empty one: a missing value prints as "-", while a value
    // that was set to nothing stays an empty column.
    const auto value = [](const QString &text) { return text.isNull() ? QStringLiteral("-") : text; };
    // Nine columns in the order the usage text gives, which scripts reading the output by position
    // depend on.
    for (const RecordStore::AuditEntry &e : *entries)
        Say(stdout, QStringList{e.at.toString(Qt::ISODateWithMs), e.station, e.userName, e.program,
                        RecordNames::Of(e.action), e.subject, e.field, value(e.oldValue), value(e.newValue)}
                        .join(QLatin1Char('\t')));
    return 0;
}

// The rows of a reverse trace, as printed and exported.
QList<QStringList> TraceRows(const QList<RecordStore::TracedBoard> &boards)
{
    QList<QStringList> rows;
    // One row per session, with the instrument's roles in a single column: roles A and B on the
    // same board become "A+B". The order must match the CSV heading in Trace(), which is written
    // out by hand.
    for (const RecordStore::TracedBoard &b : boards)
        rows << QStringList{QString::number(b.session.id), b.session.started.toString(Qt::ISODateWithMs),
            b.session.serial, b.session.productModel, b.session.result, RecordNames::Of(b.session.reason),
            b.session.station, b.roles.join(QLatin1Char('+'))};
    return rows;
}

// Prints the boards in doubt for one station. The switch --since-check has to be given even though
// it is the one kind of review there is.
int Review(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("since-check")))
        return CommandLine::Refuse(parser, QStringLiteral("review needs --since-check"));
    bool datesOk = true;
    const std::optional<QDateTime> from = DateOption(parser, QStringLiteral("from"), false, datesOk);
    if (!datesOk)
        return CommandLine::Refuse(parser, QStringLiteral("--from takes a date as YYYY-MM-DD"));
    RecordStore store;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    // Run on the station itself, the command needs no --station: the computer's host name is used
    // as the station's name.
    const QString station = parser.isSet(QStringLiteral("station")) ? parser.value(QStringLiteral("station"))
                                                                    : QSysInfo::machineHostName();
    // Without --from the search starts 31 days before this moment, in UTC and at the present time
    // of day; a given date starts at its midnight UTC.
    const QList<RecordStore::Session> boards = CheckReview::SinceGoodCheck(
        store, from.value_or(QDateTime::currentDateTimeUtc().addDays(-31)), station);
    for (const QString &line : CheckReview::Lines(boards))
        Say(stdout, line);
    return 0;
}

int Trace(const QCommandLineParser &parser)
{
    // Trimmed before the test, so a serial of blanks is refused like a missing one, and blanks
    // around a pasted serial do not spoil the search.
    const QString serial = parser.value(QStringLiteral("instrument")).trimmed();
    if (serial.isEmpty())
        return CommandLine::Refuse(parser, QStringLiteral("trace needs --instrument SERIAL"));
    bool datesOk = true;
    const std::optional<QDateTime> from = DateOption(parser, QStringLiteral("from"), false, datesOk);
    const std::optional<QDateTime> to = DateOption(parser, QStringLiteral("to"), true, datesOk);
    if (!datesOk)
        return CommandLine::Refuse(parser, QStringLiteral("--from and --to take a date as YYYY-MM-DD"));
    RecordStore store;
    if (!OpenStore(store, parser))
        return ExitNoHistory;
    const std::optional<QList<RecordStore::TracedBoard>> boards = store.Trace(serial, from, to);
    // As with the audit, no list means a failed search and code 2. An empty list means no board
    // was measured with the instrument, and ends with code 0.
    if (!boards) {
        Say(stderr,
            QStringLiteral("The board history could not be searched for instrument %1. Check that the "
                           "history can be read and that this version of tovrin has opened it once.")
                .arg(serial));
        return ExitNoHistory;
    }
    const QList<QStringList> rows = TraceRows(*boards);
    // Without --csv the rows go to stdout with no heading, one session to a line.
    if (!parser.isSet(QStringLiteral("csv"))) {
        for (const QStringList &row : rows)
            Say(stdout, row.join(QLatin1Char('\t')));
        return 0;
    }
    const QString path = parser.value(QStringLiteral("csv"));
    // Heading and rows are put together in memory first, so the file is opened once its whole
    // content is ready. A trace that found nothing still writes the heading.
    QByteArray bytes = CsvExport::Line(
        {QStringLiteral("session"), QStringLiteral("started_utc"), QStringLiteral("serial"), QStringLiteral("product"),
            QStringLiteral("result"), QStringLiteral("reason"), QStringLiteral("station"), QStringLiteral("role")});
    for (const QStringList &row : rows)
        bytes += CsvExport::Line(row);
    ExportFile file(path);
    if (!file.Open() || !file.Write(bytes) || !file.Commit()) {
        Say(stderr, QStringLiteral("The trace %1 was not written: %2").arg(path, file.Cause()));
        return ExitNotWritten;
    }
    Say(stdout, QStringLiteral("%1 sessions measured with %2 written to %3").arg(rows.size()).arg(serial, path));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any application object exists, so help and version work on a computer
    // without a display. The value is the exit code, which may be 0; the test is whether there is
    // one.
    if (const auto answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin-records", Usage))
        return *answered;
    // Declared before the store and the window further down, so it is destroyed after them:
    // widgets must not outlive the application object.
    std::unique_ptr<QCoreApplication> application;
    switch (WhatApplication(argc, argv)) {
    case Wants::Window:
        application = std::make_unique<QApplication>(argc, argv);
        break;
    case Wants::Pictures:
        // A command shows nothing: it runs without a display, from scripts and on the line's server.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt picks its platform while this object is constructed, so the variable has to be set
        // before it. A setting inherited from the caller is replaced.
        application = std::make_unique<QGuiApplication>(argc, argv);
        break;
    case Wants::Text:
        application = std::make_unique<QCoreApplication>(argc, argv);
        break;
    }
    QCoreApplication::setApplicationName(QStringLiteral("tovrin-records"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(Usage);
    parser.addHelpOption();
    parser.addVersionOption();
    // The last argument, the name of the value, is what makes an option take one; without it the
    // option is a switch, as the two below are. A new option with a value also belongs in the list
    // in WhatApplication().
    for (const char *name :
        {"csv", "pdf", "html", "from", "to", "product", "serial", "station", "result", "database", "instrument"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(QStringLiteral("measurements")));
    parser.addOption(QCommandLineOption(QStringLiteral("since-check")));
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("export, certificate, budget, report, audit, review or trace"));
    if (const auto exit = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exit;

    // The first positional argument is the command. Commands that take nothing more are checked
    // for that here; certificate and budget go straight on, because SessionArgument() counts their
    // arguments.
    const QStringList args = parser.positionalArguments();
    if (!args.isEmpty() && args[0] == QLatin1String("export"))
        return args.size() == 1 ? Export(parser)
                                : CommandLine::Refuse(parser, QStringLiteral("export takes no other argument"));
    if (!args.isEmpty() && args[0] == QLatin1String("certificate"))
        return PrintCertificate(parser);
    if (!args.isEmpty() && args[0] == QLatin1String("budget"))
        return PrintBudget(parser);
    if (!args.isEmpty() && args[0] == QLatin1String("audit"))
        return args.size() == 1 ? PrintAudit(parser)
                                : CommandLine::Refuse(parser, QStringLiteral("audit takes no other argument"));
    if (!args.isEmpty() && args[0] == QLatin1String("review"))
        return args.size() == 1 ? Review(parser)
                                : CommandLine::Refuse(parser, QStringLiteral("review takes no other argument"));
    if (!args.isEmpty() && args[0] == QLatin1String("trace"))
        return args.size() == 1 ? Trace(parser)
                                : CommandLine::Refuse(parser, QStringLiteral("trace takes no other argument"));
    if (!args.isEmpty() && args[0] == QLatin1String("report"))
        return args.size() == 1 ? Report(parser)
                                : CommandLine::Refuse(parser, QStringLiteral("report takes no other argument"));
    // Reached with a word that matched no command. Past this point there are no positional
    // arguments, the case for which WhatApplication() chose the application with widgets.
    if (!args.isEmpty())
        return CommandLine::Refuse(parser, QStringLiteral("unknown command: %1").arg(args[0]));

    // The window keeps a reference to this store, so the store is declared first and outlives it.
    RecordStore store;
    if (!OpenStore(store, parser)) {
        // Started from the desktop, nobody reads standard error.
        Messages::ShowError(nullptr, QStringLiteral("Tovrin board records"),
            QStringLiteral("The board history could not be opened: %1").arg(store.Error()));
        return ExitNoHistory;
    }
    RecordsWindow w(store);
    w.show();
    // Runs until the window is closed; the event loop's result becomes the exit code.
    return QCoreApplication::exec();
}
