/*
 * Carries one measurement from the request to a value with its uncertainty budget. Measure guards
 * against a second request and turns instrument errors into an outcome; MeasureOrThrow brings the
 * source to the point, prepares the meter, waits for a settled value and converts it to the
 * product's unit. AddReferences then adds the accuracies found in the register by serial.
 * Connections, identities and the noise of the last full settle are kept between calls.
 */
#include "PointMeasurer.h"

#include "BridgeSource.h"
#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "Meter.h"
#include "Settling.h"

#include <QScopeGuard>

#include <cmath>

struct PointMeasurer::Instruments {
    Meter meter;
    BridgeSource source;
    // What the last full settle saw of the meter's noise, for the outputs confirmed after it.
    Settling::Noise settledNoise;
};

// The instruments are built from the settings member, as s has been moved from by then. This
// relies on settings being declared before instruments in the class.
PointMeasurer::PointMeasurer(InstrumentSettings s)
    : settings(std::move(s)), instruments(new Instruments{Meter(settings.meter), BridgeSource(settings.source), {}})
{
}

// Defined here because unique_ptr needs the complete Instruments type to delete it.
PointMeasurer::~PointMeasurer() = default;

void PointMeasurer::Disconnect()
{
    instruments->meter.Disconnect();
    instruments->source.Disconnect();
}

void PointMeasurer::AddReferences(
    MeasuredValue &value, double sensorMvPerV, double outputPerMvPerV, double perBase) const
{
    const ReferenceRegister &references = settings.references;
    // Looked up by the serial alone; maker and model play no part.
    value.meterReference = references.Find(InstrumentIdentity::Parse(meterIdentity).serial);
    if (HasSource())
        value.sourceReference = references.Find(InstrumentIdentity::Parse(sourceIdentity).serial);
    if (const auto &meter = value.meterReference) {
        const Uncertainty::Accuracy accuracy = meter->Accuracy(instruments->meter.Range());
        // The accuracy is stated in volts or amperes, so the value is converted there and the
        // result back. With perBase 1000, 2500 mV is judged as 2.5 V, and a half-width of 0.001 V
        // becomes 1 mV.
        value.budget.meterHalfWidth = accuracy.HalfWidth(value.value / perBase) * perBase;
        value.budget.meterRange = accuracy.range * perBase;
    }
    // Without a source the load is moved by hand: what it applies is not ours to state.
    if (!HasSource())
        value.budget.sourceHalfWidth = 0;
    else if (const auto &source = value.sourceReference)
        value.budget.sourceHalfWidth = source->Accuracy().HalfWidth(sensorMvPerV) * std::fabs(outputPerMvPerV);
    else
        value.budget.sourceHalfWidth = Uncertainty::Unknown;
    // Comes last, since the reading, meter and source parts of the budget must all be in place.
    value.expandedU = value.budget.Expanded();
}

// The steps depend on their order: the source is set before the meter is prepared, and the meter
// is configured and switched to its channel before the first reading.
MeasuredValue PointMeasurer::MeasureOrThrow(
    const QString &productUnit, double sensorMvPerV, const QString &meterFirst, double outputPerMvPerV, Settle settle)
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
        // A source already at the point is left alone: set again, some step their output anew.
        const bool atPoint = settle == Settle::Confirm && source.Connected();
        // atPoint is worked out before this, because Connect would make the source look as if it
        // had been standing at the point. A source opened just now is set even for Confirm.
        if (!source.Connected())
            sourceIdentity = source.Connect();
        if (!atPoint)
            source.Set(sensorMvPerV);
    }
    if (!meter.Connected())
        meterIdentity = meter.Connect();
    // Configured() is empty after a new connection and then differs from either function, so this
    // also covers the first measurement.
    if (meter.Configured() != unit->function)
        meter.Configure(unit->function);
    if (!meterFirst.isEmpty()) {
        meter.Connection().Write(meterFirst);
        CheckErrorQueue(meter.Connection(), settings.meter.errorQuery, meterFirst,
            QStringLiteral("Check ChannelCommand in [Fixture] and the sockets' Channel in tovrin.ini against the "
                           "meter's manual."));
    }
    const Meter::Settled settled = settle == Settle::Confirm
        ? meter.ReadConfirmed(Settling::ConfirmCount, instruments->settledNoise)
        : meter.ReadSettled();
    // Confirmed readings leave the stored noise alone, so further outputs are still judged against
    // the last full settle and not against a handful of readings.
    if (settle == Settle::Full)
        instruments->settledNoise = settled.noise;
    MeasuredValue value{settled.value * unit->perBase, productUnit.trimmed(), MeasuredValue::Origin::Read};
    value.meterIdentity = meterIdentity;
    value.sourceIdentity = HasSource() ? sourceIdentity : QString();
    // Error and tail are in volts or amperes like the value and need the same factor; the count
    // and the time constant do not.
    value.budget.readingsError = settled.standardError * unit->perBase;
    value.budget.settlingTail = settled.tail * unit->perBase;
    value.budget.readings = settled.count;
    value.budget.timeConstantMs = settled.timeConstantMs;
    AddReferences(value, sensorMvPerV, outputPerMvPerV, unit->perBase);
    return value;
}

MeasureOutcome PointMeasurer::Measure(
    const QString &productUnit, double sensorMvPerV, const QString &meterFirst, double outputPerMvPerV, Settle settle)
{
    // Waiting for an instrument runs the event loop, so a second request can arrive meanwhile.
    if (measuring)
        return {std::nullopt, QStringLiteral("A measurement is already running; wait for it to end."),
            MeasureOutcome::Failure::Instrument};
    measuring = true;
    // Clears the flag on every way out, including an exception that neither handler below catches;
    // left set, it would refuse all later measurements.
    const auto done = qScopeGuard([this] { measuring = false; });
    // NotSettledError derives from InstrumentError, so its handler has to stand first. In the
    // other order a slow board would close both connections and be reported as an instrument
    // failure.
    try {
        return {MeasureOrThrow(productUnit, sensorMvPerV, meterFirst, outputPerMvPerV, settle), QString()};
    } catch (const NotSettledError &e) {
        // The instruments did their part: they stay as they are.
        return {std::nullopt, QString::fromUtf8(e.what()), MeasureOutcome::Failure::NotSettled};
    } catch (const InstrumentError &e) {
        // The instrument may be half-way through anything: start afresh next time.
        Disconnect();
        return {std::nullopt, QString::fromUtf8(e.what()), MeasureOutcome::Failure::Instrument};
    }
}
