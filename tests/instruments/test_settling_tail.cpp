// The settling rule against the simulator's meter on a board whose output creeps to its value: the
// value taken is where the output settles, within the uncertainty it states, or the board is told
// not settled; never a value off by more than its U.
#include "FreePortPair.h"
#include "InstrumentRack.h"
#include "InstrumentSettings.h"
#include "PointMeasurer.h"
#include "ProfileFile.h"
#include "SettingsFolder.h"
#include "Settling.h"
#include "SimulatedBoard.h"
#include "SimulatedInstruments.h"
#include "SimulatedReferences.h"

#include <QTest>

#include <cmath>

namespace {

// The simulator's references as registered (0.0035 % of reading + 0.0005 % of 10 V; the source's
// 0.002 % + 0.0005 % of 10 mV/V, 2.5 V per mV/V at the output), at a 5 V reading from 2 mV/V.
Uncertainty::Budget ReferencesAt5V()
{
    Uncertainty::Budget b;
    b.meterHalfWidth = Uncertainty::Accuracy{0.0035, 0.0005, 10}.HalfWidth(5.0);
    b.sourceHalfWidth = Uncertainty::Accuracy{0.002, 0.0005, 10}.HalfWidth(2.0) * 2.5;
    return b;
}

// A station's measuring action on the simulator's instruments over loopback, the board's output
// creeping in with tailMs; meterKeys go into [Meter].
struct OnRack {
    explicit OnRack(double tailMs, const char *meterKeys = "")
        : port(TestSupport::FreePortPair()),
          folder({.local = TestSupport::SimulatedReferences() +
                  QStringLiteral("[Meter]\nAddress=tcp://127.0.0.1:%1\n%3[Source]\nAddress=tcp://127.0.0.1:%2\n")
                      .arg(port)
                      .arg(port + 1)
                      .arg(QLatin1String(meterKeys))
                      .toUtf8()}),
          rack(board, Setup(tailMs)), listening(rack.Listen(port)),
          measurer(InstrumentSettings::Read(ProfileFile(folder.LocalPath())))
    {
    }
    bool Ready() const { return folder.Valid() && listening; }
    static InstrumentSetup Setup(double tailMs)
    {
        InstrumentSetup setup;
        setup.tailMs = tailMs;
        return setup;
    }

    quint16 port;
    TestSupport::SettingsFolder folder;
    SimulatedBoard board;
    InstrumentRack rack;
    bool listening;
    PointMeasurer measurer;
};

} // namespace

class TestSettlingTail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The simulator's own model in simulated time, so that slow tails cost no waiting: a step of
    // the source from 0 to 2 mV/V, a part of it creeping in with the time constant tau. A tail
    // too slow for the time allowed may leave the board not settled; a value taken is within U.
    void slowTailIsWithinItsU_data()
    {
        QTest::addColumn<double>("tauMs");
        QTest::addColumn<double>("tailPart");
        QTest::addColumn<double>("noisePpm");
        QTest::addColumn<bool>("mustSettle");
        for (const double part : {0.05, 1.0})
            for (const double noise : {2.0, 10.0}) {
                QTest::addRow("tau 0.3 s, part %g, %g ppm", part, noise) << 300.0 << part << noise << true;
                QTest::addRow("tau 1 s, part %g, %g ppm", part, noise) << 1000.0 << part << noise << true;
                QTest::addRow("tau 2 s, part %g, %g ppm", part, noise) << 2000.0 << part << noise << true;
                QTest::addRow("tau 5 s, part %g, %g ppm", part, noise) << 5000.0 << part << noise << false;
            }
    }
    void slowTailIsWithinItsU()
    {
        QFETCH(double, tauMs);
        QFETCH(double, tailPart);
        QFETCH(double, noisePpm);
        QFETCH(bool, mustSettle);
        const MeterSettings defaults;
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SimulatedBoard board;
            InstrumentSetup setup;
            setup.tailMs = tauMs;
            setup.tailPart = tailPart;
            setup.noisePpm = noisePpm;
            setup.seed = seed;
            SimulatedInstruments instruments(board, setup);
            instruments.MeterCommand(QStringLiteral("CONF:VOLT:DC 10"), 0);
            instruments.SourceCommand(QStringLiteral("SOUR:BRID 2"), 0);
            instruments.SourceCommand(QStringLiteral("OUTP ON"), 0);
            const double band = 10 * defaults.settleBandPercent / 100;
            Settling rule(defaults.settleCount, band, defaults.settleReadings, defaults.slowestTailS * 1000);
            std::optional<double> value;
            double t = 0;
            while (!value && t < defaults.settleLimitS * 1000) {
                t += setup.readingMs;
                value = rule.Add(instruments.MeterCommand(QStringLiteral("READ?"), t)->toDouble(), t);
            }
            QVERIFY(value || !mustSettle);
            if (!value) {
                QVERIFY(!rule.Final()); // out of time: the board is not settled
                continue;
            }
            const double bias = *value - instruments.MeterTrueValue(t + 1e7);
            Uncertainty::Budget budget = ReferencesAt5V();
            budget.readingsError = rule.StandardError();
            budget.settlingTail = rule.Tail();
            if (seed == 1)
                qInfo("settled after %.2f s, bias %.2g V, tail %.2g V, U %.2g V", t / 1000, bias, rule.Tail(),
                    budget.Expanded());
            // The tail's share of U and three standard errors hold what is left; U holds it all.
            QVERIFY2(std::fabs(bias) <= 2 / std::sqrt(3.0) * rule.Tail() + 3 * rule.StandardError(),
                qPrintable(QStringLiteral("seed %1: bias %2, tail %3, se %4")
                               .arg(seed)
                               .arg(bias)
                               .arg(rule.Tail())
                               .arg(rule.StandardError())));
            QVERIFY(std::fabs(bias) <= budget.Expanded());
        }
    }

    // The same through the station's measuring action over the simulator's sockets, in real
    // time: the value and its U as recorded.
    void measuredValueHoldsTheTail()
    {
        OnRack station(300);
        QVERIFY(station.Ready());
        PointMeasurer &measurer = station.measurer;
        InstrumentRack &rack = station.rack;

        // Each point is a step of the source from the one before: from 0 to full load and back.
        for (const double input : {2.0, 0.0}) {
            const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), input, {}, 2.5);
            QVERIFY2(outcome.value, qPrintable(outcome.message));
            const double settled = rack.Instruments().MeterTrueValue(rack.NowMs() + 60000);
            const double bias = outcome.value->value - settled;
            QVERIFY2(std::fabs(bias) <= outcome.value->expandedU,
                qPrintable(QStringLiteral("%1 > U %2").arg(bias).arg(outcome.value->expandedU)));
            QVERIFY(outcome.value->budget.readings >= Settling::DefaultCount);
        }
    }

    // A board that creeps too slowly is the board's fault: told apart from a failed instrument.
    void tooSlowIsNotSettled()
    {
        OnRack station(5000, "SettleLimit=1.5\n");
        QVERIFY(station.Ready());
        PointMeasurer &measurer = station.measurer;
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), 2.0, {}, 2.5);
        QVERIFY(!outcome.value);
        QCOMPARE(outcome.failure, MeasureOutcome::Failure::NotSettled);
        QVERIFY2(outcome.message.contains(QLatin1String("did not settle within 1.5 s")), qPrintable(outcome.message));
    }
};

QTEST_GUILESS_MAIN(TestSettlingTail)
#include "test_settling_tail.moc"
