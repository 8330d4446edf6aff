/*
 * Picks the settings folder: the executable's own if it already holds a configuration or catalogue
 * file or is writable, otherwise the user's, created on demand.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

QString SettingsFolderFor(const QString &executableFolder, const QString &userFolder)
{
    // Checked before writability, so existing files are still used from a read-only folder.
    const QDir exeDir(executableFolder);
    if (exeDir.exists(QLatin1String(ConfigFileName)) || exeDir.exists(QLatin1String(CatalogueFileName)))
        return exeDir.absolutePath();
    if (QFileInfo(exeDir.absolutePath()).isWritable())
        return exeDir.absolutePath();
    QDir().mkpath(userFolder);
    return QDir(userFolder).absolutePath();
}

QString SettingsFolder()
{
    return SettingsFolderFor(QCoreApplication::applicationDirPath(),
                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

} // namespace AppPaths
