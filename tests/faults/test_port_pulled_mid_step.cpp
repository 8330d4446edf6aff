// The cable pulled in the middle of a step's frames, aimed at one frame by the simulator's
// "disconnect once after N": the loss is told once and last of any success, every step is off,
// and the same board plugged back validates with all its programmings left. (Mid-programming and
// the cable pulled around each result box are tests/e2e/test_e2e_faults.cpp.)
#include "Road.h"

namespace {

bool IsLossMessage(const QString &text) { return text.startsWith(QStringLiteral("The connection on port ")); }

} // namespace

class TestPortPulledMidStep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepCutByTheCableClaimsNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("framesBefore");
        QTest::newRow("validation, first read") << "validate" << 0;
        QTest::newRow("validation, a later read") << "validate" << 2;
        QTest::newRow("Initialize, first write") << "initialize" << 0;
        QTest::newRow("Initialize, a later write") << "initialize" << 3;
        QTest::newRow("Calibrate, first frame") << "calibrate" << 0;
        QTest::newRow("Calibrate, a later frame") << "calibrate" << 3;
    }

    void stepCutByTheCableClaimsNothing()
    {
        QFETCH(QString, step);
        QFETCH(int, framesBefore);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        // What a write refused by a port that is going says.
        b.program.Recorder().Allow(QStringLiteral("Connection failure!"));
        QPushButton *button = b.W().btnChipCheck;
        if (step == QStringLiteral("validate")) {
            QVERIFY(b.program.PickPort(b.sim.Port()));
            b.program.Click(b.W().btnOpen);
        } else {
            QVERIFY(OpenAndValidate(b, 4));
            button = b.W().btnInit;
            if (step == QStringLiteral("calibrate")) {
                b.Initialize();
                b.TypeMeasured(b.ReadMeter());
                button = b.W().btnCorrect;
            }
        }
        const auto boxes = b.program.Boxes().size();
        QVERIFY(b.sim.Fault(QStringLiteral("disconnect once after %1").arg(framesBefore)));
        b.program.Click(button);
        QTRY_COMPARE_WITH_TIMEOUT(b.W().btnOpen->text(), QStringLiteral("&Open"), 5000);
        QVERIFY(b.program.Settle());

        const QStringList shown = b.program.Texts().mid(boxes);
        QCOMPARE(std::count_if(shown.begin(), shown.end(), IsLossMessage), 1);
        // A step whose frames were all handed to the port before the line went may tell its
        // result; the loss, told after it, then takes it back.
        const qsizetype loss = std::find_if(shown.begin(), shown.end(), IsLossMessage) - shown.begin();
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (shown[i].startsWith(QStringLiteral("Validate OK")) || shown[i] == InitFinished ||
                shown[i] == CalFinished)
                QVERIFY2(i < loss, qPrintable(shown.join(QLatin1Char('|'))));
        VERIFY_STEPS(b.program.Steps(), NoSteps);

        QVERIFY(b.sim.Plug());
        b.program.Click(b.W().btnOpen);
        QCOMPARE(b.W().btnOpen->text(), QStringLiteral("&Close"));
        VERIFY_STEPS(b.program.Steps(), OnlyValidate);
        b.program.Click(b.W().btnChipCheck);
        QCOMPARE(b.LastText(), ValidateOk4);
    }
};

QTEST_MAIN(TestPortPulledMidStep)
#include "test_port_pulled_mid_step.moc"
