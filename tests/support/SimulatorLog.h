#pragma once
// tovrin-boardsim's log of what its board and instruments were sent: one line a frame
// ("rx 12.345 W reg=10 val=0x8000", "rx 12.345 R reg=64", "late=4.000" when the simulator was held
// off and the frame may have come that much earlier, a note when the frame took no effect) or an instrument command ("scpi 3.200 meter READ?"). Only whole lines count: the one
// still being written is read at the next look.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtCore/qtestsupport_core.h>

#include <optional>

namespace TestSupport {

struct Frame {
    double timeMs = 0;
    bool write = false;
    int reg = 0;
    int value = 0; // writes only
    QString note; // "(OTP still burning, lost)" and the like; empty when the frame took effect
    double lateMs = 0; // the frame may have come this much before timeMs
};

// Nullopt for a line that is not a frame.
inline std::optional<Frame> ParseFrame(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^rx\s+([0-9.]+)\s+([RW])\s+reg=(\d+)(?:\s+val=0x([0-9A-Fa-f]+))?(?:\s+late=([0-9.]+))?\s*(.*)$)"));
    const QRegularExpressionMatch m = re.match(line.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    Frame f;
    f.timeMs = m.captured(1).toDouble();
    f.write = m.captured(2) == QLatin1String("W");
    f.reg = m.captured(3).toInt();
    if (f.write) {
        if (m.captured(4).isEmpty())
            return std::nullopt;
        f.value = static_cast<int>(m.captured(4).toUInt(nullptr, 16));
    }
    f.lateMs = m.captured(5).toDouble();
    f.note = m.captured(6).trimmed();
    return f;
}

struct ScpiCommand {
    QString instrument; // "meter" or "source"
    QString text;
};

// Nullopt for a line that is not an instrument's command.
inline std::optional<ScpiCommand> ParseScpi(const QString &line)
{
    static const QRegularExpression re(QStringLiteral("^scpi \\S+ (meter|source) (.*)$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return ScpiCommand{m.captured(1), m.captured(2)};
}

// "W72=0x8000@12.3 R64@13.0 W73=0x0001@9.1..14.2 (note)": frames as a failing check shows them, with
// the span a frame read late may have come in.
inline QString Show(const QList<Frame> &frames)
{
    QStringList parts;
    for (const Frame &f : frames) {
        QString part = f.write ? QStringLiteral("W%1=0x%2").arg(f.reg).arg(f.value, 4, 16, QLatin1Char('0'))
                               : QStringLiteral("R%1").arg(f.reg);
        if (f.lateMs > 0)
            part += QStringLiteral("@%1..%2").arg(f.timeMs - f.lateMs, 0, 'f', 1).arg(f.timeMs, 0, 'f', 1);
        else if (f.timeMs > 0)
            part += QStringLiteral("@%1").arg(f.timeMs, 0, 'f', 1);
        if (!f.note.isEmpty())
            part += QLatin1Char(' ') + f.note;
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

class SimulatorLog {
public:
    explicit SimulatorLog(const QString &path = {}) : path(path), followed(path) { }
    SimulatorLog(const SimulatorLog &) = delete;
    SimulatorLog &operator=(const SimulatorLog &) = delete;

    QString Path() const { return path; }

    QStringList Lines() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast(); // after the last newline: empty, or a line not yet whole
        return lines;
    }

    QList<Frame> Frames() const
    {
        QList<Frame> frames;
        for (const QString &line : Lines())
            if (const std::optional<Frame> f = ParseFrame(line))
                frames << *f;
        return frames;
    }
    int FrameCount() const { return static_cast<int>(Frames().size()); }

    // Handles events until at least count frames are logged; returns all of them.
    QList<Frame> WaitForFrames(int count, int timeoutMs = 5000) const
    {
        QList<Frame> frames;
        // Short of count in time: the caller sees fewer frames than it waited for.
        (void)QTest::qWaitFor(
            [&] {
                frames = Frames();
                return frames.size() >= count;
            },
            timeoutMs);
        return frames;
    }
    // The frames after the first `from`, once at least `count` of them are logged.
    QList<Frame> FramesAfter(int from, int count, int timeoutMs = 5000) const
    {
        return WaitForFrames(from + count, timeoutMs).mid(from);
    }

    // The whole lines logged since the last call, for following the log as it grows.
    QStringList TakeLines()
    {
        if (!followed.isOpen() && !followed.open(QIODevice::ReadOnly))
            return {};
        pending += followed.readAll();
        QStringList lines;
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            lines << QString::fromUtf8(pending.left(end));
        return lines;
    }

private:
    QString path;
    QFile followed;
    QByteArray pending; // a line not yet whole
};

} // namespace TestSupport
