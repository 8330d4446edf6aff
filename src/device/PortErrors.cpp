/*
 * Turns a failed port opening into advice for the operator. CheckPortAccess asks the system about
 * the device file, and OpenFailureText combines that answer with the port's own error, which alone
 * cannot tell a missing right from a busy port.
 */
#include "PortErrors.h"

#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

PortAccess CheckPortAccess(const QString &portName)
{
    PortAccess access;
#ifdef Q_OS_UNIX
    const QByteArray path = QSerialPortInfo(portName).systemLocation().toLocal8Bit();
    struct stat info { };
    // A device that is missing or cannot be examined keeps denied false, so its failure is not
    // blamed on the user's rights.
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return access;
    access.denied = ::access(path.constData(), R_OK | W_OK) != 0;
    if (const struct group *owner = ::getgrgid(info.st_gid))
        access.group = QString::fromLocal8Bit(owner->gr_name);
#else
    Q_UNUSED(portName);
#endif
    return access;
}

QString OpenFailureText(
    QSerialPort::SerialPortError error, const QString &portName, const QString &systemReason, const PortAccess &access)
{
    if (error == QSerialPort::PermissionError || access.denied) {
        // When the device itself is accessible, PermissionError is taken to mean that another
        // program holds the port.
        if (access.denied) {
            const QString group = access.group.isEmpty() ? QStringLiteral("dialout") : access.group;
            return QStringLiteral("No permission to use %1 (%2). Add your user to the group \"%3\" "
                                  "(sudo adduser $USER %3), then log out and in again.")
                .arg(portName, systemReason, group);
        }
        return QStringLiteral("%1 is in use by another program (%2). Close that program and try again.")
            .arg(portName, systemReason);
    }
    if (error == QSerialPort::DeviceNotFoundError)
        return QStringLiteral("No such serial port %1 (%2).").arg(portName, systemReason);
    return QStringLiteral("Cannot open %1 (%2).").arg(portName, systemReason);
}
