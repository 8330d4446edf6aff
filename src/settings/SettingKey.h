#pragma once
#include <QString>

class ProfileFile;
class ProfileView;

// A key of config.ini or tovrin.ini: its section, its name and what it reads as when missing.
// The default's type is the key's kind, so that no key is read as what it is not.
template <typename Value> struct SettingKey {
    const char *section;
    const char *name;
    Value defaultValue;

    // The same key in another section, for keys that several sections hold.
    constexpr SettingKey In(const char *otherSection) const { return {otherSection, name, defaultValue}; }
};

// A null default reads as no text at all.
using TextKey = SettingKey<const char *>;
using IntegerKey = SettingKey<int>;
using BoolKey = SettingKey<bool>;
// Written with a point, whatever the region's decimal separator.
using NumberKey = SettingKey<double>;

// A yes or no of tovrin.ini, written as people write it: true, yes, on or a whole number other
// than 0 is yes; false, no, off or 0 is no (case ignored); anything else, or nothing, the
// default. config.ini's BoolKey keeps the older program's reading, where only numbers count.
struct SwitchKey {
    const char *section;
    const char *name;
    bool defaultValue;
};

// The one way to a key of either file.
QString DefaultText(const TextKey &key);
QString ReadSetting(const ProfileView &view, const TextKey &key);
int ReadSetting(const ProfileView &view, const IntegerKey &key);
bool ReadSetting(const ProfileView &view, const BoolKey &key);
bool ReadSetting(const ProfileView &view, const SwitchKey &key);
// The default also when the text is no number.
double ReadSetting(const ProfileView &view, const NumberKey &key);
// Throws FileWriteError when the file refuses the write.
void WriteSetting(ProfileFile &file, const TextKey &key, const QString &value);
