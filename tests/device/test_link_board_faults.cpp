// A board without MCU, whose replies echo their request, behind the in-process simulator: each
// of the board's faults hits the middle one of three reads. A value is taken only from a reply
// to its own request, and a fault spoils no read after it.
#include "RegisterLink.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"

#include <QTest>

namespace {
constexpr std::uint8_t FirstRegister = 5, FaultedRegister = 6;
constexpr std::uint16_t FirstValue = 0x1111, FaultedValue = 0x2222, Untouched = 0xBEEF;
} // namespace

class TestLinkBoardFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void faultedReplyIsTakenOnlyWhenItIsTheRequestsOwn_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("taken");
        QTest::newRow("none") << int(BoardFault::None) << true;
        QTest::newRow("split") << int(BoardFault::Split) << true;
        QTest::newRow("extra bytes") << int(BoardFault::Extra) << true;
        QTest::newRow("noise before the reply") << int(BoardFault::Noise) << true;
        QTest::newRow("late") << int(BoardFault::Late) << false;
        QTest::newRow("stale reply of another register") << int(BoardFault::Stale) << false;
        QTest::newRow("no reply") << int(BoardFault::NoReply) << false;
    }
    void faultedReplyIsTakenOnlyWhenItIsTheRequestsOwn()
    {
        QFETCH(int, fault);
        QFETCH(bool, taken);
        SimulatedBoard board(false);
        board.Poke(FirstRegister, FirstValue);
        board.Poke(FaultedRegister, FaultedValue);
        board.SetFault(static_cast<BoardFault>(fault), false, 1);
        SimulatedTransport transport(board);
        RegisterLink link(false);
        link.SetTransport(&transport);

        std::uint16_t value = Untouched;
        QVERIFY(link.ReadRegister(FirstRegister, value));
        QCOMPARE(value, FirstValue);

        value = Untouched;
        QCOMPARE(link.ReadRegister(FaultedRegister, value), taken);
        QCOMPARE(value, taken ? FaultedValue : Untouched);

        value = Untouched;
        QVERIFY(link.ReadRegister(FirstRegister, value));
        QCOMPARE(value, FirstValue);
    }
};

QTEST_GUILESS_MAIN(TestLinkBoardFaults)
#include "test_link_board_faults.moc"
