/*
 * Drives the simulator window through its widgets and checks both directions: what it sets on the
 * board behind it, and what it shows of that board. Each test builds the board before the window,
 * so the board outlives it. Clicks and new spin box values take effect at once, without a turn of
 * the event loop. After changing the board directly, a test calls Refresh or ShowFrame before it
 * looks at the window. Expected values come mostly from the board's own model, so the tests check
 * the wiring and the formatting.
 */
#include "BoardConsole.h"
#include "ChipMap.h"
#include "RegisterLink.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"
#include "SimulatorWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

namespace {

QString hex4(std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// Has to match the window's labels character for character: four decimals, a space, the unit.
// QString::number ignores the locale, so the decimal point is a dot.
QString MeterText(double value, const QString &unit)
{
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 4), unit);
}

// item() gives null for a cell that was never filled, so ask only for cells the window fills.
QString cell(const SimulatorWindow &w, int row, int column) { return w.tblRegisters->item(row, column)->text(); }

} // namespace

class TestSimulatorWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void meterShowsTheModelsReadings_data();
    void meterShowsTheModelsReadings();
    void choosingAProductRescalesTheMeter();
    void powerCycleReloadsTheBankNamedByTheCountRegisters_data();
    void powerCycleReloadsTheBankNamedByTheCountRegisters();
    void freshBoardTakesTheChosenLifeState();
    void nextBoardPutsANewChipWithItsErrorsOnTheLine();
    void faultSwitchMakesTheNextReadTimeOut();
    void spentOnceFaultShowsNoneAgain();
    void framesAreLogged();
};

void TestSimulatorWindow::meterShowsTheModelsReadings_data()
{
    QTest::addColumn<double>("zero");
    QTest::addColumn<double>("loaded");
    QTest::addColumn<double>("gainPct");
    QTest::addColumn<double>("offsetMv");

    QTest::newRow("defaults, no imperfection") << 0.0 << 2.0 << 0.0 << 0.0;
    QTest::newRow("training board") << 0.0 << 2.0 << 1.5 << 5.0;
    QTest::newRow("offset sensor, negative errors") << 0.25 << 1.75 << -2.0 << -12.5;
}

void TestSimulatorWindow::meterShowsTheModelsReadings()
{
    QFETCH(double, zero);
    QFETCH(double, loaded);
    QFETCH(double, gainPct);
    QFETCH(double, offsetMv);

    SimulatedBoard board;
    board.SetLifeState(LifeState::Programmed, 1); // a calibration in registers 0-4
    SimulatorWindow window(board, nullptr, QStringLiteral("mA"));
    window.spnInputZero->setValue(zero);
    window.spnInputSpan->setValue(loaded);
    window.spnGainError->setValue(gainPct);
    window.spnOffsetMv->setValue(offsetMv);

    // The spin box takes percent and the board a fraction: 1.5 becomes 0.015.
    QCOMPARE(board.Analog().gainError, gainPct / 100.0);
    QCOMPARE(board.Analog().offsetMv, offsetMv);
    const MeterPair m = board.MeterReadings(zero, loaded);
    // With equal readings the two label checks could not tell a swapped pair from a right one.
    QVERIFY(m.loaded != m.noLoad);
    QCOMPARE(window.lblMeterNoLoad->text(), MeterText(m.noLoad, QStringLiteral("mA")));
    QCOMPARE(window.lblMeterLoaded->text(), MeterText(m.loaded, QStringLiteral("mA")));

    // Registers written behind the window's back show at the next refresh.
    board.Poke(Chip::RegGainDac, 0x4000);
    window.Refresh();
    QCOMPARE(window.lblMeterLoaded->text(), MeterText(board.MeterReading(loaded), QStringLiteral("mA")));
}

// The product's last two numbers are volts per unit and the volts at 0 units, so units = (volts +
// 1) / 0.25: 0 V reads 4 mA and 4 V reads 20 mA. Going back to index 0 must restore both the scale
// and the unit.
void TestSimulatorWindow::choosingAProductRescalesTheMeter()
{
    SimulatedBoard board;
    board.SetLifeState(LifeState::Programmed, 1);
    const MeterProduct loop{QStringLiteral("WB-420"), QStringLiteral("mA"), 5.0, 0.25, -1.0};
    SimulatorWindow window(board, nullptr, QStringLiteral("V"), {loop});
    // The setup the window started with, plus the one product passed in.
    QCOMPARE(window.cbbProduct->count(), 2);
    const double volts = board.MeterReading(2.0);

    window.cbbProduct->setCurrentText(QStringLiteral("WB-420"));
    QCOMPARE(board.Analog().timesFactor, 0.25);
    QCOMPARE(window.lblMeterLoaded->text(), MeterText((volts + 1.0) / 0.25, QStringLiteral("mA")));

    window.cbbProduct->setCurrentIndex(0); // back to the setup it started with
    QCOMPARE(window.lblMeterLoaded->text(), MeterText(volts, QStringLiteral("V")));
}

