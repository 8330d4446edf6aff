#pragma once
// What the simulated board and its instruments saw, read from tovrin-boardsim's frame log, and the
// least time that traffic can take: the benchmarks' floor.
#include "ChipMap.h"
#include "Protocol.h"
#include "SimulatorLog.h"

#include <QString>

#include <QRegularExpression>

#include <optional>
#include <vector>

#include <sys/resource.h>

namespace Bench {

// Processor time so far, user and system: of this process, or (RUSAGE_CHILDREN) of the child
// processes that ended and were waited for.
inline double CpuMs(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    auto ms = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Traffic {
    int reads = 0;
    int writes = 0;
    int otpWrites = 0; // each followed by the programming pause
    int meterReadings = 0; // READ? at the meter, each taking the meter's reading time
    int scpiCommands = 0; // every other line to the meter or the source

    // The least it can take: every byte at 9600 baud, the receiver's silence that ends each reply
    // of a board with MCU (a reply that echoes its request ends with its last byte), the
    // programming pauses, and each reading's integration time. Loopback round trips of the
    // instruments' other commands count as nothing.
    double FloorMs(bool hasMcu, double readingMs = 0) const
    {
        const int replyBytes = hasMcu ? Protocol::ReplyLengthWithMcu : Protocol::ReplyLengthWithoutMcu;
        const double silence = hasMcu ? Protocol::BlockSilenceMs : 0.0;
        return reads * ((Protocol::ReadFrameLength + replyBytes) * Protocol::ByteMilliseconds + silence) +
            writes * Protocol::WriteFrameLength * Protocol::ByteMilliseconds + otpWrites * Protocol::OtpPauseMs +
            meterReadings * readingMs;
    }

    Traffic &operator+=(const Traffic &other)
    {
        reads += other.reads;
        writes += other.writes;
        otpWrites += other.otpWrites;
        meterReadings += other.meterReadings;
        scpiCommands += other.scpiCommands;
        return *this;
    }
};

// The simulator's log followed as it grows: the workflow's link is its own, so the board's side
// counts the frames.
class FrameLog {
public:
    explicit FrameLog(const QString &path) : log(path) { }

    // The traffic logged since the last call.
    Traffic Take() { return Count(log.TakeLines()); }

    // A fixture's: the instruments' traffic, and each socket's frames (their lines begin with
    // "socket k "), since the last call.
    struct Panel {
        Traffic instruments;
        std::vector<Traffic> sockets;
    };
    Panel TakePanel(int socketCount)
    {
        Panel panel;
        std::vector<QStringList> lines(static_cast<std::size_t>(socketCount));
        QStringList shared;
        static const QRegularExpression socket(QStringLiteral("^socket (\\d+) (.*)$"));
        for (const QString &line : log.TakeLines()) {
            const QRegularExpressionMatch m = socket.match(line);
            const int k = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (k >= 1 && k <= socketCount)
                lines[static_cast<std::size_t>(k - 1)] << m.captured(2);
            else
                shared << line;
        }
        panel.instruments = Count(shared);
        for (const QStringList &each : lines)
            panel.sockets.push_back(Count(each));
        return panel;
    }

private:
    static Traffic Count(const QStringList &lines)
    {
        Traffic traffic;
        for (const QString &line : lines) {
            if (const std::optional<TestSupport::ScpiCommand> scpi = TestSupport::ParseScpi(line)) {
                if (scpi->instrument == QLatin1String("meter") &&
                    scpi->text.compare(QLatin1String("READ?"), Qt::CaseInsensitive) == 0)
                    ++traffic.meterReadings;
                else
                    ++traffic.scpiCommands;
                continue;
            }
            const std::optional<TestSupport::Frame> frame = TestSupport::ParseFrame(line);
            if (!frame)
                continue;
            if (!frame->write) {
                ++traffic.reads;
                continue;
            }
            ++traffic.writes;
            if (frame->reg >= Chip::RegFirstOtp)
                ++traffic.otpWrites;
        }
        return traffic;
    }

    TestSupport::SimulatorLog log;
};

} // namespace Bench
