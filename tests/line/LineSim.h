#pragma once
// The line's bench for tests: tovrin-boardsim paced at 9600 baud with its instruments on two free
// loopback ports, the port linked into a folder, and a settings folder whose meter and source
// point at it.
#include "FreePortPair.h"
#include "ProgramRun.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

namespace LineTest {

inline QByteArray Catalogue(const QByteArray &extra = {})
{
    return "[LC-5V]\nName=Load cell 0-5 V\nMeasureUnit=V\nInputPolarity=0\nDoutMode=0\nOutputLow=0\n"
           "OutputHigh=5\nExcitedVoltage=5\nInputSpan=2\nInputZero=0\nPlusFactor=0\nTimesFactor=1\n" +
        extra;
}

using TestSupport::FreePortPair;

class LineSim {
public:
    ~LineSim()
    {
        if (process.state() == QProcess::Running) {
            process.write("quit\n");
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }

    // extra: more arguments of the simulator (faults of the board, noise of the meter).
    bool Start(const QString &folder, const QStringList &extra = {})
    {
        port = FreePortPair();
        link = QDir(folder).filePath(QStringLiteral("board"));
        log = QDir(folder).filePath(QStringLiteral("frames.log"));
        process.start(QStringLiteral(BOARDSIM_PATH),
            QStringList{QStringLiteral("--paced"), QStringLiteral("--instruments"), QString::number(port),
                QStringLiteral("--link"), link, QStringLiteral("--log"), log, QStringLiteral("--seed"),
                QStringLiteral("20261216"), QStringLiteral("--settling"), QStringLiteral("0"),
                QStringLiteral("--reading-ms"), QStringLiteral("2")} +
                extra);
        if (!process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return QFileInfo::exists(link) && Said(QStringLiteral("instruments:")); }, 10000);
    }

    // Sends a console line; true once the simulator answered with a line holding `answer`.
    bool Command(const QString &line, const QString &answer)
    {
        seen.clear();
        process.write((line + QLatin1Char('\n')).toUtf8());
        return QTest::qWaitFor([&] { return Said(answer); }, 5000);
    }

    QString Link() const { return link; }
    // The OTP registers (counts and banks) or program enable written so far.
    QStringList BurnFrames() const
    {
        QStringList burns;
        static const QRegularExpression write(QStringLiteral(" W reg=(\\d+) "));
        for (const QString &line : LogText().split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = write.match(line);
            if (m.hasMatch() && (m.captured(1).toInt() >= 68 || line.contains(QLatin1String("reg=10 val=0x8000"))))
                burns << line;
        }
        return burns;
    }

    int LogLines() const { return LogText().count(QLatin1Char('\n')); }

    struct Bunching {
        double stallMs = 0; // how long the simulator must have been held off; 0 when every write was paced
        QString text;
    };
    // Writes to the permanent memory, from log line `from` on, that reached the simulator closer
    // together than a word takes to burn: the simulator was held off long enough to swallow the
    // 10 ms pause between them.
    Bunching BunchedBurnWrites(int from) const
    {
        static const QRegularExpression otp(QStringLiteral("^rx ([0-9.]+) W reg=(\\d+) "));
        const QStringList lines = LogText().split(QLatin1Char('\n')).mid(from);
        double previous = -1;
        Bunching bunching;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = otp.match(line);
            if (!m.hasMatch() || m.captured(2).toInt() < 68)
                continue;
            const double at = m.captured(1).toDouble();
            if (previous >= 0 && at - previous < 5.0) {
                bunching.stallMs = std::max(bunching.stallMs, 10.0 - (at - previous));
                if (bunching.text.isEmpty())
                    bunching.text = QStringLiteral("OTP writes %1 ms apart: %2").arg(at - previous).arg(line);
            }
            previous = at;
        }
        return bunching;
    }

    QByteArray LocalSettings(const QByteArray &extra = {}) const
    {
        return QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\nSettleBand=0.002\n[Source]\nAddress=tcp://"
                              "127.0.0.1:%2\n")
                   .arg(port)
                   .arg(port + 1)
                   .toUtf8() +
            extra;
    }

private:
    QString LogText() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool Said(const QString &text)
    {
        seen += QString::fromUtf8(process.readAllStandardOutput());
        return seen.contains(text);
    }

    QProcess process;
    QString seen;
    quint16 port = 0;
    QString link;
    QString log;
};

struct BatchRun {
    int exitCode = -1;
    QJsonObject json;
    QString err;
};

inline BatchRun Batch(const QString &settings, const QString &serial, const QString &port,
    const QString &product = QStringLiteral("LC-5V"))
{
    const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(LINE_PATH),
        {QStringLiteral("--batch"), QStringLiteral("--serial"), serial, QStringLiteral("--product"), product,
            QStringLiteral("--port"), port, QStringLiteral("--settings"), settings});
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {
        run.exitCode, lines.size() == 1 ? QJsonDocument::fromJson(lines[0].toUtf8()).object() : QJsonObject{}, run.err};
}

} // namespace LineTest
