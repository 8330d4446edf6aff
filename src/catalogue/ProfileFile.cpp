#include "ProfileFile.h"

#include "AppError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The profile functions read a value through a 2048-byte buffer.
constexpr qsizetype MaxValueLength = 2047;
// Section names are fetched in one 16384-byte buffer: names, a zero after each, a final zero.
constexpr qsizetype SectionNamesBufferSize = 16384;
// Two writes this close together may leave the same size and modification time (FAT keeps
// two seconds, Linux one timer tick), so a file changed more recently is compared byte for byte.
constexpr qint64 RacyWindowMs = 2000;
// Longer sections get a key index the first time a key of theirs is read.
constexpr qsizetype LinearKeySearchLimit = 16;

const QString LocalSettingsFileName = QStringLiteral("tovrin.ini");
const QString CodePageSection = QStringLiteral("Files");
const QString CodePageKey = QStringLiteral("LegacyCodePage");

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

// QString::fromUtf8 drops a leading byte order mark; inside a line it is text, the start of a
// value or name.
QString utf8Text(QByteArrayView raw)
{
    if (!raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(raw);
}

// Stateless: a line that ends inside a character reads with a replacement character, not
// without it.
QStringDecoder decoderFor(const QByteArray &name)
{
    constexpr auto flags = QStringConverter::Flag::Stateless;
    return name == "System" ? QStringDecoder(QStringConverter::System, flags) : QStringDecoder(name.constData(), flags);
}

QStringEncoder encoderFor(const QByteArray &name)
{
    return name == "System" ? QStringEncoder(QStringConverter::System) : QStringEncoder(name.constData());
}

// What tells one state of the file from another without reading it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.inode = st.st_ino;
    stamp.device = st.st_dev;
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = st.st_mtimespec.tv_sec * 1000000000LL + st.st_mtimespec.tv_nsec;
    stamp.changedNs = st.st_ctimespec.tv_sec * 1000000000LL + st.st_ctimespec.tv_nsec;
#else
    stamp.modifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
#endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000LL;
    stamp.changedNs = info.birthTime().toMSecsSinceEpoch() * 1000000LL;
#endif
    return stamp;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // missing or unreadable: reads as empty
    return file.readAll();
}

} // namespace

// The legacy code page of one file, looked up once, when a line first needs it.
class CodePage {
public:
    explicit CodePage(QString localSettingsPath) : settingsPath(std::move(localSettingsPath)) { }
    explicit CodePage(const QByteArray &name) { resolve(name); }

    QString decode(QByteArrayView raw)
    {
        ensure();
        decoder.resetState();
        // Even stateless, the decoder drops a character cut off at the end of its input, so a key
        // name would read without it and its whole line with it. A line end after the text (never
        // part of a character in these code pages) makes it a replacement character everywhere.
        QString text = decoder.decode(raw.toByteArray() + '\n');
        text.chop(1);
        return text;
    }

    // Nothing when the code page cannot hold the text.
    std::optional<QByteArray> encode(const QString &text)
    {
        ensure();
        encoder.resetState();
        QByteArray bytes = encoder.encode(text);
        if (encoder.hasError() || decode(bytes) != text)
            return std::nullopt;
        // A line that is valid UTF-8 reads as UTF-8: bytes of the code page that happen to be
        // valid UTF-8 of other text ("庐" in GBK is "®" in UTF-8; Shift_JIS writes U+001A as
        // 0x7F) would not read back.
        if (QUtf8StringView(bytes).isValidUtf8() && bytes != text.toUtf8())
            return std::nullopt;
        return bytes;
    }

private:
    void ensure()
    {
        if (resolved)
            return;
        // Read with the default code page: the setting is ASCII, and this must not ask itself.
        const ProfileFile settings(settingsPath, ProfileFile::DefaultLegacyCodePage());
        resolve(settings.ReadString(CodePageSection, CodePageKey, QString()).toLatin1());
    }

    void resolve(const QByteArray &name)
    {
        const bool known = !name.isEmpty() && decoderFor(name).isValid() && encoderFor(name).isValid();
        const QByteArray chosen = known ? name : ProfileFile::DefaultLegacyCodePage();
        decoder = decoderFor(chosen);
        encoder = encoderFor(chosen);
        resolved = true;
    }

    QString settingsPath;
    bool resolved = false;
    QStringDecoder decoder;
    QStringEncoder encoder;
};

// One state of the file, parsed once: its lines, and an index of its sections.
class ProfileDocument {
public:
    enum class LineKind : quint8 { Other, Comment, Section, Key };
    enum class LineText : quint8 { Ascii, Utf8, Legacy };

