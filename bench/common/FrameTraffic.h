#pragma once
// What the simulated board and its instruments saw, read from tovrin-boardsim's frame log, and the
// least time that traffic can take: the benchmarks' floor.
#include "ChipMap.h"
#include "Protocol.h"
#include "SimulatorLog.h"

#include <QString>

#include <optional>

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
    // block, the programming pauses, and each reading's integration time. Loopback round trips of
    // the instruments' other commands count as nothing.
    double FloorMs(bool hasMcu, double readingMs = 0) const
    {
        const int replyBytes = hasMcu ? Protocol::ReplyLengthWithMcu : Protocol::ReplyLengthWithoutMcu;
        return reads *
            ((Protocol::ReadFrameLength + replyBytes) * Protocol::ByteMilliseconds + Protocol::BlockSilenceMs) +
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
    Traffic Take()
    {
        Traffic traffic;
        for (const QString &line : log.TakeLines()) {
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

private:
    TestSupport::SimulatorLog log;
};

} // namespace Bench
