// The supervisor's figures over a small history whose answers are known: who counts as a run,
// where a retest counts, which failures are the board's, and where a drift begins.
#include "HistoryFill.h"
#include "PostgresServer.h"
#include "Supervision.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

HistoryFill::Board Board(const char *serial, int hour)
{
    HistoryFill::Board b;
    b.serial = QString::fromLatin1(serial);
    b.started = QDateTime(QDate(2026, 11, 3), QTime(hour, 0), Qt::UTC);
    return b;
}

} // namespace

class TestSupervision : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PostgresServer> server;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("PGPASSWORD", TestSupport::PostgresServer::Password);
        server = std::make_unique<TestSupport::PostgresServer>();
        QVERIFY2(server->Valid(), qPrintable(server->Error()));
    }
    void cleanupTestCase() { server.reset(); }

    // SN-1 passes; SN-2 fails out of tolerance and passes on the next day; the meter fails under
    // SN-3; SN-4 passes on another station with another product. The same on a line's server.
    void runsRetestsAndReasons_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void runsRetestsAndReasons()
    {
        QFETCH(bool, postgres);
        QTemporaryDir dir;
        RecordStore store;
        QVERIFY(!postgres || server->CreateDatabase(QStringLiteral("figures")));
        QVERIFY2(store.Open(dir.path(), postgres ? server->Address(QStringLiteral("figures")) : QString()),
            qPrintable(store.Error()));
        HistoryFill::Board sn2 = Board("SN-2", 10);
        sn2.asLeft = HistoryFill::Outputs{0.0, 5.01};
        sn2.gateRefuses = FailReason::OutOfTolerance;
        HistoryFill::Board retest = Board("SN-2", 11);
        retest.started = retest.started.addDays(1);
        HistoryFill::Board sn3 = Board("SN-3", 12);
        sn3.gateRefuses = FailReason::InstrumentFault;
        HistoryFill::Board sn4 = Board("SN-4", 13);
        sn4.station = QStringLiteral("line-4");
        sn4.product = QStringLiteral("WB-10V");
        QList<qint64> ids;
        for (const HistoryFill::Board &b : {Board("SN-1", 9), sn2, sn3, sn4, retest})
            ids << HistoryFill::Record(store, b);
        QVERIFY(!ids.contains(-1));

        QString error;
        std::optional<Supervision::Figures> f = Supervision::Read(store, {}, error);
        QVERIFY2(f, qPrintable(error));
        QCOMPARE(f->sessions, 5);
        QCOMPARE(f->notJudged, 1);
        QCOMPARE(f->all.serials, 3);
        QCOMPARE(f->all.runs, 4);
        QCOMPARE(f->all.passedFirstTime, 2);
        QCOMPARE(f->all.endedPassed, 3);
        // SN-2 counts on the day of its first run, with its retest.
        QCOMPARE(f->byDay.keys(), (QStringList{"2026-11-03"}));
        QCOMPARE(f->byDay["2026-11-03"].runs, 4);
        QCOMPARE(f->byStation["line-3"].serials, 2);
        QCOMPARE(f->byProduct["WB-10V"].serials, 1);

        QCOMPARE(f->pareto.size(), std::size_t(2));
        QCOMPARE(f->pareto[0].reason, QStringLiteral("InstrumentFault"));
        QCOMPARE(f->pareto[1].reason, QStringLiteral("OutOfTolerance"));

        // WB-5V: as-left 0.042 % (SN-1, SN-2's retest) and 0.2 % (SN-2); the meter's failure has
        // no judged as-left.
        QCOMPARE(f->products.size(), std::size_t(2));
        const Supervision::ProductFigures &p = f->products[1];
        QCOMPARE(p.model, QStringLiteral("WB-5V"));
        QCOMPARE(p.leftErrors.size(), std::size_t(3));
        QVERIFY(std::abs(p.leftErrors[1] - 0.2) < 1e-9);
        QCOMPARE(p.leftCapability.n, 3);
        QCOMPARE(p.foundErrors.size(), std::size_t(4));

        // Filters the sessions table answers itself (time, station) read each table once and
        // match the latest verdicts in the program; the others go session by session in SQL. Both
        // give the same figures, whether the filter takes most of the history or a little.
        const auto same = [&](const RecordStore::Filter &scanned, const RecordStore::Filter &searched) {
            const std::optional<Supervision::Figures> a = Supervision::Read(store, scanned, error);
            const std::optional<Supervision::Figures> b = Supervision::Read(store, searched, error);
            QVERIFY2(a && b, qPrintable(error));
            QCOMPARE(a->sessions, b->sessions);
            QCOMPARE(a->all.runs, b->all.runs);
            QCOMPARE(a->all.passedFirstTime, b->all.passedFirstTime);
            QCOMPARE(a->pareto.size(), b->pareto.size());
            QCOMPARE(a->products.size(), b->products.size());
            for (std::size_t i = 0; i < a->products.size(); ++i) {
                QCOMPARE(a->products[i].foundErrors, b->products[i].foundErrors);
                QCOMPARE(a->products[i].leftErrors, b->products[i].leftErrors);
                QCOMPARE(a->products[i].foundAt, b->products[i].foundAt);
            }
        };
        const auto filter = [](std::optional<QDateTime> from, const char *station, const char *product = "",
                                const char *serial = "", const char *result = "") {
            RecordStore::Filter f;
            f.from = from;
            f.station = QString::fromLatin1(station);
            f.product = QString::fromLatin1(product);
            f.serial = QString::fromLatin1(serial);
            f.result = QString::fromLatin1(result);
            return f;
        };
        const QDateTime morning(QDate(2026, 11, 3), QTime(0, 0), Qt::UTC);
        same(filter({}, "line-3"), filter({}, "", "WB-5V"));
        same(filter({}, "line-4"), filter({}, "", "WB-10V"));
        same(filter(morning.addDays(1), ""), filter(morning.addDays(1), "", "", "SN-2"));

        if (!postgres)
            return;
        // A session's latest verdict is the one with the highest id, whenever it was written: SN-4
        // fails on a later verdict; a verdict numbered below SN-1's others changes nothing.
        RecordStore::Step close = HistoryFill::NewStep(sn4, QStringLiteral("Close"), 40, QStringLiteral("Closed."));
        close.verdict = Verdict{};
        close.verdict->result = VerdictResult::Failed;
        close.verdict->reason = FailReason::OutOfTolerance;
        close.verdict->productModel = sn4.product;
        QVERIFY2(store.AppendStep(ids[3], close), qPrintable(store.Error()));
        QSqlQuery q(store.Database());
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO verdicts (id, session_id, result, reason, product_model) "
                                       "OVERRIDING SYSTEM VALUE VALUES (-1, %1, 'Failed', 'OutOfTolerance', 'WB-5V')")
                            .arg(ids[0])),
            qPrintable(q.lastError().text()));
        f = Supervision::Read(store, {}, error);
        QVERIFY2(f, qPrintable(error));
        QCOMPARE(f->all.passedFirstTime, 1);
        QCOMPARE(f->all.endedPassed, 2);
        QCOMPARE(f->pareto[0].count, 2);
        const auto unchanged = [&](const RecordStore &history) {
            const std::optional<Supervision::Figures> again = Supervision::Read(history, {}, error);
            QVERIFY2(again, qPrintable(error));
            QCOMPARE(again->all.passedFirstTime, f->all.passedFirstTime);
            QCOMPARE(again->all.endedPassed, f->all.endedPassed);
            QCOMPARE(again->notJudged, f->notJudged);
            QCOMPARE(again->byDay.keys(), f->byDay.keys());
            QCOMPARE(again->pareto.size(), f->pareto.size());
            QCOMPARE(again->products[1].foundAt, f->products[1].foundAt);
            QCOMPARE(again->products[1].foundErrors, f->products[1].foundErrors);
            QCOMPARE(again->products[1].leftErrors, f->products[1].leftErrors);
        };
        // A server may store rows out of their ids' order (written by stations at once, or
        // reordered by its administrator): the figures still follow the ids.
        QVERIFY(store.KeepsSessionFigures());
        for (const char *sql : {"CLUSTER sessions USING sessions_serial",
                 "CREATE INDEX figures_latest_first ON session_figures (started_utc DESC)",
                 "CLUSTER session_figures USING figures_latest_first"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("SELECT session_id FROM session_figures")));
        QList<qint64> stored;
        while (q.next())
            stored << q.value(0).toLongLong();
        QVERIFY(!std::is_sorted(stored.cbegin(), stored.cend()));
        unchanged(store);

        // A history from before the server kept the figures gets them for the sessions it has.
        for (const char *sql : {"DROP TABLE session_figures", "DROP TRIGGER sessions_figures ON sessions",
                 "DROP TRIGGER verdicts_figures ON verdicts", "ALTER TABLE schema_version DISABLE TRIGGER USER",
                 "DELETE FROM schema_version",
                 "INSERT INTO schema_version (version, applied_utc) VALUES (8, '2026-12-01T00:00:00.000Z')",
                 "DROP FUNCTION session_figures_of_session", "DROP FUNCTION session_figures_of_verdict",
                 "DROP FUNCTION session_figures_kept", "ALTER TABLE readings DROP COLUMN uncertainty_terms",
                 "ALTER TABLE readings DROP COLUMN uncertainty_worst", "ALTER TABLE verdicts DROP COLUMN passes"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        q.finish();
        QVERIFY(!store.KeepsSessionFigures());
        unchanged(store);
        RecordStore upgraded;
        QVERIFY2(upgraded.Open(dir.path(), server->Address(QStringLiteral("figures"))), qPrintable(upgraded.Error()));
        QVERIFY(upgraded.KeepsSessionFigures());
        unchanged(upgraded);
    }

    // As-found errors steady, then shifted from board 20 on: the chart's drift starts at board 20's
    // time.
    void aDriftIsDatedByItsFirstBoard()
    {
        std::vector<Supervision::SessionFacts> sessions;
        const QDateTime first(QDate(2026, 11, 3), QTime(6, 0), Qt::UTC);
        for (int i = 0; i < 30; ++i) {
            Supervision::SessionFacts s;
            s.serial = QStringLiteral("SN-%1").arg(i);
            s.product = QStringLiteral("WB-5V");
            s.started = first.addSecs(i * 90);
            s.result = VerdictResult::Passed;
            s.foundErrorPct = i >= 20 ? 0.02 : (i % 2 == 0 ? 0.01 : -0.01);
            sessions.push_back(s);
        }
        const Supervision::Figures f = Supervision::Summarize(sessions);
        QCOMPARE(f.products.size(), std::size_t(1));
        const Supervision::ProductFigures &p = f.products[0];
        QCOMPARE(p.foundChart.breaks.size(), std::size_t(1));
        QCOMPARE(p.foundChart.breaks[0].rule, Statistics::RunRule::NineOnOneSide);
        QCOMPARE(p.foundAt[p.foundChart.breaks[0].first], first.addSecs(20 * 90));
        QCOMPARE(f.all.FirstPassYield(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestSupervision)
#include "test_supervision.moc"
