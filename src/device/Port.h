#pragma once
#include "Transport.h"

#include <QString>

// A transport the operator opens by name and closes: a serial port, or the simulated board.
class Port : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;

    // False with the reason (what went wrong and what to do) when the port cannot be opened.
    virtual bool OpenPort(const QString &name, QString *errorText = nullptr) = 0;
    // Nothing when closed.
    virtual void ClosePort() = 0;
    // The name last given to OpenPort.
    virtual QString PortName() const = 0;
};
