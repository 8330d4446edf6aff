#pragma once
#include <QString>
#include <QStringList>

// INI (profile) file access with the semantics the settings and the catalogue rely on:
// every read goes to the file, every write reaches it at once (all-or-nothing: temporary file
// in the same folder, flushed, renamed); section and key names match without regard to case;
// a missing file, section or key reads as the default; bytes a write does not concern stay as
// they were; a file that is not valid UTF-8 is read and written back in the legacy code page.
// A refused write throws FileWriteError and leaves the file as it was.
//
// Reading follows the Windows profile functions: blanks around names and values are trimmed,
// one pair of matching quotes around a value is dropped, lines without '=' and lines starting
// with ';' are no entries, and of duplicate sections or keys the first wins. New lines take the
// file's line-end style; line breaks inside a written value become spaces.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString &FileName() const { return path; }

    // At most 2047 characters come back.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal, or hexadecimal with "0x"/"0X" (text longer than two characters); else the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // An integer read with the default as 0 or 1; true when not 0.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Removes the section with all its keys (every duplicate of it, so that an erased section
    // cannot reappear); nothing happens, and nothing is written, when it does not exist.
    void EraseSection(const QString &section);

    // Section names in file order, each once, under the 16384-byte rule (bytes as stored in the
    // file), ending at an empty name.
    QStringList ReadSections() const;
    bool SectionExists(const QString &section) const;

private:
    QString path;
};
