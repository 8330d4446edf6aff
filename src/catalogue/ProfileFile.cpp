#include "ProfileFile.h"

#include "AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace {

// Files that are not valid UTF-8 were written by the old tool in the Chinese ANSI code page.
constexpr const char *LegacyEncoding = "GBK";

// The profile functions read a value through a 2048-byte buffer.
constexpr qsizetype MaxValueLength = 2047;
// Section names are fetched in one 16384-byte buffer: names, a zero after each, a final zero.
constexpr qsizetype SectionNamesBufferSize = 16384;

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool isBlankChar(QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

// Only ASCII blanks are trimmed, so that a trailing ideographic space in a description survives.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text[begin]))
        ++begin;
    while (end > begin && isBlankChar(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

enum class LineKind { Other, Comment, Section, Key };

struct Line {
    qsizetype begin = 0; // first byte of the line
    qsizetype contentEnd = 0; // first byte of the line end ("\r\n" or "\n"), or the end of the file
    qsizetype end = 0; // first byte after the line end
    qsizetype valueBegin = 0; // Key: first byte of the value text, after '=' and blanks
    LineKind kind = LineKind::Other;
    QString name; // section or key name, trimmed
    QString value; // Key: the value, trimmed
};

// One snapshot of the file; writes splice new bytes into it and leave every other byte alone.
class Document {
public:
    explicit Document(const QString &path) { load(path); }

    bool legacy() const { return legacyEncoding; }
    const QByteArray &data() const { return bytes; }
    const QList<Line> &allLines() const { return lines; }

    QString decode(QByteArrayView raw) const
    {
        if (!legacyEncoding)
            return QString::fromUtf8(raw);
        QStringDecoder decoder(LegacyEncoding);
        return decoder.decode(raw);
    }

    QByteArray encode(const QString &text) const
    {
        if (!legacyEncoding)
            return text.toUtf8();
        QStringEncoder encoder(LegacyEncoding);
        return encoder.encode(text);
    }

    // New lines follow the style the file already uses.
    QByteArray lineEnd() const
    {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0) {
#ifdef Q_OS_WIN
            return QByteArrayLiteral("\r\n");
#else
            return QByteArrayLiteral("\n");
#endif
        }
        return (lf > 0 && bytes[lf - 1] == '\r') ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    }

    // Index of the header line of the first section with that name, or -1.
    qsizetype findSection(const QString &section) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].kind == LineKind::Section && sameName(lines[i].name, section))
                return i;
        return -1;
    }

    // Index one past the last line belonging to the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < lines.size() && lines[i].kind != LineKind::Section)
            ++i;
        return i;
    }

    const Line *findKey(const QString &section, const QString &key) const
    {
        const qsizetype header = findSection(section);
        if (header < 0)
            return nullptr;
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key))
                return &lines[i];
        return nullptr;
    }

private:
    void load(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return; // missing or unreadable: reads as empty
        bytes = file.readAll();
        qsizetype start = 0;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            start = 3;
        else
            legacyEncoding = !QUtf8StringView(bytes).isValidUtf8();
        split(start);
    }

    void split(qsizetype start)
    {
        qsizetype pos = start;
        while (pos < bytes.size()) {
            Line line;
            line.begin = pos;
            const qsizetype lf = bytes.indexOf('\n', pos);
            line.end = lf < 0 ? bytes.size() : lf + 1;
            line.contentEnd = lf < 0 ? bytes.size() : lf;
            if (line.contentEnd > line.begin && bytes[line.contentEnd - 1] == '\r')
                --line.contentEnd;
            classify(line);
            lines.append(line);
            pos = line.end;
        }
    }

    void classify(Line &line) const
    {
        const QByteArrayView content(bytes.constData() + line.begin, line.contentEnd - line.begin);
        qsizetype first = 0;
        while (first < content.size() && isBlankByte(content[first]))
            ++first;
        if (first == content.size())
            return;
        if (content[first] == ';') {
            line.kind = LineKind::Comment;
            return;
        }
        if (content[first] == '[') {
            // Parsed as text: in GBK a ']' byte can be the second half of a character.
            const QString text = decode(content.sliced(first + 1));
            const qsizetype close = text.lastIndexOf(u']');
            if (close < 0)
                return; // a broken header is an ordinary line
            line.kind = LineKind::Section;
            line.name = trimBlanks(text.left(close));
            return;
        }
        // '=' (0x3D) is never part of a multi-byte character in UTF-8 or GBK.
        const qsizetype eq = content.indexOf('=');
        if (eq < 0)
            return; // lines without '=' are ignored
        line.kind = LineKind::Key;
        line.name = trimBlanks(decode(content.first(eq)));
        qsizetype valueStart = eq + 1;
        while (valueStart < content.size() && isBlankByte(content[valueStart]))
            ++valueStart;
        line.valueBegin = line.begin + valueStart;
        line.value = trimBlanks(decode(content.sliced(valueStart)));
    }

    QByteArray bytes;
    QList<Line> lines;
    bool legacyEncoding = false;
};

