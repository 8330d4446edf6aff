#pragma once
// Two neighbouring free ports on 127.0.0.1, as the simulator's instruments take them: the meter on
// the first, the bridge source on the next. 0 when none was found.
#include <QHostAddress>
#include <QTcpServer>

namespace TestSupport {

inline quint16 FreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        QTcpServer second;
        if (first.listen(QHostAddress::LocalHost, 0) && first.serverPort() < 65535 &&
            second.listen(QHostAddress::LocalHost, static_cast<quint16>(first.serverPort() + 1)))
            return first.serverPort();
    }
    return 0;
}

} // namespace TestSupport
