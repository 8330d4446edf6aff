#pragma once
#include <QString>

class ProfileFile;

// The [Meter] and [Source] sections of tovrin.ini. An empty Address means no such instrument:
// without a meter the operator types the values, without a source the operator moves the load.
// Command texts are defaults because bridge sources share no SCPI dialect; "{range}" and
// "{value}" stand for the number the command carries.
// What the meter's and the source's sections share: the line and the common commands.
struct ScpiSettings {
    QString address;
    int timeoutMs = 3000;
    QString identify = QStringLiteral("*IDN?");
    QString clear = QStringLiteral("*CLS");
    QString errorQuery = QStringLiteral("SYST:ERR?");
};

struct MeterSettings : ScpiSettings {
    QString configureVoltage = QStringLiteral("CONF:VOLT:DC {range}");
    QString configureCurrent = QStringLiteral("CONF:CURR:DC {range}");
    QString read = QStringLiteral("READ?");
    double voltageRange = 10; // V
    double currentRange = 0.1; // A
    int settleCount = 3;
    double settleBandPercent = 0.005; // of the range
    double settleLimitS = 30;
};

struct SourceSettings : ScpiSettings {
    QString set = QStringLiteral("SOUR:BRID {value}"); // mV/V
    QString output = QStringLiteral("OUTP ON"); // after the first setting; empty sends nothing
};

struct InstrumentSettings {
    MeterSettings meter;
    SourceSettings source;

    // A key that is missing or does not read as a positive number keeps its default.
    static InstrumentSettings Read(const ProfileFile &localSettings);
};