    struct Line {
        qsizetype begin = 0; // first byte of the line
        qsizetype contentEnd = 0; // first byte of the line end ("\r\n" or "\n"), or the end of the file
        qsizetype end = 0; // first byte after the line end
        qsizetype valueBegin = 0; // Key: first byte of the value text, after '=' and blanks
        qsizetype sectionEnd = 0; // Section: index one past its last line
        LineKind kind = LineKind::Other;
        LineText text = LineText::Ascii;
        QString name; // section or key name, trimmed
    };

    // How lines that do not exist yet are written; taken from the whole file even when only a
    // part of it is edited.
    struct NewLines {
        QByteArray lineEnd;
        bool legacy = false;
    };

    ProfileDocument(QByteArray data, std::shared_ptr<CodePage> codePage)
        : bytes(std::move(data)), codePage(std::move(codePage))
    {
        parse();
        style = {fileLineEnd(), hasLegacyLine && !hasUtf8Line && !hasBom};
    }

    ProfileDocument(QByteArray data, std::shared_ptr<CodePage> codePage, NewLines newLines)
        : bytes(std::move(data)), codePage(std::move(codePage)), style(std::move(newLines))
    {
        parse();
    }

    const QByteArray &data() const { return bytes; }

    const Line *findKey(const QString &section, const QString &key) const
    {
        const qsizetype header = findSection(section);
        return header < 0 ? nullptr : findKeyIn(header, key);
    }

    QString value(const Line &line) const
    {
        return trimBlanks(
            decode(line, QByteArrayView(bytes).sliced(line.valueBegin, line.contentEnd - line.valueBegin)));
    }

    bool hasSection(const QString &section) const { return findSection(section) >= 0; }

    QStringList sectionNames() const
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

    // The file after the same single writes one after the other. They all fall into one
    // section, so only that section's bytes are edited, each write on a fresh parse of them.
    QByteArray withEntries(const QString &section, const ProfileFile::Entries &entries) const
    {
        // A name read from the file can hold a lone carriage return: it is found as it is, and
        // only a new header is kept to one line.
        const QString sectionName = hasSection(section) ? section : singleLine(section);
        const qsizetype header = findSection(sectionName);
        const qsizetype regionBegin = header < 0 ? bytes.size() : lines[header].begin;
        const qsizetype regionEnd = header < 0 ? bytes.size() : lineBegin(lines[header].sectionEnd);
        QByteArray region = bytes.mid(regionBegin, regionEnd - regionBegin);
        for (const auto &[key, value] : entries) {
            const ProfileDocument part(region, codePage, style);
            const QString keyName = part.findKey(sectionName, key) ? key : singleLine(key);
            region = part.withEntry(sectionName, keyName, singleLine(value));
        }

        QByteArray result = bytes.left(regionBegin);
        if (header < 0 && !result.isEmpty() && !result.endsWith('\n'))
            result += style.lineEnd;
        result += region;
        result += QByteArrayView(bytes).sliced(regionEnd);
        return result;
    }

    // Every section of that name goes, so that an erased product cannot come back from a
    // duplicate further down; nothing when there is none.
    std::optional<QByteArray> withoutSection(const QString &section) const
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

private:
    void parse()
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

    void classify(Line &line)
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

    QString decode(const Line &line, QByteArrayView raw) const
    {
        return line.text == LineText::Legacy ? codePage->decode(raw) : utf8Text(raw);
    }

    qsizetype storedSize(const Line &line) const
    {
        const QByteArray utf8 = line.name.toUtf8();
        return line.text == LineText::Legacy ? codePage->encode(line.name).value_or(utf8).size() : utf8.size();
    }

    // Text of a changed or new line in its encoding; nothing when the legacy code page cannot
    // hold it.
    std::optional<QByteArray> encode(const QString &text, bool legacy) const
    {
        if (!legacy)
            return text.toUtf8();
        return codePage->encode(text);
    }

    bool isLegacy(const Line &line) const
    {
        return line.text == LineText::Legacy || (line.text == LineText::Ascii && style.legacy);
    }

    // A new line in the file's choice of encoding, or in UTF-8 when that cannot hold it.
    QByteArray newLine(const QString &text) const { return encode(text, style.legacy).value_or(text.toUtf8()); }

    qsizetype lineBegin(qsizetype index) const { return index < lines.size() ? lines[index].begin : bytes.size(); }

    // New lines follow the style the file already uses.
    QByteArray fileLineEnd() const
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
    qsizetype findSection(const QString &section) const { return sections.value(section.toCaseFolded(), -1); }

    const Line *findKeyIn(qsizetype header, const QString &key) const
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
    QByteArray withEntry(const QString &sectionName, const QString &keyName, const QString &value) const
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

