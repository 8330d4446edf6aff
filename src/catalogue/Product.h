#pragma once
#include <QString>
#include <cstdint>

// One board type of the catalogue; the section name of "Products.dbs" is its Model.
struct TProduct {
    QString Model;
    QString Name;
    QString MeasureUnit;
    double OutputHigh = 0;
    double OutputLow = 0;
    double ExcitedVoltage = 0;
    double InputSpan = 0;
    double InputZero = 0;
    double PlusFactor = 0;
    double TimesFactor = 0;
    std::uint8_t InputPolarity = 0; // 0 normal, 1 reversed
    std::uint8_t DoutMode = 0; // 0 VCLAMP, 1 DOUT
    // The line station's limit on as-left error, in % of the output span. Edited in the file
    // only: WriteProduct leaves the key as it stands.
    double Tolerance = DefaultTolerance;

    static constexpr double DefaultTolerance = 0.1;

    bool operator==(const TProduct &) const = default;
};
