#pragma once
#include "SettingKey.h"

#include <QString>

class ProfileFile;

// Every key of "config.ini": where it lives and what it reads as when missing.
namespace Settings {

inline constexpr TextKey Port{"Communication", "Port", "COM1"};
inline constexpr TextKey Model{"System", "Model", ""};
inline constexpr IntegerKey RunMode{"System", "RunMode", 0};
inline constexpr BoolKey HasMCU{"System", "HasMCU", false};
// Written as typed, never read.
inline constexpr TextKey DesireOutLow{"System", "DesireOutLow", nullptr};
inline constexpr TextKey DesireOutHigh{"System", "DesireOutHigh", nullptr};

QString ReadText(const ProfileFile &file, const TextKey &key);
int ReadInteger(const ProfileFile &file, const IntegerKey &key);
bool ReadBool(const ProfileFile &file, const BoolKey &key);
// Throws FileWriteError when the file refuses the write.
void WriteText(ProfileFile &file, const TextKey &key, const QString &value);

// Run modes and the window title they give.
inline constexpr int CustomMode = 0;
inline constexpr int WorkshopMode = 1;
inline constexpr int FullFeatureMode = 482736;
inline constexpr const char *DesignTitle = "QUENLAR Amplifier Manager";

// Any other mode leaves the title as it is.
QString TitleForRunMode(int runMode, const QString &currentTitle);
bool IsFullFeature(int runMode);

} // namespace Settings
