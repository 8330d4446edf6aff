// A whole calibration through the workflow core with the simulator's instruments: no value is
// typed; the source sets each point, the meter reads the board, Calibrate takes the readings.
#include "InstrumentRack.h"
#include "InstrumentSettings.h"
#include "NumberText.h"
#include "PointMeasurer.h"
#include "RackSupport.h"
#include "SettingsFolder.h"
#include "SimulatedBoard.h"
#include "SimulatedTransport.h"
#include "Workflow.h"

#include <QTest>

#include <cmath>

namespace {
} // namespace

class TestInstrumentCalibration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boardIsCalibratedWithoutATypedValue_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("times");
        QTest::newRow("0 to 5 V") << QStringLiteral("V") << 0.0 << 5.0 << 1.0;
        // The factor 0.25 turns 4 to 20 mA into 1 to 5 V, so both rows end at 5 V.
        QTest::newRow("4 to 20 mA") << QStringLiteral("mA") << 4.0 << 20.0 << 0.25;
    }
    void boardIsCalibratedWithoutATypedValue()
    {
        QFETCH(QString, unit);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, times);
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        TProduct product;
        product.Model = QStringLiteral("RACK-") + unit;
        product.MeasureUnit = unit;
        product.OutputLow = low;
        product.OutputHigh = high;
        product.ExcitedVoltage = 5;
        product.InputSpan = 2;
        product.TimesFactor = times;

        const quint16 port = RackSupport::FreePortPair();
        // The marker 0x5AA5 is the board's default, and the two addresses have to match the pair
        // of ports the rack opens: meter on port, source on port + 1.
        TestSupport::SettingsFolder folder(
            {.local = QStringLiteral("[Board]\nOemMarker=0x5AA5\n"
                                     "[Meter]\nAddress=tcp://127.0.0.1:%1\nSettleBand=0.001\n"
                                     "[Source]\nAddress=tcp://127.0.0.1:%2\n")
                          .arg(port)
                          .arg(port + 1)
                          .toUtf8()});
        QVERIFY(folder.Valid());
        // Rack and transport both work on this one board, so what the workflow writes is what the
        // instruments measure; it is declared first and so outlives them.
        SimulatedBoard board;
        board.SetAnalog(RackSupport::Imperfect(times));
        InstrumentRack rack(board, RackSupport::Setup(unit, 2, 150, 5));
        QVERIFY(rack.Listen(port));
        Workflow flow(folder.Path(), std::make_unique<SimulatedTransport>(board));
        PointMeasurer measurer(InstrumentSettings::Read(flow.LocalSettingsFile()));
        QVERIFY(measurer.HasMeter() && measurer.HasSource());

        flow.ChooseProduct(product);
        QCOMPARE(flow.OpenPort(QStringLiteral("simulated")), QString());
        flow.Validate();
        // The high output comes first here and in Calibrate; the arguments are plain numbers, so a
        // swapped pair would still compile.
        const StepResult init = flow.Initialize({high, low, product.InputZero, product.InputSpan, false});
        QVERIFY2(init.message.startsWith(QStringLiteral("Initialization finished.")), qPrintable(init.message));

        // A failed measurement becomes NaN with its reason printed, which the isfinite check below
        // turns into a test failure.
        const auto measure = [&](double point) {
            const MeasureOutcome outcome = measurer.Measure(product.MeasureUnit, point);
            if (!outcome.value)
                qWarning("%s", qPrintable(outcome.message));
            return outcome.value ? outcome.value->value : std::nan("");
        };
        const double zero = product.InputZero;
        const double loaded = product.InputZero + product.InputSpan;
        // The second pass measures the board as the first correction left it, and so works on the
        // error that remains.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(flow.ConfirmWrites(), std::nullopt); // the instruments measure the board as written
            const double noLoad = measure(zero);
            const double full = measure(loaded);
            QVERIFY(std::isfinite(noLoad) && std::isfinite(full));
            const StepResult step = flow.Calibrate({high, low, full, noLoad, false});
            QVERIFY2(step.message.startsWith(QStringLiteral("Calibrate finished.")), qPrintable(step.message));
        }
        // The last Calibrate has written too, so its writes are confirmed before the board is
        // judged.
        QCOMPARE(flow.ConfirmWrites(), std::nullopt);
        const double span = high - low;
        // Judged by the board model directly, which leaves the meter's noise out. The worse end
        // counts, relative to the span: 0.01 % is 0.5 mV of 5 V or 0.0016 mA of 16 mA; the
        // uncorrected offset of 5 mV alone would be 0.1 % of 5 V.
        const double errorPct =
            std::max(std::fabs(board.MeterReading(zero) - low), std::fabs(board.MeterReading(loaded) - high)) / span *
            100;
        QVERIFY2(errorPct <= 0.01, qPrintable(QStringLiteral("%1 % of span").arg(errorPct)));
    }
};

QTEST_GUILESS_MAIN(TestInstrumentCalibration)
#include "test_instrument_calibration.moc"
