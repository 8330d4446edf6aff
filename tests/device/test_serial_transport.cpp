#include "CpuClock.h"
#include "PseudoTerminal.h"
#include "RegisterLink.h"
#include "SerialTransport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

class TestSerialTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(TestSerialTransport)
#include "test_serial_transport.moc"
