// The road of one board: the real main window driving the real simulator program over a
// pseudo-terminal, from picking the port to a board that holds its calibration after a power cycle.
#include "Road.h"

#include "BurnPacing.h"
#include "LabeledEdit.h"
#include "RegisterImage.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Lets the test table carry a TProduct column. The macro specializes a Qt template, so it must
// stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(TProduct)

namespace {

// Works out the sixth bank word separately from the program under test. For the words Initialize
// writes in theRoadOfOneBoard: 0x8000 + 0x8AAA = 0x10AAA, folded to 0x0AAB; + 0x6800 = 0x72AB; + 0
// leaves it; + 0x0D80 = 0x802B; inverted, 0x7FD4.
std::uint16_t OnesComplementChecksum(const RegisterImage &image)
{
    std::uint32_t sum = 0;
    for (std::uint16_t w : {image.ZeroDac, image.GainDac, image.GainConfig, image.Config3, image.RefConfig}) {
        sum += w;
        // Adds the carry back in. One fold per word is enough: the largest sum, 0xFFFF + 0xFFFF =
        // 0x1FFFE, folds to 0xFFFF.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The inversion also sets the upper 16 bits of the 32-bit sum, and the mask clears them.
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

// Keeps the reads in order and drops writes without a word, so a test that allows no writes must
// also ask HasWrite.
QList<int> Reads(const QList<Frame> &frames)
{
    QList<int> regs;
    for (const Frame &f : frames)
        if (!f.write)
            regs << f.reg;
    return regs;
}

bool HasWrite(const QList<Frame> &frames)
{
    return std::any_of(frames.begin(), frames.end(), [](const Frame &f) { return f.write; });
}

// Both ends are included: Range(72, 79) gives eight registers. A last below first gives an empty
// list.
QList<int> Range(int first, int last)
{
    QList<int> r;
    for (int i = first; i <= last; ++i)
        r << i;
    return r;
}

struct Write {
    int reg;
    int value;
};

// Compares the frames with the expected writes and reads, in order, and checks that each took effect.
bool Matches(const QList<Frame> &frames, const QList<Frame> &expected, QString &why)
{
    // The sizes are compared first, so the loop cannot index past the end of the shorter list.
    bool same = frames.size() == expected.size();
    // The value counts for writes only, since an expected read carries just a placeholder 0. A
    // note on a frame, read or write, makes it a mismatch.
    for (qsizetype i = 0; same && i < frames.size(); ++i)
        same = frames[i].write == expected[i].write && frames[i].reg == expected[i].reg &&
            (!frames[i].write || frames[i].value == expected[i].value) && frames[i].note.isEmpty();
    // Filled on success too; the macro shows it only on failure.
    why = QStringLiteral("got:      %1\nexpected: %2").arg(TestSupport::Show(frames), TestSupport::Show(expected));
    return same;
}

// W and R build the expected write and read frames. Their leading 0 is not compared by Matches.
Frame W(int reg, int value) { return Frame{0, true, reg, value, {}}; }
Frame R(int reg) { return Frame{0, false, reg, 0, {}}; }

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in and must end
// the test itself. A braced list with commas has to be wrapped in parentheses, or the preprocessor
// splits it into several arguments.
#define VERIFY_FRAMES(frames, expected)                                                                                \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QVERIFY2(Matches((frames), (expected), why_), qPrintable(why_));                                               \
    } while (false)

// Bunched OTP frames fail, unless the host ran too late to tell a pacing fault from its own delay.
#define VERIFY_PACED(frames, probe)                                                                                    \
    do {                                                                                                               \
        const TestSupport::Pacing pacing_ = TestSupport::JudgePacing((frames), (probe));                               \
        if (!pacing_.judged)                                                                                           \
            QSKIP(qPrintable(pacing_.text));                                                                           \
        QVERIFY2(!pacing_.bunched, qPrintable(pacing_.text));                                                          \
    } while (false)

// The tests check two sides of the same action: what the window shows (boxes, button text, open
// steps) and which frames reached the simulator. Each test builds its own Bench, so a used bank or
// a closed port does not carry over to the next data row.
class TestE2eRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validatesANewBoardThroughThePseudoTerminal_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::newRow("without MCU") << false;
        QTest::newRow("with MCU") << true;
    }

