/*
 * Checks how serial port names are sorted, how a failed open is explained to the user, and which
 * ports get listed. Sorting and failure texts are pure functions and are driven by rows of fixed
 * input. Access and listing look at the real machine, so those tests assert properties that hold
 * whatever hardware is present, and a pseudo-terminal stands in as a character device that is sure
 * to exist.
 */
#include "PortErrors.h"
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
        // Characters decide, not numbers: COM10 comes before COM2 because '1' sorts before '2' at
        // the fourth character.
        QTest::newRow("text order, not numeric")
            << QStringList{"COM2", "COM10", "COM1"} << QStringList{"COM1", "COM10", "COM2"};
        // With case respected, ttyS0 and ttyUSB0 would precede ttyacm0, as capitals sort before
        // small letters.
        QTest::newRow("case ignored") << QStringList{"ttyUSB0", "ttyacm0", "COM3", "ttyS0"}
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

    void openFailureSaysWhatToDo_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no permission names the group")
            << int(QSerialPort::PermissionError) << true << "dialout"
            << "No permission to use ttyUSB0 (Permission denied). Add your user to the group \"dialout\" "
               "(sudo adduser $USER dialout), then log out and in again.";
        // The denied flag selects this text even though the error code is OpenError, and an empty
        // group falls back to "dialout".
        QTest::newRow("group unknown: the usual one")
            << int(QSerialPort::OpenError) << true << ""
            << "No permission to use ttyUSB0 (Permission denied). Add your user to the group \"dialout\" "
               "(sudo adduser $USER dialout), then log out and in again.";
        // Same error code as the first row; with denied false it must mean a busy port, not
        // missing rights.
        QTest::newRow("allowed but refused: another program holds it")
            << int(QSerialPort::PermissionError) << false << "dialout"
            << "ttyUSB0 is in use by another program (Permission denied). Close that program and try again.";
        QTest::newRow("missing") << int(QSerialPort::DeviceNotFoundError) << false << ""
                                 << "No such serial port ttyUSB0 (Permission denied).";
    }
    void openFailureSaysWhatToDo()
    {
        QFETCH(int, error);
        QFETCH(bool, denied);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        // The port name and system text stay fixed, so a row differs only by error, denied and
        // group.
        QCOMPARE(OpenFailureText(QSerialPort::SerialPortError(error), QStringLiteral("ttyUSB0"),
                     QStringLiteral("Permission denied"), PortAccess{denied, group}),
            expected);
    }

    void accessOfAPseudoTerminalIsGranted()
    {
        PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        QVERIFY(!CheckPortAccess(pty.SlavePath()).denied);
        // A path that does not exist is not a matter of rights, otherwise the user would be told
        // to join a group.
        QVERIFY(!CheckPortAccess(QStringLiteral("/nonexistent/ttyX")).denied);
    }

    void systemListIsSortedWithoutDuplicates()
    {
        const QStringList ports = ListSerialPorts();
        // Sorting a sorted, duplicate-free list changes nothing, so this holds for an empty list
        // too.
        QCOMPARE(SortPortNames(ports), ports);
    }

    void savedCharacterDevicePathIsListed()
    {
        PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        const QStringList ports = ListSerialPorts(pty.SlavePath());
        // Counted rather than searched for, so a saved path listed twice also fails.
        QCOMPARE(ports.count(pty.SlavePath()), 1);
        QCOMPARE(SortPortNames(ports), ports);
    }

    void savedPortThatIsNoCharacterDeviceIsNotListed_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("missing path") << QStringLiteral("/dev/tovrin-no-such-port");
        // Exists and is absolute, but is a directory.
        QTest::newRow("directory") << QStringLiteral("/tmp");
        // Lacks the leading slash, so it does not name the device /dev/null.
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
