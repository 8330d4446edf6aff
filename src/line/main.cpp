// tovrin-line: the line station. A window made for throughput, or one board without a window:
//   tovrin-line [--settings DIR] [--product P] [--port X]
//   tovrin-line --batch --serial SN --product P --port X [--operator NAME] [--order REF] [--settings DIR]
#include "AppPaths.h"
#include "CatalogueStore.h"
#include "CommandLine.h"
#include "FixtureBatch.h"
#include "FixtureRun.h"
#include "FixtureWindow.h"
#include "LineHistory.h"
#include "LineReport.h"
#include "LineRun.h"
#include "LineWindow.h"
#include "LocalSettings.h"
#include "ProfileFile.h"
#include "StationCheck.h"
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

constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitStationError = 3;
// How long a batch run waits for its session to reach the line's history on a server.
constexpr int BatchForwardMs = 5000;

const QString Usage =
    QStringLiteral("Usage: tovrin-line [--settings DIR] [--product P] [--port X]\n"
                   "       tovrin-line --batch --serial SN --product P --port X [--operator NAME] [--order REF]\n"
                   "                   [--settings DIR]\n"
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
                   "--settings names the folder of config.ini, Products.dbs and tovrin.ini (default: tovrin's).\n");

bool WantsBatch(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--batch") == 0)
            return true;
    return false;
}

void PrintLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// json: a batch run's caller reads the JSON line; a window's reads only stderr.
int SetupError(const QString &reason, bool json = true)
{
    if (json)
        PrintLine(LineReport::ErrorLine(reason));
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return CommandLine::ExitUsage;
}

int StationError(const PartStatus &problem)
{
    const QString reason = QStringLiteral("STATION ERROR (%1): %2 The board is not judged and not burned.")
                               .arg(StationCheck::Name(problem.part), problem.text);
    PrintLine(LineReport::ErrorLine(reason, StationCheck::Code(problem.part)));
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return ExitStationError;
}

