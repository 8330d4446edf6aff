// The operator's whole road against a board on a 9600 baud line, driven through the workflow core
// as the bench window drives it: validate, initialize, calibrate twice, program, power-cycle,
// validate. Prints each step's time beside the line's floor for the same register traffic, and
// the processor time our side spends on it.
// usage: bench_road [--back-to-back] [path of tovrin-boardsim]   (default: next to this program)
// --back-to-back leaves out the operator's time between steps, so a step's writes may still be
// on the line when the next step starts; they are then counted, and timed, with that step.
#include "CommandLine.h"
#include "FrameTraffic.h"
#include "NumberText.h"
#include "SampleStation.h"
#include "SimulatorProcess.h"
#include "Workflow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Bench::CpuMs;
using Bench::FrameLog;
using Bench::Traffic;

struct Meter {
    QString noLoad, loaded;
};

Meter ReadMeter(TestSupport::SimulatorProcess &board)
{
    // "no load: X V, loaded: Y V"
    static const QRegularExpression pattern(QStringLiteral("no load: (\\S+) \\S+, loaded: (\\S+)"));
    const auto m = pattern.match(board.MeterLine(0, 2));
    return m.hasMatch() ? Meter{m.captured(1), m.captured(2)} : Meter{};
}

// An edit's text read as the window reads it before a step.
std::optional<double> Typed(const QString &text) { return NumberText::ParseNumber(text); }

// The step's message, or a short word when it finished.
QString Shown(const StepResult &result, const QString &whenFinished)
{
    return result.kind == StepOutcome::Kind::Finished ? whenFinished : result.message;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The operator's whole road against a board on a 9600 baud line."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption backToBackOption(
        QStringLiteral("back-to-back"), QStringLiteral("Leave out the operator's time between steps."));
    parser.addOption(backToBackOption);
    parser.addPositionalArgument(QStringLiteral("simulator"),
        QStringLiteral("Path of tovrin-boardsim (default: next to this program)."), QStringLiteral("[simulator]"));
    if (const auto exitCode = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exitCode;
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        return CommandLine::Refuse(parser, QStringLiteral("Only one simulator path, please."));
    const bool backToBack = parser.isSet(backToBackOption);
    const QString simulator =
        !args.isEmpty() ? args.first() : QCoreApplication::applicationDirPath() + QStringLiteral("/tovrin-boardsim");

    QTemporaryDir folder;
    if (!Bench::MakeSampleStation(folder))
        return 1;
    const QString logPath = folder.filePath(QStringLiteral("frames.log"));
    TestSupport::SimulatorOptions options;
    options.paced = true;
    options.gainErrorPct = 1.5;
    options.offsetMv = 12;
    options.log = logPath;
    TestSupport::SimulatorProcess board;
    QString failure;
    const bool started = board.Start(simulator, options, &failure);
    Workflow flow(folder.path());
    flow.LoadRunMode();
    flow.LoadHasMcu();
    // As the product list's Select does: the product as the catalogue holds it.
    const std::optional<TProduct> product = Bench::SampleProduct(flow.CatalogueFile());
    if (!product)
        return 1;
    flow.ChooseProduct(*product);
    const QString refusal = started ? flow.OpenPort(board.Port()) : failure;
    if (!refusal.isEmpty()) {
        std::printf("cannot start or open the simulated board (%s): %s\n", qPrintable(simulator), qPrintable(refusal));
        return 1;
    }
    FrameLog log(logPath);

    struct Row {
        const char *name;
        double wallMs, cpuMs;
        Traffic traffic;
        QString result;
    };
    std::vector<Row> rows;
    // Writes are handed to the port, not waited for: the operator's seconds between steps (reading
    // the meter, typing) let them reach the board. Kept out of the figures.
    auto operatorPause = [backToBack] {
        if (!backToBack)
            QThread::msleep(300);
    };
    // A step's frames are all logged by the time the next step starts (or the road ends).
    auto closeLastRow = [&] {
        if (!rows.empty())
            rows.back().traffic = log.Take();
    };
    // The operator's part (the pause, the meter, the power switch) comes first and is not timed.
    auto step = [&](const char *name, const std::function<QString()> &body,
                    const std::function<void()> &operatorWork = {}) {
        operatorPause();
        closeLastRow();
        if (operatorWork)
            operatorWork();
        QElapsedTimer wall;
        wall.start();
        const double cpu = CpuMs();
        const QString result = body();
        rows.push_back({name, static_cast<double>(wall.nsecsElapsed()) / 1e6, CpuMs() - cpu, {}, result});
    };
    Meter measured;
    auto readMeter = [&] { measured = ReadMeter(board); };
    auto validate = [&] { return flow.Validate().message; };
    auto calibrate = [&] {
        const CalibrateInput input{Typed(QStringLiteral("5")), Typed(QStringLiteral("0")), Typed(measured.loaded),
            Typed(measured.noLoad), false};
        return Shown(flow.Calibrate(input), QStringLiteral("measured %1 / %2 V").arg(measured.noLoad, measured.loaded));
    };

    step("validate", validate);
    step("initialize", [&] {
        const InitializeInput input{Typed(QStringLiteral("5")), Typed(QStringLiteral("0")), Typed(QStringLiteral("0")),
            Typed(QStringLiteral("2")), false};
        return Shown(flow.Initialize(input), QStringLiteral("ok"));
    });
    step("calibrate 1", calibrate, readMeter);
    step("calibrate 2", calibrate, readMeter);
    step("program", [&] {
        if (const std::optional<QString> refused = flow.ProgramRefusal())
            return *refused;
        return flow.Program().message;
    });
    step("validate after power", validate, [&] { board.Power(); });
    operatorPause();
    readMeter();
    // The meter's answer comes after the last frame's log line.
    closeLastRow();

    double wall = 0, floor = 0, cpu = 0;
    Traffic all;
    std::printf(
        "%-22s %6s %6s %9s %9s %7s  %s\n", "step", "reads", "writes", "time ms", "floor ms", "x floor", "result");
    for (const Row &r : rows) {
        const double rowFloor = r.traffic.FloorMs(flow.HasMcu());
        std::printf("%-22s %6d %6d %9.1f %9.1f %7.2f  %s\n", r.name, r.traffic.reads, r.traffic.writes, r.wallMs,
            rowFloor, r.wallMs / rowFloor, qPrintable(r.result));
        wall += r.wallMs;
        floor += rowFloor;
        cpu += r.cpuMs;
        all += r.traffic;
    }
    std::printf("%-22s %6d %6d %9.1f %9.1f %7.2f\n", "whole road", all.reads, all.writes, wall, floor, wall / floor);
    std::printf("total %.3f s against a line floor of %.3f s; our processor time %.1f ms = %.2f %% of one core\n",
        wall / 1000.0, floor / 1000.0, cpu, 100.0 * cpu / wall);
    std::printf("meter after the power cycle: no load %s V, loaded %s V (wanted 0 and 5)\n",
        qPrintable(measured.noLoad), qPrintable(measured.loaded));
    flow.ClosePort();
    return 0;
}
