#pragma once
#include <QString>
#include <array>

class ProfileFile;

// Every key of "config.ini": where it lives, its kind and default, who reads and who writes it.
namespace Settings {

enum class KeyKind { Text, Integer, Boolean };

struct Key {
    const char *section;
    const char *name;
    KeyKind kind;
    const char *defaultText; // nullptr: no default, never read
    const char *readBy;
    const char *writtenBy;
};

inline constexpr Key Port{
    "Communication", "Port", KeyKind::Text, "COM1", "start-up: selects the cbxPort entry", "cbxPortChange"};
inline constexpr Key Model{"System", "Model", KeyKind::Text, "", "start-up: the chosen product's Model",
    "ChooseProduct, at every Select of the product list"};
inline constexpr Key RunMode{"System", "RunMode", KeyKind::Integer, "0", "start-up: title; product list mode", "never"};
inline constexpr Key HasMCU{"System", "HasMCU", KeyKind::Boolean, "0", "start-up: btnWriteOTP, reply framing", "never"};
inline constexpr Key DesireOutLow{"System", "DesireOutLow", KeyKind::Text, nullptr, "never", "leDesireOutLowChange"};
inline constexpr Key DesireOutHigh{"System", "DesireOutHigh", KeyKind::Text, nullptr, "never", "leDesireOutHighChange"};

inline constexpr std::array<Key, 6> AllKeys{Port, Model, RunMode, HasMCU, DesireOutLow, DesireOutHigh};

QString ReadText(const ProfileFile &file, const Key &key);
int ReadInteger(const ProfileFile &file, const Key &key);
bool ReadBool(const ProfileFile &file, const Key &key);
// Throws FileWriteError when the file refuses the write.
void WriteText(ProfileFile &file, const Key &key, const QString &value);

// Run modes and the window title they give.
inline constexpr int CustomMode = 0;
inline constexpr int WorkshopMode = 1;
inline constexpr int FullFeatureMode = 482736;
inline constexpr const char *DesignTitle = "QUENLAR Amplifier Manager";

// Any other mode leaves the title as it is.
QString TitleForRunMode(int runMode, const QString &currentTitle);
bool IsFullFeature(int runMode);

} // namespace Settings