// The Model meant by a name that is not one: the same but for case, or one or two letters off.
QString CloseMatch(const QString &name, const QStringList &models)
{
    for (const QString &m : models)
        if (m.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    const auto distance = [](const QString &a, const QString &b) {
        QList<qsizetype> row(b.size() + 1);
        for (qsizetype j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (qsizetype i = 1; i <= a.size(); ++i) {
            qsizetype diagonal = row[0];
            row[0] = i;
            for (qsizetype j = 1; j <= b.size(); ++j) {
                const qsizetype above = row[j];
                const bool same = a[i - 1].toCaseFolded() == b[j - 1].toCaseFolded();
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    QString best;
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
    const QString match = CloseMatch(model, models);
    return QStringLiteral("There is no product \"%1\" in %2.%3 Name one of its Models with --product, exactly as "
                          "written there.")
        .arg(model, catalogue, match.isEmpty() ? QString() : QStringLiteral(" Did you mean \"%1\"?").arg(match));
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version are answered before any application object: no display is needed.
    if (const std::optional<int> answered = CommandLine::AnswerHelpOrVersion(argc, argv, "tovrin-line", Usage))
        return *answered;
    const bool batch = WantsBatch(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (batch)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovrin-line"));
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
        {QStringLiteral("order"), QStringLiteral("The customer's order the board is for."), QStringLiteral("REF")}});
    // A batch's caller reads the JSON line, also when the command line is refused.
    if (const std::optional<int> exit = CommandLine::Parse(p, QCoreApplication::arguments())) {
        if (batch && *exit != 0)
            PrintLine(LineReport::ErrorLine(p.errorText()));
        return *exit;
    }
    if (!p.positionalArguments().isEmpty()) {
        const QString reason = QStringLiteral("Unexpected argument: %1").arg(p.positionalArguments().first());
        if (batch)
            PrintLine(LineReport::ErrorLine(reason));
        return CommandLine::Refuse(p, reason);
    }

    const QString folder =
        p.isSet(QStringLiteral("settings")) ? p.value(QStringLiteral("settings")) : AppPaths::SettingsFolder();
    if (!QDir(folder).exists())
        return SetupError(QStringLiteral("The settings folder %1 does not exist. Name the folder that holds "
                                         "Products.dbs and tovrin.ini with --settings.")
                              .arg(folder));

    Workflow flow(folder);
    flow.LoadHasMcu();
    const QString savedPort = flow.LoadPort();
    const QString port = p.isSet(QStringLiteral("port")) ? p.value(QStringLiteral("port")) : savedPort;
    const QString model = p.isSet(QStringLiteral("product")) ? p.value(QStringLiteral("product")) : flow.SavedModel();
    const QStringList models = CatalogueStore::ListProducts(flow.CatalogueFile());
    const QString catalogue = QDir(folder).filePath(QLatin1String(AppPaths::CatalogueFileName));
    // A product asked for by name is the one used, or nothing runs: never another one shown.
    if (p.isSet(QStringLiteral("product")) && !models.contains(model))
        return SetupError(UnknownProduct(model, models, catalogue), batch);
    if (models.contains(model))
        flow.ChooseProduct(CatalogueStore::ReadProduct(flow.CatalogueFile(), model), Workflow::Remember::ThisRun);

    const FixtureSetup fixture = FixtureSetup::Read(flow.LocalSettingsFile());
    if (!fixture.problem.isEmpty())
        return SetupError(fixture.problem, batch);

    // A stop asked by a signal waits for a burn under way to finish and be recorded.
    StopSignals stop;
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

    // Who runs the boards goes on their records.
    const QString person = p.value(QStringLiteral("operator")).simplified();
    if (person.isEmpty() && ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::OperatorRequired))
        return SetupError(QStringLiteral("This station records who runs each board (OperatorRequired in [Line] of "
                                         "tovrin.ini): name the operator with --operator."));
    flow.SetPersonAndOrder(person, p.value(QStringLiteral("order")).simplified());
    // A fixture takes one --serial per socket, and its ports from tovrin.ini.
    if (fixture.IsFixture()) {
        if (!p.isSet(QStringLiteral("serial")) || !p.isSet(QStringLiteral("product")))
            return SetupError(QStringLiteral("--batch with a fixture needs --product and one --serial per socket."));
        return FixtureBatch::Run(flow, folder, fixture, p.values(QStringLiteral("serial")),
            p.value(QStringLiteral("operator")).simplified(), p.value(QStringLiteral("order")).simplified(), stop);
    }
    const QString serial = p.value(QStringLiteral("serial")).trimmed();
    if (serial.isEmpty() || !p.isSet(QStringLiteral("product")) || port.isEmpty())
        return SetupError(QStringLiteral("--batch needs --serial, --product and --port."));
    if (!flow.HasMeter())
        return SetupError(QStringLiteral("No meter is configured, and a batch run cannot ask for readings. Set "
                                         "Address in [Meter] of tovrin.ini."));
    if (!flow.HasSource())
        return SetupError(QStringLiteral("No bridge source is configured, and in a batch run nobody moves the load. "
                                         "Set Address in [Source] of tovrin.ini."));
    if (const QString problem =
            LineRun::SerialProblem(serial, LineRun::SerialPattern(flow)) + LineRun::ProductProblem(flow.Product());
        !problem.isEmpty())
        return SetupError(problem);
    const QList<PartStatus> station = StationCheck::CheckAll(flow, port);
    if (const std::optional<PartStatus> problem = StationCheck::FirstProblem(station))
        return StationError(*problem);
    // Nobody sees a panel in a batch run: what needs doing soon goes to its log.
    for (const PartStatus &part : station)
        if (part.warning)
            std::fprintf(
                stderr, "WARNING (%s): %s\n", qPrintable(StationCheck::Name(part.part)), qPrintable(part.text));
    LineHistory history(folder);
    // The window's lock holds here too: only the engineer's release in the window lifts it.
    const int lockAfter = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::LockAfterFailures);
    const int fails = lockAfter > 0 ? history.FailsInARow() : 0;
    if (fails >= lockAfter && lockAfter > 0) {
        const QString reason = QStringLiteral("STATION LOCKED: %1 boards failed in a row. The board is not judged and "
                                              "not burned. Call the engineer, who releases the station in its window "
                                              "with the administrator password.")
                                   .arg(fails);
        PrintLine(LineReport::ErrorLine(reason, QLatin1String(LockedReasonCode)));
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return ExitStationError;
    }
    const int runs = history.Runs(serial);
    LineRun run(flow);
    QObject::connect(&stop, &StopSignals::StopRequested, &run, &LineRun::RequestStop);
    LineResult result = run.Run(serial, port);
    result.retest = std::max(runs, 0);
    // A line's history on a server numbers the session when the station's spool forwards it.
    result.session = flow.LineHistorySession(result.session, BatchForwardMs);
    PrintLine(LineReport::JsonLine(result));
    if (result.outcome == LineOutcome::Fail && lockAfter > 0 && fails + 1 >= lockAfter)
        history.RecordLock(QStringLiteral("%1 boards failed in a row.").arg(fails + 1));
    switch (result.outcome) {
    case LineOutcome::Pass:
        return ExitPass;
    case LineOutcome::Fail:
        return ExitFail;
    case LineOutcome::StationError:
        break;
    }
    std::fprintf(stderr, "STATION ERROR: %s\n", qPrintable(result.reason));
    return ExitStationError;
}
