// What a reading keeps of the instruments that took it (identities, serials, U, the references as
// registered), what a verdict keeps of its rule, and the reverse trace of one reference.
#include "Judge.h"
#include "RecordStore.h"
#include "SettingsFolder.h"

#include <QTest>

#include <cmath>

namespace {

// Record's callers fill this by position, so the order of the fields is part of its use: board
// serial, start, meter, source.
struct Board {
    QString serial;
    QDateTime started;
    QString meter, source; // serials; empty source: none
};

// Everything that varies is derived from the serial, so two calls with the same arguments compare
// equal and a test can rebuild the expected value instead of keeping it. For MY1 the certificate
// is CAL-MY1. The range field is not set here, and readingsKeepTheirInstruments relies on that.
RecordStore::Reference Reference(const QString &role, const QString &serial)
{
    RecordStore::Reference r;
    r.role = role;
    r.identity = QStringLiteral("ACME,X,%1,1.0").arg(serial);
    r.serial = serial;
    r.certificate = QStringLiteral("CAL-") + serial;
    r.due = QDate(2027, 3, 31);
    r.readingPct = 0.0035;
    r.rangePct = 0.0005;
    return r;
}

// One session: a Measure step per point read with the board's instruments, then its end.
qint64 Record(RecordStore &store, const Board &b)
{
    RecordStore::Session s;
    s.station = QStringLiteral("line-1");
    s.serial = b.serial;
    s.started = b.started;
    // The session's id is read from s after this call, for the steps below and for the return
    // value, so the session has to be started before a step is appended.
    if (!store.StartSession(s))
        return -1;
    for (const LoadPoint point : {LoadPoint::NoLoad, LoadPoint::Loaded}) {
        RecordStore::Step m;
        m.kind = QStringLiteral("Measure");
        // Both Measure steps carry the same time, ten seconds after the start, so their times
        // alone cannot tell them apart.
        m.at = b.started.addSecs(10);
        m.productModel = QStringLiteral("LC-5V");
        m.outcome = QStringLiteral("Finished");
        RecordStore::Reading r;
        r.point = point;
        r.value = point == LoadPoint::Loaded ? 5.0001 : 0.0001;
        r.desired = point == LoadPoint::Loaded ? 5 : 0;
        r.source = QStringLiteral("read");
        r.instrument = QStringLiteral("ACME,X,%1,1.0").arg(b.meter);
        r.meterSerial = b.meter;
        r.references = {Reference(QStringLiteral("meter"), b.meter)};
        // With an empty source the reading keeps its meter as the single reference, and the source
        // fields stay at their defaults. Board B3 in the trace test is recorded this way.
        if (!b.source.isEmpty()) {
            r.sourceInstrument = QStringLiteral("ACME,B,%1,1.0").arg(b.source);
            r.sourceSerial = b.source;
            r.references << Reference(QStringLiteral("source"), b.source);
        }
        r.uncertainty = 0.00037;
        m.readings = {r};
        if (!store.AppendStep(s.id, m))
            return -1;
    }
    RecordStore::Step close;
    close.kind = QStringLiteral("Close");
    close.outcome = QStringLiteral("Finished");
    // The as-found uncertainty is left unset, so that the test can tell a missing value from a
    // stored zero when the verdict is read back.
    Verdict v;
    v.rule = DecisionRule::Guarded;
    v.asLeftUPct = 0.0074;
    close.verdict = v;
    // A failure at any step gives -1, which is why the callers test for an id above zero before
    // they use it.
    return store.AppendStep(s.id, close) ? s.id : -1;
}

// Keeps the order of the boards, so comparing the result with a list of ids also checks the order
// in which Trace returns them.
QList<qint64> Ids(const QList<RecordStore::TracedBoard> &boards)
{
    QList<qint64> ids;
    for (const auto &b : boards)
        ids << b.session.id;
    return ids;
}

} // namespace

