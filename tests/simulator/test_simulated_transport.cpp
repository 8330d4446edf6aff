/*
 * Sends raw frames through a transport wired to a simulated board and watches which reply blocks
 * come back, in what sizes and when. Blocks arrive by signal once the event loop runs, so a test
 * sends first and then spins the loop with QTRY_COMPARE or qWait before it counts. Faults are set
 * on the board and show at the transport as split, longer, late or missing replies, or as a lost
 * port. The programming test looks at no replies and checks the board's registers instead.
 */
#include "ChipMap.h"
#include "Protocol.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

// The top bit of the second byte marks a read: address 64 is 0x40, so the frame is 55 C0.
QByteArray readFrame(int address)
{
    return QByteArray::fromHex("55") + QByteArray(1, static_cast<char>(address | 0x80));
}

// A write keeps the top bit clear and carries the value low byte first: 0x1234 for register 1
// gives 55 01 34 12.
QByteArray writeFrame(int address, std::uint16_t value)
{
    QByteArray f = QByteArray::fromHex("55");
    f.append(static_cast<char>(address & 0x7F));
    f.append(static_cast<char>(value & 0xFF));
    f.append(static_cast<char>(value >> 8));
    return f;
}

} // namespace

class TestSimulatedTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replyIsDeliveredAfterSendReturns();
    void faultsArriveAsTheirBlocks_data();
    void faultsArriveAsTheirBlocks();
    void noReplyDeliversNothing();
    void disconnectLosesThePortUntilOpenedAgain();
    void closedPortSendsNothingAndDropsPendingReplies();
    void programmingAtItsPaceBurnsTheBank();
};

void TestSimulatedTransport::replyIsDeliveredAfterSendReturns()
{
    SimulatedBoard board(true, 0x1234);
    SimulatedTransport transport(board);
    QSignalSpy blocks(&transport, &Transport::OnReceiveData);
    QVERIFY(transport.IsOpen());
    QVERIFY(transport.SendBytes(readFrame(64)));
    QCOMPARE(blocks.count(), 0); // never inside SendBytes
    QTRY_COMPARE(blocks.count(), 1);
    QCOMPARE(blocks.at(0).at(0).toByteArray(), QByteArray::fromHex("3412"));
}

// The fault travels as an int, which needs no metatype of its own. For the split row the gap lies
// between the halves and must exceed Protocol::BlockSilenceMs by at least 2 ms; for the late row
// it runs from the send and must reach Protocol::ReadTimeoutMs.
void TestSimulatedTransport::faultsArriveAsTheirBlocks_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("minGapMs"); // between send and first block, or between the two halves
    QTest::addColumn<bool>("gapToFirst");

    QTest::newRow("none") << int(BoardFault::None) << QList<int>{4} << 0 << true;
    QTest::newRow("split") << int(BoardFault::Split) << QList<int>{2, 2} << Protocol::BlockSilenceMs + 2 << false;
    QTest::newRow("extra") << int(BoardFault::Extra) << QList<int>{6} << 0 << true;
    QTest::newRow("late") << int(BoardFault::Late) << QList<int>{4} << Protocol::ReadTimeoutMs << true;
}

void TestSimulatedTransport::faultsArriveAsTheirBlocks()
{
    QFETCH(int, fault);
    QFETCH(QList<int>, sizes);
    QFETCH(int, minGapMs);
    QFETCH(bool, gapToFirst);

    SimulatedBoard board(false);
    board.SetFault(static_cast<BoardFault>(fault));
    SimulatedTransport transport(board);
    QList<qint64> arrivals;
    QList<int> got;
    QElapsedTimer clock;
    connect(&transport, &Transport::OnReceiveData, this, [&](const QByteArray &block) {
        arrivals << clock.elapsed();
        got << int(block.size());
    });
    // Started before the send, so that the first arrival time is the delay of the reply itself.
    clock.start();
    QVERIFY(transport.SendBytes(readFrame(64)));
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), sizes.size(), 5000);
    // Time-based: a stray block would come on one of the transport's own timers, and the split pause is
    // the longest of them short of a late reply.
    QTest::qWait(100);
    QCOMPARE(got, sizes);
    const qint64 gap = gapToFirst ? arrivals.first() : arrivals.last() - arrivals.first();
    QVERIFY2(gap >= minGapMs, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
}

