#pragma once
#include <QString>

// Where "config.ini", "Products.dbs" and "tovrin.ini" live.
namespace AppPaths {

inline constexpr const char *ConfigFileName = "config.ini";
inline constexpr const char *CatalogueFileName = "Products.dbs";
inline constexpr const char *LocalSettingsFileName = "tovrin.ini";

// Next to the executable when that folder already holds "config.ini" or "Products.dbs", or is
// writable and not a system folder (a portable install); otherwise the per-user configuration folder, created if
// needed, so that a copy installed under /usr works for an ordinary user.
QString SettingsFolder();

// An installed location (/usr, /opt) whose folder never holds settings, even when writable.
bool IsSystemFolder(const QString &folder);

// The same rule for any executable folder (testable).
QString SettingsFolderFor(const QString &executableFolder, const QString &userFolder);

} // namespace AppPaths
