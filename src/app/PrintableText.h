#pragma once
#include <QString>

#include <optional>

// Names that people read off a screen, a label or a certificate (serial numbers, operators): a
// control or direction character would hide or reorder what they say, and U+FFFD stands for bytes
// that were not text, which would make different names one.
namespace PrintableText {

// The first character that is not plain printable text; nullopt when there is none.
std::optional<QChar> Unprintable(const QString &text);
// "U+202E", as a refusal names it.
QString CodePoint(QChar c);

} // namespace PrintableText
