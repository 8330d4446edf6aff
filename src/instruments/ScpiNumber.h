#pragma once
#include <QString>
#include <optional>

// A number as an instrument sends it ("+1.234560E-01"), read in the C locale whatever the
// operator's locale. Instruments send 9.9E37 for an overload; anything larger in magnitude is
// such a marker, never a value.
struct ScpiNumber {
    static constexpr double OverloadMagnitude = 9.9e37;

    double value = 0;
    bool overload = false;

    // nullopt for text that is not one number (garbage, a list, an empty line).
    static std::optional<ScpiNumber> Parse(const QString &text);
    // A value as a command's argument: C locale, enough digits for any instrument.
    static QString Format(double value);
};
