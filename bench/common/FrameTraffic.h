#pragma once
// What the simulated board and its instruments saw, read from tovrin-boardsim's frame log, and the
// least time that traffic can take: the benchmarks' floor.
#include "ChipMap.h"
#include "Protocol.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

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

// The frame log ("rx 12.345 W reg=72 val=0x8000", "rx 12.345 R reg=64", "scpi 3.2 meter READ?"),
// read as it grows: the workflow's link is its own, so the board's side counts the frames.
class FrameLog {
public:
    explicit FrameLog(const QString &path) : file(path) { }

    // The traffic logged since the last call.
    Traffic Take()
    {
        static const QRegularExpression frame(QStringLiteral("^rx \\S+ ([RW]) reg=(\\d+)"));
        static const QRegularExpression scpi(QStringLiteral("^scpi \\S+ (meter|source) (.*)$"));
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return {};
        pending += file.readAll();
        Traffic traffic;
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QString line = QString::fromUtf8(pending.left(end));
            if (const auto m = scpi.match(line); m.hasMatch()) {
                if (m.captured(1) == QLatin1String("meter") &&
                    m.captured(2).compare(QLatin1String("READ?"), Qt::CaseInsensitive) == 0)
                    ++traffic.meterReadings;
                else
                    ++traffic.scpiCommands;
                continue;
            }
            const auto m = frame.match(line);
            if (!m.hasMatch())
                continue;
            if (m.captured(1) == QLatin1String("R")) {
                ++traffic.reads;
                continue;
            }
            ++traffic.writes;
            if (m.captured(2).toInt() >= Chip::RegFirstOtp)
                ++traffic.otpWrites;
        }
        return traffic;
    }

private:
    QFile file;
    QByteArray pending; // a line not yet whole
};

} // namespace Bench
