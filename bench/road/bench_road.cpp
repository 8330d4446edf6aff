// The operator's whole road against a board on a 9600 baud line: validate, initialize, calibrate
// twice, program, power-cycle, validate. Prints each step's time beside the line's floor for the
// same register traffic, and the processor time our side spends on it.
// usage: bench_road [--back-to-back] [path of tovrin-boardsim]   (default: next to this program)
// --back-to-back leaves out the operator's time between steps, so a step's writes may still be
// on the line when the next step starts.
#include "Calibrate.h"
#include "ChipMap.h"
#include "CommandLine.h"
#include "Initialize.h"
#include "ProgramBank.h"
#include "Protocol.h"
#include "RegisterLink.h"
#include "ScanBoard.h"
#include "SerialTransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr bool HasMcu = false;

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Counts the frames a step sends, to price them at line speed.
class CountingAccess : public RegisterAccess {
public:
    explicit CountingAccess(RegisterAccess &inner) : inner(inner) { }
    bool WriteRegister(std::uint8_t address, std::uint16_t value) override
    {
        ++writes;
        return inner.WriteRegister(address, value);
    }
    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override
    {
        ++reads;
        return inner.ReadRegister(address, value);
    }
    int reads = 0;
    int writes = 0;
    int pauseMs = 0;

private:
    RegisterAccess &inner;
};

// The least a step can take on the line: every byte at 9600 baud, the receiver's silence that
// ends each reply block, and the programming pauses.
double FloorMs(const CountingAccess &c)
{
    const int replyBytes = HasMcu ? Protocol::ReplyLengthWithMcu : Protocol::ReplyLengthWithoutMcu;
    return c.reads *
        ((Protocol::ReadFrameLength + replyBytes) * Protocol::ByteMilliseconds + Protocol::BlockSilenceMs) +
        c.writes * Protocol::WriteFrameLength * Protocol::ByteMilliseconds + c.pauseMs;
}

// tovrin-boardsim in a child process, so its processor time is not counted as ours.
class BoardProcess {
public:
    explicit BoardProcess(const QString &program)
    {
        process.setProgram(program);
        process.setArguments({QStringLiteral("--paced"), QStringLiteral("--gain-error"), QStringLiteral("1.5"),
            QStringLiteral("--offset-mv"), QStringLiteral("12"), QStringLiteral("--log"), QStringLiteral("/dev/null")});
        process.start();
        const QString first = Line();
        if (first.startsWith(QLatin1String("port: ")))
            port = first.mid(6).trimmed();
    }
    ~BoardProcess()
    {
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    // One console command, its first answer line.
    QString Command(const char *line)
    {
        process.write(line);
        process.write("\n");
        return Line();
    }
    QString port;

private:
    QString Line()
    {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(5000))
                return {};
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    QProcess process;
};

struct Meter {
    QString noLoad, loaded;
};

Meter ReadMeter(BoardProcess &board)
{
    // "no load: X V, loaded: Y V"
    static const QRegularExpression pattern(QStringLiteral("no load: (\\S+) \\S+, loaded: (\\S+)"));
    const auto m = pattern.match(board.Command("meter 0 2"));
    return m.hasMatch() ? Meter{m.captured(1), m.captured(2)} : Meter{};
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
    BoardProcess board(simulator);
    SerialTransport port;
    QString reason;
    if (board.port.isEmpty() || !port.OpenPort(board.port, &reason)) {
        std::printf("cannot start or open the simulated board (%s): %s\n", qPrintable(simulator), qPrintable(reason));
        return 1;
    }
    RegisterLink link(HasMcu);
    link.SetTransport(&port);

    TProduct product;
    product.Model = QStringLiteral("WB-5V");
    product.MeasureUnit = QStringLiteral("V");
    product.OutputLow = 0;
    product.OutputHigh = 5;
    product.ExcitedVoltage = 5;
    product.InputSpan = 2;
    product.InputZero = 0;
    product.TimesFactor = 1;
    product.PlusFactor = 0;

    CalibrationSession session;
    RegisterImage image;
    BoardInfo info;
    std::uint16_t checksum = 0;
    constexpr std::uint16_t Marker = Chip::DefaultOemMarker;

    struct Row {
        const char *name;
        double wallMs, floorMs, cpuMs;
        int reads, writes;
        QString result;
    };
    std::vector<Row> rows;
    // Writes are handed to the port, not waited for: the operator's seconds between steps (reading
    // the meter, typing) let them reach the board. Kept out of the figures.
    auto operatorPause = [backToBack] {
        if (!backToBack)
            QThread::msleep(300);
    };
    auto step = [&](const char *name, const std::function<QString(CountingAccess &)> &body) {
        operatorPause();
        CountingAccess counting(link);
        QElapsedTimer wall;
        wall.start();
        const double cpu = CpuMs();
        const QString result = body(counting);
        rows.push_back({name, static_cast<double>(wall.nsecsElapsed()) / 1e6, FloorMs(counting), CpuMs() - cpu,
            counting.reads, counting.writes, result});
    };
    auto validate = [&](CountingAccess &c) {
        QString markerText;
        const auto result = ValidateBoard(c, Marker, info, markerText);
        return ValidationMessage(result, info.ProgramCount, markerText);
    };
    auto calibrate = [&](CountingAccess &c) {
        const Meter m = ReadMeter(board);
        CalibrateInput in{QStringLiteral("5"), QStringLiteral("0"), m.loaded, m.noLoad, false};
        const StepOutcome out = Calibrate(product, in, session, image, c);
        return (out.finished() ? QStringLiteral("measured %1 / %2 V").arg(m.noLoad, m.loaded) : out.message);
    };

    step("validate", validate);
    step("initialize", [&](CountingAccess &c) {
        const InitializeInput in{
            QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("2"), false};
        const StepOutcome out = Initialize(product, in, session, image, c);
        return out.finished() ? QStringLiteral("ok") : out.message;
    });
    step("calibrate 1", calibrate);
    step("calibrate 2", calibrate);
    step("program", [&](CountingAccess &c) {
        const ProgramOutcome out = ProgramBank(c, image, info, checksum, [&c](int ms) {
            c.pauseMs += ms;
            BlockingPause(ms);
        });
        return out.message;
    });
    operatorPause();
    board.Command("power");
    step("validate after power", validate);
    operatorPause();
    const Meter last = ReadMeter(board);

    double wall = 0, floor = 0, cpu = 0;
    int reads = 0, writes = 0;
    std::printf(
        "%-22s %6s %6s %9s %9s %7s  %s\n", "step", "reads", "writes", "time ms", "floor ms", "x floor", "result");
    for (const Row &r : rows) {
        std::printf("%-22s %6d %6d %9.1f %9.1f %7.2f  %s\n", r.name, r.reads, r.writes, r.wallMs, r.floorMs,
            r.wallMs / r.floorMs, qPrintable(r.result));
        wall += r.wallMs;
        floor += r.floorMs;
        cpu += r.cpuMs;
        reads += r.reads;
        writes += r.writes;
    }
    std::printf("%-22s %6d %6d %9.1f %9.1f %7.2f\n", "whole road", reads, writes, wall, floor, wall / floor);
    std::printf("total %.3f s against a line floor of %.3f s; our processor time %.1f ms = %.2f %% of one core\n",
        wall / 1000.0, floor / 1000.0, cpu, 100.0 * cpu / wall);
    std::printf("meter after the power cycle: no load %s V, loaded %s V (wanted 0 and 5)\n", qPrintable(last.noLoad),
        qPrintable(last.loaded));
    port.ClosePort();
    return 0;
}
