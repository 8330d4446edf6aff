/*
 * Drives RegisterLink over an in-memory port and checks the frames it sends, the replies it
 * accepts and the ways a read can end. A request goes out through the port, whose onSend hook
 * schedules reply blocks on the event loop; they arrive while ReadRegister waits there. A link
 * with MCU expects the bare two-byte value, a link without it expects the request's two bytes
 * echoed before the value, and forcing silence judges a block by its length instead. Failed reads
 * must return false and leave the caller's variable alone.
 */
#include "CpuClock.h"
#include "LoopbackTransport.h"
#include "RegisterLink.h"
#include "Watchdog.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

// Preset in the variable before a read; no reply in these tests decodes to it, so finding it
// afterwards proves that nothing was stored.
constexpr std::uint16_t Untouched = 0xBEEF;

// Takes ints so that values above 0x7F can be written in braces without a narrowing error where
// char is signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A read that fails by time-out: about a second, generously bounded for a shared machine.
void VerifyTimedOut(qint64 elapsedMs)
{
    // QVERIFY2 returns from this helper only: a failure is recorded, but the calling test runs on.
    // The lower bound proves that the read waited instead of giving up early, with 50 ms of
    // tolerance.
    QVERIFY2(elapsedMs >= RegisterLink::ReadTimeout - 50, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(elapsedMs < RegisterLink::ReadTimeout + 4000, qPrintable(QString::number(elapsedMs)));
}

} // namespace

