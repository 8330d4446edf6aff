/*
 * Identifies a file by the device and inode numbers from stat, which follows symbolic links; any
 * stat failure gives nullopt.
 */
#include "FileIdentity.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

std::optional<FileIdentity> FileIdentity::Of(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}
