// The measuring action against scripted instruments: what it sends, in which order, and what it
// gives back in the product's unit.
#include "PointMeasurer.h"
#include "ProfileFile.h"
#include "ScriptedInstrument.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {
// A healthy instrument that answers READ? with `reading` after `delayMs`.
ScriptedInstrument::Script Healthy(QByteArray reading, int delayMs = 0)
{
    // Both values are captured by copy, because the script runs long after this function has
    // returned.
    return [reading, delayMs](const QString &line) -> QList<Chunk> {
        if (line == QLatin1String("*IDN?"))
            return {{"SCRIPTED,1,2,3\n"}};
        if (line == QLatin1String("SYST:ERR?"))
            return {{"+0,\"No error\"\n"}};
        // The reading is sent as it was given, so it has to bring its own newline. The delay
        // applies to readings alone; the other queries are answered at once.
        if (line == QLatin1String("READ?"))
            return {{reading, delayMs}};
        // Configuring, setting and switching commands get silence, since they are not queries.
        return {};
    };
}
} // namespace

// Each test starts its own scripted instruments, puts their addresses into the settings and then
// builds the measurer from them. The instruments answer from the event loop of this same thread,
// so a measurement gets a reply only because events are handled while it waits. What each
// instrument received is the evidence for what was sent.
class TestPointMeasurer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sourceIsSetBeforeTheMeterIsRead_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<QString>("configure");
        QTest::addColumn<double>("value");
        QTest::newRow("V") << QStringLiteral("V") << QByteArray("+2.5E+00\n") << QStringLiteral("CONF:VOLT:DC 10")
                           << 2.5;
        // The meter answers in amperes and the product counts in milliamperes: 1.2E-02 * 1000 =
        // 12.0. The unit also selects the current function in the configure command.
        QTest::newRow("mA from amperes") << QStringLiteral("mA") << QByteArray("+1.2E-02\n")
                                         << QStringLiteral("CONF:CURR:DC 0.1") << 12.0;
    }
    void sourceIsSetBeforeTheMeterIsRead()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, reading);
        QFETCH(QString, configure);
        QFETCH(double, value);
        ScriptedInstrument meter(Healthy(reading));
        ScriptedInstrument source(Healthy({}));
        InstrumentSettings settings;
        settings.meter.address = meter.Address();
        settings.source.address = source.Address();
        // A small window keeps the run short and fixes the number of readings that is counted
        // below.
        settings.meter.settleCount = 3;
        PointMeasurer measurer(settings);
        // Both points go through one measurer, because the second must reuse the connection, the
        // configuration and the switched-on output of the first.
        for (const double point : {0.0, 1.5}) {
            const MeasureOutcome outcome = measurer.Measure(unit, point);
            QVERIFY2(outcome.value, qPrintable(outcome.message));
            QCOMPARE(outcome.value->value, value);
            QCOMPARE(outcome.value->unit, unit);
            QCOMPARE(outcome.value->origin, MeasuredValue::Origin::Read);
        }
        // Configured once; the output switched on with the first setting only. Each point is three
        // windows of three readings.
        QCOMPARE(meter.received, (QStringList{"*IDN?", configure, "SYST:ERR?"} + QStringList(18, "READ?")));
        // An error query follows each command. The output is switched on after the first value is
        // set, so it does not come on at an unknown ratio.
        QCOMPARE(source.received,
            (QStringList{"*IDN?", "SOUR:BRID 0", "SYST:ERR?", "OUTP ON", "SYST:ERR?", "SOUR:BRID 1.5", "SYST:ERR?"}));
    }

    void unitTheMeterCannotReadIsRefusedBeforeAnyCommand()
    {
        ScriptedInstrument meter(Healthy("+1\n"));
        InstrumentSettings settings;
        settings.meter.address = meter.Address();
        PointMeasurer measurer(settings);
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("kg"), 1.0);
        QVERIFY(!outcome.value);
        QVERIFY2(outcome.message.contains(QLatin1String("\"kg\"")), qPrintable(outcome.message));
        // The unit is checked before anything is sent: not even the identification query reached
        // the meter.
        QVERIFY(meter.received.isEmpty());
    }

    // A measurement handles events while it waits, so a timer or a click can ask for another one
    // in the middle. The second must be refused, or its queries would mix with those of the first
    // on one connection.
    void secondMeasurementWhileOneWaitsIsRefused()
    {
        // The delay keeps the first measurement waiting: one reading takes 40 ms, so several
        // readings are still under way when the timer fires at 60 ms.
        ScriptedInstrument meter(Healthy("+1.0E+00\n", 40));
        InstrumentSettings settings;
        settings.meter.address = meter.Address();
        PointMeasurer measurer(settings);
        std::optional<MeasureOutcome> nested;
        QTimer::singleShot(60, this, [&] { nested = measurer.Measure(QStringLiteral("V"), 1.0); });
        const MeasureOutcome outer = measurer.Measure(QStringLiteral("V"), 1.0);
        QVERIFY2(outer.value, qPrintable(outer.message));
        QCOMPARE(outer.value->value, 1.0);
        // The optional tells two failures apart: empty means that the timer did not fire during
        // the measurement, filled with a value means that the second one was let through.
        QVERIFY(nested && !nested->value);
        QVERIFY2(nested->message.contains(QLatin1String("already running")), qPrintable(nested->message));
    }

    // The meter "SCRIPTED,1,2,3" tells serial 2; its readings are steady, so only its stated
    // accuracy is left: 0.01 % of 2.5 V, a rectangle of 250 uV, U = 2 * 250 uV / sqrt(3).
    void uncertaintyComesFromTheRegister_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<double>("u");
        // 250 uV / sqrt(3) is the standard uncertainty of the rectangle, and twice that is about
        // 289 uV, given in volts like the reading.
        QTest::newRow("registered") << QByteArray("[Reference 2]\nCertificate=C\nDue=2099-01-01\nReadingPct=0.01\n"
                                                  "RangePct=0\n")
                                    << 2 * 250e-6 / std::sqrt(3.0);
        // The register knows serial 7 but the meter is serial 2. NaN stands for "no uncertainty"
        // and tells the test which outcome to expect.
        QTest::newRow("not registered") << QByteArray("[Reference 7]\nReadingPct=0.01\nRangePct=0\n") << std::nan("");
    }
    void uncertaintyComesFromTheRegister()
    {
        QFETCH(QByteArray, ini);
        QFETCH(double, u);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("tovrin.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(ini) == ini.size());
        // Closed before the register is read, so that the text is on the disk and not still in the
        // buffer.
        file.close();
        ScriptedInstrument meter(Healthy("+2.5E+00\n"));
        InstrumentSettings settings;
        settings.meter.address = meter.Address();
        settings.meter.settleCount = 3;
        // The register is read into the settings before the measurer is built from them.
        settings.references = ReferenceRegister::Read(ProfileFile(file.fileName()).Read());
        PointMeasurer measurer(settings);
        const MeasureOutcome outcome = measurer.Measure(QStringLiteral("V"), 2.0, {}, 2.5);
        QVERIFY2(outcome.value, qPrintable(outcome.message));
        QCOMPARE(outcome.value->meterIdentity, QStringLiteral("SCRIPTED,1,2,3"));
        QCOMPARE(outcome.value->sourceIdentity, QString()); // none: the load is moved by hand
        // A matching entry is passed on with the value; without one there is no reference,
        // although the measurement itself still succeeds.
        QCOMPARE(outcome.value->meterReference.has_value(), !std::isnan(u));
        // NaN is not equal to itself, so it needs its own check. The tolerance for the other case,
        // 1e-12, is tiny beside the expected 2.9e-4.
        if (std::isnan(u))
            QVERIFY(std::isnan(outcome.value->expandedU));
        else
            QVERIFY2(
                std::fabs(outcome.value->expandedU - u) < 1e-12, qPrintable(QString::number(outcome.value->expandedU)));
    }

    void failedMeasurementConnectsAfreshNextTime()
    {
        // Counts the readings over both measurements. It is shared because the script is a
        // copyable function, and a plain counter captured by value could not be changed in it.
        auto answers = std::make_shared<int>(0);
        ScriptedInstrument meter([answers](const QString &line) -> QList<Chunk> {
            if (line == QLatin1String("*IDN?"))
                return {{"SCRIPTED,1,2,3\n"}};
            if (line == QLatin1String("SYST:ERR?"))
                return {{"+0,\"No error\"\n"}};
            // The counter is raised before the comparison, so the first reading is garbage and all
            // later ones are good.
            if (line == QLatin1String("READ?"))
                return {{++*answers == 1 ? "garbage\n" : "+3.0E+00\n"}};
            return {};
        });
        InstrumentSettings settings;
        settings.meter.address = meter.Address();
        PointMeasurer measurer(settings);
        QVERIFY(!measurer.Measure(QStringLiteral("V"), 0).value);
        const MeasureOutcome again = measurer.Measure(QStringLiteral("V"), 0);
        QVERIFY2(again.value, qPrintable(again.message));
        // A second identification shows that the failed connection was given up and a new one
        // opened. After a bad reply, late bytes on the old connection could be taken for the next
        // answer.
        QCOMPARE(meter.received.count(QStringLiteral("*IDN?")), 2);
    }
};

// The instruments and the timers need an event loop but no widgets, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestPointMeasurer)
#include "test_point_measurer.moc"
