#include "LineNumbers.h"

#include <algorithm>
#include <cmath>

namespace LineNumbers {

QString Output(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    constexpr int Significant = 5;
    const int magnitude = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // Rounding can carry into the next decade (9.99996 -> 10.000): count the digits of the result.
    int decimals = std::clamp(Significant - 1 - magnitude, 0, 15);
    const double rounded = QString::number(value, 'f', decimals).toDouble();
    if (rounded != 0 && static_cast<int>(std::floor(std::log10(std::fabs(rounded)))) > magnitude)
        decimals = std::max(0, decimals - 1);
    return QString::number(value, 'f', decimals);
}

QString Plain(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Beyond any real setting, the digits would only hide the size.
    if (std::fabs(value) >= 1e15)
        return QString::number(value, 'g', 3);
    QString text = QString::number(value, 'f', 10);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString Count(int n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace LineNumbers
