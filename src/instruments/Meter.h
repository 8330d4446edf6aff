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
        double standardError = 0; // of the value, from the readings' spread
        double residual = 0; // the drift the readings still showed over their window
        int count = 0;
        Settling::Noise noise; // of the readings about their line
    };
    // Readings until the settling rule holds; throws on an overload or after the overall limit.
    Settled ReadSettled();
    // For an output fed a source that has already settled for as long as a full settle takes:
    // `count` readings checked by the same rule against the noise a full settle of the same meter
    // saw (known). Readings that still trend or spread beyond the band go on into a full settle,
    // which keeps them.
    Settled ReadConfirmed(int count, Settling::Noise known);

    ScpiConnection &Connection() { return connection; }

private:
    // One reading that is a value; an overload throws.
    double ReadValue();
    // Readings into rule until it holds, timed by clock since its first.
    Settled SettleFrom(Settling &rule, const QElapsedTimer &clock);

    MeterSettings settings;
    ScpiConnection connection;
    std::optional<MeterUnit::Function> function;
};
