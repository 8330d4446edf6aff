#include "ExportFile.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

ExportFile::ExportFile(const QString &path) : file(path) { }

QString ExportFile::CauseOf(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("the disk is full (or the user's quota is used up). Free space on it or choose a "
                              "folder on another disk");
    case EFBIG:
        return QStringLiteral("the file would be larger than this file system or the system's file size limit "
                              "allows. Choose a folder on another disk, or export fewer sessions");
    case EROFS:
        return QStringLiteral("the disk is read-only. Choose a folder on a disk that can be written");
    case EACCES:
    case EPERM:
        return QStringLiteral("you have no permission to write there. Choose a folder you can write to");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("the folder does not exist. Choose an existing folder");
    case EIO:
        return QStringLiteral("the disk reported a read or write error. Check the disk, or choose a folder on "
                              "another one");
    default:
        return QStringLiteral("%1. Choose another folder").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

bool ExportFile::Fail(int error)
{
    cause = error != 0 ? CauseOf(error) : file.errorString() + QStringLiteral(". Choose another folder");
    return false;
}

bool ExportFile::Open()
{
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return Fail(errno);
#ifdef Q_OS_UNIX
    // Created (or copied from the old file) with what the umask leaves of 0666: others may read
    // an export, nobody else may change it.
    struct stat st { };
    if (::fstat(file.handle(), &st) != 0 || ::fchmod(file.handle(), st.st_mode & 0644) != 0) {
        const int error = errno;
        file.cancelWriting();
        return Fail(error);
    }
#endif
    return true;
}

bool ExportFile::Write(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    // Straight to the descriptor: errno is the cause, and a short write is told, not swallowed.
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file.handle(), at, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        at += n;
        left -= n;
    }
    return true;
#else
    errno = 0;
    return (file.write(bytes) == bytes.size() && file.flush()) || Fail(errno);
#endif
}

bool ExportFile::Commit()
{
#ifdef Q_OS_UNIX
    // A disk that fills while the written blocks are put in place tells it here, not after the rename.
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return Fail(error);
    }
#endif
    errno = 0;
    if (!file.commit())
        return Fail(errno);
    return true;
}

void ExportFile::Cancel() { file.cancelWriting(); }
