// tovrin-line: the line station. A window made for throughput, or one board without a window:
//   tovrin-line [--settings DIR] [--product P] [--port X]
//   tovrin-line --batch --serial SN --product P --port X [--operator NAME] [--order REF] [--settings DIR]
#include "AppPaths.h"
#include "CatalogueStore.h"
#include "CommandLine.h"
#include "BatchRun.h"
#include "FixtureRun.h"
#include "FixtureWindow.h"
#include "LineReport.h"
#include "LineWindow.h"
#include "Shift.h"
#include "StopSignals.h"
#include "Workflow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The options are listed twice, here and in main's addOptions() call, so a new option needs both.
// The text is handed to AnswerHelpOrVersion, which runs before the parser exists.
const QString Usage =
    QStringLiteral("Usage: tovrin-line [--settings DIR] [--product P] [--port X]\n"
                   "       tovrin-line --batch --serial SN --product P --port X [--operator NAME] [--order REF]\n"
                   "                   [--settings DIR]\n"
                   "       tovrin-line --batch --check-standard --product P --port X [--operator NAME] [--settings DIR]\n"
                   "       tovrin-line --help | --version\n"
                   "The line station: scan a board's serial number, press Start, see PASS, FAIL or STATION ERROR.\n"
                   "No board is burned unless it is within the product's Tolerance, a bank is free and its record\n"
                   "is written.\n"
                   "--batch checks the station, runs one board without a window and prints one JSON line with the\n"
                   "result and the record's session number; exit code 0 PASS, 1 FAIL (the board is bad), 2 usage\n"
                   "or setup error, 3 station error (port, meter, source, history or a stop: the board is not\n"
                   "judged; reasonCode names the cause). Batch mode needs the meter and the source of tovrin.ini,\n"
                   "since nobody is there to type a reading or move the load.\n"
                   "--operator names who runs the board and --order the customer's order; both go on the board's\n"
                   "record and certificate. With OperatorRequired=1 in [Line] of tovrin.ini a batch run without\n"
                   "--operator is refused.\n"
                   "With a fixture ([Fixture] Sockets=N in tovrin.ini) --batch takes one --serial per socket in\n"
                   "socket order (\"\" or - leaves a socket empty) and no --port, runs the boards together and\n"
                   "prints one JSON line per socket with its socket (result EMPTY for an empty one); the exit code\n"
                   "is the worst of the sockets'.\n"
                   "--check-standard measures the check standard of [CheckStandard] in tovrin.ini on the port (a\n"
                   "fixture: its first socket) and prints one JSON line; exit code 0 within its limits, 3 out of them\n"
                   "(the station locks; review lists the boards since its last good check) or not measured.\n"
                   "--settings names the folder of config.ini, Products.dbs and tovrin.ini (default: tovrin's).\n");

// Looks at the raw arguments because the answer decides which application object to create, and
// the parser gets its arguments from that object. Only an argument that is exactly "--batch"
// counts.
bool WantsBatch(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--batch") == 0)
            return true;
    return false;
}

// json: a batch run's caller reads the JSON line; a window's reads only stderr.
int SetupError(const QString &reason, bool json = true)
{
    // The reason goes to stderr in either case; json only adds the line for a batch caller. The
    // return value is meant as main's exit code, hence the "return SetupError(...)" calls.
    if (json)
        BatchRun::PrintLine(LineReport::ErrorLine(reason));
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return CommandLine::ExitUsage;
}

