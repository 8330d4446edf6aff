// Time that recording adds to one step on SQLite: a Calibrate as the workflow records it (its
// inputs, the product, the register words, the measured pair), one transaction each in WAL mode;
// and the record written before a burn, which waits for the disk. Prints figures only.
// usage: bench_records [--steps N] [--folder DIR]   (default: 500 steps in a temporary folder)
#include "CatalogueStore.h"
#include "CommandLine.h"
#include "ProfileFile.h"
#include "StepRecorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The sample catalogue's 0 to 5 V amplifier, as the product list's Select takes it.
TProduct BenchProduct()
{
    // Static, so the sample catalogue is read on the first call alone; later calls hand out
    // copies. The check in main makes that first call, which keeps the file reading out of the
    // times taken in Time.
    static const TProduct product =
        CatalogueStore::ReadProduct(ProfileFile(QStringLiteral(TOVRIN_SAMPLE_CATALOGUE)), QStringLiteral("WB-5V"));
    return product;
}

// What Workflow::Calibrate hands to the recorder.
RecordStore::Step CalibrateRecord(int n)
{
    // Each step shifts the pair by a microvolt, the high reading up and the low one down, so the
    // records are not all identical. At n = 499 they are 5.012799 and 0.008201.
    const double high = 5.0123 + n * 1e-6;
    const double low = 0.0087 - n * 1e-6;
    // The same four values go in twice, first as text and then as numbers. QString::number keeps
    // six significant digits by default, so the text of the high reading moves only about every
    // ten steps, while the number changes at each one.
    RecordStore::Step step = StepRecorder::NewStep(StepKind::Calibrate, BenchProduct(),
        {{QStringLiteral("DesireOutHigh"), QStringLiteral("5")}, {QStringLiteral("DesireOutLow"), QStringLiteral("0")},
            {QStringLiteral("MeasuredOutHigh"), QString::number(high)},
            {QStringLiteral("MeasuredOutLow"), QString::number(low)}},
        {{QStringLiteral("DesireOutHigh"), 5.0}, {QStringLiteral("DesireOutLow"), 0.0},
            {QStringLiteral("MeasuredOutHigh"), high}, {QStringLiteral("MeasuredOutLow"), low}},
        false);
    step.read = {{1, 0x4A21}, {0, 0x0123}, {2, 0x8C00}};
    step.written = {{0, 0x0125}, {1, 0x4A30}, {2, 0x8C00}};
    step.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    step.message = QStringLiteral("Calibrate finished. Fine gain 0.812345, zero offset 0.001234 V.");
    step.measurement =
        RecordStore::Measurement{5, 0, 5.0123, 0.0087, 0.246, 0.174, QStringLiteral("typed"), -1, -1, {}};
    return step;
}

// The record of a burn, written before it.
RecordStore::Step ProgramRecord(int n)
{
    RecordStore::Step step = StepRecorder::NewStep(StepKind::Program, BenchProduct());
    step.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    // The first two fields cycle together through 1 to 4: n = 0 gives 1, n = 3 gives 4 and n = 4
    // starts again at 1.
    step.programming = RecordStore::Programming{1 + n % 4, 1 + n % 4, 0xBEEF,
        {{72, 0x0125}, {73, 0x4A30}, {74, 0x8C00}, {75, 0x0003}, {76, 0x0010}, {77, 0xBEEF}, {68, 1}}};
    return step;
}

double Ms(qint64 ns) { return ns / 1e6; }

// Records `count` steps made by `make`; false (after saying why) when one was not recorded.
bool Time(StepRecorder &recorder, RecordStore::Step (*make)(int), int count, const char *what)
{
    QElapsedTimer clock;
    std::vector<qint64> ns;
    ns.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        // The clock restarts for each step and starts before make, so a figure covers building the
        // record as well as appending it.
        clock.start();
        RecordStore::Step step = make(n);
        // The first failure ends the run without a summary, since figures over a part of the steps
        // would not match the count that is printed.
        if (!recorder.Append(recorder.Session(), step)) {
            std::printf("%s %d was not recorded: %s\n", what, n, qPrintable(recorder.Error()));
            return false;
        }
        ns.push_back(clock.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    // Needs the sorted times, and at least one of them: with none, size() - 1 would wrap round.
    // The index is cut down to a whole number, so with 500 steps the median is entry 249 (from
    // 249.5) and p95 is entry 474 (from 474.05).
    const auto at = [&](double q) { return ns[static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1))]; };
    double sum = 0;
    for (qint64 v : ns)
        sum += Ms(v);
    std::printf("%s, %d steps: median %.3f ms, mean %.3f ms, p95 %.3f ms, max %.3f ms\n", what, count, Ms(at(0.5)),
        sum / count, Ms(at(0.95)), Ms(ns.back()));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Time that recording adds to one step on SQLite."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption stepsOption(QStringLiteral("steps"), QStringLiteral("Steps to record (default 500)."),
        QStringLiteral("N"), QStringLiteral("500"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
        QStringLiteral("Settings folder for records.sqlite (default: a temporary folder)."), QStringLiteral("DIR"));
    parser.addOptions({stepsOption, folderOption});
    if (const auto exitCode = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exitCode;
    if (!parser.positionalArguments().isEmpty())
        return CommandLine::Refuse(parser, QStringLiteral("No arguments besides the options, please."));
    bool number = false;
    const int steps = parser.value(stepsOption).toInt(&number);
    // Zero must be refused here because Time divides by the count and indexes from the last entry.
    if (!number || steps < 1)
        return CommandLine::Refuse(parser, QStringLiteral("--steps takes a whole number from 1."));
    // An empty model is how a missing product shows. Asking now also loads the static product
    // before any clock runs.
    if (BenchProduct().Model.isEmpty()) {
        std::printf("the sample catalogue %s has no product WB-5V\n", TOVRIN_SAMPLE_CATALOGUE);
        return 1;
    }
    // Declared before the recorder, so it is destroyed after it: the folder is removed only once
    // the recorder is gone. With --folder the records go to the given folder and stay there.
    QTemporaryDir temporary;
    const QString folder = parser.isSet(folderOption) ? parser.value(folderOption) : temporary.path();

    QElapsedTimer clock;
    clock.start();
    StepRecorder recorder(folder);
    recorder.StartSession(QStringLiteral("bench"));
    const qint64 openNs = clock.nsecsElapsed();
    // A negative session number means that no session was started, and Time would have nothing to
    // append its steps to.
    if (recorder.Session() < 0) {
        std::printf("the store could not be opened: %s\n", qPrintable(recorder.Error()));
        return 1;
    }
    // The file system type is printed with the figures because the cost of waiting for the disk
    // depends on it.
    const QStorageInfo disk(folder);
    std::printf("board history on SQLite (WAL) in %s (%s); open and start the session: %.2f ms\n", qPrintable(folder),
        disk.fileSystemType().constData(), Ms(openNs));
    std::printf("target: under 5 ms added to a step\n");
    // The burns run only if every Calibrate step was recorded. They are a fifth as many, 100 for
    // the default 500, and max keeps at least one when steps is below 5.
    if (!Time(recorder, &CalibrateRecord, steps, "recording a Calibrate step") ||
        !Time(recorder, &ProgramRecord, std::max(1, steps / 5), "recording a burn before it (synced to disk)"))
        return 1;
    return 0;
}
