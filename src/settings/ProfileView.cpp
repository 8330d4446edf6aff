/*
 * Reads text, integers and booleans out of one parsed profile document. The reads build on each
 * other: ReadBool asks ReadInteger, which asks ReadString, so quotes are dropped and the length is
 * capped before a number is parsed. The document is shared and const, which keeps it alive for as
 * long as a view holds it.
 */
#include "ProfileView.h"

#include "ProfileDocument.h"

#include <QStringView>

#include <optional>
#include <utility>

namespace {

// The profile functions read a value through a 2048-byte buffer.
constexpr qsizetype MaxValueLength = 2047;

// The profile functions drop one pair of matching quotes around a value.
QString unquote(const QString &value)
{
    // The size check keeps a lone quote, which is its own front and back, as it stands. Quotes
    // that differ, as in "a', stay too.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

QString truncated(const QString &value)
{
    if (value.size() <= MaxValueLength)
        return value;
    qsizetype length = MaxValueLength;
    // A cut inside a surrogate pair would leave half a character, so the text then ends at 2046.
    if (value[length - 1].isHighSurrogate())
        --length;
    return value.left(length);
}

bool isHexDigits(QStringView digits)
{
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return !digits.isEmpty();
}

bool isDecimalInteger(QStringView text)
{
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        text = text.sliced(1);
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

std::optional<int> parseInteger(const QString &text)
{
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        const QStringView digits = QStringView(text).sliced(2);
        if (!isHexDigits(digits))
            return std::nullopt;
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, 16);
        // 0xFFFFFFFF still passes and becomes -1 in the cast below; 0x100000000 does not and gives
        // the default.
        if (!ok || value > 0xFFFFFFFFULL)
            return std::nullopt;
        return static_cast<int>(static_cast<quint32>(value)); // 32-bit hex wraps, as in the old reader
    }
    if (!isDecimalInteger(text))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

ProfileView::ProfileView(std::shared_ptr<const ProfileDocument> parsed) : document(std::move(parsed)) { }

QString ProfileView::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const ProfileDocument::Line *line = document->FindKey(section, key);
    return truncated(line ? unquote(document->Value(*line)) : defaultValue);
}

int ProfileView::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    // The null default stands for a missing key: it parses as no integer, so a missing key and an
    // unreadable value both end at defaultValue.
    return parseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool ProfileView::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList ProfileView::ReadSections() const { return document->SectionNames(); }

bool ProfileView::SectionExists(const QString &section) const { return document->HasSection(section); }
