/*
 * Reads and writes settings through their Key, so that section, name and default come from one
 * place and callers never spell them out.
 */
#include "Settings.h"

#include "ProfileFile.h"

namespace Settings {
namespace {
QString Section(const Key &key) { return QString::fromLatin1(key.section); }
QString Name(const Key &key) { return QString::fromLatin1(key.name); }
// A key without a default gives a null string, which the integer and boolean readers turn into 0
// and false.
QString Default(const Key &key) { return key.defaultText ? QString::fromUtf8(key.defaultText) : QString(); }
} // namespace

QString ReadText(const ProfileFile &file, const Key &key)
{
    return file.ReadString(Section(key), Name(key), Default(key));
}

int ReadInteger(const ProfileFile &file, const Key &key)
{
    return file.ReadInteger(Section(key), Name(key), Default(key).toInt());
}

// A boolean default must be written as a number: "1" means true, but the word "true" converts to 0
// and so means false.
bool ReadBool(const ProfileFile &file, const Key &key)
{
    return file.ReadBool(Section(key), Name(key), Default(key).toInt() != 0);
}

void WriteText(ProfileFile &file, const Key &key, const QString &value)
{
    file.WriteString(Section(key), Name(key), value);
}

QString TitleForRunMode(int runMode, const QString &currentTitle)
{
    switch (runMode) {
    case CustomMode:
        return QStringLiteral("Tovrin (Custom)");
    case WorkshopMode:
        return QStringLiteral("Tovrin (Workshop)");
    case FullFeatureMode:
        return QStringLiteral("Tovrin (Full feature)");
    default:
        return currentTitle;
    }
}

bool IsFullFeature(int runMode) { return runMode == FullFeatureMode; }

} // namespace Settings
