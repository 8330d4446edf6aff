#pragma once
// The board most workflow tests calibrate: 0 to 5 V out of a 2 mV/V sensor at 5 V excitation.
#include "Product.h"

namespace TestSupport {

inline TProduct VoltProduct()
{
    TProduct p;
    p.Model = QStringLiteral("FLOW-5V");
    p.Name = QStringLiteral("Amplifier 0 to 5 V");
    p.MeasureUnit = QStringLiteral("V");
    p.OutputLow = 0;
    p.OutputHigh = 5;
    p.ExcitedVoltage = 5;
    p.InputSpan = 2;
    p.TimesFactor = 1;
    return p;
}

} // namespace TestSupport
