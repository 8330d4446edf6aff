#pragma once
// What the tests of the simulator's instruments share: two free neighbouring loopback ports,
// the settings that point the meter and the source at them, and a board with imperfections.
#include "FreePortPair.h"
#include "InstrumentSettings.h"
#include "SimulatedBoard.h"
#include "SimulatedInstruments.h"

#include <QHostAddress>
#include <QTcpServer>

namespace RackSupport {

using TestSupport::FreePortPair;

inline InstrumentSettings SettingsFor(quint16 port)
{
    InstrumentSettings s;
    s.meter.address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    s.source.address = QStringLiteral("tcp://127.0.0.1:%1").arg(port + 1);
    return s;
}

// The training board's imperfections: chip gain 1.5 % high, 5 mV offset, sensor 1.5 % off.
inline AnalogSetup Imperfect(double timesFactor)
{
    AnalogSetup analog;
    analog.gainError = 0.015;
    analog.offsetMv = 5;
    analog.sensorGainError = 0.015;
    analog.timesFactor = timesFactor;
    return analog;
}

inline InstrumentSetup Setup(const QString &unit, double noisePpm, double settlingMs, double readingMs)
{
    InstrumentSetup setup;
    setup.unit = unit;
    setup.noisePpm = noisePpm;
    setup.settlingMs = settlingMs;
    setup.readingMs = readingMs;
    return setup;
}

} // namespace RackSupport