void TestSimulatedTransport::noReplyDeliversNothing()
{
    SimulatedBoard board(false);
    board.SetFault(BoardFault::NoReply);
    SimulatedTransport transport(board);
    QSignalSpy blocks(&transport, &Transport::OnReceiveData);
    QVERIFY(transport.SendBytes(readFrame(64)));
    QTest::qWait(200); // time-based: nothing comes on the transport's prompt or split timers
    QCOMPARE(blocks.count(), 0);
    QCOMPARE(board.FrameLog().size(), std::size_t(1)); // the board heard it all the same
}

void TestSimulatedTransport::disconnectLosesThePortUntilOpenedAgain()
{
    SimulatedBoard board(false);
    board.SetFault(BoardFault::Disconnect);
    SimulatedTransport transport(board);
    QSignalSpy lost(&transport, &Transport::PortLost);
    QSignalSpy blocks(&transport, &Transport::OnReceiveData);
    QVERIFY(transport.SendBytes(readFrame(64)));
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!transport.IsOpen());
    QVERIFY(!transport.SendBytes(readFrame(64)));
    QTest::qWait(50); // time-based: a second loss would come on the transport's prompt timer
    QCOMPARE(lost.count(), 1);
    QCOMPARE(blocks.count(), 0);

    // The fault was spent on the first frame: after reopening, the same read gets its reply.
    QVERIFY(transport.Open());
    QVERIFY(transport.SendBytes(readFrame(64)));
    QTRY_COMPARE(blocks.count(), 1);
}

void TestSimulatedTransport::closedPortSendsNothingAndDropsPendingReplies()
{
    SimulatedBoard board(false);
    board.SetFault(BoardFault::Late);
    SimulatedTransport transport(board);
    QSignalSpy blocks(&transport, &Transport::OnReceiveData);
    QVERIFY(transport.SendBytes(readFrame(64)));
    transport.Close();
    QVERIFY(!transport.IsOpen());
    QVERIFY(!transport.SendBytes(readFrame(64)));
    QVERIFY(!transport.SendBytes(QByteArray()));
    // The refused sends never reached the board; it logged just the frame sent before Close.
    QCOMPARE(board.FrameLog().size(), std::size_t(1));
    // Reopening before the reply is due shows that Close discards it, and does not merely hold it
    // back while the port is shut.
    QVERIFY(transport.Open()); // a new session must not receive the old late reply either
    QTest::qWait(SimulatedTransport::LateReplyMs + 200); // time-based: past the moment the late reply was due
    QCOMPARE(blocks.count(), 0);
}

// The frames go in the order enable, six bank words, count register, disable, with a pause of
// Protocol::OtpPauseMs after each word and after the count. The power cycle matters: only then do
// the registers show what was burned and not what was last written. Five of the six words are
// compared, those that come back in registers 0-4.
void TestSimulatedTransport::programmingAtItsPaceBurnsTheBank()
{
    SimulatedBoard board(false);
    SimulatedTransport transport(board);
    const std::uint16_t words[] = {0x8000, 0x8AAA, 0x6800, 0x0000, 0x0D80, 0x7FD4};
    transport.SendBytes(writeFrame(Chip::RegProgramEnable, Chip::ProgramEnableOn));
    for (int w = 0; w < 6; ++w) {
        transport.SendBytes(writeFrame(Chip::RegFirstBank + w, words[w]));
        QThread::msleep(Protocol::OtpPauseMs);
    }
    transport.SendBytes(writeFrame(Chip::RegFirstCount, 1));
    QThread::msleep(Protocol::OtpPauseMs);
    transport.SendBytes(writeFrame(Chip::RegProgramEnable, Chip::ProgramEnableOff));
    board.PowerCycle();
    for (int w = 0; w < 5; ++w)
        QCOMPARE(board.Reg(w), words[w]);
    QCOMPARE(board.Reg(Chip::RegFirstCount), std::uint16_t(1));
}

// No widgets are used, but the transport's timers need the event loop of the application object
// this creates.
QTEST_GUILESS_MAIN(TestSimulatedTransport)
#include "test_simulated_transport.moc"