    // The key line with its value replaced; everything before the value keeps its bytes unless
    // the line's code page cannot hold the new value, when the whole line becomes UTF-8.
    QByteArray changedLine(const Line &line, const QString &value) const
    {
        const QByteArrayView prefix = QByteArrayView(bytes).sliced(line.begin, line.valueBegin - line.begin);
        if (const std::optional<QByteArray> encoded = encode(value, isLegacy(line)))
            return prefix.toByteArray() + *encoded;
        return (decode(line, prefix) + value).toUtf8();
    }

    QByteArray bytes;
    std::shared_ptr<CodePage> codePage;
    NewLines style;
    QList<Line> lines;
    QHash<QString, qsizetype> sections;
    mutable QHash<qsizetype, QHash<QString, qsizetype>> keyIndexes;
    bool hasBom = false;
    bool hasUtf8Line = false;
    bool hasLegacyLine = false;
};

struct ProfileCache {
    std::shared_ptr<CodePage> codePage;
    FileStamp stamp;
    // Wall-clock time just before the cached bytes were last known to be the file's.
    qint64 confirmedAtMs = 0;
    std::shared_ptr<const ProfileDocument> document;
};

// ---- ProfileView ----

ProfileView::ProfileView(std::shared_ptr<const ProfileDocument> parsed) : document(std::move(parsed)) { }

QString ProfileView::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const ProfileDocument::Line *line = document->findKey(section, key);
    return truncated(line ? unquote(document->value(*line)) : defaultValue);
}

int ProfileView::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return parseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool ProfileView::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList ProfileView::ReadSections() const { return document->sectionNames(); }

bool ProfileView::SectionExists(const QString &section) const { return document->hasSection(section); }

// ---- ProfileFile ----

ProfileFile::ProfileFile(QString filePath) : path(std::move(filePath)), cache(std::make_unique<ProfileCache>())
{
    cache->codePage = std::make_shared<CodePage>(QFileInfo(path).dir().filePath(LocalSettingsFileName));
}

ProfileFile::ProfileFile(QString filePath, QByteArray legacyCodePage)
    : path(std::move(filePath)), cache(std::make_unique<ProfileCache>())
{
    cache->codePage = std::make_shared<CodePage>(legacyCodePage);
}

ProfileFile::~ProfileFile() = default;

ProfileFile::ProfileFile(const ProfileFile &other)
    : path(other.path), cache(std::make_unique<ProfileCache>(*other.cache))
{
}

ProfileFile &ProfileFile::operator=(const ProfileFile &other)
{
    if (this != &other) {
        path = other.path;
        cache = std::make_unique<ProfileCache>(*other.cache);
    }
    return *this;
}

QByteArray ProfileFile::DefaultLegacyCodePage()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("System"); // the ANSI code page
#else
    return QByteArrayLiteral("GBK"); // the old tool's files were written on Chinese Windows
#endif
}

ProfileView ProfileFile::Read() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const FileStamp stamp = stampOf(path); // before the bytes: a write in between shows next time
    ProfileCache &c = *cache;
    const bool settled = !stamp.exists || stamp.modifiedNs / 1000000 + RacyWindowMs < c.confirmedAtMs;
    if (c.document && stamp == c.stamp && settled)
        return ProfileView(c.document);

    QByteArray bytes = readFile(path);
    if (!c.document || c.document->data() != bytes)
        c.document = std::make_shared<const ProfileDocument>(std::move(bytes), c.codePage);
    c.stamp = stamp;
    c.confirmedAtMs = now;
    return ProfileView(c.document);
}

QString ProfileFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

int ProfileFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

bool ProfileFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return Read().ReadBool(section, key, defaultValue);
}

QStringList ProfileFile::ReadSections() const { return Read().ReadSections(); }

bool ProfileFile::SectionExists(const QString &section) const { return Read().SectionExists(section); }

void ProfileFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteStrings(section, {{key, value}});
}

void ProfileFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::WriteStrings(const QString &section, const Entries &entries)
{
    Read();
    Save(cache->document->withEntries(section, entries));
}

void ProfileFile::EraseSection(const QString &section)
{
    Read();
    if (const std::optional<QByteArray> bytes = cache->document->withoutSection(section))
        Save(*bytes);
}

void ProfileFile::Save(const QByteArray &bytes)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(fullPath);
    // The flush is checked here because commit() does not see a failed flush of its buffer (a full
    // disk, a size limit): it would report success and put an empty file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        throw FileWriteError(fullPath);
    }
    if (!file.commit())
        throw FileWriteError(fullPath);
    // What we wrote is the file now; a writer that slips in before the stamp is taken is caught
    // by the byte comparison while the stamp is recent.
    ProfileCache &c = *cache;
    c.stamp = stampOf(path);
    c.confirmedAtMs = started;
    c.document = std::make_shared<const ProfileDocument>(bytes, c.codePage);
}
