#pragma once
#include <QChar>
#include <QString>
#include <optional>

// The one text form of numbers in files, list rows and edits, with the regional decimal separator.
namespace NumberText {

QChar DecimalSeparator();
void SetDecimalSeparator(QChar separator);
// Reads the separator from the system locale (at start and on a locale change).
void LoadDecimalSeparator();

// General notation, at most 15 significant digits: "5", "2.5", "1E-5", "1E15".
QString FormatNumber(double value);

// Strict reading: blanks, optional sign, digits with at most one regional separator, optional
// exponent, blanks; nothing else; overflow fails.
std::optional<double> ParseNumber(const QString &text);

// ParseNumber, throwing ConversionError ("'%s' is not a valid floating point value") on failure.
double StrToFloat(const QString &text);

} // namespace NumberText
