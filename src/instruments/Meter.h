#pragma once
#include "InstrumentSettings.h"
#include "ScpiConnection.h"
#include "ScpiNumber.h"
#include "Settling.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

// What the meter measures for a product's unit, and how many of that unit make one volt or ampere.
struct MeterUnit {
    enum class Function { Voltage, Current };
    Function function = Function::Voltage;
    double perBase = 1; // "mA": 1000 per ampere

    // V, mV, A, mA, uA (µA); nullopt for a unit the meter cannot read.
    static std::optional<MeterUnit> Of(const QString &unit);
};

// A bench multimeter over SCPI: identified, configured once for a function and range, then read.
// Values are in volts or amperes, as the meter sends them. Failures throw InstrumentError.
class Meter {
public:
    explicit Meter(MeterSettings settings);

    // Opens the line and returns the meter's identity.
    QString Connect();
    void Disconnect();
    bool Connected() const { return connection.IsOpen(); }

    // Configures the function with its range from the settings and checks the error queue.
    void Configure(MeterUnit::Function function);
    std::optional<MeterUnit::Function> Configured() const { return function; }
    double Range() const;

    // One reading; overload is a state of the number, not a value.
    ScpiNumber Read();
    // A settled value and what the readings it came from say of its uncertainty, in volts or
    // amperes.
    struct Settled {
        double value = 0;
        double standardError = 0; // of the value, from the readings' noise
        double tail = 0; // what a slow tail can still move it: a half-width
        double timeConstantMs = 0; // the tail's, as the readings showed it; NaN when they were flat
        int count = 0; // readings the value came from
        int taken = 0; // readings taken since the source was set
        Settling::Noise noise; // of the readings about their line
    };
    // Readings until the settling rule holds. Throws NotSettledError when the output is still
    // moving at the overall limit, InstrumentError on an overload or a failed reading.
    Settled ReadSettled();
    // For an output fed a source that has already settled for as long as a full settle takes:
    // `count` readings checked against the noise a full settle of the same meter saw (known).
    // Readings that still trend, or are too noisy for the band, go on into a full settle, which
    // keeps them.
    Settled ReadConfirmed(int count, Settling::Noise known);

    ScpiConnection &Connection() { return connection; }

private:
    // One reading that is a value; an overload throws.
    double ReadValue();
    // Readings into rule until it holds, timed by clock since its first; taken: readings already in.
    Settled SettleFrom(Settling &rule, const QElapsedTimer &clock, int taken);
    // The settling band in volts or amperes.
    double Band() const;
    // The rule of a settle from a step, as [Meter] sets it.
    Settling FullRule() const;

    MeterSettings settings;
    ScpiConnection connection;
    std::optional<MeterUnit::Function> function;
};
