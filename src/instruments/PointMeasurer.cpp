#include "PointMeasurer.h"

#include "BridgeSource.h"
#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "Meter.h"

#include <QScopeGuard>

struct PointMeasurer::Instruments {
    Meter meter;
    BridgeSource source;
};

PointMeasurer::PointMeasurer(InstrumentSettings s)
    : settings(std::move(s)), instruments(new Instruments{Meter(settings.meter), BridgeSource(settings.source)})
{
}

PointMeasurer::~PointMeasurer() = default;

void PointMeasurer::Disconnect()
{
    instruments->meter.Disconnect();
    instruments->source.Disconnect();
}

MeasuredValue PointMeasurer::MeasureOrThrow(const QString &productUnit, double sensorMvPerV, const QString &meterFirst)
{
    if (!HasMeter())
        throw InstrumentError(QStringLiteral("No meter is configured: type the measured value, or set Address in "
                                             "[Meter] of tovrin.ini."));
    const auto unit = MeterUnit::Of(productUnit);
    if (!unit)
        throw InstrumentError(QStringLiteral("The product's unit \"%1\" is neither a voltage nor a current, so the "
                                             "meter cannot read it. Type the measured value.")
                                  .arg(productUnit));
    Meter &meter = instruments->meter;
    BridgeSource &source = instruments->source;
    if (HasSource()) {
        if (!source.Connected())
            sourceIdentity = source.Connect();
        source.Set(sensorMvPerV);
    }
    if (!meter.Connected())
        meterIdentity = meter.Connect();
    if (meter.Configured() != unit->function)
        meter.Configure(unit->function);
    if (!meterFirst.isEmpty()) {
        meter.Connection().Write(meterFirst);
        CheckErrorQueue(meter.Connection(), settings.meter.errorQuery, meterFirst,
            QStringLiteral("Check ChannelCommand in [Fixture] and the sockets' Channel in tovrin.ini against the "
                           "meter's manual."));
    }
    return {meter.ReadSettled() * unit->perBase, productUnit.trimmed(), MeasuredValue::Origin::Read};
}

MeasureOutcome PointMeasurer::Measure(const QString &productUnit, double sensorMvPerV, const QString &meterFirst)
{
    // Waiting for an instrument runs the event loop, so a second request can arrive meanwhile.
    if (measuring)
        return {std::nullopt, QStringLiteral("A measurement is already running; wait for it to end.")};
    measuring = true;
    const auto done = qScopeGuard([this] { measuring = false; });
    try {
        return {MeasureOrThrow(productUnit, sensorMvPerV, meterFirst), QString()};
    } catch (const InstrumentError &e) {
        // The instrument may be half-way through anything: start afresh next time.
        Disconnect();
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}
