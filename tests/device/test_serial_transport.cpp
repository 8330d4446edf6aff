/*
 * Runs SerialTransport against a pseudo-terminal, with the test playing the device at the master
 * end. The port's worker thread sends and receives on its own, while received blocks reach the
 * owner through its event loop, so the tests must process events to see them. They cover opening
 * and refusing ports, how bytes are cut into blocks, when sent bytes count as gone, and the loss
 * of the device. The last two join it with RegisterLink to check whole register reads.
 */
#include "ChipMap.h"
#include "CpuClock.h"
#include "PseudoTerminal.h"
#include "RegisterLink.h"
#include "SerialTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// Collects the received blocks and notes whether each arrived on the owner's thread.
struct BlockLog {
    // The connection holds this, so a log must not be copied or moved, and has to live while the
    // port still delivers. It is declared after the port and thus destroyed before it.
    explicit BlockLog(SerialTransport &port)
    {
        QObject::connect(&port, &Transport::OnReceiveData, &port, [this](const QByteArray &block) {
            blocks << block;
            onOwnerThread = onOwnerThread && QThread::currentThread() == owner;
        });
    }
    // Counts bytes however they were divided, so a test can wait for all the data first and judge
    // the division into blocks afterwards.
    qsizetype Total() const
    {
        qsizetype n = 0;
        for (const QByteArray &b : blocks)
            n += b.size();
        return n;
    }
    QList<QByteArray> blocks;
    // Set when the log is built, so the log has to be created on the thread that owns the port.
    QThread *owner = QThread::currentThread();
    bool onOwnerThread = true;
};

// Byte i is (i * 7 + seed) & 0xFF, so seed 1 starts 1, 8, 15, 22. As 7 is odd, the values repeat
// only after 256 bytes, and lost or swapped bytes show in a comparison.
QByteArray Pattern(int size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

} // namespace

class TestSerialTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensByPathOrBareName_data()
    {
        QTest::addColumn<bool>("bareName");
        QTest::newRow("absolute path") << false;
        QTest::newRow("name under /dev") << true;
    }
    void opensByPathOrBareName()
    {
        QFETCH(bool, bareName);
        PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        QString name = pty.SlavePath();
        // Leaves a name relative to /dev, for example pts/3 from /dev/pts/3.
        if (bareName)
            name = name.mid(QStringLiteral("/dev/").size());
        SerialTransport port;
        QString reason;
        QVERIFY2(port.OpenPort(name, &reason), qPrintable(reason));
        QVERIFY(port.IsOpen());
        QVERIFY(port.SendBytes(QByteArray("\x55\xC0", 2)));
        QCOMPARE(pty.Read(2, 2000), QByteArray("\x55\xC0", 2));
    }

    void oneBurstArrivesAsOneBlock()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        BlockLog log(port);
        const QByteArray burst = Pattern(10);
        QVERIFY(pty.Write(burst));
        // Waits by running the event loop, without which no block would reach the log.
        QTRY_COMPARE_WITH_TIMEOUT(log.Total(), burst.size(), 3000);
        // Time-based: blocks end with silence, so a block more could only show as time passes.
        QTest::qWait(150);
        QCOMPARE(log.blocks, QList<QByteArray>{burst});
        QVERIFY(log.onOwnerThread);
    }

    void burstsApartByAPauseArriveAsTwoBlocks()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        BlockLog log(port);
        const QByteArray first = Pattern(4, 1), second = Pattern(4, 2);
        QVERIFY(pty.Write(first));
        // Sleeping also stops this thread's event loop, so the worker has to notice the pause
        // between the bursts without the owner's help.
        QThread::msleep(60); // the pause under test: longer than the silence that ends a block
        QVERIFY(pty.Write(second));
        QTRY_COMPARE_WITH_TIMEOUT(log.Total(), 8, 3000);
        QTest::qWait(100); // time-based, as above: nothing more may follow
        QCOMPARE(log.blocks, (QList<QByteArray>{first, second}));
    }

    // Set before the port opens, so it must outlive the opening.
    void withoutSilenceFramingBytesArriveWhileTheLineIsBusy()
    {
        PseudoTerminal pty;
        SerialTransport port;
        port.SetSilenceFraming(false);
        QVERIFY(port.OpenPort(pty.SlavePath()));
        BlockLog log(port);
        const QByteArray bytes = Pattern(20);
        // Stays -1 if the writer never reaches the last byte, so the check below fails in that
        // case too.
        qsizetype blocksBeforeLastByte = -1;
        int sent = 0;
        QTimer writer;
        writer.setTimerType(Qt::PreciseTimer);
        connect(&writer, &QTimer::timeout, this, [&] {
            // Just before the last byte is written, notes how many blocks have already come. With
            // 5 ms between bytes the line has not been silent so far, so any block counted here
            // was handed on without waiting for silence.
            if (sent == bytes.size() - 1) {
                blocksBeforeLastByte = log.blocks.size();
                writer.stop();
            }
            pty.Write(bytes.mid(sent++, 1));
        });
        writer.start(5); // never the 28 ms of silence that would end a block
        QTRY_COMPARE_WITH_TIMEOUT(log.Total(), bytes.size(), 3000);
        QVERIFY2(blocksBeforeLastByte > 0, "the bytes were held until the line fell silent");
        // Where the cuts fall depends on timing, so only the joined bytes are compared.
        QCOMPARE(log.blocks.join(), bytes);
    }

    void longBurstIsCutIntoBlocksOfAtMost2048()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        BlockLog log(port);
        // More than one block can hold: 3000 bytes need at least two blocks of up to 2048.
        const QByteArray burst = Pattern(3000);
        QVERIFY(pty.Write(burst));
        QTRY_COMPARE_WITH_TIMEOUT(log.Total(), burst.size(), 5000);
        QVERIFY(log.blocks.size() >= 2);
        QByteArray joined;
        for (const QByteArray &block : log.blocks) {
            QVERIFY(block.size() <= Protocol::MaxBlockBytes);
            joined += block;
        }
        // Joined in order of arrival, the blocks must give the burst back with nothing lost or
        // doubled at a cut.
        QCOMPARE(joined, burst);
    }

    void sendsLeaveInCallOrderWhileOwnerThreadSleeps()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        // Like programming a bank: writes with 10 ms pauses, no events processed meanwhile.
        QByteArray expected;
        for (int i = 0; i < 12; ++i) {
            // Frames differ in their last three bytes, for i = 3 they are 55 4B 03 83, so a swap
            // of two frames would show. For i = 0 the third byte is a zero, which QByteArray keeps
            // as data when it is appended as a char.
            const QByteArray frame = QByteArray("\x55") + char(72 + i) + char(i) + char(0x80 | i);
            QVERIFY(port.SendBytes(frame));
            expected += frame;
            QThread::msleep(Protocol::OtpPauseMs);
        }
        // Still without running this thread's event loop: the worker alone got them out.
        QCOMPARE(pty.Read(expected.size(), 3000), expected);
    }

    void waitSentReportsWhetherFramesCouldLeave()
    {
        PseudoTerminal pty;
        SerialTransport port;
        // A port that was never opened cannot have sent anything, so the wait reports failure
        // instead of an empty success.
        QVERIFY(!port.WaitSent());
        QVERIFY(port.OpenPort(pty.SlavePath()));
        for (int i = 0; i < 5; ++i) {
            const QByteArray frame = QByteArray("\x55") + char(72 + i) + char(i) + char(0x80);
            QVERIFY(port.SendBytes(frame));
            QVERIFY(port.WaitSent());
            // The pty hands bytes on through a kernel work queue, hence a short grace.
            QCOMPARE(pty.Read(frame.size(), 100), frame);
        }
        port.ClosePort();
        // Closing ends the ability to send, so the answer is false again although the earlier
        // frames did leave.
        QVERIFY(!port.WaitSent());
    }

    void waitSentHoldsUntilTheLineCarriedTheBytes()
    {
        // A pseudo-terminal, like many USB adapters, reports its queue drained at once: the pause
        // of a burn must still start when the bytes are on the line, not when they were handed on.
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        const QByteArray bytes = Pattern(96);
        QElapsedTimer clock;
        // Started before the send, so the time SendBytes itself takes counts towards the line
        // time.
        clock.start();
        QVERIFY(port.SendBytes(bytes));
        QVERIFY(port.WaitSent());
        // The least time the bytes need on a real line: their number times the time for one byte.
        // WaitSent must not return sooner, although the pseudo-terminal takes the bytes at once.
        const double lineMs = bytes.size() * Protocol::ByteMilliseconds;
        QVERIFY2(clock.elapsed() >= static_cast<qint64>(lineMs), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(pty.Read(bytes.size(), 1000), bytes);
        // Nothing more on the line: the next wait is short (a generous bound for a loaded host).
        clock.restart();
        QVERIFY(port.WaitSent());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void sendRefusesEmptyBytesAndClosedPort()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(!port.SendBytes("\x55\xC0"));
        QVERIFY(port.OpenPort(pty.SlavePath()));
        QVERIFY(!port.SendBytes(QByteArray()));
        port.ClosePort();
        // Closing a port that is already closed must do no harm.
        port.ClosePort();
        QVERIFY(!port.IsOpen());
        QVERIFY(!port.SendBytes("\x55\xC0"));
    }

    void openFailsWithReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing path") << QStringLiteral("/dev/tovrin-no-such-port");
        QTest::newRow("missing bare name") << QStringLiteral("ttyTOVRIN99");
        QTest::newRow("empty name") << QString();
    }
    void openFailsWithReason()
    {
        QFETCH(QString, name);
        SerialTransport port;
        QString reason;
        QVERIFY(!port.OpenPort(name, &reason));
        // A reason is required for an empty name as well, since it is what the user gets to read.
        QVERIFY(!reason.isEmpty());
        QVERIFY(!port.IsOpen());
        // A failed open must leave the port as closed as if it had never been tried.
        QVERIFY(!port.SendBytes("\x55\xC0"));
    }

    // Whatever name each side uses, one device is opened once, also for root.
    void portHeldElsewhereIsRefusedUntilReleased_data()
    {
        // The kind is stored rather than a path, because the pseudo-terminal's name is known only
        // once the test runs.
        QTest::addColumn<QString>("held"); // "path", "link" (a symlink to it) or "bare" (its name under /dev)
        QTest::addColumn<QString>("wanted");
        QTest::newRow("same path") << QStringLiteral("path") << QStringLiteral("path");
        QTest::newRow("path, then a symlink") << QStringLiteral("path") << QStringLiteral("link");
        QTest::newRow("symlink, then the path") << QStringLiteral("link") << QStringLiteral("path");
        QTest::newRow("bare name, then a symlink") << QStringLiteral("bare") << QStringLiteral("link");
    }
    void portHeldElsewhereIsRefusedUntilReleased()
    {
        QFETCH(QString, held);
        QFETCH(QString, wanted);
        PseudoTerminal pty;
        QVERIFY(pty.IsValid());
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("board"));
        QVERIFY(QFile::link(pty.SlavePath(), link));
        const auto name = [&](const QString &kind) {
            return kind == QLatin1String("link") ? link
                : kind == QLatin1String("bare")  ? pty.SlavePath().mid(QStringLiteral("/dev/").size())
                                                 : pty.SlavePath();
        };
        // Both ports belong to one process, so the refusal has to work between two objects and not
        // just between two programs.
        SerialTransport holder, other;
        QString reason;
        QVERIFY2(holder.OpenPort(name(held), &reason), qPrintable(reason));
        QVERIFY(!other.OpenPort(name(wanted), &reason));
        // The reason must name the port as this caller wrote it, not by the holder's name or the
        // resolved path.
        QVERIFY2(reason.contains(QLatin1String("in use by another program")) && reason.contains(name(wanted)),
            qPrintable(reason));
        // A refused attempt must not disturb the port that is in use.
        QVERIFY(holder.IsOpen());
        holder.ClosePort();
        QVERIFY2(other.OpenPort(name(wanted), &reason), qPrintable(reason));
    }

    void pulledAdapterGivesPortLostOnce()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        QSignalSpy lost(&port, &Transport::PortLost);
        // With the master end closed, the slave end hangs up, which the port sees much like an
        // adapter being unplugged.
        pty.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
        // The port's thread ended with the loss: what it had posted before is all that can still come.
        QCoreApplication::sendPostedEvents(&port);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!lost.at(0).at(0).toString().isEmpty());
        QVERIFY(!port.IsOpen());
        QVERIFY(!port.SendBytes("\x55\xC0"));
    }

    void registerReadRoundTripsOverTheLine_data()
    {
        QTest::addColumn<bool>("forceSilence");
        QTest::newRow("taken at the echo") << false;
        // The same four bytes, but accepted by their length once the line has fallen silent.
        QTest::newRow("taken at silence") << true;
    }
    void registerReadRoundTripsOverTheLine()
    {
        QFETCH(bool, forceSilence);
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        RegisterLink link(false);
        link.ForceSilence(forceSilence);
        link.SetTransport(&port);
        // The far end answers a read of register 64 as a board without MCU does.
        QSocketNotifier board(pty.MasterFd(), QSocketNotifier::Read);
        connect(&board, &QSocketNotifier::activated, this, [&] {
            const QByteArray request = pty.Read(2, 500);
            // Answers a correct request and nothing else, so a malformed frame would end in a
            // time-out.
            if (request == QByteArray("\x55\xC0", 2))
                pty.Write(QByteArray("\x55\xC0\x34\x12", 4));
        });
        std::uint16_t value = 0;
        QVERIFY(link.ReadRegister(Chip::RegOemMarker, value));
        // The last two bytes, 34 12, are the value with its low byte first.
        QCOMPARE(value, 0x1234);
    }

    void silentLineLeavesProcessorIdle()
    {
        PseudoTerminal pty;
        SerialTransport port;
        QVERIFY(port.OpenPort(pty.SlavePath()));
        RegisterLink link(true);
        link.SetTransport(&port);
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = ProcessCpuMilliseconds();
        std::uint16_t value = 0;
        // Nothing answers at the master end, so the read waits out its full time.
        QVERIFY(!link.ReadRegister(Chip::RegOemMarker, value));
        const double cpu = ProcessCpuMilliseconds() - cpuBefore;
        const qint64 wall = clock.elapsed();
        // The processor time covers all threads, so a worker that polled the silent line would be
        // caught as well as a waiting read that spins.
        QVERIFY2(cpu < 0.3 * double(wall), qPrintable(QStringLiteral("cpu %1 ms over %2 ms").arg(cpu).arg(wall)));
    }
};

QTEST_GUILESS_MAIN(TestSerialTransport)
#include "test_serial_transport.moc"
