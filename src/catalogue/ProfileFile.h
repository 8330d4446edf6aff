#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class ProfileDocument;
struct ProfileCache;

// One reading of a profile file: every read through it sees the same bytes, so a caller that
// needs several keys (a whole product, a whole catalogue) checks the file once.
class ProfileView {
public:
    // At most 2047 characters come back.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal, or hexadecimal with "0x"/"0X" (text longer than two characters); else the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // An integer read with the default as 0 or 1; true when not 0.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    // Section names in file order, each once, under the 16384-byte rule (bytes as stored in the
    // file), ending at an empty name.
    QStringList ReadSections() const;
    bool SectionExists(const QString &section) const;

private:
    friend class ProfileFile;
    explicit ProfileView(std::shared_ptr<const ProfileDocument> document);
    std::shared_ptr<const ProfileDocument> document;
};

// INI (profile) file access with the semantics the settings and the catalogue rely on:
// every read sees the file as it is on disk, every write reaches it at once (all-or-nothing:
// temporary file in the same folder, flushed, renamed); section and key names match without
// regard to case; a missing file, section or key reads as the default; bytes a write does not
// concern stay as they were. A refused write throws FileWriteError and leaves the file as it was.
//
// The parsed file is kept between reads and parsed again only when the file changed: its size,
// times or identity differ, or, while its modification time is too recent to tell two writes
// apart, its bytes differ.
//
// Each line has its own encoding: UTF-8 when it is valid UTF-8, else the legacy code page. A
// changed line keeps its encoding; new lines are UTF-8 unless the file is wholly legacy. The
// legacy code page is the one named by LegacyCodePage in section [Files] of "tovrin.ini" beside
// the file, read once when first needed; without it, the system's ANSI code page on Windows and
// GBK elsewhere.
//
// Reading follows the Windows profile functions: blanks around names and values are trimmed,
// one pair of matching quotes around a value is dropped, lines without '=' and lines starting
// with ';' are no entries, and of duplicate sections or keys the first wins. New lines take the
// file's line-end style; line breaks inside a written value become spaces.
class ProfileFile {
public:
    using Entries = QList<std::pair<QString, QString>>;

    explicit ProfileFile(QString path);
    // With the legacy code page given instead of looked up.
    ProfileFile(QString path, QByteArray legacyCodePage);
    ~ProfileFile();
    ProfileFile(const ProfileFile &other);
    ProfileFile &operator=(const ProfileFile &other);

    const QString &FileName() const { return path; }

    ProfileView Read() const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    QStringList ReadSections() const;
    bool SectionExists(const QString &section) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Writes the keys in one all-or-nothing replacement; the file ends up byte for byte as after
    // the same WriteString calls one after the other.
    void WriteStrings(const QString &section, const Entries &entries);

    // Removes the section with all its keys (every duplicate of it, so that an erased section
    // cannot reappear); nothing happens, and nothing is written, when it does not exist.
    void EraseSection(const QString &section);

    // The code page used when tovrin.ini names none.
    static QByteArray DefaultLegacyCodePage();

private:
    void Save(const QByteArray &bytes);

    QString path;
    std::unique_ptr<ProfileCache> cache;
};
