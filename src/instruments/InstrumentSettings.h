#pragma once
#include "LocalSettings.h"
#include "ReferenceRegister.h"

#include <QString>

class ProfileFile;

// The [Meter] and [Source] sections of tovrin.ini, starting from the defaults of its key table.
// What the meter's and the source's sections share: the line and the common commands.
struct ScpiSettings {
    QString address;
    int timeoutMs = LocalSettings::Instrument::TimeoutMs.defaultValue;
    QString identify = DefaultText(LocalSettings::Instrument::Identify);
    QString clear = DefaultText(LocalSettings::Instrument::Clear);
    QString errorQuery = DefaultText(LocalSettings::Instrument::ErrorQuery);
};

struct MeterSettings : ScpiSettings {
    QString configureVoltage = DefaultText(LocalSettings::Meter::ConfigureVoltage);
    QString configureCurrent = DefaultText(LocalSettings::Meter::ConfigureCurrent);
    QString read = DefaultText(LocalSettings::Meter::Read);
    double voltageRange = LocalSettings::Meter::VoltageRange.defaultValue; // V
    double currentRange = LocalSettings::Meter::CurrentRange.defaultValue; // A
    int settleCount = LocalSettings::Meter::SettleCount.defaultValue;
    double settleBandPercent = LocalSettings::Meter::SettleBand.defaultValue; // of the range
    double settleLimitS = LocalSettings::Meter::SettleLimit.defaultValue;
    int settleReadings = LocalSettings::Meter::SettleReadings.defaultValue;
    double slowestTailS = LocalSettings::Meter::SlowestTail.defaultValue;
};

struct SourceSettings : ScpiSettings {
    QString set = DefaultText(LocalSettings::Source::Set); // mV/V
    QString output = DefaultText(LocalSettings::Source::Output); // after the first setting; empty sends nothing
};

struct InstrumentSettings {
    MeterSettings meter;
    SourceSettings source;
    ReferenceRegister references;

    // A key that is missing or does not read as a positive number keeps its default.
    static InstrumentSettings Read(const ProfileFile &localSettings);
};
