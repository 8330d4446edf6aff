/*
 * Passes a typed key's section, name and default on to a profile view or file. The key's type
 * picks the overload and with it the parsing, so the same text can read differently: "yes" is true
 * for a SwitchKey but gives the default for a BoolKey.
 */
#include "SettingKey.h"

#include "ProfileFile.h"

#include <QLocale>

namespace {
template <typename Value> QString sectionOf(const SettingKey<Value> &key) { return QString::fromLatin1(key.section); }

template <typename Value> QString nameOf(const SettingKey<Value> &key) { return QString::fromLatin1(key.name); }
} // namespace

QString DefaultText(const TextKey &key) { return key.defaultValue ? QString::fromUtf8(key.defaultValue) : QString(); }

QString ReadSetting(const ProfileView &view, const TextKey &key)
{
    return view.ReadString(sectionOf(key), nameOf(key), DefaultText(key));
}

int ReadSetting(const ProfileView &view, const IntegerKey &key)
{
    return view.ReadInteger(sectionOf(key), nameOf(key), key.defaultValue);
}

bool ReadSetting(const ProfileView &view, const BoolKey &key)
{
    return view.ReadBool(sectionOf(key), nameOf(key), key.defaultValue);
}

bool ReadSetting(const ProfileView &view, const SwitchKey &key)
{
    const QString text =
        view.ReadString(QString::fromLatin1(key.section), QString::fromLatin1(key.name), QString()).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("off"))
        return false;
    bool ok = false;
    // A missing key arrives here as an empty text, fails to convert and gives the default, as does
    // "1.5"; "-1" is true.
    const qlonglong number = text.toLongLong(&ok);
    return ok ? number != 0 : key.defaultValue;
}

double ReadSetting(const ProfileView &view, const NumberKey &key)
{
    bool ok = false;
    // The C locale keeps the point as decimal separator in every region, so "2.5" reads as 2.5
    // where the system writes 2,5.
    const double value = QLocale::c().toDouble(view.ReadString(sectionOf(key), nameOf(key), QString()).trimmed(), &ok);
    return ok ? value : key.defaultValue;
}

void WriteSetting(ProfileFile &file, const TextKey &key, const QString &value)
{
    file.WriteString(sectionOf(key), nameOf(key), value);
}
