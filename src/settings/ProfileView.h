#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class ProfileDocument;

// One reading of a profile file: every read through it sees the same bytes, so a caller that
// needs several keys (a whole product, a whole catalogue) checks the file once. Values read as
// the Windows profile functions return them: one pair of matching quotes around a value is
// dropped, and a missing section or key reads as the default.
class ProfileView {
public:
    explicit ProfileView(std::shared_ptr<const ProfileDocument> document);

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
    std::shared_ptr<const ProfileDocument> document;
};