class TestTraceability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingsKeepTheirInstruments()
    {
        // Declared before the store, so it is destroyed after it and the folder object outlives
        // the open store.
        TestSupport::SettingsFolder folder;
        RecordStore store;
        QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
        const qint64 id = Record(store,
            {QStringLiteral("B1"), QDateTime::currentDateTimeUtc(), QStringLiteral("MY1"), QStringLiteral("BR7")});
        QVERIFY(id > 0);
        const QList<RecordStore::Step> steps = store.Steps(id);
        // Two Measure steps and the Close. The size is checked first because a failed QCOMPARE
        // leaves the test, which protects the indexing below. With the steps in the order they
        // were appended, index 1 is the loaded point.
        QCOMPARE(steps.size(), 3);
        const RecordStore::Reading &r = steps[1].readings.at(0);
        QCOMPARE(r.meterSerial, QStringLiteral("MY1"));
        QCOMPARE(r.sourceSerial, QStringLiteral("BR7"));
        QCOMPARE(r.sourceInstrument, QStringLiteral("ACME,B,BR7,1.0"));
        QCOMPARE(r.uncertainty, 0.00037);
        QCOMPARE(r.references.size(), 2);
        QCOMPARE(r.references[0], Reference(QStringLiteral("meter"), QStringLiteral("MY1")));
        QCOMPARE(r.references[1].range, -1.0); // not stated stays not stated
        // Each reference once for the session, as the certificate lists them.
        const QList<RecordStore::Reference> used = Judge::References(steps);
        // The two Measure steps carry a meter and a source reference each, four in all. They must
        // collapse to two, with the meter first as in the readings.
        QCOMPARE(used.size(), 2);
        QCOMPARE(used[0].serial, QStringLiteral("MY1"));
        QCOMPARE(used[1].role, QStringLiteral("source"));
        QCOMPARE(used[1].certificate, QStringLiteral("CAL-BR7"));
        const std::optional<Verdict> v = store.RecordedVerdict(id);
        QVERIFY(v);
        QCOMPARE(v->rule, DecisionRule::Guarded);
        QCOMPARE(v->asLeftUPct, std::optional<double>(0.0074));
        QCOMPARE(v->asFoundUPct, std::nullopt);
    }

    void traceFindsExactlyTheBoardsOfOneReference()
    {
        TestSupport::SettingsFolder folder;
        RecordStore store;
        QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
        // A fixed start in UTC makes the time window further down independent of the day and the
        // time zone of the run.
        const QDateTime day(QDate(2026, 11, 2), QTime(8, 0), Qt::UTC);
        const QString a = QStringLiteral("MY1"), b = QStringLiteral("MY2"), s = QStringLiteral("BR7");
        // The four boards start one day apart: B1 with MY1 and BR7, B2 with MY2 and BR7, B3 with
        // MY1 alone, B4 with MY1 in both roles.
        const qint64 first = Record(store, {QStringLiteral("B1"), day, a, s});
        const qint64 other = Record(store, {QStringLiteral("B2"), day.addDays(1), b, s});
        const qint64 noSource = Record(store, {QStringLiteral("B3"), day.addDays(2), a, {}});
        // The same instrument as meter and as source cannot be, but a serial may repeat across makers.
        const qint64 both = Record(store, {QStringLiteral("B4"), day.addDays(3), a, a});
        QVERIFY(first > 0 && other > 0 && noSource > 0 && both > 0);

        const auto meterA = store.Trace(a, std::nullopt, std::nullopt);
        QVERIFY(meterA);
        // B2 is missing because its meter was MY2. B4 is listed once although MY1 served it twice;
        // its two roles are gathered in one entry, as checked below.
        QCOMPARE(Ids(*meterA), (QList<qint64>{first, noSource, both}));
        QCOMPARE(meterA->at(0).roles, QStringList{QStringLiteral("meter")});
        QCOMPARE(meterA->at(2).roles, (QStringList{QStringLiteral("meter"), QStringLiteral("source")}));
        QCOMPARE(meterA->at(0).session.serial, QStringLiteral("B1"));

        const auto sourceS = store.Trace(s, std::nullopt, std::nullopt);
        QCOMPARE(Ids(*sourceS), (QList<qint64>{first, other}));
        QCOMPARE(sourceS->at(1).roles, QStringList{QStringLiteral("source")});

        // The window runs from 3 November 08:00 to 4 November 09:00. B1 on the 2nd and B4 on the
        // 5th fall outside it, and B2 falls inside but was read with MY2, which leaves B3.
        const auto dated = store.Trace(a, day.addDays(1), day.addDays(2).addSecs(3600));
        QCOMPARE(Ids(*dated), QList<qint64>{noSource});
        // A serial that was never used must give an empty list and not an empty optional, since
        // the result is dereferenced here.
        QCOMPARE(Ids(*store.Trace(QStringLiteral("NOPE"), std::nullopt, std::nullopt)), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestTraceability)
#include "test_traceability.moc"
