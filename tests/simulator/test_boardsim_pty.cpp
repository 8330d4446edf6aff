/*
 * Runs a simulated board behind a pseudo-terminal and talks to it from the client's end, as a
 * serial program would. In the in-process tests a request goes from SlaveEnd::send through the
 * terminal to PtyBoardServer, whose answer from the board comes back through SlaveEnd::receive.
 * Server and client share one thread there, so the client has to wait by running the event loop; a
 * blocking wait would keep the server from answering. The last test starts the simulator as a
 * separate process and checks its port, link, commands, log and exit.
 */
#include "ChipMap.h"
#include "PtyBoardServer.h"
#include "SimulatedBoard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The client's end of the line, as a serial layer would hold it.
class SlaveEnd {
public:
    // O_NONBLOCK makes an empty line return EAGAIN instead of stopping the thread the server runs
    // in; O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    explicit SlaveEnd(const QString &path) : fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~SlaveEnd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool IsOpen() const { return fd >= 0; }
    bool send(const QByteArray &bytes) { return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Reads until count bytes came or the time is up; events keep running meanwhile, and the
    // line's readiness ends each wait.
    QByteArray receive(int count, int timeoutMs, QList<qint64> *arrivalMs = nullptr)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        QSocketNotifier readable(fd, QSocketNotifier::Read);
        QSignalSpy ready(&readable, &QSocketNotifier::activated);
        while (got.size() < count && clock.elapsed() < timeoutMs) {
            char buffer[64];
            // Reads before waiting, so bytes already in the line are taken at once. Up to 64 come
            // per read, so the result can be longer than count and a comparison then shows the
            // surplus.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, n);
                if (arrivalMs)
                    for (ssize_t i = 0; i < n; ++i)
                        arrivalMs->append(clock.elapsed());
            } else if (n == 0 || errno != EAGAIN) {
                break; // end of file or error: the other side is gone
            } else {
                ready.clear();
                // The nested event loop of wait lets the server work. The clock may pass the limit
                // after the loop's check, so the wait is kept at 1 ms or more rather than zero or
                // negative.
                ready.wait(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())));
            }
        }
        return got;
    }
    // What the client's serial layer sees as a lost port.
    bool hungUp() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    int fd;
};

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

} // namespace

class TestBoardsimPty : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverAnswersReadFrameWrittenToSlave_data();
    void serverAnswersReadFrameWrittenToSlave();
    void writeFromSlaveIsStoredAndLogged();
    void splitReplyLeavesInTwoBursts();
    void burnWordReadLateIsKeptOnlyIfTheServerWasHeldOff_data();
    void burnWordReadLateIsKeptOnlyIfTheServerWasHeldOff();
    void disconnectEndsTheLineAndPlugGivesANewOne();
    void programServesAPortAndTakesCommands();
};

void TestBoardsimPty::serverAnswersReadFrameWrittenToSlave_data()
{
    QTest::addColumn<bool>("mcu");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QByteArray>("reply");
    // 55 C0 is the start byte and address 64 with the read bit 0x80 set. The marker 0x5AA5 comes
    // back low byte first; without the MCU the request's own two bytes stand before it.
    QTest::newRow("with MCU") << true << false << hex("A55A");
    QTest::newRow("without MCU") << false << false << hex("55C0A55A");
    QTest::newRow("without MCU, paced") << false << true << hex("55C0A55A");
}

void TestBoardsimPty::serverAnswersReadFrameWrittenToSlave()
{
    QFETCH(bool, mcu);
    QFETCH(bool, paced);
    QFETCH(QByteArray, reply);
    SimulatedBoard board(mcu);
    PtyBoardServer server(board, paced);
    QVERIFY2(server.IsOpen(), qPrintable(server.ErrorString()));
    QVERIFY(server.DevicePath().startsWith(QStringLiteral("/dev/")));

    SlaveEnd slave(server.DevicePath());
    QVERIFY(slave.IsOpen());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(slave.send(hex("55C0")));
    QCOMPARE(slave.receive(reply.size(), 2000), reply);
    if (paced) // two bytes in, then the reply's bytes out, at about a millisecond each
        QVERIFY(clock.elapsed() >= 5);
    QCOMPARE(slave.receive(1, 50), QByteArray()); // and nothing else
}

