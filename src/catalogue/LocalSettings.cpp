#include "LocalSettings.h"

#include "ProfileFile.h"

namespace LocalSettings {
namespace {
const QString BoardSection = QStringLiteral("Board");
const QString SecuritySection = QStringLiteral("Security");
} // namespace

std::uint16_t OemMarker(const ProfileFile &file)
{
    const int value = file.ReadInteger(BoardSection, QStringLiteral("OemMarker"), DefaultOemMarker);
    if (value < 0 || value > 0xFFFF)
        return DefaultOemMarker;
    return static_cast<std::uint16_t>(value);
}

QString AdminPasswordHash(const ProfileFile &file)
{
    return file.ReadString(SecuritySection, QStringLiteral("AdminPasswordHash"), QString()).trimmed();
}

void SetAdminPasswordHash(ProfileFile &file, const QString &hash)
{
    file.WriteString(SecuritySection, QStringLiteral("AdminPasswordHash"), hash);
}

} // namespace LocalSettings
