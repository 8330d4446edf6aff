/*
 * Reads and writes single keys, with a fresh Read of the file for each value, and maps the run
 * mode to a window title and to the full-feature switch.
 */
#include "Settings.h"

#include "ProfileFile.h"

namespace Settings {

QString ReadText(const ProfileFile &file, const TextKey &key) { return ReadSetting(file.Read(), key); }

int ReadInteger(const ProfileFile &file, const IntegerKey &key) { return ReadSetting(file.Read(), key); }

bool ReadBool(const ProfileFile &file, const BoolKey &key) { return ReadSetting(file.Read(), key); }

void WriteText(ProfileFile &file, const TextKey &key, const QString &value) { WriteSetting(file, key, value); }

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
        // Mode 2, for example, hands the caller's own title back unchanged.
        return currentTitle;
    }
}

bool IsFullFeature(int runMode) { return runMode == FullFeatureMode; }

} // namespace Settings
