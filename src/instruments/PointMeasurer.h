#pragma once
#include "InstrumentSettings.h"
#include "Uncertainty.h"

#include <QString>
#include <memory>
#include <optional>

// A measured output in the product's unit, and whether the meter read it or the operator typed it.
struct MeasuredValue {
    enum class Origin { Read, Typed };
    MeasuredValue() = default;
    MeasuredValue(double value, QString unit, Origin origin) : value(value), unit(std::move(unit)), origin(origin) { }

    double value = 0;
    QString unit;
    Origin origin = Origin::Typed;
    // Read values only: the identities the meter and the source gave to *IDN? (the source's
    // empty without one), their entries in the register of references (none: not in it), and the
    // expanded uncertainty (k = 2) in the unit with its budget; U is NaN when a part of it is
    // unknown, as for an instrument not in the register.
    QString meterIdentity, sourceIdentity;
    std::optional<ReferenceEntry> meterReference, sourceReference;
    Uncertainty::Budget budget;
    double expandedU = Uncertainty::Unknown;
};

// The outcome of one measurement: a value, or the message that says why there is none and what
// to do. Nothing throws out of Measure.
struct MeasureOutcome {
    // Why there is no value: the instruments could not give one, or the board's output did not
    // settle in the time allowed (the board's fault).
    enum class Failure { None, Instrument, NotSettled };
    std::optional<MeasuredValue> value;
    QString message;
    Failure failure = Failure::None;
};

// The measuring action of a station: set the bridge source to a point, wait until the meter's
// readings settle, give the value in the product's unit. Connections open at the first
// measurement and stay open; after a failure the next measurement opens them anew.
// Without a source the load is moved by hand and only the meter is read.
class PointMeasurer {
public:
    explicit PointMeasurer(InstrumentSettings settings);
    ~PointMeasurer();

    // A meter is configured: values can be read rather than typed.
    bool HasMeter() const { return !settings.meter.address.isEmpty(); }
    bool HasSource() const { return !settings.source.address.isEmpty(); }

    // sensorMvPerV: the input the source applies (the product's InputZero for the no-load point,
    // InputZero + InputSpan for the loaded one). productUnit: the product's MeasureUnit.
    // meterFirst: a command the meter takes before its readings (a fixture's channel select); its
    // error queue is checked after it. outputPerMvPerV: how much the board's output moves per mV/V
    // of input, which carries the source's accuracy to the output; 0 leaves the source out of U.
    // settle: Confirm when the source has stood at this point for as long as a full settle of
    // another output took (a fixture's further sockets); a few readings then do, judged against the
    // meter's noise in the last full settle, unless they trend.
    enum class Settle { Full, Confirm };
    MeasureOutcome Measure(const QString &productUnit, double sensorMvPerV, const QString &meterFirst = {},
        double outputPerMvPerV = 0, Settle settle = Settle::Full);

    // Identities from *IDN? of the last connection; empty before it.
    const QString &MeterIdentity() const { return meterIdentity; }
    const QString &SourceIdentity() const { return sourceIdentity; }

    void Disconnect();

private:
    // The meter and the source stay out of this header, so that the names Meter and BridgeSource
    // reach only the code that drives them directly.
    struct Instruments;

    MeasuredValue MeasureOrThrow(const QString &productUnit, double sensorMvPerV, const QString &meterFirst,
        double outputPerMvPerV, Settle settle);
    // The stated accuracies of the instruments in the register, carried to the reading.
    void AddReferences(MeasuredValue &value, double sensorMvPerV, double outputPerMvPerV, double perBase) const;

    InstrumentSettings settings;
    std::unique_ptr<Instruments> instruments;
    QString meterIdentity;
    QString sourceIdentity;
    bool measuring = false;
};
