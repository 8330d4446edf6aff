// The line against the simulator's meter and bridge source as references: a station whose
// reference is unknown or past due does not start (a station error naming the serial and the
// date), one near its due date starts with a warning, and under the guarded rule a board within
// tolerance but not provably so is calibrated and measured again and then fails, never burned.
#include "LineTest.h"
#include "RecordStore.h"
#include "StationCheck.h"
#include "Workflow.h"

#include <QDate>
#include <QTest>

using namespace LineTest;
using TestSupport::SettingsFolder;

namespace {

QString Day(int fromToday) { return QDate::currentDate().addDays(fromToday).toString(Qt::ISODate); }

// The station's tovrin.ini with the meter's register entry replaced by `meter` (nothing: none).
QByteArray WithMeterEntry(const SimulatorProcess &sim, const QByteArray &meter)
{
    QByteArray ini = StationIni(sim);
    const qsizetype from = ini.indexOf("[Reference SIM-DMM-0001]");
    const qsizetype to = ini.indexOf("[Reference SIM-BRIDGE-0001]");
    return ini.left(from) + meter + ini.mid(to);
}

int StepsOf(const RecordStore &store, qint64 session, const char *kind)
{
    int n = 0;
    for (const RecordStore::Step &s : store.Steps(session))
        n += s.kind == QLatin1String(kind);
    return n;
}

} // namespace

class TestLineReferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceThatMayNotBeUsedRefusesTheStart_data()
    {
        QTest::addColumn<QByteArray>("meterEntry");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("unknown") << QByteArray() << QStringList{QStringLiteral("SIM-DMM-0001"), Day(0)};
        const QByteArray pastDue = "[Reference SIM-DMM-0001]\nCertificate=LAB-17\nDue=" + Day(-1).toUtf8() +
            "\nReadingPct=0.0035\nRangePct=0.0005\n";
        QTest::newRow("past due") << pastDue
                                  << QStringList{
                                         QStringLiteral("SIM-DMM-0001"), Day(-1), QStringLiteral("may not be used")};
    }
    void referenceThatMayNotBeUsedRefusesTheStart()
    {
        QFETCH(QByteArray, meterEntry);
        QFETCH(QStringList, says);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = WithMeterEntry(sim, meterEntry)}));

        const BatchRun run = Batch(folder.Path(), QStringLiteral("REF1"), sim.Port());
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.json.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("StationReference"));
        const QString reason = run.json.value(QStringLiteral("reason")).toString();
        QVERIFY2(reason.startsWith(QLatin1String("STATION ERROR (References)")), qPrintable(reason));
        for (const QString &word : says)
            QVERIFY2(reason.contains(word), qPrintable(reason + QStringLiteral(" lacks ") + word));
        QVERIFY(run.err.contains(QLatin1String("SIM-DMM-0001")));
        // Refused before the port was opened: nothing reached the board.
        QVERIFY(sim.Log().Frames().isEmpty());
    }

    // The panel's line for the references, on the day given, for the identities the instruments gave.
    void checkNamesEachReference_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("meter"); // *IDN? answers; empty: none configured
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("says");
        const QByteArray instruments = "[Meter]\nAddress=tcp://127.0.0.1:1\n[Source]\nAddress=tcp://127.0.0.1:2\n";
        QTest::newRow("both registered") << TestSupport::SimulatedReferences() + instruments
                                         << QStringLiteral("TOVRIN,SIM-DMM,SIM-DMM-0001,1") << true << false
                                         << QStringLiteral("certificate SIM-CAL-BRIDGE, due 2099-12-31");
        QTest::newRow("due in ten days") << "[Line]\nWarnDaysBeforeDue=10\n" +
                TestSupport::SimulatedReferences().replace(
                    "Due=2099-12-31\nReadingPct=0.0035", "Due=2027-01-01\nReadingPct=0.0035") +
                instruments << QStringLiteral("TOVRIN,SIM-DMM,SIM-DMM-0001,1")
                                         << true << true << QStringLiteral("due for calibration in 10 day(s)");
        QTest::newRow("source not registered")
            << TestSupport::SimulatedReferences().left(
                   TestSupport::SimulatedReferences().indexOf("[Reference SIM-BRIDGE")) +
                instruments
            << QStringLiteral("TOVRIN,SIM-DMM,SIM-DMM-0001,1") << false << false
            << QStringLiteral("bridge source SIM-BRIDGE-0001");
        QTest::newRow("typed readings") << QByteArray() << QString() << true << false
                                        << QStringLiteral("judged by simple acceptance");
    }
    void checkNamesEachReference()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, meter);
        QFETCH(bool, ok);
        QFETCH(bool, warning);
        QFETCH(QString, says);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = ini});
        Workflow flow(folder.Path());
        const QString source = meter.isEmpty() ? QString() : QStringLiteral("TOVRIN,SIM-BRIDGE,SIM-BRIDGE-0001,1");
        const PartStatus part = StationCheck::CheckReferences(flow, meter, source, QDate(2026, 12, 22));
        QCOMPARE(part.part, StationPart::References);
        QVERIFY2(part.ok == ok && part.warning == warning, qPrintable(part.text));
        QVERIFY2(part.text.contains(says), qPrintable(part.text));
    }

    // A meter stated to 0.2 % of reading: U is about 0.23 % of span at the loaded point, more than
    // the tolerance, so no board can be proven within it. Under the simple rule the same board passes.
    void boardWithinToleranceButNotProvablyIsNeverBurned_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reasonCode");
        QTest::newRow("guarded") << QByteArray("guarded") << 1 << QStringLiteral("NotProvable");
        QTest::newRow("simple") << QByteArray("simple") << 0 << QString();
    }
    void boardWithinToleranceButNotProvablyIsNeverBurned()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, exitCode);
        QFETCH(QString, reasonCode);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        const QByteArray coarse = "[Reference SIM-DMM-0001]\nCertificate=LAB-3\nDue=2099-12-31\nReadingPct=0.2\n"
                                  "RangePct=0\n";
        QVERIFY(folder.Write({.local = WithMeterEntry(sim, coarse) + "[Line]\nDecisionRule=" + rule + "\n"}));

        const BatchRun run = Batch(folder.Path(), QStringLiteral("GB1"), sim.Port());
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err + QString::fromUtf8(QJsonDocument(run.json).toJson())));
        QCOMPARE(run.json.value(QStringLiteral("reasonCode")).toString(), reasonCode);
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        const qint64 session = run.json.value(QStringLiteral("session")).toInteger();
        const std::optional<Verdict> verdict = store.RecordedVerdict(session);
        QVERIFY(verdict && verdict->asLeftUPct);
        QVERIFY2(*verdict->asLeftUPct > 0.2 && *verdict->asLeftUPct < 0.3,
            qPrintable(QString::number(*verdict->asLeftUPct)));
        QCOMPARE(RecordNames::Of(verdict->rule).toUtf8(), rule);
        if (exitCode == 0) {
            QCOMPARE(run.json.value(QStringLiteral("burned")).toBool(), true);
            return;
        }
        // Within tolerance every time, and calibrated up to the pass limit or until a correction
        // changes no register; measured again only after one that did, so that the noise is not
        // given another chance on the same board.
        QVERIFY2(*verdict->asLeftPct <= 0.1, qPrintable(QString::number(*verdict->asLeftPct)));
        const int passes = run.json.value(QStringLiteral("passes")).toInt();
        QVERIFY(passes >= 1 && passes <= 3);
        QCOMPARE(StepsOf(store, session, "Calibrate"), passes);
        QList<QList<RecordStore::Word>> measuredOn;
        for (const RecordStore::Step &step : store.Steps(session))
            for (const RecordStore::Reading &r : step.readings)
                if (r.point == LoadPoint::Loaded) {
                    QVERIFY2(!measuredOn.contains(r.registers), "a pair measured again on the same registers");
                    measuredOn << r.registers;
                }
        QCOMPARE(verdict->passes, measuredOn.size());
        QCOMPARE(run.json.value(QStringLiteral("measured")).toInt(), measuredOn.size());
        QCOMPARE(run.json.value(QStringLiteral("burned")).toBool(), false);
        const QList<Frame> burns = BurnWrites(sim.Log().Frames());
        QVERIFY2(burns.isEmpty(), qPrintable(TestSupport::Show(burns)));
        const QString why = run.json.value(QStringLiteral("reason")).toString();
        QVERIFY2(why.contains(QLatin1String("not by more than the measurement's uncertainty")), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestLineReferences)
#include "test_line_references.moc"