    void validatesANewBoardThroughThePseudoTerminal()
    {
        QFETCH(bool, hasMcu);
        SimulatorOptions options;
        options.mcu = hasMcu;
        Bench b;
        QVERIFY(b.Begin(VoltProduct(), options, hasMcu));
        VERIFY_STEPS(b.program.Steps(), NoSteps);

        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Close"));
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);

        b.program.Click(b.W().btnChipCheck);
        // The whole list is compared, so this also proves that opening the port showed no box.
        QCOMPARE(b.program.Texts(), QStringList{ValidateOk4});
        // Thirteen reads: the marker at 64, the eight registers of the first bank, then the four
        // count registers 68 to 71. The banks from 80 up are not read on a new board.
        const QList<int> expected = QList<int>{64} + Range(72, 79) + Range(68, 71);
        const QList<Frame> frames = b.sim.Log().WaitForFrames(static_cast<int>(expected.size()));
        QCOMPARE(Reads(frames), expected);
        // Needed beside the check above, because Reads leaves writes out and would hide one.
        QVERIFY(!HasWrite(frames));
        VERIFY_STEPS(b.program.Steps(), ValidatedSteps);
    }

    void validationRefusesAStrangeOrSilentBoard_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const QString wrong = QStringLiteral("Invalid OEM flag! [A55A]");
        QTest::newRow("wrong marker, without MCU") << false << "wrong-marker"
                                                   << "" << wrong;
        QTest::newRow("wrong marker, with MCU") << true << "wrong-marker"
                                                << "" << wrong;
        QTest::newRow("no reply, without MCU") << false << ""
                                               << "noreply" << Timeout;
        QTest::newRow("no reply, with MCU") << true << ""
                                            << "noreply" << Timeout;
    }

    // The state is part of the options the simulator starts with, while the fault is sent to it
    // once it runs. Either way the port opens normally and the trouble first shows in Validate.
    void validationRefusesAStrangeOrSilentBoard()
    {
        QFETCH(bool, hasMcu);
        QFETCH(QString, state);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        SimulatorOptions options;
        options.mcu = hasMcu;
        options.state = state;
        Bench b;
        QVERIFY(b.Begin(VoltProduct(), options, hasMcu));
        if (!fault.isEmpty())
            QVERIFY(b.sim.Fault(fault));
        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);
        b.program.Click(b.W().btnChipCheck);
        // One box and no second one: a refusal ends the scan at once.
        QCOMPARE(b.program.Texts(), QStringList{message});
        // Nothing after the marker is read, and a refused board opens no step.
        QCOMPARE(Reads(b.sim.Log().WaitForFrames(1)), QList<int>{64});
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
    }

    void calibrationBringsTheMeterWithinTolerance_data()
    {
        QTest::addColumn<TProduct>("product");
        QTest::newRow("0 to 5 V") << VoltProduct();
        QTest::newRow("4 to 20 mA") << LoopProduct();
        QTest::newRow("reversed polarity") << ReversedProduct();
    }

    // Runs the same correction for a voltage, a current loop and a reversed output, with errors
    // measured in percent of span so that one tolerance fits all three.
    void calibrationBringsTheMeterWithinTolerance()
    {
        QFETCH(TProduct, product);
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));

        double before = 0;
        // Also fills before with the error after Initialize, ahead of the first correction.
        const Meter after = InitializeAndCalibrate(b, &before);
        QCOMPARE(b.LastText(), CalFinished);
        const double afterPct = ErrorPct(after, product);
        qInfo("%s: error after Initialize %.4f %% of span, after one Calibrate %.5f %% of span",
            qPrintable(product.Model), before, afterPct);
        // The board must start clearly wrong; otherwise the tolerance check below would pass even
        // if Calibrate did nothing.
        QVERIFY2(before > OffBeforePct, qPrintable(QString::number(before)));
        QVERIFY2(afterPct < ToleranceAfterPct, qPrintable(QString::number(afterPct)));

        // Feeds the corrected reading back in. A second Calibrate on an already good board must
        // not push it out of tolerance.
        b.TypeMeasured(after);
        b.Calibrate();
        QCOMPARE(b.LastText(), CalFinished);
        const double againPct = ErrorPct(b.ReadMeter(), product);
        qInfo("%s: after a second Calibrate %.5f %% of span", qPrintable(product.Model), againPct);
        QVERIFY2(againPct < ToleranceAfterPct, qPrintable(QString::number(againPct)));
    }

    // Uses up all four banks of one board, one per pass, over a port that stays open throughout.
    // Each pass starts again from Validate, because programming shuts the later steps, and ends
    // with a power cycle.
    void lifeOfOneBoard()
    {
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);

        for (int k = 0; k < 4; ++k) {
            const int bank = k + 1;
            // Banks lie eight registers apart: 72, 80, 88 and 96 for k = 0 to 3. The count
            // register of a bank is 68 + k.
            const int base = 72 + 8 * k;
            b.program.Click(b.W().btnChipCheck);
            QCOMPARE(b.LastText(), ValidateOk(4 - k));
            VERIFY_STEPS(b.program.Steps(), ValidatedSteps);

            InitializeAndCalibrate(b);
            QCOMPARE(b.LastText(), CalFinished);
            VERIFY_STEPS(b.program.Steps(), AllSteps);

            // Read before the click, so the frames are compared with what Calibrate worked out and
            // not with anything Program may leave behind.
            const RegisterImage image = b.W().Flow().Image();
            const int mark = b.Mark();
            const int boxesBefore = static_cast<int>(b.program.Boxes().size());
            // Lives across the click, so that the pacing check can tell a late host from frames
            // sent too close together.
            TestSupport::WakeUpProbe probe;
            const QString label = b.program.ClickProgramAndAnswer(true);
            // The remaining count falls as the bank number rises: 4 and BANK[1] on the first pass,
            // 1 and BANK[4] on the last.
            QCOMPARE(label,
                QStringLiteral("Number of remaining program: %1 time(s)\r\nBANK[%2] will be programed!")
                    .arg(4 - k)
                    .arg(bank));

            // Nine writes and seven reads make the sixteen frames.
            const QList<Frame> frames = b.sim.Log().FramesAfter(mark, 16);
            // Writing is enabled through register 10, then come six bank words with the checksum
            // last, the count, and the disable; only then is everything read back. On the third
            // pass base is 88, so the words go to 88 to 93 and the count is W(70, 3).
            const QList<Frame> expected{W(10, 0x8000), W(base, image.ZeroDac), W(base + 1, image.GainDac),
                W(base + 2, image.GainConfig), W(base + 3, image.Config3), W(base + 4, image.RefConfig),
                W(base + 5, OnesComplementChecksum(image)), W(68 + k, bank), W(10, 0), R(base), R(base + 1),
                R(base + 2), R(base + 3), R(base + 4), R(base + 5), R(68 + k)};
            // Each OTP word needs its burn time before the next one arrives.
            VERIFY_PACED(frames, probe);
            // Reached only if the host kept time: the pacing check above skips the rest of the
            // test otherwise.
            VERIFY_FRAMES(frames, expected);
            QCOMPARE(b.program.Texts().mid(boxesBefore), QStringList{ProgramFinished});
            VERIFY_STEPS(b.program.Steps(), OnlyValidate);
            QVERIFY(b.sim.Power());
            // Measured after the power cycle with no Validate, Initialize or Calibrate in between,
            // so a good reading can only come from the burned bank.
            const double heldPct = ErrorPct(b.ReadMeter(), product);
            QVERIFY2(heldPct < ToleranceAfterPct,
                qPrintable(QStringLiteral("after power cycle %1: %2 %").arg(bank).arg(heldPct)));
        }

        // The fifth validation finds no free bank, and the steps after Validate stay shut.
        b.program.Click(b.W().btnChipCheck);
        QCOMPARE(b.LastText(), NoSector);
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
        // Clicks on the shut steps do nothing.
        const int mark = b.Mark();
        const auto boxes = b.program.Boxes().size();
        b.program.Click(b.W().btnInit);
        b.program.Click(b.W().btnCorrect);
        b.program.ClickProgramAndAnswer(true);
        VERIFY_NOTHING_SENT(b, mark);
        QCOMPARE(b.program.Boxes().size(), boxes);
    }

    void theRoadOfOneBoard_data()
    {
        QTest::addColumn<bool>("hasMcu");
        QTest::newRow("without MCU") << false;
        QTest::newRow("with MCU") << true;
    }

    // Walks the road once and checks the steps both while a box is open and after it is closed,
    // since some buttons change before the box and some after. With an MCU it stops before
    // Program, whose button is hidden.
    void theRoadOfOneBoard()
    {
        QFETCH(bool, hasMcu);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product, hasMcu), hasMcu));
        TfrmMain &w = b.W();
        QVERIFY(w.isVisible());
        QCOMPARE(w.btnWriteOTP->isHidden(), hasMcu);
        VERIFY_STEPS(b.program.Steps(), NoSteps);
        QVERIFY(b.program.Boxes().isEmpty());

        // 1. Port and Open.
        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(w.btnOpen);
        QCOMPARE(w.btnOpen->text(), QStringLiteral("&Close"));
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
        QVERIFY(b.program.Boxes().isEmpty());

        // 2. Validate: the buttons change after the box.
        b.program.Click(w.btnChipCheck);
        QCOMPARE(b.program.Texts(), QStringList{ValidateOk4});
        // The steps stored with a box are those seen while it was open, so here they still show
        // the state before validation.
        VERIFY_STEPS(b.program.Boxes().last().steps, OnlyValidate);
        VERIFY_STEPS(b.program.Steps(), ValidatedSteps);

        // 3. Group "2." holds the product's values.
        QCOMPARE(w.leInputZero->text(), QStringLiteral("0"));
        QCOMPARE(w.leInputSpan->text(), QStringLiteral("2"));
        QCOMPARE(w.leDesireOutLow->text(), QStringLiteral("0"));
        QCOMPARE(w.leDesireOutHigh->text(), QStringLiteral("5"));

        // 4. Initialize: Calibrate opens before the box.
        int mark = b.Mark();
        b.program.Click(w.btnInit);
        QCOMPARE(b.LastText(), InitFinished);
        const SeenBox initBox = b.program.Boxes().last();
        VERIFY_STEPS(initBox.steps, InitializedSteps);
        VERIFY_STEPS(b.program.Steps(), InitializedSteps);
        // Register 7 is written before the five image words in 0 to 4. The values are fixed
        // numbers, not taken from Flow().Image(), so a wrong image cannot agree with itself.
        VERIFY_FRAMES(b.sim.Log().FramesAfter(mark, 6),
            (QList<Frame>{W(7, 0x0050), W(0, 0x8000), W(1, 0x8AAA), W(2, 0x6800), W(3, 0x0000), W(4, 0x0D80)}));

        // 5. and 6. Measure, type in, Calibrate twice: Program opens after the first box.
        for (int round = 0; round < 2; ++round) {
            const Meter measured = b.ReadMeter();
            b.TypeMeasured(measured);
            mark = b.Mark();
            const auto boxes = b.program.Boxes().size();
            b.program.Click(w.btnCorrect);
            QCOMPARE(b.program.Texts().mid(boxes), QStringList{CalFinished});
            const SeenBox calBox = b.program.Boxes().last();
            // In the first round Program is still shut while the box is open. In the second it is
            // already open from the round before, so the box sees all steps.
            VERIFY_STEPS(calBox.steps, round == 0 ? InitializedSteps : AllSteps);
            VERIFY_STEPS(b.program.Steps(), AllSteps);
            const RegisterImage image = w.Flow().Image();
            // The three current values are read first, gain before zero, and then only registers 0
            // to 2 are written. Registers 3 and 4 keep what Initialize put there.
            VERIFY_FRAMES(b.sim.Log().FramesAfter(mark, 6),
                (QList<Frame>{R(1), R(0), R(2), W(0, image.ZeroDac), W(1, image.GainDac), W(2, image.GainConfig)}));
        }
        const double calibratedPct = ErrorPct(b.ReadMeter(), product);
        QVERIFY2(calibratedPct < ToleranceAfterPct, qPrintable(QString::number(calibratedPct)));

        // A validation after Calibrate leaves Calibrate and Program open.
        b.program.Click(w.btnChipCheck);
        QCOMPARE(b.LastText(), ValidateOk4);
        VERIFY_STEPS(b.program.Steps(), AllSteps);

        if (hasMcu) {
            // The board keeps its calibration only while powered; the road ends here.
            QVERIFY(w.btnWriteOTP->isHidden());
            QCOMPARE(
                b.program.Texts(), (QStringList{ValidateOk4, InitFinished, CalFinished, CalFinished, ValidateOk4}));
            return;
        }

        // 7. Program, Yes, power cycle, validate again.
        mark = b.Mark();
        TestSupport::WakeUpProbe probe;
        const QString label = b.program.ClickProgramAndAnswer(true);
        QCOMPARE(label, QStringLiteral("Number of remaining program: 4 time(s)\r\nBANK[1] will be programed!"));
        // Only the pacing is judged here; lifeOfOneBoard compares the frames themselves. A host
        // that ran late skips the rest of this row.
        VERIFY_PACED(b.sim.Log().FramesAfter(mark, 16), probe);
        QCOMPARE(b.LastText(), ProgramFinished);
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
        QVERIFY(b.sim.Power());
        b.program.Click(w.btnChipCheck);
        // One bank is used now, so three programmings remain and the road starts again at
        // Initialize.
        QCOMPARE(b.LastText(), ValidateOk(3));
        VERIFY_STEPS(b.program.Steps(), ValidatedSteps);
        const double heldPct = ErrorPct(b.ReadMeter(), product);
        QVERIFY2(heldPct < ToleranceAfterPct, qPrintable(QString::number(heldPct)));
        // The full list in order proves that no extra box appeared anywhere along the road.
        QCOMPARE(b.program.Texts(),
            (QStringList{
                ValidateOk4, InitFinished, CalFinished, CalFinished, ValidateOk4, ProgramFinished, ValidateOk(3)}));
    }

    // A calibrated board loses all its open steps when the port closes. Opening the port again
    // brings back Validate alone, although the same simulator is still at the other end.
    void closingThePortShutsEverySteps()
    {
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));
        InitializeAndCalibrate(b);
        VERIFY_STEPS(b.program.Steps(), AllSteps);
        const auto boxes = b.program.Boxes().size();

        b.program.Click(b.W().btnOpen);
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Open"));
        VERIFY_STEPS(b.program.Steps(), NoSteps);
        b.program.Click(b.W().btnOpen);
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Close"));
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
        // Neither closing nor opening the port may show a box.
        QCOMPARE(b.program.Boxes().size(), boxes);
    }

    // The second column holds the boxes expected after the message of the loss, which comes first
    // in both rows.
    void aPortPulledWhileOpenShutsEverySteps_data()
    {
        QTest::addColumn<bool>("duringValidation");
        QTest::addColumn<QStringList>("afterLost");
        QTest::newRow("simulator ends while idle") << false << QStringList{};
        // The scan in progress then reports its own failed read.
        QTest::newRow("line dropped during validation") << true << QStringList{Timeout};
    }

    void aPortPulledWhileOpenShutsEverySteps()
    {
        QFETCH(bool, duringValidation);
        QFETCH(QStringList, afterLost);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));
        InitializeAndCalibrate(b);
        VERIFY_STEPS(b.program.Steps(), AllSteps);
        const auto boxes = b.program.Boxes().size();

        if (duringValidation) {
            // The fault is only armed here; the line drops when the validation below starts to
            // talk to the board. The other row ends the simulator with no exchange under way.
            QVERIFY(b.sim.Fault(QStringLiteral("disconnect")));
            b.program.Click(b.W().btnChipCheck);
        } else {
            QVERIFY(b.sim.Quit());
        }
        // The loss reaches the window some time after the click or the quit, so its button is
        // polled for up to 5 s. The boxes are read only after Settle, or a late one could be
        // missed.
        QTRY_COMPARE_WITH_TIMEOUT(b.W().btnOpen->text(), QStringLiteral("&Open"), 5000);
        QVERIFY(b.program.Settle());
        const QStringList shown = b.program.Texts().mid(boxes);
        // One box when idle, two when a validation was running.
        QCOMPARE(shown.size(), 1 + afterLost.size());
        QVERIFY2(shown.first().contains(b.sim.Port()), qPrintable(shown.first()));
        QCOMPARE(shown.mid(1), afterLost);
        VERIFY_STEPS(b.program.Steps(), NoSteps);
    }
};

QTEST_MAIN(TestE2eRoad)
#include "test_e2e_road.moc"
