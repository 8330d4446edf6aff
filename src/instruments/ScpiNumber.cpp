#include "ScpiNumber.h"

#include <QLocale>
#include <cmath>

std::optional<ScpiNumber> ScpiNumber::Parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A list of readings ("1,234") is not a thousand separator in a reply.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(trimmed, &ok);
    if (!ok || std::isnan(value))
        return std::nullopt;
    ScpiNumber number;
    // 9.9E37 itself is the marker, so the test is >= with a margin for its rounding.
    number.overload = std::isinf(value) || std::fabs(value) >= OverloadMagnitude * (1 - 1e-9);
    number.value = number.overload ? 0 : value;
    return number;
}

QString ScpiNumber::Format(double value) { return QLocale::c().toString(value, 'g', 12); }
