// Prints how long register reads and a bank's worth of paced writes take through the link,
// how much processor time the waiting costs, and a read against its wire time: request and
// reply bytes at 9600 baud plus the board's turnaround.
#include "ChipMap.h"
#include "CommandLine.h"
#include "PtyBoardServer.h"
#include "RegisterLink.h"
#include "SerialTransport.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The simulated board answers as soon as the request's last byte is in.
constexpr double BoardTurnaroundMs = 0.0;

double WireMs(const RegisterLink &link)
{
    return (Protocol::ReadFrameLength + link.ExpectedReplyLength()) * Protocol::ByteMilliseconds + BoardTurnaroundMs;
}

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct ReadFigures {
    double medianOverWire = 0; // a read's median time against its wire time
    double totalS = 0; // the whole scan
};

// A validation-like scan: the marker, the banks, the count registers.
ReadFigures BenchReads(const QString &label, RegisterLink &link, int reads)
{
    std::vector<double> times;
    int failed = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = CpuMs();
    for (int i = 0; i < reads; ++i) {
        const auto address = static_cast<std::uint8_t>(i == 0 ? Chip::RegOemMarker : Chip::RegFirstCount + (i % 60));
        std::uint16_t value = 0;
        QElapsedTimer one;
        one.start();
        if (!link.ReadRegister(address, value))
            ++failed;
        times.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    const double cpu = CpuMs() - cpuStart;
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<std::size_t>(q * double(times.size() - 1))]; };
    std::printf("%-34s %4d reads  %2d failed  median %7.2f ms  p90 %7.2f ms  max %7.2f ms  "
                "total %6.3f s  cpu %5.1f %% of wall  median %5.2f x wire %.2f ms\n",
        qPrintable(label), reads, failed, at(0.5), at(0.9), times.back(), wallMs / 1000.0, 100.0 * cpu / wallMs,
        at(0.5) / WireMs(link), WireMs(link));
    return {at(0.5) / WireMs(link), wallMs / 1000.0};
}

// Runs a PtyBoardServer on a thread of its own, as tovrin-boardsim would in its own process.
class BoardOnThread {
public:
    explicit BoardOnThread(bool paced)
    {
        anchor.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &anchor,
            [this, paced] {
                board = std::make_unique<SimulatedBoard>(false);
                server = std::make_unique<PtyBoardServer>(*board, paced);
                path = server->DevicePath();
            },
            Qt::BlockingQueuedConnection);
    }
    ~BoardOnThread()
    {
        QMetaObject::invokeMethod(
            &anchor,
            [this] {
                server.reset();
                board.reset();
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    std::uint64_t FramesReceived()
    {
        std::uint64_t n = 0;
        QMetaObject::invokeMethod(
            &anchor, [&] { n = board->FramesReceived(); }, Qt::BlockingQueuedConnection);
        return n;
    }
    QString path;

private:
    QThread thread;
    QObject anchor; // lives on the board's thread; work for the board is queued to it
    std::unique_ptr<SimulatedBoard> board;
    std::unique_ptr<PtyBoardServer> server;
};

// Eight writes with the programming pause, the window thread sleeping in between; then how
// long until the board has them all.
void BenchPacedWrites(RegisterLink &link, BoardOnThread &board)
{
    const std::uint64_t before = board.FramesReceived();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < Chip::BankWords; ++i) {
        link.WriteRegister(static_cast<std::uint8_t>(i % 5), static_cast<std::uint16_t>(0x1000 + i));
        QThread::msleep(Protocol::OtpPauseMs);
    }
    const double sentMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    while (board.FramesReceived() < before + Chip::BankWords && wall.elapsed() < 5000)
        QThread::msleep(1);
    const double arrivedMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    std::printf("%-34s %d writes handed over in %6.2f ms, all at the board after %6.2f ms\n", "pty, paced writes",
        Chip::BankWords, sentMs, arrivedMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Register reads and paced writes through the link against the simulated board."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("reads"),
        QStringLiteral("Reads per run, a whole number of 1 or more (default 61)."), QStringLiteral("[reads]"));
    if (const auto exitCode = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exitCode;
    const QStringList args = parser.positionalArguments();
    int reads = 61;
    if (!args.isEmpty()) {
        bool ok = false;
        reads = args.first().toInt(&ok);
        if (args.size() > 1 || !ok || reads < 1)
            return CommandLine::Refuse(parser, QStringLiteral("The only argument is the number of reads, 1 or more."));
    }

    for (bool silence : {false, true}) {
        const QString framing = silence ? QStringLiteral(", silence") : QStringLiteral(", echo");
        {
            SimulatedBoard board(false);
            SimulatedTransport transport(board);
            RegisterLink link(false);
            link.ForceSilence(silence);
            link.SetTransport(&transport);
            BenchReads(QStringLiteral("in-process simulator") + framing, link, reads);
        }
        for (bool paced : {false, true}) {
            BoardOnThread board(paced);
            SerialTransport port;
            QString reason;
            if (board.path.isEmpty() || !port.OpenPort(board.path, &reason)) {
                std::printf("cannot open the simulated board's port: %s\n", qPrintable(reason));
                return 1;
            }
            RegisterLink link(false);
            link.ForceSilence(silence);
            link.SetTransport(&port);
            const ReadFigures figures = BenchReads(
                (paced ? QStringLiteral("pty, 9600 baud line") : QStringLiteral("pty, instant line")) + framing, link,
                reads);
            if (paced && !silence) {
                BenchPacedWrites(link, board);
                // The line's own figures: a reply taken when complete, on a paced line.
                std::printf("%-34s a read %.2f x its wire time (target 1.2), %d reads in %.3f s (61: target under "
                            "0.6 s)\n",
                    "against the targets", figures.medianOverWire, reads, figures.totalS);
            }
            port.ClosePort();
        }
    }
    {
        RegisterLink link(false);
        BenchReads(QStringLiteral("no port (time-outs)"), link, 2);
    }
    return 0;
}
