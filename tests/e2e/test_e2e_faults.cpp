// A hostile world for the bench window: the cable pulled at the worst moments, another board put
// on the re-opened port, the window closed while a board does not answer. The real main window
// drives the real simulator program over a pseudo-terminal.
#include "Road.h"

#include "ProgramBank.h"
#include "SerialTransport.h"
#include "Watchdog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

namespace {

const QString NotValidated = QStringLiteral("Validate the board before programming. Nothing was written.");
const QString PortClosed =
    QStringLiteral("The port is closed. Nothing was written: open the port and validate the board again.");
const QString PartlyWritten =
    QStringLiteral("The bank may be partly written. Re-power the board and validate it again.");

// Pulls the cable and waits until the window has taken the loss (its button reads "&Open").
bool PullCable(Bench &b)
{
    return b.sim.Unplug() && QTest::qWaitFor([&] { return b.W().btnOpen->text() == QStringLiteral("&Open"); }, 5000);
}

bool IsLossMessage(const QString &text, const QString &port)
{
    return text.startsWith(QStringLiteral("The connection on port ") + port + QStringLiteral(" was lost: ")) &&
        text.count(QStringLiteral("was lost")) == 1;
}

} // namespace

class TestE2eFaults : public QObject {
    Q_OBJECT

private:
    // After a loss: a second board (bank 1 used, three programmings left) on the re-opened port
    // gets only Validate; Program, even forced, sends nothing; validation tells its own story.
    static void SecondBoardStartsFromValidation(Bench &b)
    {
        QVERIFY(b.sim.State(QStringLiteral("programmed 1")));
        QVERIFY(b.sim.Plug());
        b.program.Click(b.W().btnOpen);
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Close"));
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);

        const int mark = b.Mark();
        const auto boxes = b.program.Boxes().size();
        b.W().btnWriteOTPClick(); // what a stale enabled button would do
        VERIFY_NOTHING_SENT(b, mark);
        QCOMPARE(b.program.Texts().mid(boxes), QStringList{NotValidated});

        b.program.Click(b.W().btnChipCheck);
        QCOMPARE(b.LastText(), ValidateOk(3));
        VERIFY_STEPS(b.program.Steps(), ValidatedSteps);
    }

private Q_SLOTS:
    void cablePulledWhileAResultIsShownWins_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("Validate OK") << ValidateOk4;
        QTest::newRow("Initialization finished") << InitFinished;
        QTest::newRow("Calibrate finished") << CalFinished;
        QTest::newRow("Program finished") << ProgramFinished;
    }

    // A step that finishes while its port goes changes no button: every step off, "&Open", one
    // message of the loss; nothing of the first board carries over to the next.
    void cablePulledWhileAResultIsShownWins()
    {
        QFETCH(QString, box);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        bool pulled = false;
        b.program.WhileBoxOpen(box, [&] { pulled = PullCable(b); });

        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);
        b.program.Click(b.W().btnChipCheck);
        if (!pulled)
            InitializeAndCalibrate(b);
        if (!pulled)
            b.program.ClickProgramAndAnswer(true);
        QVERIFY2(pulled, qPrintable(b.program.Texts().join(QLatin1Char('|'))));

        QVERIFY(b.program.Settle());
        const QStringList texts = b.program.Texts();
        const qsizetype at = texts.indexOf(box);
        QVERIFY(at >= 0);
        QCOMPARE(texts.size(), at + 2);
        QVERIFY2(IsLossMessage(texts.last(), b.sim.Port()), qPrintable(texts.last()));
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Open"));
        VERIFY_STEPS(b.program.Steps(), NoSteps);

        SecondBoardStartsFromValidation(b);
    }

    // The confirmation is open when the cable goes: its Yes starts nothing over the closed port.
    void yesAfterTheCableWentSendsNothing()
    {
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));
        InitializeAndCalibrate(b);
        VERIFY_STEPS(b.program.Steps(), AllSteps);
        const int mark = b.Mark();
        const auto boxes = b.program.Boxes().size();
        bool pulled = false;
        b.program.ClickProgramAndAnswer(true, [&] { pulled = PullCable(b); });
        QVERIFY(pulled);
        const QStringList shown = b.program.Texts().mid(boxes);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(IsLossMessage(shown[0], b.sim.Port()), qPrintable(shown[0]));
        QCOMPARE(shown[1], PortClosed);
        QCOMPARE(b.sim.Log().FrameCount(), mark);
        VERIFY_STEPS(b.program.Steps(), NoSteps);
        SecondBoardStartsFromValidation(b);
    }

    void cablePulledWhileProgramming_data()
    {
        QTest::addColumn<int>("framesBefore");
        // Programming is nine writes (enable, six bank words, the count, disable), then reads.
        QTest::newRow("during the writes") << 2;
        QTest::newRow("during the read-back") << 9;
    }

    // The bank may hold part of the calibration: the message says so and asks for a new validation.
    void cablePulledWhileProgramming()
    {
        QFETCH(int, framesBefore);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));
        InitializeAndCalibrate(b);
        const auto boxes = b.program.Boxes().size();
        QVERIFY(b.sim.Fault(QStringLiteral("disconnect once after %1").arg(framesBefore)));
        b.program.ClickProgramAndAnswer(true);
        QTRY_COMPARE_WITH_TIMEOUT(b.W().btnOpen->text(), QStringLiteral("&Open"), 5000);
        QVERIFY(b.program.Settle());

        const QStringList shown = b.program.Texts().mid(boxes);
        QCOMPARE(shown.size(), 2);
        const QString loss = IsLossMessage(shown[0], b.sim.Port()) ? shown[0] : shown[1];
        const QString program = loss == shown[0] ? shown[1] : shown[0];
        QVERIFY2(IsLossMessage(loss, b.sim.Port()), qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY2(program.startsWith(QStringLiteral("Program")) && program.endsWith(PartlyWritten), qPrintable(program));
        QVERIFY(!program.contains(ProgramFinished));
        VERIFY_STEPS(b.program.Steps(), NoSteps);
        SecondBoardStartsFromValidation(b);
    }

    // Closing the window while a silent board keeps a read waiting: the read ends, the event loop
    // returns within a second, and the port is free for the next start.
    void closingTheWindowMidReadReleasesThePort()
    {
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);
        QVERIFY(b.sim.Fault(QStringLiteral("noreply")));

        QElapsedTimer sinceClose;
        QTimer::singleShot(0, &b.W(), [&] { b.program.Click(b.W().btnChipCheck); });
        QTimer::singleShot(300, &b.W(), [&] {
            sinceClose.start();
            b.W().close();
        });
        {
            TestSupport::Watchdog watchdog(std::chrono::seconds(20), "still running after 20 s");
            QApplication::exec();
        }
        QVERIFY(sinceClose.isValid());
        QVERIFY2(sinceClose.elapsed() < 1000, qPrintable(QString::number(sinceClose.elapsed())));
        b.program.Close();

        SerialTransport next;
        QString reason;
        QVERIFY2(next.OpenPort(b.sim.Port(), &reason), qPrintable(reason));
    }
};

QTEST_MAIN(TestE2eFaults)
#include "test_e2e_faults.moc"