void TestBoardsimPty::writeFromSlaveIsStoredAndLogged()
{
    SimulatedBoard board(false);
    PtyBoardServer server(board, false);
    QSignalSpy frames(&server, &PtyBoardServer::FrameReceived);
    SlaveEnd slave(server.DevicePath());
    // 00 FF lies before any start byte and is skipped; 55 07 00 50 writes 0x5000 to register 7; 55
    // 00 opens a write whose value never comes, so the count of frames stays at one.
    QVERIFY(slave.send(hex("00FF") + hex("55070050") + hex("5500")));
    QTRY_COMPARE(board.Reg(7), std::uint16_t(0x5000));
    QCOMPARE(frames.count(), 1);
    const QString line = frames.at(0).at(0).toString();
    QVERIFY2(line.startsWith(QStringLiteral("rx ")) && line.endsWith(QStringLiteral(" W reg=7 val=0x5000")),
        qPrintable(line));
}

void TestBoardsimPty::splitReplyLeavesInTwoBursts()
{
    SimulatedBoard board(false);
    board.SetFault(BoardFault::Split);
    PtyBoardServer server(board, false);
    SlaveEnd slave(server.DevicePath());
    QList<qint64> arrivals;
    QVERIFY(slave.send(hex("55C0")));
    QCOMPARE(slave.receive(4, 2000, &arrivals), hex("55C0A55A"));
    QVERIFY2(arrivals[2] - arrivals[1] > 28, qPrintable(QStringLiteral("pause %1 ms").arg(arrivals[2] - arrivals[1])));
}

void TestBoardsimPty::burnWordReadLateIsKeptOnlyIfTheServerWasHeldOff_data()
{
    QTest::addColumn<bool>("paced");
    QTest::addColumn<bool>("heldOff");
    QTest::newRow("held off") << false << true;
    QTest::newRow("held off, paced") << true << true;
    QTest::newRow("sent back to back") << false << false;
    QTest::newRow("sent back to back, paced") << true << false;
}

// Two words sent 12 ms apart, read together because the server's thread (this one) was busy,
// may have come paced; two words sent together surely did not, unless this host held the server
// off between the send and the read, which the frame then says.
void TestBoardsimPty::burnWordReadLateIsKeptOnlyIfTheServerWasHeldOff()
{
    QFETCH(bool, paced);
    QFETCH(bool, heldOff);
    SimulatedBoard board(false);
    PtyBoardServer server(board, paced);
    QSignalSpy frames(&server, &PtyBoardServer::FrameReceived);
    SlaveEnd slave(server.DevicePath());
    // The enable word 0x8000, low byte first, has to be in force before the burn words, or they
    // would be ignored whatever their timing.
    QVERIFY(slave.send(hex("55") + QByteArray(1, char(Chip::RegProgramEnable)) + hex("0080")));
    QTRY_COMPARE(board.Reg(Chip::RegProgramEnable), Chip::ProgramEnableOn);
    // The server looks at the line meanwhile (qWait would sleep between its looks).
    QEventLoop looking;
    QTimer::singleShot(5, &looking, &QEventLoop::quit);
    looking.exec();
    const QByteArray first = hex("55480100");
    const QByteArray second = hex("55490200");
    if (heldOff) {
        QVERIFY(slave.send(first));
        // msleep runs no events, so the first word stays unread until the second is there too; 12
        // ms is longer than the burn time of 5 ms, so both words could have been kept.
        QThread::msleep(12);
        QVERIFY(slave.send(second));
    } else {
        QVERIFY(slave.send(first + second));
    }
    QTRY_COMPARE(board.FramesReceived(), std::uint64_t{3});
    QCOMPARE(frames.count(), 3);
    const QString line = frames.at(2).at(0).toString();
    const qsizetype at = line.indexOf(QStringLiteral(" late="));
    const bool late = at >= 0;
    QVERIFY2(late || !heldOff, qPrintable(line));
    // Looked at every millisecond, the server only counts a longer silence as being held off.
    if (late)
        QVERIFY2(line.mid(at + 6).section(QLatin1Char(' '), 0, 0).toDouble() >= PtyBoardServer::HeldOffMs,
            qPrintable(line));
    QCOMPARE(board.Reg(72), std::uint16_t{1});
    // The expected value follows what the frame reported, not the test row, so a stall of the host
    // changes the expectation along with the result.
    QCOMPARE(board.Reg(73), late ? std::uint16_t{2} : std::uint16_t{0});
}