// The tests build their own port and link and share nothing. The port is declared before the link,
// so the link is destroyed first, while its transport still exists.
class TestRegisterLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeSendsFourByteFrameWithMaskedAddress_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("program enable") << 10 << 0x8000 << Bytes({0x55, 0x0A, 0x00, 0x80});
        // 200 is 0xC8; without bit 7 it becomes 0x48. The value follows low byte first, so 0x1234
        // leaves as 34 12.
        QTest::newRow("address 200 loses bit 7") << 200 << 0x1234 << Bytes({0x55, 0x48, 0x34, 0x12});
        QTest::newRow("highest address") << 127 << 0xFFFF << Bytes({0x55, 0x7F, 0xFF, 0xFF});
        QTest::newRow("init mode") << 7 << 0x0050 << Bytes({0x55, 0x07, 0x50, 0x00});
    }
    void writeSendsFourByteFrameWithMaskedAddress()
    {
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(QByteArray, frame);
        LoopbackTransport port;
        RegisterLink link(true);
        link.SetTransport(&port);
        // No reply is scheduled: a write succeeds once the port has taken its frame.
        QVERIFY(link.WriteRegister(std::uint8_t(address), std::uint16_t(value)));
        // Comparing the whole list also proves that exactly one frame was sent.
        QCOMPARE(port.sent, QList<QByteArray>{frame});
    }

    void readSendsTwoByteFrameWithReadFlag_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("frame");
        // 64 is 0x40; the read flag 0x80 makes it 0xC0.
        QTest::newRow("OEM marker") << 64 << Bytes({0x55, 0xC0});
        // 200 masked to 0x48 and then flagged with 0x80 gives 0xC8 again, so the request is really
        // one for register 72.
        QTest::newRow("address 200") << 200 << Bytes({0x55, 0xC8});
        QTest::newRow("register 0") << 0 << Bytes({0x55, 0x80});
    }
    void readSendsTwoByteFrameWithReadFlag()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, frame);
        LoopbackTransport port;
        // The reply has to come through the event loop, after SendBytes has returned, as one from
        // a real port would. 01 00 is the value 1, low byte first.
        port.onSend = [&port](const QByteArray &) { port.PushLater(5, Bytes({0x01, 0x00})); };
        RegisterLink link(true);
        link.SetTransport(&port);
        std::uint16_t value = Untouched;
        QVERIFY(link.ReadRegister(std::uint8_t(address), value));
        QCOMPARE(port.sent, QList<QByteArray>{frame});
        QCOMPARE(value, 1);
    }

    // Blocks as the port hands them on, 5 ms apart.
    void replyIsDecodedForEitherBoardVariant_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::addColumn<bool>("forceSilence");
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<int>("value");
        const auto row = [](const char *name, bool mcu, bool silence, QList<QByteArray> blocks, int value) {
            QTest::newRow(name) << mcu << silence << blocks << value;
        };
        row("echo", false, false, {Bytes({0x55, 0xC0, 0x34, 0x12})}, 0x1234);
        // The first 0x55 is followed by another 0x55, not by 0xC0, so the search must go on from
        // the second one instead of discarding both.
        row("echo, noise and frame starts before it", false, false, {Bytes({0xFF, 0x55, 0x55, 0xC0, 0x34, 0x12})}, 0x1234);
        // 0xC1 is the echo of register 1; that whole reply is passed over and the one for register
        // 64 is taken.
        row("echo, stale reply of another register before it", false, false,
            {Bytes({0x55, 0xC1, 0x11, 0x11}), Bytes({0x55, 0xC0, 0x34, 0x12})}, 0x1234);
        // At the echo, blocks are only pieces of a stream: the four bytes must be gathered before
        // the value is known.
        row("echo, split at every byte", false, false, {Bytes({0x55}), Bytes({0xC0}), Bytes({0x34}), Bytes({0x12})},
            0x1234);
        row("echo, extra bytes after it", false, false, {Bytes({0x55, 0xC0, 0x34, 0x12, 0xA5, 0x00})}, 0x1234);
        // Here the length of four is enough. FF 00 stands where the echo would be and is ignored,
        // and CD AB gives 0xABCD.
        row("silence forced, leading bytes not judged", false, true, {Bytes({0xFF, 0x00, 0xCD, 0xAB})}, 0xABCD);
        row("with MCU", true, false, {Bytes({0x34, 0x12})}, 0x1234);
        // Zero is an ordinary value, so success has to be read from the return value, never from
        // the value itself.
        row("with MCU, zero", true, false, {Bytes({0x00, 0x00})}, 0);
    }
    void replyIsDecodedForEitherBoardVariant()
    {
        QFETCH(bool, hasMcu);
        QFETCH(bool, forceSilence);
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(int, value);
        LoopbackTransport port;
        // The running delay spaces the blocks at 5, 10, 15 and 20 ms, which keeps their order.
        port.onSend = [&](const QByteArray &) {
            int delay = 0;
            for (const QByteArray &block : blocks)
                port.PushLater(delay += 5, block);
        };
        RegisterLink link(hasMcu);
        link.ForceSilence(forceSilence);
        link.SetTransport(&port);
        std::uint16_t got = Untouched;
        QVERIFY(link.ReadRegister(64, got));
        QCOMPARE(int(got), value);
    }

    // The port frames by silence only where no echo can be checked.
    void theLinkSetsThePortsFraming_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::addColumn<bool>("forceSilence");
        QTest::addColumn<bool>("atSilence");
        // LoopbackTransport starts with silence framing on, so this row passes only if the link
        // actively switches it off.
        QTest::newRow("without MCU") << false << false << false;
        QTest::newRow("without MCU, silence forced") << false << true << true;
        QTest::newRow("with MCU") << true << false << true;
    }
    void theLinkSetsThePortsFraming()
    {
        QFETCH(bool, hasMcu);
        QFETCH(bool, forceSilence);
        QFETCH(bool, atSilence);
        LoopbackTransport port;
        RegisterLink link(hasMcu);
        link.SetTransport(&port);
        // Called after SetTransport, unlike in the decoding test: a change must also reach a port
        // that is already attached.
        link.ForceSilence(forceSilence);
        QCOMPARE(port.silenceFraming, atSilence);
        QCOMPARE(link.EndsAtEcho(), !atSilence);
    }

    void readsWithoutTheirReplyTimeOut_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::addColumn<bool>("forceSilence");
        QTest::addColumn<QList<QByteArray>>("blocks");
        const auto row = [](const char *name, bool mcu, bool silence, QList<QByteArray> blocks) {
            QTest::newRow(name) << mcu << silence << blocks;
        };
        // A link with MCU takes two bytes and one with silence forced takes four, so blocks of 1,
        // 3 and 5 bytes fit neither. The five-byte block even holds a complete echo, which must
        // not count when length decides.
        for (bool mcu : {false, true}) {
            const bool silence = !mcu; // without MCU, the old length rule
            QTest::addRow("1 byte, %s", mcu ? "with MCU" : "silence forced") << mcu << silence
                                                                              << QList<QByteArray>{Bytes({0x34})};
            QTest::addRow("3 bytes, %s", mcu ? "with MCU" : "silence forced")
                << mcu << silence << QList<QByteArray>{Bytes({0xC0, 0x34, 0x12})};
            QTest::addRow("5 bytes, %s", mcu ? "with MCU" : "silence forced")
                << mcu << silence << QList<QByteArray>{Bytes({0x55, 0xC0, 0x34, 0x12, 0x00})};
        }
        // A correct reply for a board without MCU, but twice as long as this link expects.
        row("4 bytes with MCU", true, false, {Bytes({0x55, 0xC0, 0x34, 0x12})});
        // The two halves would make a valid reply together; where silence ends a block, they are
        // two wrong blocks and must not be joined.
        row("split reply, silence forced", false, true, {Bytes({0x55, 0xC0}), Bytes({0x34, 0x12})});
        row("echo, reply of another register", false, false, {Bytes({0x55, 0xC1, 0x34, 0x12})});
        // The same bytes are accepted when silence is forced; with the echo checked, their missing
        // header rules them out.
        row("echo, value without its header", false, false, {Bytes({0xFF, 0x00, 0xCD, 0xAB})});
        // The header matches but one value byte is missing, so the read must keep waiting rather
        // than decode half a value.
        row("echo, header without its value", false, false, {Bytes({0x55, 0xC0, 0x34})});
    }
    void readsWithoutTheirReplyTimeOut()
    {
        QFETCH(bool, hasMcu);
        QFETCH(bool, forceSilence);
        QFETCH(QList<QByteArray>, blocks);
        LoopbackTransport port;
        port.onSend = [&](const QByteArray &) {
            // The first block comes after 60 ms and a second after 100 ms, well inside the
            // time-out, so the read fails because of their content and not because they were late.
            int delay = 20;
            for (const QByteArray &block : blocks)
                port.PushLater(delay += 40, block);
        };
        RegisterLink link(hasMcu);
        link.ForceSilence(forceSilence);
        link.SetTransport(&port);
        std::uint16_t value = Untouched;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!link.ReadRegister(64, value));
        // An unsuitable block must not end the wait early: a good reply could still follow it.
        VerifyTimedOut(clock.elapsed());
        QCOMPARE(value, Untouched);
    }

    // The board answers the first request only, 1.2 s after it: during the second read. By its
    // length alone the reply is taken for the second; its echo names the first.
    void lateReplyOfTheReadBefore_data()
    {
        QTest::addColumn<bool>("forceSilence");
        QTest::addColumn<bool>("secondTaken");
        QTest::newRow("silence: taken by the next read") << true << true;
        QTest::newRow("echo: refused by the next read") << false << false;
    }
    void lateReplyOfTheReadBefore()
    {
        QFETCH(bool, forceSilence);
        QFETCH(bool, secondTaken);
        LoopbackTransport port;
        RegisterLink link(false);
        link.ForceSilence(forceSilence);
        link.SetTransport(&port);
        port.onSend = [&](const QByteArray &frame) {
            // LoopbackTransport records a frame before it calls onSend, so the count is already 1
            // during the first request.
            if (port.sent.size() == 1)
                port.PushLater(1200, Bytes({0x55, frame[1], 0x11, 0x22}));
        };
        std::uint16_t first = Untouched;
        QVERIFY(!link.ReadRegister(1, first));
        QCOMPARE(first, Untouched);
        std::uint16_t second = Untouched;
        QCOMPARE(link.ReadRegister(2, second), secondTaken);
        // 11 22 decodes to 0x2211. The echo 0x81 does not match the 0x82 that register 2 asks for,
        // so with the echo checked the second read times out instead.
        QCOMPARE(second, secondTaken ? 0x2211 : Untouched);
    }

    // Bytes after a reply (extra bytes, a late duplicate) must not complete the next read.
    void bytesAfterAnEchoedReplyAreDropped()
    {
        LoopbackTransport port;
        RegisterLink link(false);
        link.SetTransport(&port);
        port.onSend = [&](const QByteArray &) {
            if (port.sent.size() == 1) {
                // The last 0x55 is left over once the value is taken. Joined with the C0 78 56
                // sent later, it would form a perfect echo for register 64 with the value 0x5678.
                port.PushLater(5, Bytes({0x55, 0xC0, 0x34, 0x12, 0x55}));
                port.PushLater(60, Bytes({0xC0, 0x78, 0x56}));
            }
        };
        std::uint16_t value = Untouched;
        QVERIFY(link.ReadRegister(64, value));
        QCOMPARE(value, 0x1234);
        // Runs the event loop past the 60 ms mark, so that the second piece arrives while no read
        // is waiting.
        QTest::qWait(100);
        value = Untouched;
        QVERIFY(!link.ReadRegister(64, value));
        QCOMPARE(value, Untouched);
    }

    void replyWhileIdleIsClearedByNextRead()
    {
        LoopbackTransport port;
        RegisterLink link(true);
        link.SetTransport(&port);
        // Push delivers at once, before any request. These two bytes would be a valid reply for a
        // link with MCU, so a read that kept them would return 0x1234 without having been
        // answered.
        port.Push(Bytes({0x34, 0x12}));
        std::uint16_t value = Untouched;
        QVERIFY(!link.ReadRegister(64, value));
        QCOMPARE(value, Untouched);
    }

    void withoutPortWriteFailsAtOnceAndReadTimesOut_data()
    {
        QTest::addColumn<bool>("transportSet");
        QTest::newRow("no transport") << false;
        QTest::newRow("transport closed") << true;
    }
    void withoutPortWriteFailsAtOnceAndReadTimesOut()
    {
        QFETCH(bool, transportSet);
        LoopbackTransport port;
        port.open = false;
        RegisterLink link(true);
        link.SetTransport(transportSet ? &port : nullptr);

        QElapsedTimer clock;
        clock.start();
        // A write has nothing to wait for, so the missing port shows at once, far below the read
        // time-out.
        QVERIFY(!link.WriteRegister(10, 0x8000));
        QVERIFY(clock.elapsed() < 500);

        std::uint16_t value = Untouched;
        clock.restart();
        // The read cannot send either, yet it still lasts its full time-out before it fails.
        QVERIFY(!link.ReadRegister(64, value));
        VerifyTimedOut(clock.elapsed());
        QCOMPARE(value, Untouched);
        QVERIFY(port.sent.isEmpty());
    }

    void accessWhileReadWaitsIsRefused()
    {
        LoopbackTransport port;
        RegisterLink link(true);
        link.SetTransport(&port);
        QSignalSpy busy(&link, &RegisterLink::BusyChanged);

        // Preset to the opposite of what is expected, so the checks also fail if the timer below
        // never fires.
        bool nestedRead = true, nestedWrite = true, busyDuringWait = false;
        std::uint16_t nestedValue = Untouched;
        // A click handled inside the wait tries to use the link.
        QTimer::singleShot(50, this, [&] {
            busyDuringWait = link.Busy();
            nestedRead = link.ReadRegister(1, nestedValue);
            nestedWrite = link.WriteRegister(0, 0x1111);
            // Pushed last: this is the reply that ends the outer read, so the nested calls are
            // made while it is still waiting.
            port.Push(Bytes({0x78, 0x56}));
        });
        std::uint16_t value = Untouched;
        QVERIFY(link.ReadRegister(64, value));
        QCOMPARE(value, 0x5678);
        QVERIFY(busyDuringWait);
        QVERIFY(!nestedRead);
        QVERIFY(!nestedWrite);
        QCOMPARE(nestedValue, Untouched);
        // Only the outer read's request left; refused calls must put nothing on the line.
        QCOMPARE(port.sent, QList<QByteArray>{Bytes({0x55, 0xC0})});
        QVERIFY(!link.Busy());
        // One change to busy and one back: the refused calls must not signal any change of their
        // own.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }

    void replacingTransportStopsListeningToOldOne()
    {
        LoopbackTransport oldPort, newPort;
        RegisterLink link(true);
        link.SetTransport(&oldPort);
        link.SetTransport(&newPort);
        // The request goes to the new port and the old one replies. Two bytes would satisfy this
        // link, so the time-out proves that the old port is no longer heard.
        newPort.onSend = [&](const QByteArray &) { oldPort.PushLater(20, Bytes({0x01, 0x02})); };
        std::uint16_t value = Untouched;
        QVERIFY(!link.ReadRegister(64, value));
        QCOMPARE(newPort.sent.size(), 1);
        QVERIFY(oldPort.sent.isEmpty());
    }

    void waitingForReplyLeavesProcessorIdle()
    {
        LoopbackTransport port;
        RegisterLink link(true);
        link.SetTransport(&port);
        std::uint16_t value = Untouched;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = ProcessCpuMilliseconds();
        QVERIFY(!link.ReadRegister(64, value));
        const double cpu = ProcessCpuMilliseconds() - cpuBefore;
        const qint64 wall = clock.elapsed();
        // A wait of 1000 ms may cost up to 300 ms of processor time. A polling loop would use
        // nearly all of it, while a wait in the event loop uses almost none.
        QVERIFY2(cpu < 0.3 * double(wall), qPrintable(QStringLiteral("cpu %1 ms over %2 ms").arg(cpu).arg(wall)));
    }

    // The window closed while a read waits for a silent board: the read ends as a failure at
    // once instead of spinning in a loop that can no longer run, and the process can end.
    void aReadInProgressFailsWhenTheApplicationQuits()
    {
        LoopbackTransport port;
        RegisterLink link(false);
        link.SetTransport(&port);
        bool read = true;
        // Stays -1 if the read never returns to its handler, which the check for readMs >= 0 then
        // reports.
        qint64 readMs = -1;
        double cpuMs = -1;
        // Started from a timer so that the read runs inside exec(), nested in the application's
        // own loop, as it would from a click.
        QTimer::singleShot(0, this, [&] {
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = ProcessCpuMilliseconds();
            std::uint16_t value = Untouched;
            read = link.ReadRegister(64, value);
            readMs = clock.elapsed();
            cpuMs = ProcessCpuMilliseconds() - cpuBefore;
        });
        // Fires inside the waiting read. exec() can return only after the handler above has
        // returned, so the read has to notice the quit by itself.
        QTimer::singleShot(50, this, [] { QCoreApplication::exit(0); });
        {
            // A spinning read never returns, and no timer of this thread fires again: the watchdog
            // fails the test instead of letting it hang.
            TestSupport::Watchdog watchdog(
                std::chrono::seconds(20), "the read still waits 20 s after the application quit");
            QCoreApplication::exec();
        }
        QVERIFY2(!read, "the read reported a reply that never came");
        // Ending 100 ms or more before the time-out shows that the quit ended the read, not the
        // clock.
        QVERIFY2(readMs >= 0 && readMs < RegisterLink::ReadTimeout - 100, qPrintable(QString::number(readMs)));
        QVERIFY2(cpuMs < 500, qPrintable(QString::number(cpuMs)));
        QVERIFY(!link.Busy());
    }

    void aLostPortEndsTheReadInProgress()
    {
        LoopbackTransport port;
        RegisterLink link(false);
        link.SetTransport(&port);
        port.onSend = [&](const QByteArray &) {
            QTimer::singleShot(30, &port, [&] {
                // Closed before the signal goes out, so whoever reacts to PortLost already finds
                // the port closed.
                port.open = false;
                Q_EMIT port.PortLost(QStringLiteral("unplugged"));
            });
        };
        QElapsedTimer clock;
        clock.start();
        std::uint16_t value = Untouched;
        QVERIFY(!link.ReadRegister(64, value));
        // The loss comes about 30 ms into the wait; without a reaction to it, the read would last
        // its full time-out.
        QVERIFY2(clock.elapsed() < RegisterLink::ReadTimeout - 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(value, Untouched);
        QVERIFY(!link.Busy());
    }
};

QTEST_GUILESS_MAIN(TestRegisterLink)
#include "test_register_link.moc"
