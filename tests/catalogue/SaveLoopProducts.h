#pragma once
// The two versions of one product that the save-loop helper writes in turn; they differ in
// every key, so a save cut in the middle would show.
#include "Product.h"

namespace SaveLoop {

inline TProduct Version(int which)
{
    TProduct p;
    p.Model = QStringLiteral("LC-MID");
    p.Name = which == 0 ? QStringLiteral("称重放大板 old") : QStringLiteral("Load cell board, new");
    p.MeasureUnit = which == 0 ? QStringLiteral("V") : QStringLiteral("mA");
    p.InputPolarity = which == 0 ? 0 : 1;
    p.DoutMode = which == 0 ? 1 : 0;
    p.OutputLow = which == 0 ? 0 : 4;
    p.OutputHigh = which == 0 ? 5 : 20;
    p.ExcitedVoltage = which == 0 ? 5 : 10;
    p.InputSpan = which == 0 ? 2 : 1.5;
    p.InputZero = which == 0 ? 0 : 0.25;
    p.PlusFactor = which == 0 ? 0 : -0.5;
    p.TimesFactor = which == 0 ? 1 : 0.75;
    return p;
}

} // namespace SaveLoop
