/*
 * Finds the first character unfit for display and writes a character as its code point.
 */
#include "PrintableText.h"

namespace PrintableText {

// Works on UTF-16 units, so a character above U+FFFF is reported at its first surrogate.
std::optional<QChar> Unprintable(const QString &text)
{
    for (const QChar c : text)
        if (!c.isPrint() || c.category() == QChar::Other_Format || c == QChar::ReplacementCharacter)
            return c;
    return std::nullopt;
}

// Padded to four digits: a tab gives "U+0009".
QString CodePoint(QChar c) { return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace PrintableText
