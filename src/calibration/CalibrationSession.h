#pragma once
#include <cstdint>

// Working values that Initialize leaves for Calibrate; every field stored as a double.
struct CalibrationSession {
    double Excitation = 0;
    double DesiredHigh = 0;
    double DesiredLow = 0;
    double SensorZero = 0;
    double SensorLoaded = 0;
    double SensorSpan = 0;
    double TargetHigh = 0;
    double TargetLow = 0;
    double TotalGain = 0;
    double FrontEndGain = 0;
    double OutputGain = 0;
    double FineGain = 0;
    double PreviousFineGain = 0;
    double InputOffset = 0;
    std::int8_t CoarseCode = 0;
    double ZeroOffset = 0;
    double MeasuredHigh = 0;
    double MeasuredLow = 0;

    bool operator==(const CalibrationSession &) const = default;
};
