#include "PortList.h"
#include "PseudoTerminal.h"

#include <QTest>

class TestPortList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesSortAsTextWithoutCase_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("text order, not numeric")
            << QStringList{"COM2", "COM10", "COM1"} << QStringList{"COM1", "COM10", "COM2"};
        QTest::newRow("case ignored")
            << QStringList{"ttyUSB0", "ttyacm0", "COM3", "ttyS0"}
            << QStringList{"COM3", "ttyacm0", "ttyS0", "ttyUSB0"};
        QTest::newRow("duplicates removed")
            << QStringList{"ttyS1", "ttyS0", "ttyS1", "ttyS0"} << QStringList{"ttyS0", "ttyS1"};
        QTest::newRow("empty names dropped") << QStringList{"", "ttyS0"} << QStringList{"ttyS0"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void namesSortAsTextWithoutCase()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QCOMPARE(SortPortNames(names), sorted);
    }

    void systemListIsSortedWithoutDuplicates()
    {
        const QStringList ports = ListSerialPorts();
        QCOMPARE(SortPortNames(ports), ports);
    }

    void savedCharacterDevicePathIsListed()
    {
        PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        const QStringList ports = ListSerialPorts(pty.SlavePath());
        QCOMPARE(ports.count(pty.SlavePath()), 1);
        QCOMPARE(SortPortNames(ports), ports);
    }

    void savedPortThatIsNoCharacterDeviceIsNotListed_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("missing path") << QStringLiteral("/dev/tovrin-no-such-port");
        QTest::newRow("directory") << QStringLiteral("/tmp");
        QTest::newRow("relative path") << QStringLiteral("dev/null");
        QTest::newRow("bare name never seen") << QStringLiteral("COM99");
    }
    void savedPortThatIsNoCharacterDeviceIsNotListed()
    {
        QFETCH(QString, saved);
        QVERIFY(!ListSerialPorts(saved).contains(saved));
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "test_port_list.moc"
