#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class LegacyCodePage;

// One state of a profile file, parsed once: its lines, and an index of its sections. Bytes in,
// bytes out, no file: a write is the whole new file, for the caller to store.
//
// Each line has its own encoding: UTF-8 when it is valid UTF-8, else the legacy code page. A
// changed line keeps its encoding; new lines are UTF-8 unless the file is wholly legacy.
//
// Reading follows the Windows profile functions: blanks around names are trimmed, lines without
// '=' and lines starting with ';' are no entries, and of duplicate sections or keys the first
// wins. New lines take the file's line-end style; line breaks inside a written value become
// spaces.
class ProfileDocument {
public:
    using Entries = QList<std::pair<QString, QString>>;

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

    ProfileDocument(QByteArray data, std::shared_ptr<LegacyCodePage> codePage);

    const QByteArray &Data() const { return bytes; }

    const Line *FindKey(const QString &section, const QString &key) const;
    // The key's value, blanks trimmed.
    QString Value(const Line &line) const;
    bool HasSection(const QString &section) const { return findSection(section) >= 0; }
    // Section names in file order, each once, under the 16384-byte rule (bytes as stored in the
    // file), ending at an empty name.
    QStringList SectionNames() const;

    // The file after the same single writes one after the other.
    QByteArray WithEntries(const QString &section, const Entries &entries) const;
    // The file without every section of that name; nothing when there is none.
    std::optional<QByteArray> WithoutSection(const QString &section) const;

private:
    // How lines that do not exist yet are written; taken from the whole file even when only a
    // part of it is edited.
    struct NewLines {
        QByteArray lineEnd;
        bool legacy = false;
    };

    ProfileDocument(QByteArray data, std::shared_ptr<LegacyCodePage> codePage, NewLines newLines);

    void parse();
    void classify(Line &line);
    QString decode(const Line &line, QByteArrayView raw) const;
    qsizetype storedSize(const Line &line) const;
    std::optional<QByteArray> encode(const QString &text, bool legacy) const;
    bool isLegacy(const Line &line) const;
    QByteArray newLine(const QString &text) const;
    qsizetype lineBegin(qsizetype index) const { return index < lines.size() ? lines[index].begin : bytes.size(); }
    QByteArray fileLineEnd() const;
    qsizetype findSection(const QString &section) const;
    const Line *findKeyIn(qsizetype header, const QString &key) const;
    QByteArray withEntry(const QString &sectionName, const QString &keyName, const QString &value) const;
    QByteArray changedLine(const Line &line, const QString &value) const;

    QByteArray bytes;
    std::shared_ptr<LegacyCodePage> codePage;
    NewLines style;
    QList<Line> lines;
    QHash<QString, qsizetype> sections;
    mutable QHash<qsizetype, QHash<QString, qsizetype>> keyIndexes;
    bool hasBom = false;
    bool hasUtf8Line = false;
    bool hasLegacyLine = false;
};
