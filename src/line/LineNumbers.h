#pragma once
#include <QString>

// Numbers as the people at the line read them: never in scientific notation.
namespace LineNumbers {

// An output reading with the resolution a board is calibrated to: five significant digits
// ("4.9999", "12.000", "0.0012346").
QString Output(double value);
// A limit or setting as written, without trailing zeros ("0.1", "0.0000001", "20").
QString Plain(double value);
// "1 board", "2 boards".
QString Count(int n, const QString &one, const QString &many);

} // namespace LineNumbers
