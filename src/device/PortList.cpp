/*
 * Builds the list of port names on offer: the system's ports plus a saved device path, cleaned and
 * sorted in one place.
 */
#include "PortList.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QStringList SortPortNames(QStringList names)
{
    names.removeAll(QString());
    std::stable_sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    // Compares with regard to case, unlike the sort, so COM1 and com1 would both stay.
    names.removeDuplicates();
    return names;
}

bool IsCharacterDevicePath(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
#ifdef Q_OS_UNIX
    struct stat info { };
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links, so a link to a character device passes too.
    return ::stat(native.constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    return false;
#endif
}

QStringList ListSerialPorts(const QString &savedPort)
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names << port.portName();
    if (IsCharacterDevicePath(savedPort))
        names << savedPort;
    return SortPortNames(names);
}
