// The simulator's instrument rack over loopback, driven by the real meter and source clients:
// the source sets the board's input, the meter reads its output as the board model says.
#include "InstrumentPanel.h"
#include "InstrumentRack.h"
#include "PointMeasurer.h"
#include "RackSupport.h"
#include "ScpiConnection.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <QElapsedTimer>

using namespace RackSupport;

// The tests that need instruments each build their own rack or program on a new port pair, so no
// source setting or noise carries over from one to the next. The rack has to listen before a
// client connects.
class TestInstrumentRack : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pointsAreMeasuredInTheProductsUnit_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("timesFactor");
        QTest::addColumn<double>("band"); // the settling band in the product's unit
        // 10 * 0.005e-2 is 0.0005 V, and 0.1 * 0.005e-2 * 1000 is 0.005 mA, the 1000 turning
        // amperes into milliamperes.
        QTest::newRow("V") << QStringLiteral("V") << 1.0 << 10 * 0.005e-2;
        QTest::newRow("mA") << QStringLiteral("mA") << 0.25 << 0.1 * 0.005e-2 * 1000;
    }
    void pointsAreMeasuredInTheProductsUnit()
    {
        QFETCH(QString, unit);
        QFETCH(double, timesFactor);
        QFETCH(double, band);
        SimulatedBoard board;
        board.SetAnalog(Imperfect(timesFactor));
        InstrumentRack rack(board, Setup(unit, 5, 200, 10));
        const quint16 port = FreePortPair();
        QVERIFY(rack.Listen(port));

        PointMeasurer measurer(SettingsFor(port));
        QVERIFY(measurer.HasMeter() && measurer.HasSource());
        for (const double point : {0.0, 2.0}) {
            const MeasureOutcome outcome = measurer.Measure(unit, point);
            QVERIFY2(outcome.value, qPrintable(outcome.message));
            QCOMPARE(outcome.value->origin, MeasuredValue::Origin::Read);
            QCOMPARE(outcome.value->unit, unit);
            // The model takes the point as an argument and does not look at the source, so a
            // source that failed to set its value shows as a difference. Twice the band allows 1
            // mV or 0.01 mA.
            const double model = board.MeterReading(point);
            QVERIFY2(std::fabs(outcome.value->value - model) <= 2 * band,
                qPrintable(
                    QStringLiteral("%1 mV/V: read %2, model %3").arg(point).arg(outcome.value->value).arg(model)));
        }
        QVERIFY(measurer.MeterIdentity().startsWith(QLatin1String("TOVRIN,SIM-DMM")));
        QVERIFY(measurer.SourceIdentity().startsWith(QLatin1String("TOVRIN,SIM-BRIDGE")));
    }

    // The meter cannot be faster than the lag it waits out: a step to within the band takes
    // ln(step / band) time constants.
    void settledReadingWaitsOutTheLag()
    {
        SimulatedBoard board;
        board.SetAnalog(Imperfect(1.0));
        InstrumentRack rack(board, Setup(QStringLiteral("V"), 2, 600, 10));
        const quint16 port = FreePortPair();
        QVERIFY(rack.Listen(port));
        PointMeasurer measurer(SettingsFor(port));
        // Brings the input to a known zero first, so the timed measurement starts with the whole
        // step from 0 to 2 mV/V.
        QVERIFY(measurer.Measure(QStringLiteral("V"), 0.0).value);
        QElapsedTimer clock;
        clock.start();
        const MeasureOutcome loaded = measurer.Measure(QStringLiteral("V"), 2.0);
        QVERIFY2(loaded.value, qPrintable(loaded.message));
        // A lower limit of 150 ms, a quarter of the settling setting; a slow host lengthens the
        // wait and so cannot fail this check.
        QVERIFY2(clock.elapsed() >= 600 / 4, qPrintable(QString::number(clock.elapsed())));
    }

    // A noisy meter averages what it can in the time allowed and states the larger uncertainty;
    // the board is not failed for the meter's noise.
    void noisierThanTheBandStatesItsNoise()
    {
        SimulatedBoard board;
        InstrumentRack rack(board, Setup(QStringLiteral("V"), 500, 300, 5));
        const quint16 port = FreePortPair();
        QVERIFY(rack.Listen(port));
        InstrumentSettings settings = SettingsFor(port);
        // The time limit is cut to 0.3 s and the band to a width the noise does not fit, so the
        // measurement has to end by time and still return a value.
        settings.meter.settleLimitS = 0.3;
        settings.meter.settleBandPercent = 1e-4; // 10 µV against a noise of 5 mV
        PointMeasurer measurer(settings);
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), 1.0);
        QVERIFY2(outcome.value, qPrintable(outcome.message));
        const double band = 10e-6;
        // Both parts of the budget have to exceed 10 µV, so neither the scatter of the readings
        // nor the unfinished settling is reported as if the band had been met.
        QVERIFY(outcome.value->budget.readingsError > band);
        QVERIFY(outcome.value->budget.settlingTail > band);
    }

    void withoutAMeterTheValueIsTyped()
    {
        // Default settings name no meter; Measure then returns no value but a message the operator
        // can act on.
        PointMeasurer measurer{InstrumentSettings{}};
        QVERIFY(!measurer.HasMeter());
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), 1.0);
        QVERIFY(!outcome.value);
        QVERIFY2(outcome.message.contains(QLatin1String("type the measured value")), qPrintable(outcome.message));
    }

    void windowShowsTheStateAndTheLastCommands()
    {
        SimulatedBoard board;
        InstrumentRack rack(board);
        const quint16 port = FreePortPair();
        QVERIFY(rack.Listen(port));
        InstrumentPanel panel(rack);
        ScpiConnection source(QStringLiteral("bridge source"));
        source.Open(*InstrumentAddress::Parse(SettingsFor(port).source.address));
        source.Write(QStringLiteral("SOUR:BRID 1.25"));
        source.Write(QStringLiteral("OUTP ON"));
        // The query also serves as a barrier: commands on one connection are handled in order, so
        // once its answer is here the two writes before it have taken effect and the panel can be
        // read without waiting.
        QCOMPARE(source.Query(QStringLiteral("OUTP?")), QStringLiteral("1"));
        QVERIFY2(panel.lblSource->text().contains(QLatin1String("1.25 mV/V, output on")),
            qPrintable(panel.lblSource->text()));
        QVERIFY2(panel.txtCommands->toPlainText().contains(QLatin1String("source < SOUR:BRID 1.25")),
            qPrintable(panel.txtCommands->toPlainText()));
    }

    // The program as an operator starts it: a fresh board with its meter and source on loopback.
    void programAnswersOnItsPortsAndRefusesUnknownCommands()
    {
        const quint16 port = FreePortPair();
        QProcess program;
        program.start(QStringLiteral(BOARDSIM_PATH),
            {QStringLiteral("--instruments"), QString::number(port), QStringLiteral("--noise"), QStringLiteral("1"),
                QStringLiteral("--settling"), QStringLiteral("100")});
        QVERIFY(program.waitForStarted(30000));
        QString said;
        QElapsedTimer clock;
        clock.start();
        // Output arrives in pieces of any length, so it is gathered in said until the wanted text
        // is there, 30 s have passed or the program has ended.
        while (!said.contains(QLatin1String("instruments:")) && clock.elapsed() < 30000 &&
            program.state() == QProcess::Running)
            if (program.waitForReadyRead(1000))
                said += QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(said.contains(QStringLiteral("meter on 127.0.0.1:%1").arg(port)), qPrintable(said));

        ScpiConnection meter(QStringLiteral("meter"));
        meter.Open(*InstrumentAddress::Parse(QStringLiteral("tcp://127.0.0.1:%1").arg(port)));
        meter.Write(QStringLiteral("CONF:FREQ"));
        QVERIFY(meter.Query(QStringLiteral("SYST:ERR?")).startsWith(QLatin1String("-113,")));

        // A reading lost on the way is cleared and asked for again.
        program.write("scpi-fault meter noreply\n");
        // The console command and the meter's commands travel on different channels, so the
        // acknowledgement is awaited first; otherwise the reading could go through before the
        // fault is set. The clock still counts from the start of the program.
        while (!said.contains(QLatin1String("meter: next reply noreply")) && clock.elapsed() < 30000)
            if (program.waitForReadyRead(1000))
                said += QString::fromUtf8(program.readAllStandardOutput());
        InstrumentSettings settings = SettingsFor(port);
        settings.meter.timeoutMs = 500;
        PointMeasurer measurer(settings);
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), 1.0);
        QVERIFY2(outcome.value, qPrintable(outcome.message));
        // The program was started without imperfections, so a default board predicts its reading;
        // the tolerance is 1 mV.
        SimulatedBoard fresh;
        QVERIFY(std::fabs(outcome.value->value - fresh.MeterReading(1.0)) <= 2 * 10 * 0.005e-2);

        program.terminate();
        QVERIFY(program.waitForFinished(30000));
    }
};

// QTEST_MAIN and not the guiless variant, because InstrumentPanel is made of widgets, which need a
// QApplication.
QTEST_MAIN(TestInstrumentRack)
#include "test_instrument_rack.moc"