void TestSimulatorWindow::powerCycleReloadsTheBankNamedByTheCountRegisters_data()
{
    QTest::addColumn<int>("programmings");
    QTest::addColumn<int>("bank"); // 0: no count register in use, registers 0-4 clear

    QTest::newRow("new board") << 0 << 0;
    QTest::newRow("programmed once") << 1 << 1;
    QTest::newRow("programmed three times") << 3 << 3;
}

// Fills the working registers with a pattern that the power cycle must wipe out, 0x1111 in
// register 0, 0x2222 in register 1 and so on. Afterwards they must hold the calibration of the
// last programmed bank, or zeros on a new board. Board and table are both checked, so a window
// that fails to refresh after the click is caught too.
void TestSimulatorWindow::powerCycleReloadsTheBankNamedByTheCountRegisters()
{
    QFETCH(int, programmings);
    QFETCH(int, bank);

    SimulatedBoard board;
    board.SetLifeState(programmings ? LifeState::Programmed : LifeState::New, programmings);
    SimulatorWindow window(board, nullptr);
    for (int r = 0; r <= Chip::RegRefConfig; ++r)
        board.Poke(r, static_cast<std::uint16_t>(0x1111 * (r + 1))); // what Initialize might leave
    board.Poke(Chip::RegInitMode, Chip::InitModeValue);
    window.Refresh();
    QCOMPARE(cell(window, SimulatorWindow::RowWorking, 1), QStringLiteral("2222"));

    window.btnPowerCycle->click();

    for (int w = 0; w <= Chip::RegRefConfig; ++w) {
        const std::uint16_t expected = bank ? SimulatedBoard::CalibrationForBank(bank)[static_cast<std::size_t>(w)] : 0;
        QCOMPARE(board.Reg(w), expected);
        QCOMPARE(cell(window, SimulatorWindow::RowWorking, w), hex4(expected));
    }
    QCOMPARE(cell(window, SimulatorWindow::RowControl, 0), QStringLiteral("0000")); // register 7 is volatile
    QCOMPARE(cell(window, SimulatorWindow::RowControl, 2), hex4(Chip::DefaultOemMarker));
    // Each count register holds its own number once used: after three programmings the third one,
    // in column 2, reads 0003.
    if (bank)
        QCOMPARE(cell(window, SimulatorWindow::RowCounts, bank - 1), hex4(static_cast<std::uint16_t>(bank)));
}

// Bank n is shown in row RowFirstBank + n - 1. After "programmed 2" the second bank row must hold
// all six words of bank 2, and the row after it must still be blank.
void TestSimulatorWindow::freshBoardTakesTheChosenLifeState()
{
    SimulatedBoard board;
    SimulatorWindow window(board, nullptr);
    window.cbbLifeState->setCurrentIndex(
        int(SimulatorWindow::LifeStateNames().indexOf(QStringLiteral("programmed 2"))));
    window.btnFreshBoard->click();

    QCOMPARE(board.Reg(Chip::RegFirstCount + 1), std::uint16_t(2));
    const auto bank2 = SimulatedBoard::CalibrationForBank(2);
    for (int w = 0; w < 6; ++w)
        QCOMPARE(cell(window, SimulatorWindow::RowFirstBank + 1, w), hex4(bank2[static_cast<std::size_t>(w)]));
    QCOMPARE(cell(window, SimulatorWindow::RowFirstBank + 2, 0), QStringLiteral("0000"));

    window.cbbLifeState->setCurrentIndex(
        int(SimulatorWindow::LifeStateNames().indexOf(QStringLiteral("wrong marker"))));
    window.btnFreshBoard->click();
    QVERIFY(cell(window, SimulatorWindow::RowControl, 2) != hex4(Chip::DefaultOemMarker));
}

