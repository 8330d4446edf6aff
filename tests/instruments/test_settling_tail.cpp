// The settling rule against the simulator's meter on a board whose output creeps to its value
// with a 300 ms time constant: the value taken is where the output settles, not a point on the
// way, and what is left is inside the stated uncertainty.
#include "FreePortPair.h"
#include "InstrumentRack.h"
#include "InstrumentSettings.h"
#include "PointMeasurer.h"
#include "ProfileFile.h"
#include "SettingsFolder.h"
#include "SimulatedBoard.h"
#include "SimulatedReferences.h"

#include <QTest>

#include <cmath>

class TestSettlingTail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slowTailLeavesNoBias_data()
    {
        QTest::addColumn<double>("tailPart");
        QTest::addColumn<double>("noisePpm");
        QTest::newRow("whole step, quiet meter") << 1.0 << 0.0;
        QTest::newRow("whole step, 2 ppm noise") << 1.0 << 2.0;
        QTest::newRow("a tenth of the step, 2 ppm noise") << 0.1 << 2.0;
    }
    void slowTailLeavesNoBias()
    {
        QFETCH(double, tailPart);
        QFETCH(double, noisePpm);
        const quint16 port = TestSupport::FreePortPair();
        TestSupport::SettingsFolder folder({.local = TestSupport::SimulatedReferences() +
                QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\n[Source]\nAddress=tcp://127.0.0.1:%2\n")
                    .arg(port)
                    .arg(port + 1)
                    .toUtf8()});
        QVERIFY(folder.Valid());
        SimulatedBoard board;
        InstrumentSetup setup;
        setup.tailMs = 300;
        setup.tailPart = tailPart;
        setup.noisePpm = noisePpm;
        setup.readingMs = 20;
        InstrumentRack rack(board, setup);
        QVERIFY(rack.Listen(port));
        PointMeasurer measurer(InstrumentSettings::Read(ProfileFile(folder.LocalPath())));

        // Each point is a step of the source from the one before: from 0 to full load and back.
        for (const double input : {2.0, 0.0}) {
            const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), input, {}, 2.5);
            QVERIFY2(outcome.value, qPrintable(outcome.message));
            const double settled = rack.Instruments().MeterTrueValue(rack.NowMs() + 60000);
            const double span = 5.0;
            const double biasPct = (outcome.value->value - settled) / span * 100;
            const double uPct = outcome.value->expandedU / span * 100;
            qInfo("input %g mV/V: bias %.5f %% of span, U %.5f %% of span", input, biasPct, uPct);
            // Three readings within the band left 0.07 % of span here; a fortieth of the usual tolerance
            // is what the noise lets a fit see of a 300 ms tail.
            QVERIFY2(std::fabs(biasPct) <= 0.0025, qPrintable(QString::number(biasPct)));
            QVERIFY2(std::fabs(biasPct) <= uPct, qPrintable(QStringLiteral("%1 > U %2").arg(biasPct).arg(uPct)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettlingTail)
#include "test_settling_tail.moc"
