#include "LocalSettings.h"

#include "AppError.h"
#include "AppPaths.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFile>

namespace LocalSettings {
namespace {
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

QString PathIn(const QString &folder) { return QDir(folder).filePath(QLatin1String(AppPaths::LocalSettingsFileName)); }

std::uint16_t OemMarker(const ProfileFile &file)
{
    const int value = ReadSetting(file.Read(), Board::OemMarker);
    if (value < 0 || value > 0xFFFF)
        return DefaultOemMarker;
    return static_cast<std::uint16_t>(value);
}

QString AdminPasswordHash(const ProfileFile &file)
{
    return ReadSetting(file.Read(), Security::AdminPasswordHash).trimmed();
}

void SetAdminPasswordHash(ProfileFile &file, const QString &hash)
{
    KeepToOwner(file.FileName());
    WriteSetting(file, Security::AdminPasswordHash, hash);
    KeepToOwner(file.FileName()); // a writer may have replaced the file
}

QByteArray LegacyCodePageName(const ProfileFile &file)
{
    return ReadSetting(file.Read(), Files::LegacyCodePage).toLatin1();
}

QString RecordsDatabase(const ProfileFile &file) { return ReadSetting(file.Read(), Records::Database).trimmed(); }

} // namespace LocalSettings
