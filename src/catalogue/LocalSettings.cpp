#include "LocalSettings.h"

#include "AppError.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFile>

namespace LocalSettings {
namespace {
const QString BoardSection = QStringLiteral("Board");
const QString SecuritySection = QStringLiteral("Security");

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The hash can be attacked by guessing offline, so nobody but the owner may read it. A missing
// file is created private first, so the hash is never readable by others, not even briefly.
void KeepToOwner(const QString &path)
{
#ifdef Q_OS_UNIX
    QFile file(path);
    if (!file.exists()) {
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
            file.close();
        return; // a folder that refuses it also refuses the write, which reports it
    }
    if (!file.setPermissions(OwnerOnly))
        throw AppError(
            QStringLiteral("Unable to make %1 readable by its owner only").arg(QDir::toNativeSeparators(path)));
#else
    Q_UNUSED(path);
#endif
}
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
    KeepToOwner(file.FileName());
    file.WriteString(SecuritySection, QStringLiteral("AdminPasswordHash"), hash);
    KeepToOwner(file.FileName()); // a writer may have replaced the file
}

} // namespace LocalSettings
