#pragma once
#include <QSerialPort>
#include <QString>

// Whether this user may open a port device, and which group would let them.
struct PortAccess {
    bool denied = false; // the system refuses read/write access to the device itself
    QString group; // the group owning the device ("dialout"), when known
};

// Looks at the device file behind a port name (Unix); on other systems nothing is denied.
PortAccess CheckPortAccess(const QString &portName);

// The text the operator sees when a port cannot be opened: what went wrong and what to do.
QString OpenFailureText(
    QSerialPort::SerialPortError error, const QString &portName, const QString &systemReason, const PortAccess &access);
