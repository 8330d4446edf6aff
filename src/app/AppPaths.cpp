#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

bool IsSystemFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return false;
#else
    // Root can write anywhere; an installed copy must still keep settings per user.
    return folder.startsWith(QLatin1String("/usr/")) || folder.startsWith(QLatin1String("/opt/"));
#endif
}

QString SettingsFolderFor(const QString &executableFolder, const QString &userFolder)
{
    const QDir exeDir(executableFolder);
    if (exeDir.exists(QLatin1String(ConfigFileName)) || exeDir.exists(QLatin1String(CatalogueFileName)))
        return exeDir.absolutePath();
    if (!IsSystemFolder(exeDir.absolutePath()) && QFileInfo(exeDir.absolutePath()).isWritable())
        return exeDir.absolutePath();
    QDir().mkpath(userFolder);
    return QDir(userFolder).absolutePath();
}

QString SettingsFolder()
{
    // One per-user folder for every program of the installation (tovrin, tovrin-admin).
    return SettingsFolderFor(QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tovrin"));
}

} // namespace AppPaths
