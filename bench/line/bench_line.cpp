// The line station's machine time per board: tovrin-boardsim paced at 9600 baud with its meter
// and bridge source on loopback, one board after another ("next") through the line's sequence as
// tovrin-line runs it, with its records on SQLite. Each step's time is printed beside the floor of
// the register and instrument traffic it caused, then boards per hour. The operator's own time
// (placing the board, scanning) is not in the figures. --batch runs each board as a scripted line
// does, `tovrin-line --batch` in a process of its own, so that its start is counted too.
// --sockets N runs panels of N boards through a fixture of the simulator (one port a board, the
// meter's scanner, one source), first one board alone in it, and reports a panel against its floor
// and against the board alone.
// usage: bench_line [--boards N] [--settling MS] [--reading-ms MS] [--batch] [--sockets N] [simulator]
#include "AppPaths.h"
#include "CommandLine.h"
#include "FixtureRun.h"
#include "FrameTraffic.h"
#include "FreePortPair.h"
#include "LineReport.h"
#include "LineRun.h"
#include "SampleStation.h"
#include "SimulatedReferences.h"
#include "SimulatorProcess.h"
#include "Workflow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using Bench::CpuMs;
using Bench::FrameLog;
using Bench::Traffic;

// One printed row's sums over all boards; the means come from dividing by count at the end. A
// board calibrated twice adds 2 to the count of the Calibrate row.
struct StepFigures {
    int count = 0;
    double wallMs = 0;
    Traffic traffic;
};

// One board through `tovrin-line --batch`, its JSON line read back into a result.
LineResult BatchRun(const QString &settings, const QString &serial, const QString &port)
{
    QProcess line;
    line.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tovrin-line"),
        {QStringLiteral("--batch"), QStringLiteral("--serial"), serial, QStringLiteral("--product"),
            QLatin1String(Bench::SampleModel), QStringLiteral("--port"), port, QStringLiteral("--settings"), settings});
    LineResult result;
    // False also when the program could not be started, not just after 120 s; errorString() tells
    // the cases apart. The second wait, after kill(), reaps the child.
    if (!line.waitForFinished(120000)) {
        line.kill();
        line.waitForFinished();
        result.reason = QStringLiteral("tovrin-line did not finish: %1").arg(line.errorString());
        return result;
    }
    // Output that is not a JSON object yields an empty one here: the word is then empty, the
    // outcome StationError, and what the program wrote to standard error becomes the reason below.
    const QJsonObject json = QJsonDocument::fromJson(line.readAllStandardOutput()).object();
    const QString word = json.value(QStringLiteral("result")).toString();
    result.outcome = word == QLatin1String("PASS") ? LineOutcome::Pass
        : word == QLatin1String("FAIL")            ? LineOutcome::Fail
                                                   : LineOutcome::StationError;
    result.reason = json.value(QStringLiteral("reason")).toString();
    result.passes = json.value(QStringLiteral("passes")).toInt();
    // Left unset when the key is absent, so that the table prints -1 instead of a 0 that would
    // read as a perfect adjustment.
    if (json.contains(QStringLiteral("asLeftPct")))
        result.verdict.asLeftPct = json.value(QStringLiteral("asLeftPct")).toDouble();
    if (json.isEmpty())
        result.reason = QString::fromLocal8Bit(line.readAllStandardError());
    return result;
}

// The panel's floor: the one meter reads every socket in turn, and each socket's register traffic
// runs beside the others'; so the longer of all the readings and of one socket's traffic with its
// own readings.
double PanelFloorMs(const FrameLog::Panel &panel, bool hasMcu, double readingMs)
{
    // FloorMs is called without a reading time, so this is register traffic alone; the readings
    // are taken from the instruments' count, which carries no socket number.
    double longest = 0;
    for (const Traffic &socket : panel.sockets)
        longest = std::max(longest, socket.FloorMs(hasMcu));
    const double readings = panel.instruments.meterReadings * readingMs;
    // Four sockets with 40 readings of 20 ms make 800 ms of readings, 200 ms a socket. If the
    // longest register traffic is 700 ms, the floor is 700 + 200 = 900 ms; if it is 500 ms, the
    // meter's 800 ms win over 700. The max with 1 keeps an empty panel from dividing by zero.
    return std::max(readings, longest + readings / static_cast<double>(std::max<std::size_t>(1, panel.sockets.size())));
}