// The Model meant by a name that is not one: the same but for case, or one or two letters off.
QString CloseMatch(const QString &name, const QStringList &models)
{
    // A difference in case alone wins over any spelling match, so the whole list is searched for
    // one before distances are measured.
    for (const QString &m : models)
        if (m.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    // Edit distance: the fewest single-character insertions, deletions and replacements that turn
    // a into b. One row of the usual table is kept and overwritten for each character of a.
    const auto distance = [](const QString &a, const QString &b) {
        QList<qsizetype> row(b.size() + 1);
        // Row zero: reaching the first j characters of b from an empty string takes j insertions.
        for (qsizetype j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (qsizetype i = 1; i <= a.size(); ++i) {
            // The cell up and to the left is overwritten before it is needed, so it is carried
            // along in diagonal; above saves the old value for the next column.
            qsizetype diagonal = row[0];
            row[0] = i;
            for (qsizetype j = 1; j <= b.size(); ++j) {
                const qsizetype above = row[j];
                // Case is folded here too, so a name that is both misspelt and in the wrong case
                // is charged for the misspelling only.
                const bool same = a[i - 1].toCaseFolded() == b[j - 1].toCaseFolded();
                // The three candidates are a deletion, an insertion, and a replacement that costs
                // nothing when the characters agree. For "AC" against "AB" the row goes from 0 1 2
                // to 1 0 1 to 2 1 1, and the last cell gives distance 1.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    QString best;
    // Starting at 3 with a strict comparison accepts distances up to 2, and the earlier model wins
    // a tie. For "TX20", "TX31" is taken at distance 2 and then replaced by "TX21" at distance 1.
    // With nothing that close the result stays empty.
    qsizetype bestDistance = 3;
    for (const QString &m : models)
        if (const qsizetype d = distance(name, m); d < bestDistance) {
            best = m;
            bestDistance = d;
        }
    return best;
}

QString UnknownProduct(const QString &model, const QStringList &models, const QString &catalogue)
{
    // An empty match makes the third placeholder vanish, so the message has no "Did you mean"
    // part.
    const QString match = CloseMatch(model, models);
    return QStringLiteral("There is no product \"%1\" in %2.%3 Name one of its Models with --product, exactly as "
                          "written there.")
        .arg(model, catalogue, match.isEmpty() ? QString() : QStringLiteral(" Did you mean \"%1\"?").arg(match));
}

} // namespace

// The order matters: the application object comes before the parser, the settings folder is
// checked before the Workflow is built on it, and the product is settled before a window or a
// batch run starts. The return value is the process exit code.
int main(int argc, char *argv[])
{
    // --help and --version are answered before any application object: no display is needed.
    if (const std::optional<int> answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin-line", Usage))
        return *answered;
    const bool batch = WantsBatch(argc, argv);
    // Declared ahead of the Workflow and the windows, so it is destroyed after them; widgets need
    // a living QApplication. The base class pointer holds either kind.
    std::unique_ptr<QCoreApplication> application;
    // QCoreApplication needs no display but cannot carry widgets, so the batch paths must not
    // create any.
    if (batch)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovrin-line"));
    // TOVRIN_VERSION must expand to a string literal, because QStringLiteral takes nothing else.
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));

    QCommandLineParser p;
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({{QStringLiteral("batch"), QStringLiteral("One board without a window.")},
        {QStringLiteral("serial"), QStringLiteral("The board's serial number."), QStringLiteral("SN")},
        {QStringLiteral("product"), QStringLiteral("The product's Model in Products.dbs."), QStringLiteral("P")},
        {QStringLiteral("port"), QStringLiteral("The board's serial port."), QStringLiteral("X")},
        {QStringLiteral("settings"), QStringLiteral("The settings folder."), QStringLiteral("DIR")},
        {QStringLiteral("operator"), QStringLiteral("Who runs the board, by name."), QStringLiteral("NAME")},
        {QStringLiteral("order"), QStringLiteral("The customer's order the board is for."), QStringLiteral("REF")},
        {QStringLiteral("check-standard"), QStringLiteral("With --batch: measure the check standard, not a board.")}});
    // A batch's caller reads the JSON line, also when the command line is refused.
    if (const std::optional<int> exit = CommandLine::Parse(p, QCoreApplication::arguments())) {
        // An exit code of 0 is not a refusal, so it gets no error line.
        if (batch && *exit != 0)
            BatchRun::PrintLine(LineReport::ErrorLine(p.errorText()));
        return *exit;
    }
    // No option takes loose words, so a value left unquoted, as in "--operator Ann Lee", stops
    // here with "Lee" and is not silently shortened.
    if (!p.positionalArguments().isEmpty()) {
        const QString reason = QStringLiteral("Unexpected argument: %1").arg(p.positionalArguments().first());
        if (batch)
            BatchRun::PrintLine(LineReport::ErrorLine(reason));
        return CommandLine::Refuse(p, reason);
    }

    const QString folder =
        p.isSet(QStringLiteral("settings")) ? p.value(QStringLiteral("settings")) : AppPaths::SettingsFolder();
    // Tested before the Workflow is created, since the catalogue and the local settings are looked
    // up through it.
    if (!QDir(folder).exists())
        return SetupError(QStringLiteral("The settings folder %1 does not exist. Name the folder that holds "
                                         "Products.dbs and tovrin.ini with --settings.")
                              .arg(folder));

    Workflow flow(folder);
    flow.LoadHasMcu();
    const QString savedPort = flow.LoadPort();
    // The command line wins over the saved port. The result may still be empty, which the window
    // accepts as it is and the batch branches below test for.
    const QString port = p.isSet(QStringLiteral("port")) ? p.value(QStringLiteral("port")) : savedPort;
    const QString model = p.isSet(QStringLiteral("product")) ? p.value(QStringLiteral("product")) : flow.SavedModel();
    // Read once and used both to test the model and to suggest a near one. A saved model that is
    // no longer listed is simply not chosen, while one named with --product is an error.
    const QStringList models = CatalogueStore::ListProducts(flow.CatalogueFile());
    // Only the text of the error message uses this path; the reading goes through
    // flow.CatalogueFile().
    const QString catalogue = QDir(folder).filePath(QLatin1String(AppPaths::CatalogueFileName));
    // A product asked for by name is the one used, or nothing runs: never another one shown.
    if (p.isSet(QStringLiteral("product")) && !models.contains(model))
        return SetupError(UnknownProduct(model, models, catalogue), batch);
    // A product named for the window is the operator's pick, kept for the next start as one chosen
    // in the window is; a batch run's is for this run only.
    if (models.contains(model))
        flow.ChooseProduct(CatalogueStore::ReadProduct(flow.CatalogueFile(), model),
            !batch && p.isSet(QStringLiteral("product")) ? Workflow::Remember::Save : Workflow::Remember::ThisRun);

    const FixtureSetup fixture = FixtureSetup::Read(flow.LocalSettingsFile());
    // A faulty fixture section stops the window as well as the batch run, before either can treat
    // the station as one without a fixture.
    if (!fixture.problem.isEmpty())
        return SetupError(fixture.problem, batch);

    // A stop asked by a signal waits for a burn under way to finish and be recorded.
    StopSignals stop;
    // The fixture window is not given the port, unlike the single-board window below. It lives on
    // the stack until exec() returns, and stop, declared earlier, outlives it.
    if (!batch && fixture.IsFixture()) {
        FixtureWindow window(flow, fixture);
        QObject::connect(&stop, &StopSignals::StopRequested, &window, &FixtureWindow::Stop);
        window.show();
        return QCoreApplication::exec();
    }
    if (!batch) {
        LineWindow window(flow, port);
        QObject::connect(&stop, &StopSignals::StopRequested, &window, &LineWindow::Stop);
        window.show();
        return QCoreApplication::exec();
    }

    // Who runs the boards goes on their records; the station refuses a run without one when it must.
    const QString person = p.value(QStringLiteral("operator")).simplified();
    // simplified() trims the ends and joins inner runs of spaces: "  PO   17 " becomes "PO 17".
    const QString order = p.value(QStringLiteral("order")).simplified();
    // Comes before the batch paths split, so one test covers the check standard, the fixture and
    // the single board. Both window branches have already returned, so the JSON line is wanted
    // here.
    if (const QString problem = Shift::NameProblem(person); !problem.isEmpty())
        return SetupError(QStringLiteral("--operator: %1").arg(problem));
    // Handled before the serial tests, because measuring the check standard involves no board
    // serial.
    if (p.isSet(QStringLiteral("check-standard"))) {
        // With a fixture the port may be empty, since its ports come from tovrin.ini.
        if (!fixture.IsFixture() && port.isEmpty())
            return SetupError(QStringLiteral("--check-standard needs the --port the check standard is on."));
        return BatchRun::Check(flow, fixture, port, person, stop);
    }
    // A fixture takes one --serial per socket, and its ports from tovrin.ini.
    if (fixture.IsFixture()) {
        // Tests only that --serial was given, not that it has text, because an empty value stands
        // for an empty socket.
        if (!p.isSet(QStringLiteral("serial")) || !p.isSet(QStringLiteral("product")))
            return SetupError(QStringLiteral("--batch with a fixture needs --product and one --serial per socket."));
        // values() returns every --serial in command line order, and that order assigns them to
        // the sockets.
        return BatchRun::Panel(flow, fixture, p.values(QStringLiteral("serial")), person, order, stop);
    }
    // If --serial is repeated without a fixture, value() returns the last one. A serial of nothing
    // but spaces becomes empty and is refused below.
    const QString serial = p.value(QStringLiteral("serial")).trimmed();
    // --product must be given even when a saved model was found above, so a batch run does not
    // depend on what the window last used.
    if (serial.isEmpty() || !p.isSet(QStringLiteral("product")) || port.isEmpty())
        return SetupError(QStringLiteral("--batch needs --serial, --product and --port."));
    // Without a meter the run would need typed readings, so it is refused before any board is
    // touched; the source test below works the same way.
    if (!flow.HasMeter())
        return SetupError(QStringLiteral("No meter is configured, and a batch run cannot ask for readings. Set "
                                         "Address in [Meter] of tovrin.ini."));
    if (!flow.HasSource())
        return SetupError(QStringLiteral("No bridge source is configured, and in a batch run nobody moves the load. "
                                         "Set Address in [Source] of tovrin.ini."));
    return BatchRun::Board(flow, serial, port, person, order, stop);
}