// A value, key or section name cannot span lines.
QString singleLine(const QString &text)
{
    QString result = text;
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

// The profile functions drop one pair of matching quotes around a value.
QString unquote(const QString &value)
{
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

QString truncated(const QString &value)
{
    if (value.size() <= MaxValueLength)
        return value;
    qsizetype length = MaxValueLength;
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

void save(const QString &path, const QByteArray &bytes)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(fullPath);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        throw FileWriteError(fullPath);
    }
    if (!file.commit())
        throw FileWriteError(fullPath);
}

} // namespace

ProfileFile::ProfileFile(QString path) : path(std::move(path)) { }

QString ProfileFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document document(path);
    const Line *line = document.findKey(section, key);
    return truncated(line ? unquote(line->value) : defaultValue);
}

int ProfileFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    return parseInteger(text).value_or(defaultValue);
}

bool ProfileFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const Document document(path);
    const QString sectionName = singleLine(section);
    const QString keyName = singleLine(key);
    const QByteArray newValue = document.encode(singleLine(value));
    const QByteArray eol = document.lineEnd();
    QByteArray bytes = document.data();

    const qsizetype header = document.findSection(sectionName);
    if (header < 0) {
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += eol;
        bytes += '[' + document.encode(sectionName) + ']' + eol + document.encode(keyName) + '=' + newValue + eol;
    } else if (const Line *line = document.findKey(sectionName, keyName)) {
        bytes.replace(line->valueBegin, line->contentEnd - line->valueBegin, newValue);
    } else {
        // After the section's last entry, so that blank lines and comments before the next
        // section stay with that section.
        const QList<Line> &lines = document.allLines();
        qsizetype after = header;
        for (qsizetype i = header + 1; i < document.sectionEnd(header); ++i)
            if (lines[i].kind == LineKind::Key || lines[i].kind == LineKind::Other)
                if (lines[i].contentEnd > lines[i].begin)
                    after = i;
        const Line &anchor = lines[after];
        const QByteArray entry = document.encode(keyName) + '=' + newValue;
        if (anchor.end == anchor.contentEnd) // last line of the file has no line end
            bytes.insert(anchor.end, eol + entry);
        else
            bytes.insert(anchor.end, entry + eol);
    }
    save(path, bytes);
}

void ProfileFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::EraseSection(const QString &section)
{
    const Document document(path);
    const QList<Line> &lines = document.allLines();
    QByteArray bytes = document.data();
    bool changed = false;
    // Every section of that name goes, so that an erased product cannot come back from a
    // duplicate further down. Removed from the back so that earlier offsets stay valid.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].kind != LineKind::Section || !sameName(lines[i].name, section))
            continue;
        const qsizetype end = document.sectionEnd(i);
        const qsizetype endByte = end < lines.size() ? lines[end].begin : bytes.size();
        bytes.remove(lines[i].begin, endByte - lines[i].begin);
        changed = true;
    }
    if (changed)
        save(path, bytes);
}

QStringList ProfileFile::ReadSections() const
{
    const Document document(path);
    QStringList names;
    qsizetype used = 1; // the final zero
    for (const Line &line : document.allLines()) {
        if (line.kind != LineKind::Section)
            continue;
        if (line.name.isEmpty())
            break;
        // A duplicate is one section to the reader, which always finds the first.
        if (names.contains(line.name, Qt::CaseInsensitive))
            continue;
        used += document.encode(line.name).size() + 1;
        if (used > SectionNamesBufferSize)
            break;
        names.append(line.name);
    }
    return names;
}

bool ProfileFile::SectionExists(const QString &section) const { return Document(path).findSection(section) >= 0; }
