#pragma once
// The line's bench for tests: tovrin-boardsim paced at 9600 baud with its instruments on two free
// loopback ports, its port linked into the settings folder, and tovrin.ini's meter and source
// pointed at them. The including target names the programs in TOVRIN_BOARDSIM and TOVRIN_LINE.
#include "ChipMap.h"
#include "FreePortPair.h"
#include "ProgramRun.h"
#include "SettingsFolder.h"
#include "SimulatedReferences.h"
#include "SimulatorProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace LineTest {

using TestSupport::Frame;
using TestSupport::SimulatorProcess;

inline QByteArray Catalogue(const QByteArray &extra = {})
{
    return "[LC-5V]\nName=Load cell 0-5 V\nMeasureUnit=V\nInputPolarity=0\nDoutMode=0\nOutputLow=0\n"
           "OutputHigh=5\nExcitedVoltage=5\nInputSpan=2\nInputZero=0\nPlusFactor=0\nTimesFactor=1\n" +
        extra;
}

// extra: more arguments of the simulator (faults of the board, noise of the meter).
inline bool StartLineBoard(SimulatorProcess &sim, const QString &folder, const QStringList &extra = {})
{
    TestSupport::SimulatorOptions o;
    o.link = folder + QStringLiteral("/board");
    o.log = folder + QStringLiteral("/frames.log");
    o.paced = true;
    o.instruments = TestSupport::FreePortPair();
    o.seed = 20261216;
    o.settlingMs = 0;
    o.readingMs = 2;
    o.extra = extra;
    QString error;
    if (sim.Start(QStringLiteral(TOVRIN_BOARDSIM), o, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

// tovrin.ini's instruments: the simulator's meter and bridge source, registered as references;
// extra follows in [Source]. The simulator's output steps at once here and its meter reads every
// 2 ms: a tail of seconds is not looked for, which keeps the paced runs short.
inline QByteArray StationIni(const SimulatorProcess &sim, const QByteArray &extra = {})
{
    const quint16 port = sim.Options().instruments;
    return TestSupport::SimulatedReferences() +
        QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\nSettleBand=0.002\nSlowestTail=0.1\n[Source]\nAddress=tcp://"
                       "127.0.0.1:%2\n")
            .arg(port)
            .arg(port + 1)
            .toUtf8() +
        extra;
}

// The writes that burn or begin a burn: to the permanent memory (counts and banks), or the
// program enable switched on.
inline QList<Frame> BurnWrites(const QList<Frame> &frames)
{
    QList<Frame> burns;
    for (const Frame &f : frames)
        if (f.write &&
            (f.reg >= Chip::RegFirstOtp || (f.reg == Chip::RegProgramEnable && f.value == Chip::ProgramEnableOn)))
            burns << f;
    return burns;
}

struct BatchRun {
    int exitCode = -1;
    QJsonObject json;
    QString err;
};

inline BatchRun Batch(const QString &settings, const QString &serial, const QString &port,
    const QString &product = QStringLiteral("LC-5V"))
{
    const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE),
        {QStringLiteral("--batch"), QStringLiteral("--serial"), serial, QStringLiteral("--product"), product,
            QStringLiteral("--port"), port, QStringLiteral("--settings"), settings});
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {
        run.exitCode, lines.size() == 1 ? QJsonDocument::fromJson(lines[0].toUtf8()).object() : QJsonObject{}, run.err};
}

} // namespace LineTest
