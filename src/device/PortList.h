#pragma once
#include <QString>
#include <QStringList>

// The system's serial ports for the port drop-down, sorted as text without regard to case
// (COM1, COM10, COM2). savedPort is listed too when it is an absolute path to an existing
// character device, so pseudo-terminals and /dev/serial/by-id names can be chosen.
// An absolute entry opens as it stands; a bare name opens the way QSerialPort maps it.
QStringList ListSerialPorts(const QString &savedPort = QString());

// The same sort and de-duplication, apart from the system's enumeration.
QStringList SortPortNames(QStringList names);

// True when path is absolute and names an existing character device.
bool IsCharacterDevicePath(const QString &path);