void TestBoardsimPty::disconnectEndsTheLineAndPlugGivesANewOne()
{
    SimulatedBoard board(true);
    board.SetFault(BoardFault::Disconnect);
    PtyBoardServer server(board, false);
    QSignalSpy lost(&server, &PtyBoardServer::LineLost);
    QSignalSpy moved(&server, &PtyBoardServer::DevicePathChanged);
    {
        SlaveEnd slave(server.DevicePath());
        QVERIFY(slave.send(hex("55C0")));
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!server.IsOpen());
        QCOMPARE(slave.receive(2, 200), QByteArray());
        QVERIFY(slave.hungUp());
    }
    QVERIFY(server.Reconnect());
    QCOMPARE(moved.count(), 1);
    SlaveEnd again(server.DevicePath());
    // The fault was used up by the first read, so the same request is answered on the new path,
    // with two bytes because this board has an MCU.
    QVERIFY(again.send(hex("55C0")));
    QCOMPARE(again.receive(2, 2000), hex("A55A"));
}

void TestBoardsimPty::programServesAPortAndTakesCommands()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("board"));
    const QString log = dir.filePath(QStringLiteral("frames.log"));
    QProcess sim;
    sim.start(QStringLiteral(BOARDSIM_PATH),
        {QStringLiteral("--mcu"), QStringLiteral("--stdin-quit"), QStringLiteral("--marker"), QStringLiteral("1234"),
            QStringLiteral("--state"), QStringLiteral("programmed:1"), QStringLiteral("--gain-error"),
            QStringLiteral("1.5"), QStringLiteral("--link"), link, QStringLiteral("--log"), log});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(5000));
    const QString first = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(first.startsWith(QStringLiteral("port: /dev/")), qPrintable(first));
    // The link may appear after the port line is printed, and a QFileInfo keeps what it has read,
    // so each try builds a new one.
    QTRY_VERIFY(QFileInfo(link).isSymLink());

    {
        SlaveEnd slave(link);
        QVERIFY(slave.IsOpen());
        QVERIFY(slave.send(hex("55C0")));
        QCOMPARE(slave.receive(2, 2000), hex("3412"));
    }

    sim.write("meter 0 2\n");
    QVERIFY(sim.waitForReadyRead(5000));
    const QString meter = QString::fromLocal8Bit(sim.readLine()).trimmed();
    // Bank 1 gives 4.999991 V at 2 mV/V on an ideal board; 1.5 % more gain makes that about
    // 5.07499 V, while zero input stays at zero.
    QVERIFY2(meter.startsWith(QStringLiteral("no load: 0.000000 V, loaded: 5.07")), qPrintable(meter));

    sim.closeWriteChannel(); // end of input quits with --stdin-quit
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // exists follows the link and is false for a dangling one too, so isSymLink is needed to show
    // that the link itself is gone.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QFile frames(log);
    QVERIFY(frames.open(QIODevice::ReadOnly));
    QVERIFY(frames.readAll().contains(" R reg=64"));
}

QTEST_GUILESS_MAIN(TestBoardsimPty)
#include "test_boardsim_pty.moc"
