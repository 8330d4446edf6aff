// Without a meter the station asks for each reading; the board still passes and its record says
// the values were typed. In-process, on the simulated board.
#include "Judge.h"
#include "LineRun.h"
#include "RecordStore.h"
#include "SettingsFolder.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"
#include "VoltProduct.h"

#include <QTest>

// Puts a callback in the meter's place and checks both what Run returns and what the history kept
// for that session. The first test answers from the simulated board itself; the second gives no
// answer, so the run has to end before the burn.
class TestLineTyped : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedReadingsPassAndAreRecordedAsTyped()
    {
        TestSupport::SettingsFolder folder({.config = QByteArray(), .local = QByteArray()});
        SimulatedBoard board;
        AnalogSetup analog;
        // Gain and offset both start wrong, so the readings before and after a calibration differ.
        analog.gainError = 0.012;
        analog.offsetMv = -4;
        board.SetAnalog(analog);
        Workflow flow(folder.Path(), std::make_unique<SimulatedTransport>(board));
        const TProduct product = TestSupport::VoltProduct();
        flow.ChooseProduct(product, Workflow::Remember::ThisRun);
        QVERIFY(!flow.HasMeter());

        int asked = 0;
        LineRun run(flow, [&](Workflow::Point point, const QString &unit) -> std::optional<double> {
            ++asked;
            // Another unit gets no value, which ends the run as in the cancel test, so a question
            // in the wrong unit cannot pass unnoticed.
            if (unit != QLatin1String("V"))
                return std::nullopt;
            return board.MeterReading(point == Workflow::Point::Loaded ? product.InputSpan : 0.0);
        });
        const LineResult result = run.Run(QStringLiteral("T1"), QStringLiteral("simulated"));
        QVERIFY2(result.Passed(), qPrintable(result.reason));
        QCOMPARE(result.source, QStringLiteral("typed"));
        // One pair is read before the first calibration and one after each pass: 2 passes make 3
        // pairs, so 6 questions.
        QCOMPARE(asked, 2 * (result.passes + 1));

        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        int calibrations = 0;
        for (const RecordStore::Step &step : store.Steps(result.session))
            if (step.measurement) {
                ++calibrations;
                QCOMPARE(step.measurement->source, QStringLiteral("typed"));
            }
        // Without this count, a session holding no measurement would skip every check in the loop
        // and still look right.
        QCOMPARE(calibrations, result.passes);
        // Each Calibrate used the pair typed just before it, not a copy of it.
        const RecordStore::FoundAndLeft pairs = Judge::Pairs(store.Steps(result.session));
        QVERIFY(pairs.asLeft);
        QCOMPARE(pairs.asLeft->source, QStringLiteral("typed"));
        QCOMPARE(result.verdict.asLeftPct, std::optional<double>(pairs.asLeft->WorstErrorPct()));
    }

    void cancelledReadingStopsWithoutBurning()
    {
        TestSupport::SettingsFolder folder({.config = QByteArray(), .local = QByteArray()});
        SimulatedBoard board;
        Workflow flow(folder.Path(), std::make_unique<SimulatedTransport>(board));
        const TProduct product = TestSupport::VoltProduct();
        flow.ChooseProduct(product, Workflow::Remember::ThisRun);
        LineRun run(flow, [](Workflow::Point, const QString &) { return std::optional<double>(); });
        const LineResult result = run.Run(QStringLiteral("T2"), QStringLiteral("simulated"));
        // Nobody read the board: it is not judged, and not counted as failed.
        QCOMPARE(result.outcome, LineOutcome::StationError);
        QVERIFY(!result.burned);
        QVERIFY2(result.reason.contains(QLatin1String("no reading was entered")), qPrintable(result.reason));
        QCOMPARE(result.verdict.result, VerdictResult::Failed);
        QCOMPARE(result.verdict.reason, FailReason::Cancelled);
        // The board is asked too: its first count register still holds zero, so the test does not
        // rest on the burned flag alone.
        QCOMPARE(board.Reg(Chip::RegFirstCount), std::uint16_t{0});
    }
};

// No widget is used here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestLineTyped)
#include "test_line_typed.moc"