void TestSimulatorWindow::nextBoardPutsANewChipWithItsErrorsOnTheLine()
{
    SimulatedBoard board;
    // Starting from a full chip makes the zero count after the click proof that the chip was
    // replaced.
    board.SetLifeState(LifeState::Full);
    BoardConsole console(board);
    console.SeedNextBoards(7);
    SimulatorWindow window(board, nullptr);
    // isHidden and not isVisible, because the window itself is never shown and isVisible would be
    // false in either case.
    QVERIFY(window.btnNextBoard->isHidden()); // nothing to swap in without a console
    window.OfferNextBoard([&console] { return console.Execute(QStringLiteral("next")).text; });
    QVERIFY(!window.btnNextBoard->isHidden());

    window.btnNextBoard->click();
    // A new chip: no burn counted, and the drawn errors are shown and in force.
    QCOMPARE(cell(window, SimulatorWindow::RowCounts, 0), QStringLiteral("0000"));
    QVERIFY(window.txtFrames->toPlainText().contains(QStringLiteral("-- next board: gain error")));
    const AnalogSetup drawn = board.Analog();
    // The spin boxes hold three decimals while the board keeps the full drawn value, so the same
    // rounding is applied here: a gain error of 0.0123456 is 1.23456 % and shows as 1.235.
    QCOMPARE(window.spnGainError->value(), std::round(drawn.gainError * 100.0 * 1000.0) / 1000.0);
    QCOMPARE(window.spnOffsetMv->value(), std::round(drawn.offsetMv * 1000.0) / 1000.0);
    QVERIFY(drawn.gainError != 0.0);
}

// The first read proves that the link works, so the later failures can only come from the fault.
// The window and the transport share nothing but the board: the click sets the fault there, and
// the transport meets it on the next frame.
void TestSimulatorWindow::faultSwitchMakesTheNextReadTimeOut()
{
    SimulatedBoard board;
    SimulatorWindow window(board, nullptr);
    SimulatedTransport transport(board);
    // The link is told which kind of board it faces, as the form of the replies depends on it.
    RegisterLink link(board.HasMcu());
    link.SetTransport(&transport);
    std::uint16_t value = 0;

    QVERIFY(link.ReadRegister(Chip::RegOemMarker, value));
    QCOMPARE(value, Chip::DefaultOemMarker);

    window.FaultButton(BoardFault::NoReply)->click();
    QCOMPARE(board.Fault(), BoardFault::NoReply);
    QVERIFY(!link.ReadRegister(Chip::RegOemMarker, value));
    QVERIFY(!link.ReadRegister(Chip::RegOemMarker, value)); // a switch stays on

    window.FaultButton(BoardFault::None)->click();
    QVERIFY(link.ReadRegister(Chip::RegOemMarker, value));
    QCOMPARE(value, Chip::DefaultOemMarker);
}

// The box is ticked before the fault is chosen, and the board then holds a fault that is not
// sticky. Feeding one read of register 64 spends it. The frame goes to the board directly, so
// ShowFrame has to be called by hand, and that is when the switch returns to None.
void TestSimulatorWindow::spentOnceFaultShowsNoneAgain()
{
    SimulatedBoard board;
    SimulatorWindow window(board, nullptr);
    window.ckxFaultOnce->setChecked(true);
    window.FaultButton(BoardFault::Late)->click();
    QCOMPARE(board.Fault(), BoardFault::Late);
    QVERIFY(!board.FaultSticky());

    const QByteArray readMarker{"\x55\xC0", 2};
    QCOMPARE(board.Feed(readMarker, 0.0).size(), std::size_t(1));
    window.ShowFrame(FormatFrame(board.FrameLog().back()));
    QVERIFY(window.FaultButton(BoardFault::None)->isChecked());
}

void TestSimulatorWindow::framesAreLogged()
{
    SimulatedBoard board;
    SimulatorWindow window(board, nullptr);
    // Register 1, value low byte first. The explicit length keeps the array independent of zero
    // bytes in the data.
    const QByteArray writeGain{"\x55\x01\x34\x12", 4};
    board.Feed(writeGain, 12.5);
    // One call must do both: add the line to the log and bring the register table up to date.
    window.ShowFrame(FormatFrame(board.FrameLog().back()));

    QVERIFY(window.txtFrames->toPlainText().contains(QStringLiteral("W reg=1 val=0x1234")));
    QCOMPARE(cell(window, SimulatorWindow::RowWorking, 1), QStringLiteral("1234"));
    QVERIFY(!window.btnReconnect->isEnabled()); // nothing to reconnect in-process
}

// Widgets need a full QApplication, which this macro creates when QtWidgets is in use.
QTEST_MAIN(TestSimulatorWindow)
#include "test_simulator_window.moc"