// meterExtra: more keys of [Meter] (SettleCount, say).
int RunPanels(int sockets, int panels, double settlingMs, double readingMs, const QString &simulator,
    const QByteArray &meterExtra)
{
    QTemporaryDir folder;
    if (!Bench::MakeSampleStation(folder))
        return 1;
    // The meter takes this port and the source the next, as the addresses written below say; 0
    // means that no such pair was found.
    const quint16 instruments = TestSupport::FreePortPair();
    if (instruments == 0) {
        std::printf("cannot find two free neighbouring ports on 127.0.0.1 for the instruments\n");
        return 1;
    }
    const QString logPath = folder.filePath(QStringLiteral("frames.log"));
    TestSupport::SimulatorOptions options;
    options.paced = true;
    options.instruments = instruments;
    options.settlingMs = settlingMs;
    options.readingMs = readingMs;
    options.seed = 20261216;
    // FrameLog follows this same file, and the floors are computed from it.
    options.log = logPath;
    options.sockets = sockets;
    TestSupport::SimulatorProcess board;
    QString failure;
    if (!board.Start(simulator, options, &failure)) {
        std::printf("cannot start the simulated fixture and its instruments (%s)\n", qPrintable(failure));
        return 1;
    }
    // Each arg() fills the lowest number left, so the extra meter keys land at %4, inside [Meter]
    // and ahead of [Source]; an empty meterExtra adds nothing there.
    QByteArray ini = TestSupport::SimulatedReferences() +
        QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\n%4[Source]\nAddress=tcp://127.0.0.1:%2\n"
                       "[Fixture]\nSockets=%3\nChannelCommand=ROUT:CLOS (@{channel})\n")
            .arg(instruments)
            .arg(instruments + 1)
            .arg(sockets)
            .arg(QString::fromUtf8(meterExtra))
            .toUtf8();
    // Has to follow board.Start(), since the ports are the running simulator's. Socket k gets
    // scanner channel k, counted from 1.
    for (int k = 1; k <= sockets; ++k)
        ini += QStringLiteral("[Socket%1]\nPort=%2\nChannel=%1\n").arg(k).arg(board.SocketPort(k)).toUtf8();
    QFile file(folder.filePath(QLatin1String(AppPaths::LocalSettingsFileName)));
    // QFile buffers, so a full disk may show up only in flush(). The file has to be complete and
    // closed before Workflow reads the folder.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size() || !file.flush()) {
        std::printf("cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    file.close();

    // Here the Workflow supplies the settings, the catalogue and the MCU flag for the floor; the
    // boards themselves are run by FixtureRun.
    Workflow flow(folder.path());
    flow.LoadHasMcu();
    const std::optional<TProduct> product = Bench::SampleProduct(flow.CatalogueFile());
    if (!product)
        return 1;
    const FixtureSetup setup = FixtureSetup::Read(flow.LocalSettingsFile());
    if (!setup.problem.isEmpty()) {
        std::printf("%s\n", qPrintable(setup.problem));
        return 1;
    }
    FrameLog log(logPath);
    std::printf("panels of %d boards, settling %g ms, meter reading %g ms, %s\n", sockets, settlingMs, readingMs,
        flow.HasMcu() ? "with MCU" : "without MCU");
    std::printf("%-10s %6s %9s %9s %7s %9s\n", "panel", "passed", "time ms", "floor ms", "x floor", "ms a board");
    int passed = 0, boards = 0;
    double panelWall = 0, panelFloor = 0, aloneWall = 0, aloneFloor = 0;
    // Panel 0 is one board alone in the fixture: the time a panel is held against. A board before
    // it (-1, not counted) leaves the source where a line's previous board leaves it, so that its
    // first point steps from there as every later board's and panel's does.
    for (int p = -1; p <= panels; ++p) {
        QStringList serials;
        // Every socket is given a new board, also those that stay without a serial. With 4
        // sockets, panel 0 gets the serial P1S1 and three empty ones, and panel 1 gets P2S1 to
        // P2S4: the number in the serial runs one ahead of the panel's.
        for (int k = 1; k <= sockets; ++k) {
            if (board
                    .Command(TestSupport::SimulatorProcess::ToSocket(k, QStringLiteral("next")),
                        QStringLiteral("^next board"))
                    .isEmpty()) {
                std::printf("the simulator did not bring the next board\n");
                return 1;
            }
            serials << (p <= 0 && k > 1 ? QString() : QStringLiteral("P%1S%2").arg(p + 1).arg(k));
        }
        // Drops what was logged before this run, so that the next call counts this run alone.
        log.TakePanel(sockets);
        // A new run for each panel, constructed before the clock starts, so its construction is
        // not in the time.
        FixtureRun run(folder.path(), setup, *product);
        QElapsedTimer clock;
        clock.start();
        const QList<std::optional<LineResult>> results = run.Run(serials);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // Taken after ms is fixed, so that reading and sorting the log costs the panel nothing.
        const double floorMs = PanelFloorMs(log.TakePanel(sockets), flow.HasMcu(), readingMs);
        int ok = 0, ran = 0;
        QString reasons;
        // A socket without a result counts neither as run nor as failed; the time a board below is
        // divided by ran.
        for (const std::optional<LineResult> &r : results)
            if (r) {
                ++ran;
                ok += r->Passed() ? 1 : 0;
                if (!r->Passed())
                    reasons += QStringLiteral("  %1: %2").arg(r->serial, r->reason);
            }
        std::printf("%-10s %3d/%-2d %9.1f %9.1f %7.3f %9.1f%s\n",
            p < 0 ? "first" : p == 0 ? "one board" : qPrintable(QStringLiteral("panel %1").arg(p)), ok, ran, ms, floorMs,
            ms / floorMs,
            ms / ran, qPrintable(reasons));
        if (p < 0)
            continue;
        // Kept for the comparison and left out of the sums, so that the means and the pass count
        // speak of full panels.
        if (p == 0) {
            aloneWall = ms;
            aloneFloor = floorMs;
            continue;
        }
        panelWall += ms;
        panelFloor += floorMs;
        passed += ok;
        boards += ran;
    }
    std::printf("\none board alone: %.1f ms against a floor of %.1f ms, %.3f x floor\n", aloneWall, aloneFloor,
        aloneWall / aloneFloor);
    // The last ratio compares mean times: panels of 1500 ms on average beside a board alone of
    // 1000 ms print 1.50. The target is printed, not tested.
    std::printf("a panel of %d: %.1f ms against a floor of %.1f ms, %.3f x floor; %.2f x the board alone "
                "(target 1.5 with settling)\n",
        sockets, panelWall / panels, panelFloor / panels, panelWall / panelFloor, panelWall / panels / aloneWall);
    std::printf("%d of %d boards passed; %.0f boards an hour (one board alone: %.0f)\n", passed, boards,
        3600e3 * boards / panelWall, 3600e3 / aloneWall);
    // The first board and the board alone do not count here, whether they passed or not, and
    // neither does any time.
    return passed == boards ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The line station's machine time per board against the paced simulated board."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption boardsOption(QStringLiteral("boards"), QStringLiteral("Boards to run (default 10)."),
        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption settlingOption(QStringLiteral("settling"),
        QStringLiteral("The board output's settling time at the meter, in ms (default 0)."), QStringLiteral("MS"),
        QStringLiteral("0"));
    const QCommandLineOption readingOption(QStringLiteral("reading-ms"),
        QStringLiteral("Time one reading of the meter takes, in ms (default 20)."), QStringLiteral("MS"),
        QStringLiteral("20"));
    const QCommandLineOption batchOption(
        QStringLiteral("batch"), QStringLiteral("Run each board with tovrin-line --batch, next to this program."));
    const QCommandLineOption socketsOption(QStringLiteral("sockets"),
        QStringLiteral("Panels of N boards through a fixture (2 to 16); --boards then counts panels."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption settleCountOption(QStringLiteral("settle-count"),
        QStringLiteral("SettleCount of [Meter]: readings the settling rule looks at (default: tovrin.ini's)."),
        QStringLiteral("N"));
    parser.addOptions({boardsOption, settlingOption, readingOption, batchOption, socketsOption, settleCountOption});
    parser.addPositionalArgument(QStringLiteral("simulator"),
        QStringLiteral("Path of tovrin-boardsim (default: next to this program)."), QStringLiteral("[simulator]"));
    if (const auto exitCode = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exitCode;
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        return CommandLine::Refuse(parser, QStringLiteral("Only one simulator path, please."));
    bool boardsOk = false, settlingOk = false, readingOk = false;
    const int boards = parser.value(boardsOption).toInt(&boardsOk);
    const double settlingMs = parser.value(settlingOption).toDouble(&settlingOk);
    const double readingMs = parser.value(readingOption).toDouble(&readingOk);
    if (!boardsOk || boards < 1)
        return CommandLine::Refuse(parser, QStringLiteral("--boards needs a whole number from 1 up."));
    // NaN compares false with everything, so !(x >= 0) refuses it where x < 0 would let it pass.
    if (!settlingOk || !readingOk || !(settlingMs >= 0) || !(readingMs >= 0))
        return CommandLine::Refuse(
            parser, QStringLiteral("--settling and --reading-ms need a number of ms, 0 or more."));
    const bool batch = parser.isSet(batchOption);
    const QString simulator =
        !args.isEmpty() ? args.first() : QCoreApplication::applicationDirPath() + QStringLiteral("/tovrin-boardsim");
    bool settleCountOk = true;
    // 0 stands for no option given and leaves SettleCount out of the settings; typing 0 does the
    // same.
    const int settleCount = parser.isSet(settleCountOption) ? parser.value(settleCountOption).toInt(&settleCountOk) : 0;
    if (!settleCountOk || settleCount < 0)
        return CommandLine::Refuse(parser, QStringLiteral("--settle-count needs a whole number."));
    const QByteArray meterExtra =
        settleCount > 0 ? QStringLiteral("SettleCount=%1\n").arg(settleCount).toUtf8() : QByteArray();
    bool socketsOk = false;
    const int sockets = parser.value(socketsOption).toInt(&socketsOk);
    if (!socketsOk || sockets < 1 || sockets > LocalSettings::Fixture::MaxSockets)
        return CommandLine::Refuse(parser, QStringLiteral("--sockets needs a whole number from 1 to 16."));
    // In this mode boards is the number of panels, and the rest of main, --batch included, is not
    // reached.
    if (sockets > 1)
        return RunPanels(sockets, boards, settlingMs, readingMs, simulator, meterExtra);

    // A fresh station: the sample catalogue, the instruments of the simulator, the records on SQLite.
    QTemporaryDir folder;
    if (!Bench::MakeSampleStation(folder))
        return 1;
    const quint16 instruments = TestSupport::FreePortPair();
    if (instruments == 0) {
        std::printf("cannot find two free neighbouring ports on 127.0.0.1 for the instruments\n");
        return 1;
    }
    QFile ini(folder.filePath(QLatin1String(AppPaths::LocalSettingsFileName)));
    // The same [Meter] and [Source] sections as a panel's, without the fixture; here %3 is the
    // place of the extra meter keys.
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write(TestSupport::SimulatedReferences() +
            QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\n%3[Source]\nAddress=tcp://127.0.0.1:%2\n")
                .arg(instruments)
                .arg(instruments + 1)
                .arg(QString::fromUtf8(meterExtra))
                .toUtf8()) < 0 ||
        !ini.flush()) {
        std::printf("cannot write %s\n", qPrintable(ini.fileName()));
        return 1;
    }
    // Closed before the Workflow reads it, and with --batch before each tovrin-line is pointed at
    // this folder.
    ini.close();
    const QString logPath = folder.filePath(QStringLiteral("frames.log"));
    TestSupport::SimulatorOptions options;
    options.paced = true;
    options.instruments = instruments;
    options.settlingMs = settlingMs;
    options.readingMs = readingMs;
    options.seed = 20261216;
    options.log = logPath;
    TestSupport::SimulatorProcess board;
    QString failure;
    if (!board.Start(simulator, options, &failure)) {
        std::printf("cannot start the simulated board and its instruments (%s)\n", qPrintable(failure));
        return 1;
    }

    Workflow flow(folder.path());
    flow.LoadHasMcu();
    const std::optional<TProduct> product = Bench::SampleProduct(flow.CatalogueFile());
    if (!product)
        return 1;
    flow.ChooseProduct(*product, Workflow::Remember::ThisRun);
    // With --batch this object runs no board, so neither signal below fires and the step table
    // stays empty; the flow still gives the MCU flag.
    LineRun run(flow);
    FrameLog log(logPath);

    // Each step's traffic is what the board and the instruments logged while it ran; writes still
    // on the line when it ended are counted, and waited for, by the step after it.
    std::map<QString, StepFigures> steps;
    // Rows are printed in the order in which the steps first ended; the map alone would sort them
    // by name.
    std::vector<QString> order;
    Traffic boardTraffic;
    QElapsedTimer stepClock;
    QObject::connect(&run, &LineRun::StepStarted, &run, [&](const QString &) {
        // Take() hands out each line once, so what was logged between two steps goes to the
        // board's total and not to the step about to start. The clock starts last, so reading the
        // log is not in the step's time.
        boardTraffic += log.Take();
        stepClock.start();
    });
    QObject::connect(&run, &LineRun::StepEnded, &run, [&](const QString &name, bool, qint64, const QString &) {
        const double ms = static_cast<double>(stepClock.nsecsElapsed()) / 1e6;
        // "Calibrate 1" and "Calibrate 2" are one row.
        const QString row = name.startsWith(QLatin1String("Calibrate")) ? QStringLiteral("Calibrate") : name;
        // Has to come before steps[row], which inserts the row and would make contains() true.
        if (!steps.contains(row))
            order.push_back(row);
        StepFigures &figures = steps[row];
        const Traffic traffic = log.Take();
        ++figures.count;
        figures.wallMs += ms;
        figures.traffic += traffic;
        // Added here as well as to the row, because Take() will not return it again; the board's
        // floor would otherwise lack the traffic of its steps.
        boardTraffic += traffic;
    });

    std::printf("%d boards, settling %g ms, meter reading %g ms, %s\n", boards, settlingMs, readingMs,
        flow.HasMcu() ? "with MCU" : "without MCU");
    std::printf(
        "%-8s %-6s %6s %9s %9s %9s %7s\n", "board", "result", "passes", "as left %", "time ms", "floor ms", "x floor");
    double wall = 0, floor = 0, cpu = 0;
    double firstWall = 0, firstFloor = 0;
    int passed = 0;
    for (int i = 1; i <= boards; ++i) {
        if (!board.Next()) {
            std::printf("the simulator did not bring the next board\n");
            return 1;
        }
        // Discards what was logged before the board's run, whose own count then starts at zero.
        log.Take();
        boardTraffic = {};
        const QString serial = QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0'));
        QElapsedTimer clock;
        clock.start();
        // RUSAGE_CHILDREN holds only children already waited for: the tovrin-line of --batch is in
        // the second reading because BatchRun waits for it, while the simulator, still running, is
        // not.
        const double cpuBefore = CpuMs() + CpuMs(RUSAGE_CHILDREN);
        const LineResult result = batch ? BatchRun(folder.path(), serial, board.Port()) : run.Run(serial, board.Port());
        const double boardMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        cpu += CpuMs() + CpuMs(RUSAGE_CHILDREN) - cpuBefore;
        // What came after the last step; with --batch, where no step is signalled, the board's
        // whole traffic.
        boardTraffic += log.Take();
        const double boardFloor = boardTraffic.FloorMs(flow.HasMcu(), readingMs);
        std::printf("%-8s %-6s %6d %9.4f %9.1f %9.1f %7.3f%s%s\n", qPrintable(serial),
            qPrintable(LineReport::ResultWord(result.outcome)), result.passes, result.verdict.asLeftPct.value_or(-1),
            boardMs, boardFloor, boardMs / boardFloor, result.Passed() ? "" : "  ", qPrintable(result.reason));
        wall += boardMs;
        floor += boardFloor;
        // Kept apart so that the second summary can subtract it; with a single board nothing would
        // be left, and that summary is not printed.
        if (i == 1) {
            firstWall = boardMs;
            firstFloor = boardFloor;
        }
        passed += result.Passed() ? 1 : 0;
    }

    if (!batch)
        std::printf("\n%-12s %5s %6s %6s %8s %6s %10s %10s %7s\n", "step", "runs", "reads", "writes", "readings",
            "scpi", "mean ms", "floor ms", "x floor");
    for (const QString &name : order) {
        const StepFigures &f = steps[name];
        const double stepFloor = f.traffic.FloorMs(flow.HasMcu(), readingMs);
        // Reads, writes, readings and commands are totals over all boards, while the two times are
        // means per run of the step. A step with a floor of 0 prints 0.0 as its ratio instead of
        // dividing by it.
        std::printf("%-12s %5d %6d %6d %8d %6d %10.1f %10.1f %7.3f\n", qPrintable(name), f.count, f.traffic.reads,
            f.traffic.writes, f.traffic.meterReadings, f.traffic.scpiCommands, f.wallMs / f.count, stepFloor / f.count,
            stepFloor > 0 ? f.wallMs / stepFloor : 0.0);
    }
    std::printf("\n%d of %d boards passed\n", passed, boards);
    // For n = 10, ms = 12000 and floorMs = 10000 it prints 1200 ms a board against 1000, 1.200 x
    // floor, 20.0 % above it, and 3000 boards an hour where the floor allows 3600.
    const auto summary = [](const char *what, int n, double ms, double floorMs) {
        std::printf("%s: %.1f ms a board against a floor of %.1f ms, %.3f x floor (%.1f %% above it); %.0f boards "
                    "an hour (the floor allows %.0f)\n",
            what, ms / n, floorMs / n, ms / floorMs, 100.0 * (ms - floorMs) / floorMs, 3600e3 * n / ms,
            3600e3 * n / floorMs);
    };
    summary("all boards", boards, wall, floor);
    // The first board also opens the record store and connects to the instruments.
    if (boards > 1)
        summary("after the first", boards - 1, wall - firstWall, floor - firstFloor);
    // The sum of the differences taken around each board's run, so start-up and the printing of
    // the tables are not in it.
    std::printf("our processor time %.1f ms a board\n", cpu / boards);
    // The status follows the boards that passed; a slow run still ends with 0.
    return passed == boards ? 0 : 1;
}
