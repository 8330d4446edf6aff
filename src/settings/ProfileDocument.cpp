#include "ProfileDocument.h"

#include "LegacyCodePage.h"

#include <QSet>
#include <QStringDecoder>
#include <QUtf8StringView>

namespace {

// Section names are fetched in one 16384-byte buffer: names, a zero after each, a final zero.
constexpr qsizetype SectionNamesBufferSize = 16384;
// Longer sections get a key index the first time a key of theirs is read.
constexpr qsizetype LinearKeySearchLimit = 16;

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

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A value, key or section name cannot span lines.
QString singleLine(const QString &text)
{
    QString result = text;
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

// QString::fromUtf8 drops a leading byte order mark; inside a line it is text, the start of a
// value or name.
QString utf8Text(QByteArrayView raw)
{
    if (!raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(raw);
}
} // namespace

ProfileDocument::ProfileDocument(QByteArray data, std::shared_ptr<LegacyCodePage> codePage)
    : bytes(std::move(data)), codePage(std::move(codePage))
{
    parse();
    style = {fileLineEnd(), hasLegacyLine && !hasUtf8Line && !hasBom};
}

ProfileDocument::ProfileDocument(QByteArray data, std::shared_ptr<LegacyCodePage> codePage, NewLines newLines)
    : bytes(std::move(data)), codePage(std::move(codePage)), style(std::move(newLines))
{
    parse();
}

const ProfileDocument::Line *ProfileDocument::FindKey(const QString &section, const QString &key) const
{
    const qsizetype header = findSection(section);
    return header < 0 ? nullptr : findKeyIn(header, key);
}

QString ProfileDocument::Value(const Line &line) const
{
    return trimBlanks(decode(line, QByteArrayView(bytes).sliced(line.valueBegin, line.contentEnd - line.valueBegin)));
}

QStringList ProfileDocument::SectionNames() const
{
    QStringList names;
    QSet<QString> seen;
    qsizetype used = 1; // the final zero
    for (const Line &line : lines) {
        if (line.kind != LineKind::Section)
            continue;
        if (line.name.isEmpty())
            break;
        // A duplicate is one section to the reader, which always finds the first.
        const QString folded = line.name.toCaseFolded();
        if (seen.contains(folded))
            continue;
        used += storedSize(line) + 1;
        if (used > SectionNamesBufferSize)
            break;
        names.append(line.name);
        seen.insert(folded);
    }
    return names;
}

// The writes all fall into one section, so only that section's bytes are edited, each write on a
// fresh parse of them.
QByteArray ProfileDocument::WithEntries(const QString &section, const Entries &entries) const
{
    // A name read from the file can hold a lone carriage return: it is found as it is, and
    // only a new header is kept to one line.
    const QString sectionName = HasSection(section) ? section : singleLine(section);
    const qsizetype header = findSection(sectionName);
    const qsizetype regionBegin = header < 0 ? bytes.size() : lines[header].begin;
    const qsizetype regionEnd = header < 0 ? bytes.size() : lineBegin(lines[header].sectionEnd);
    QByteArray region = bytes.mid(regionBegin, regionEnd - regionBegin);
    for (const auto &[key, value] : entries) {
        const ProfileDocument part(region, codePage, style);
        const QString keyName = part.FindKey(sectionName, key) ? key : singleLine(key);
        region = part.withEntry(sectionName, keyName, singleLine(value));
    }

    QByteArray result = bytes.left(regionBegin);
    if (header < 0 && !result.isEmpty() && !result.endsWith('\n'))
        result += style.lineEnd;
    result += region;
    result += QByteArrayView(bytes).sliced(regionEnd);
    return result;
}

// Every section of that name goes, so that an erased product cannot come back from a duplicate
// further down.
std::optional<QByteArray> ProfileDocument::WithoutSection(const QString &section) const
{
    QByteArray result = bytes;
    bool changed = false;
    // From the back, so that earlier offsets stay valid.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].kind != LineKind::Section || !sameName(lines[i].name, section))
            continue;
        result.remove(lines[i].begin, lineBegin(lines[i].sectionEnd) - lines[i].begin);
        changed = true;
    }
    return changed ? std::optional<QByteArray>(result) : std::nullopt;
}

void ProfileDocument::parse()
{
    qsizetype pos = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        hasBom = true;
        pos = 3;
    }
    qsizetype openSection = -1;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        const qsizetype lf = bytes.indexOf('\n', pos);
        line.end = lf < 0 ? bytes.size() : lf + 1;
        line.contentEnd = lf < 0 ? bytes.size() : lf;
        if (line.contentEnd > line.begin && bytes[line.contentEnd - 1] == '\r')
            --line.contentEnd;
        classify(line);
        if (line.kind == LineKind::Section) {
            if (openSection >= 0)
                lines[openSection].sectionEnd = lines.size();
            openSection = lines.size();
            const QString folded = line.name.toCaseFolded();
            if (!sections.contains(folded)) // the first wins
                sections.insert(folded, lines.size());
        }
        lines.append(std::move(line));
        pos = lines.last().end;
    }
    if (openSection >= 0)
        lines[openSection].sectionEnd = lines.size();
}

