// The station core without a window: which scans are taken, asked about or refused, the lock and
// its release, and the counts of a day, which every face shows and the report gives alike.
#include "HistoryFill.h"
#include "SettingsFolder.h"
#include "LocalSettings.h"
#include "AdminPassword.h"
#include "CatalogueStore.h"
#include "RecordStore.h"
#include "Station.h"
#include "Supervision.h"
#include "Workflow.h"

#include <QSysInfo>
#include <QTest>

using TestSupport::SettingsFolder;

namespace {

QByteArray Catalogue()
{
    return "[LC-5V]\nName=Load cell 0-5 V\nMeasureUnit=V\nInputPolarity=0\nDoutMode=0\nOutputLow=0\n"
           "OutputHigh=5\nExcitedVoltage=5\nInputSpan=2\nInputZero=0\nPlusFactor=0\nTimesFactor=1\n";
}

// Today's sessions of this station, one a minute up to now: serial, and how the gate ended it
// (None: passed and burned).
struct Past {
    const char *serial;
    FailReason refused;
};

bool Fill(const SettingsFolder &folder, const QList<Past> &sessions)
{
    RecordStore store;
    if (!store.Open(folder.Path(), QString()))
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        HistoryFill::Board b;
        b.serial = QLatin1String(sessions[i].serial);
        b.station = QSysInfo::machineHostName();
        b.product = QStringLiteral("LC-5V");
        // Within today whatever the hour the test runs at.
        b.started = std::max(midnight.addSecs(1), now.addSecs(-3600)).addSecs(i * 30);
        b.gateRefuses = sessions[i].refused;
        b.burn = sessions[i].refused == FailReason::None;
        b.rule = DecisionRule::Simple;
        if (HistoryFill::Record(store, b) < 0)
            return false;
    }
    return true;
}

void Choose(Workflow &flow)
{
    flow.ChooseProduct(
        CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
}

QString Kind(const Admission &a)
{
    switch (a.kind) {
    case Admission::Kind::Take:
        return QStringLiteral("take");
    case Admission::Kind::Ask:
        return QStringLiteral("ask");
    case Admission::Kind::Refuse:
        break;
    }
    return QStringLiteral("refuse");
}

} // namespace

class TestStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A scan sequence and what the station does with each: W1 was burned before, W2 never was.
    // Enter never confirms; F12 confirms only the question open for that serial.
    void scansAreTakenAskedOrRefused_data()
    {
        QTest::addColumn<QByteArray>("line"); // [Line] of tovrin.ini
        QTest::addColumn<QStringList>("presses"); // "scan W1", "start W1", "told W1"
        QTest::addColumn<QStringList>("expected");
        const QByteArray plain;
        QTest::newRow("new board") << plain << QStringList{"scan W2"} << QStringList{"take"};
        QTest::newRow("burned before: scans ask, F12 runs")
            << plain << QStringList{"scan W1", "scan W1", "start W1"} << QStringList{"ask", "ask", "take"};
        QTest::newRow("F12 alone asks first")
            << plain << QStringList{"start W1", "start W1"} << QStringList{"ask", "take"};
        QTest::newRow("another board drops the question")
            << plain << QStringList{"scan W1", "start W2", "start W1"} << QStringList{"ask", "take", "ask"};
        QTest::newRow("a glued serial is another serial")
            << plain << QStringList{"scan W1", "scan W1W1"} << QStringList{"ask", "take"};
        QTest::newRow("a batch names its boards on purpose") << plain << QStringList{"told W1"} << QStringList{"take"};
        QTest::newRow("pattern") << QByteArray("SerialPattern=W[0-9]+\n") << QStringList{"scan X1", "scan W2"}
                                 << QStringList{"refuse", "take"};
        QTest::newRow("nobody signed in") << QByteArray("OperatorRequired=1\n") << QStringList{"scan W2", "told W2"}
                                          << QStringList{"refuse", "refuse"};
        QTest::newRow("empty") << plain << QStringList{"scan "} << QStringList{"refuse"};
    }
    void scansAreTakenAskedOrRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, presses);
        QFETCH(QStringList, expected);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = "[Line]\n" + line});
        QVERIFY(Fill(folder, {{"W1", FailReason::None}}));
        Workflow flow(folder.Path());
        Choose(flow);
        Station station(flow);
        QStringList got;
        for (const QString &press : presses) {
            const QString how = press.section(QLatin1Char(' '), 0, 0);
            const Station::Press p = how == QLatin1String("scan") ? Station::Press::Scan
                : how == QLatin1String("start")                   ? Station::Press::Start
                                                                  : Station::Press::Told;
            const Admission a = station.Admit(press.section(QLatin1Char(' '), 1), p);
            got << Kind(a);
            if (a.kind == Admission::Kind::Ask)
                QCOMPARE(a.duplicate, QStringLiteral("Board W1 was burned once already."));
        }
        QCOMPARE(got, expected);
    }

    // FAILs in a row lock the station at the limit, also when it starts again; only the
    // administrator password releases it, and the release starts the count afresh.
    void failuresInARowLockUntilReleased()
    {
        SettingsFolder folder(
            {.config = QByteArray(), .catalogue = Catalogue(), .local = "[Line]\nLockAfterFailures=2\n"});
        QVERIFY(Fill(folder,
            {{"F1", FailReason::OutOfTolerance}, {"P1", FailReason::None}, {"F2", FailReason::OutOfTolerance},
                {"E1", FailReason::InstrumentFault}, {"F3", FailReason::NoFreeBank}}));
        Workflow flow(folder.Path());
        Choose(flow);
        LocalSettings::SetAdminPasswordHash(flow.LocalSettingsFile(), HashAdminPassword(QStringLiteral("engineer")));
        for (const Station::Load load : {Station::Load::Day, Station::Load::LockOnly}) {
            Station station(flow, {}, load);
            QVERIFY(station.Locked());
            const Admission refused = station.Admit(QStringLiteral("N1"), Station::Press::Told);
            QCOMPARE(refused.cause, Refusal::Locked);
            QCOMPARE(refused.code, QStringLiteral("StationLocked"));
            QCOMPARE(Station::ExitCode(refused), 3);
        }
        Station station(flow);
        QCOMPARE(station.Release(QStringLiteral("guess")), Station::ReleaseResult::WrongPassword);
        QVERIFY(station.Locked());
        QCOMPARE(station.Release(QStringLiteral("engineer")), Station::ReleaseResult::Released);
        QVERIFY(!station.Locked());
        QVERIFY(station.Admit(QStringLiteral("N1"), Station::Press::Told).Taken());
        QVERIFY(!Station(flow).Locked());
    }

    // A stop asked before the run (a batch run's signal during its station check) stops that run
    // before it opens anything, and only that run.
    void aStopBeforeTheRunIsNotLost()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        Workflow flow(folder.Path());
        Choose(flow);
        Station station(flow);
        station.RequestStop();
        const LineResult stopped = station.RunBoard(QStringLiteral("W9"), QStringLiteral("/dev/null"));
        QVERIFY2(stopped.Stopped(), qPrintable(stopped.reason));
        QVERIFY(!stopped.burned);
        QCOMPARE(stopped.session, qint64(-1));
        QCOMPARE(station.Counts().Stops(), 1);
        const LineResult next = station.RunBoard(QStringLiteral("W9"), QStringLiteral("/dev/null"));
        QVERIFY2(!next.Stopped(), qPrintable(next.reason));
    }

    // One day of a station: the counters both windows show are the report's figures over the same
    // sessions. A station error and a stop are no runs and no retests; the last boards hold them all.
    void theStationCountsAsTheReportDoes()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        const QList<Past> day{{"W1", FailReason::None}, {"W2", FailReason::OutOfTolerance}, {"W2", FailReason::None},
            {"W3", FailReason::InstrumentFault}, {"W3", FailReason::None}, {"W4", FailReason::Cancelled},
            {"W5", FailReason::NotProvable}};
        QVERIFY(Fill(folder, day));
        Workflow flow(folder.Path());
        Choose(flow);
        Station station(flow);
        const Statistics::RunCounts &counts = station.Counts();
        QCOMPARE(counts.Boards(), 4);
        QCOMPARE(counts.Runs(), 5);
        QCOMPARE(counts.Retests(), 1);
        QCOMPARE(counts.Passed(), 3);
        QCOMPARE(counts.Failed(), 1);
        QCOMPARE(counts.StationErrors(), 1);
        QCOMPARE(counts.Stops(), 1);
        QVERIFY2(station.CountersText().startsWith(QLatin1String("Today: 4 boards in 5 runs (1 retest), 3 passed, 1 "
                                                                 "failed; first-pass yield 50.0 %; 1 station error "
                                                                 "(not counted); 1 stopped")),
            qPrintable(station.CountersText()));
        QCOMPARE(station.LastBoards().size(), day.size());
        QCOMPARE(station.LastBoards().first().serial, QStringLiteral("W5"));

        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString(), RecordStore::Use::Read));
        RecordStore::Filter today;
        today.from = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
        today.station = QSysInfo::machineHostName();
        QString error;
        const std::optional<Supervision::Figures> report = Supervision::Read(store, today, error);
        QVERIFY2(report, qPrintable(error));
        QCOMPARE(report->all.serials, counts.Boards());
        QCOMPARE(report->all.runs, counts.Runs());
        QCOMPARE(report->all.passedFirstTime, counts.Figures().passedFirstTime);
        QCOMPARE(report->all.endedPassed, counts.Passed());
        QCOMPARE(report->notJudged, counts.StationErrors() + counts.Stops());

        // W3's run after its station error is its first: no retest.
        RecordStore::Filter board;
        board.serial = QStringLiteral("W3");
        QCOMPARE(store.CountJudgedRuns(board), qint64(1));
        board.serial = QStringLiteral("W4");
        QCOMPARE(store.CountJudgedRuns(board), qint64(0));
    }
};

QTEST_MAIN(TestStation)
#include "test_station.moc"
