#pragma once
#include "ProfileDocument.h"
#include "ProfileView.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct ProfileCache;

// INI (profile) file access with the semantics the settings and the catalogue rely on:
// every read sees the file as it is on disk, every write reaches it at once (all-or-nothing:
// temporary file in the same folder, flushed, renamed); section and key names match without
// regard to case; a missing file, section or key reads as the default; bytes a write does not
// concern stay as they were. A refused write throws FileWriteError and leaves the file as it was.
// ProfileDocument holds the rules of the text, ProfileView those of reading it.
//
// The parsed file is kept between reads and parsed again only when the file changed: its size,
// times or identity differ, or, while its modification time is too recent to tell two writes
// apart, its bytes differ.
//
// The legacy code page is the one named by LegacyCodePage in section [Files] of "tovrin.ini"
// beside the file, read once when first needed; without it, the system's ANSI code page on
// Windows and GBK elsewhere.
class ProfileFile {
public:
    using Entries = ProfileDocument::Entries;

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

private:
    void Save(const QByteArray &bytes);

    QString path;
    std::unique_ptr<ProfileCache> cache;
};