void ProfileDocument::classify(Line &line)
{
    const QByteArrayView content = QByteArrayView(bytes).sliced(line.begin, line.contentEnd - line.begin);
    if (!isAscii(content)) {
        line.text = QUtf8StringView(content).isValidUtf8() ? LineText::Utf8 : LineText::Legacy;
        (line.text == LineText::Utf8 ? hasUtf8Line : hasLegacyLine) = true;
    }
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
        const QString text = decode(line, content.sliced(first + 1));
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
    line.name = trimBlanks(decode(line, content.first(eq)));
    qsizetype valueStart = eq + 1;
    while (valueStart < content.size() && isBlankByte(content[valueStart]))
        ++valueStart;
    line.valueBegin = line.begin + valueStart;
}

QString ProfileDocument::decode(const Line &line, QByteArrayView raw) const
{
    return line.text == LineText::Legacy ? codePage->Decode(raw) : utf8Text(raw);
}

qsizetype ProfileDocument::storedSize(const Line &line) const
{
    const QByteArray utf8 = line.name.toUtf8();
    return line.text == LineText::Legacy ? codePage->Encode(line.name).value_or(utf8).size() : utf8.size();
}

// Text of a changed or new line in its encoding; nothing when the legacy code page cannot hold it.
std::optional<QByteArray> ProfileDocument::encode(const QString &text, bool legacy) const
{
    if (!legacy)
        return text.toUtf8();
    return codePage->Encode(text);
}

bool ProfileDocument::isLegacy(const Line &line) const
{
    return line.text == LineText::Legacy || (line.text == LineText::Ascii && style.legacy);
}

// A new line in the file's choice of encoding, or in UTF-8 when that cannot hold it.
QByteArray ProfileDocument::newLine(const QString &text) const
{
    return encode(text, style.legacy).value_or(text.toUtf8());
}

// New lines follow the style the file already uses.
QByteArray ProfileDocument::fileLineEnd() const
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
qsizetype ProfileDocument::findSection(const QString &section) const
{
    return sections.value(section.toCaseFolded(), -1);
}

const ProfileDocument::Line *ProfileDocument::findKeyIn(qsizetype header, const QString &key) const
{
    const qsizetype end = lines[header].sectionEnd;
    if (end - header <= LinearKeySearchLimit) {
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines[i].kind == LineKind::Key && sameName(lines[i].name, key))
                return &lines[i];
        return nullptr;
    }
    auto index = keyIndexes.find(header);
    if (index == keyIndexes.end()) {
        QHash<QString, qsizetype> keys;
        for (qsizetype i = header + 1; i < end; ++i) {
            const QString folded = lines[i].name.toCaseFolded();
            if (lines[i].kind == LineKind::Key && !keys.contains(folded))
                keys.insert(folded, i);
        }
        index = keyIndexes.insert(header, keys);
    }
    const qsizetype found = index->value(key.toCaseFolded(), -1);
    return found < 0 ? nullptr : &lines[found];
}

// One single write into a file that holds at most this section.
QByteArray ProfileDocument::withEntry(const QString &sectionName, const QString &keyName, const QString &value) const
{
    QByteArray result = bytes;
    const qsizetype header = findSection(sectionName);
    if (header < 0) {
        result += newLine(QLatin1Char('[') + sectionName + QLatin1Char(']')) + style.lineEnd +
            newLine(keyName + QLatin1Char('=') + value) + style.lineEnd;
    } else if (const Line *line = findKeyIn(header, keyName)) {
        // A value that reads as the one written stays as it is: bytes the code page cannot
        // decode would not survive being written again.
        const QByteArrayView stored =
            QByteArrayView(bytes).sliced(line->valueBegin, line->contentEnd - line->valueBegin);
        if (decode(*line, stored) != value)
            result.replace(line->begin, line->contentEnd - line->begin, changedLine(*line, value));
    } else {
        // After the section's last entry, so that blank lines and comments before the next
        // section stay with that section.
        qsizetype after = header;
        for (qsizetype i = header + 1; i < lines[header].sectionEnd; ++i)
            if (lines[i].kind == LineKind::Key || lines[i].kind == LineKind::Other)
                if (lines[i].contentEnd > lines[i].begin)
                    after = i;
        const Line &anchor = lines[after];
        const QByteArray entry = newLine(keyName + QLatin1Char('=') + value);
        // The last line of the file has no line end (a lone carriage return is none).
        if (anchor.end == bytes.size() && !bytes.endsWith('\n'))
            result.insert(anchor.end, style.lineEnd + entry);
        else
            result.insert(anchor.end, entry + style.lineEnd);
    }
    return result;
}

// The key line with its value replaced; everything before the value keeps its bytes unless the
// line's code page cannot hold the new value, when the whole line becomes UTF-8.
QByteArray ProfileDocument::changedLine(const Line &line, const QString &value) const
{
    const QByteArrayView prefix = QByteArrayView(bytes).sliced(line.begin, line.valueBegin - line.begin);
    if (const std::optional<QByteArray> encoded = encode(value, isLegacy(line)))
        return prefix.toByteArray() + *encoded;
    return (decode(line, prefix) + value).toUtf8();
}
