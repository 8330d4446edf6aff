// The board history on both back ends: a SQLite file, and a real PostgreSQL 15 server started
// for this test. What goes in comes back, nothing recorded can be changed, filters pick the right
// sessions, two stations writing at once lose and mix nothing, and a writer killed at random
// moments leaves every committed step readable.
#include "HistoryFill.h"
#include "Judge.h"
#include "PostgresServer.h"
#include "RecordSpool.h"
#include "RecordStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <random>
#include <thread>

using TestSupport::PostgresServer;

Q_DECLARE_METATYPE(RecordStore::Filter)

namespace {

const QString Sqlite = QStringLiteral("sqlite");
const QString Postgres = QStringLiteral("postgresql");

QDateTime Utc(const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs); }

RecordStore::Measurement Pair(double high, double low)
{
    return {5, 0, high, low, (high - 5) / 5 * 100, low / 5 * 100, QStringLiteral("typed"), -1, -1, {}};
}

// The two readings a pair is made of.
QList<RecordStore::Reading> Readings(double high, double low, const QString &source = QStringLiteral("typed"))
{
    RecordStore::Reading noLoad;
    noLoad.point = LoadPoint::NoLoad;
    noLoad.value = low;
    noLoad.unit = QStringLiteral("V");
    noLoad.desired = 0;
    noLoad.source = source;
    noLoad.registers = {{0, 0x1234}, {1, 0xFFFF}, {2, 7}, {3, 0}, {4, 0x24}};
    RecordStore::Reading loaded = noLoad;
    loaded.point = LoadPoint::Loaded;
    loaded.value = high;
    loaded.desired = 5;
    if (source == QLatin1String("read"))
        noLoad.instrument = loaded.instrument = QStringLiteral("ACME,DMM-9,SN77,1.2");
    return {noLoad, loaded};
}

RecordStore::AuditEntry Audited(
    AuditAction action, const char *subject, const char *field, const char *oldValue, const char *newValue)
{
    RecordStore::AuditEntry e;
    e.station = QStringLiteral("bench-1");
    e.userName = QStringLiteral("ann");
    e.program = QStringLiteral("tovrin 9.9");
    e.action = action;
    e.subject = QLatin1String(subject);
    e.field = QLatin1String(field);
    e.oldValue = oldValue ? QString::fromUtf8(oldValue) : QString();
    e.newValue = newValue ? QString::fromUtf8(newValue) : QString();
    return e;
}

QList<QPair<int, int>> Pairs(const QList<RecordStore::Word> &words)
{
    QList<QPair<int, int>> pairs;
    for (const RecordStore::Word &w : words)
        pairs.append({w.address, w.value});
    return pairs;
}

RecordStore::Step NewStep(const QString &kind, const QString &outcome = QStringLiteral("Finished"))
{
    RecordStore::Step step;
    step.kind = kind;
    step.at = QDateTime::currentDateTimeUtc();
    step.outcome = outcome;
    return step;
}

} // namespace

class TestRecordStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server;
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    int databases = 0;

    // A store of its own for one test: a new folder for SQLite, a new database for PostgreSQL.
    struct Place {
        QString folder;
        QString value;
    };
    Place FreshPlace(const QString &backend)
    {
        folders.push_back(std::make_unique<QTemporaryDir>());
        Place place{folders.back()->path(), QString()};
        if (backend == Postgres) {
            const QString name = QStringLiteral("records%1").arg(++databases);
            if (!server->CreateDatabase(name))
                qFatal("%s", qPrintable(server->Error()));
            place.value = server->Address(name);
        }
        return place;
    }

    static void Backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << Sqlite;
        QTest::newRow("postgresql") << Postgres;
    }

    // Runs record_writer; started, not waited for.
    static std::unique_ptr<QProcess> StartWriter(const Place &place, const QString &tag, int sessions, int steps)
    {
        auto writer = std::make_unique<QProcess>();
        writer->start(QStringLiteral(RECORD_WRITER),
            {place.folder, place.value, tag, QString::number(sessions), QString::number(steps)});
        return writer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The store never reads a password from tovrin.ini: libpq takes it from here.
        qputenv("PGPASSWORD", PostgresServer::Password);
        server = std::make_unique<PostgresServer>();
        QVERIFY2(server->Valid(), qPrintable(server->Error()));
    }
    void cleanupTestCase() { server.reset(); }

    void aSessionReadsBackAsWritten_data() { Backends(); }
    void aSessionReadsBackAsWritten()
    {
        QFETCH(QString, backend);
        const Place place = FreshPlace(backend);
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));

        RecordStore::Session head{-1, QStringLiteral("bench-1"), QStringLiteral("ann"), QStringLiteral("9.9"),
            Utc("2026-03-01T08:00:00.125Z"), QStringLiteral("ttyUSB0"), QStringLiteral("SN-7"), {}, {}, {}, {}};
        QVERIFY2(store.StartSession(head), qPrintable(store.Error()));
        QVERIFY(head.id > 0);

        RecordStore::Step validate = NewStep(QStringLiteral("Validate"));
        validate.read = {{64, 0x5AA5}, {68, 0}};
        RecordStore::Step found = NewStep(QStringLiteral("Calibrate"));
        found.inputsTyped = {
            {QStringLiteral("MeasuredOutHigh"), QStringLiteral("5,07")}, {QStringLiteral("ReverseInput"), false}};
        found.inputsRead = {{QStringLiteral("MeasuredOutHigh"), 5.07}, {QStringLiteral("MeasuredOutLow"), QVariant()}};
        found.productModel = QStringLiteral("LC-5V");
        found.product = {{QStringLiteral("Model"), QStringLiteral("LC-5V")}, {QStringLiteral("OutputHigh"), 5.0},
            {QStringLiteral("Name"), QStringLiteral("Wägezelle 5 V")}};
        found.written = {{0, 0x1234}, {1, 0xFFFF}, {2, 7}};
        found.read = {{1, 0x0102}};
        found.message = QStringLiteral("Calibrate finished. 'quoted' \"text\"");
        found.measurement = Pair(5.07, 0.031);
        found.readings = Readings(5.07, 0.031);
        RecordStore::Step left = NewStep(QStringLiteral("Measure"));
        left.readings = Readings(5.001, -0.0004, QStringLiteral("read"));
        RecordStore::Step program = NewStep(QStringLiteral("Program"));
        program.programming = RecordStore::Programming{3, 2, 0xBEEF, {{84, 1}, {85, 2}, {90, 0xBEEF}, {69, 3}}};
        RecordStore::Step burned = NewStep(QStringLiteral("Programmed"), QStringLiteral("ConnectionFailure"));
        RecordStore::Step after = NewStep(QStringLiteral("Calibrate"));
        after.measurement = Pair(4.9, 0.2);
        after.readings = Readings(4.9, 0.2);
        RecordStore::Step close = NewStep(QStringLiteral("Close"));
        close.verdict = Verdict{VerdictResult::Failed, FailReason::BurnNotReadBack, 0.1, 1.4, 0.02, 3, 1, 2, 3, 4,
            QStringLiteral("WB-5V"), -1.4, 0.02, DecisionRule::Simple, std::nullopt, std::nullopt};
        for (RecordStore::Step *step : {&validate, &found, &left, &program}) {
            QVERIFY2(store.AppendStep(head.id, *step), qPrintable(store.Error()));
            QVERIFY(step->id > 0);
        }
        QVERIFY(program.programmingId > 0);
        burned.programmingId = program.programmingId;
        burned.readBack = {{84, 1, 1}, {85, 2, 3}, {90, 0xBEEF, std::nullopt}};
        for (RecordStore::Step *step : {&burned, &after, &close})
            QVERIFY2(store.AppendStep(head.id, *step), qPrintable(store.Error()));

        const QList<RecordStore::Step> steps = store.Steps(head.id);
        QStringList kinds;
        for (const RecordStore::Step &s : steps)
            kinds << s.kind;
        QCOMPARE(
            kinds, (QStringList{"Validate", "Calibrate", "Measure", "Program", "Programmed", "Calibrate", "Close"}));
        const RecordStore::Step &f = steps.at(1);
        QCOMPARE(f.id, found.id);
        QCOMPARE(f.at, found.at);
        QCOMPARE(f.inputsTyped, found.inputsTyped);
        QCOMPARE(f.inputsRead.value(QStringLiteral("MeasuredOutHigh")).toDouble(), 5.07);
        QVERIFY(f.inputsRead.value(QStringLiteral("MeasuredOutLow")).isNull());
        QCOMPARE(f.product, found.product);
        QCOMPARE(f.productModel, found.productModel);
        QCOMPARE(Pairs(f.written), Pairs(found.written));
        QCOMPARE(Pairs(f.read), Pairs(found.read));
        QCOMPARE(f.outcome, found.outcome);
        QCOMPARE(f.message, found.message);
        QCOMPARE(f.measurement->measuredHigh, found.measurement->measuredHigh);
        QCOMPARE(f.measurement->errorLowPct, found.measurement->errorLowPct);
        QVERIFY(!steps.at(0).measurement);
        // The Calibrate's pair is the two readings taken with it.
        QCOMPARE(f.readings.size(), 2);
        QCOMPARE(f.measurement->noLoadReading, f.readings.at(0).id);
        QCOMPARE(f.measurement->loadedReading, f.readings.at(1).id);
        QCOMPARE(f.readings.at(1).id, found.readings.at(1).id);
        const RecordStore::Reading &r = steps.at(2).readings.at(1);
        QCOMPARE(r.point, LoadPoint::Loaded);
        QCOMPARE(r.value, 5.001);
        QCOMPARE(r.desired, 5.0);
        QCOMPARE(r.unit, QStringLiteral("V"));
        QCOMPARE(r.source, QStringLiteral("read"));
        QCOMPARE(r.instrument, QStringLiteral("ACME,DMM-9,SN77,1.2"));
        QCOMPARE(r.at, left.readings.at(1).at);
        QCOMPARE(Pairs(r.registers), Pairs(left.readings.at(1).registers));
        QCOMPARE(Pairs(steps.at(0).read), Pairs(validate.read));

        const RecordStore::Step &p = steps.at(3);
        QVERIFY(p.programming);
        QCOMPARE(p.programming->bank, 3);
        QCOMPARE(p.programming->count, 2);
        QCOMPARE(p.programming->checksum, std::uint16_t{0xBEEF});
        QCOMPARE(Pairs(p.programming->words), Pairs(program.programming->words));
        const RecordStore::Step &b = steps.at(4);
        QCOMPARE(b.programmingId, program.programmingId);
        QCOMPARE(b.readBack.size(), 3);
        QVERIFY(b.readBack.at(0).Ok());
        QCOMPARE(b.readBack.at(1).read, std::optional<std::uint16_t>(3));
        QVERIFY(!b.readBack.at(1).Ok());
        QVERIFY(!b.readBack.at(2).read);

        // As left is the last pair before the burn, not the Calibrate after it.
        const RecordStore::FoundAndLeft pair = Judge::Pairs(steps);
        QVERIFY(pair.asFound && pair.asLeft);
        QCOMPARE(pair.asFound->measuredHigh, 5.07);
        QCOMPARE(pair.asLeft->measuredLow, -0.0004);
        QCOMPARE(pair.asLeft->source, QStringLiteral("read"));
        QCOMPARE(steps.last().verdict, close.verdict);
        QCOMPARE(store.RecordedVerdict(head.id), close.verdict);

        const QList<RecordStore::Session> listed = store.Sessions({});
        QCOMPARE(listed.size(), 1);
        const RecordStore::Session &s = listed.at(0);
        QCOMPARE(s.id, head.id);
        QCOMPARE(s.station, head.station);
        QCOMPARE(s.operatorName, head.operatorName);
        QCOMPARE(s.programVersion, head.programVersion);
        QCOMPARE(s.started, head.started);
        QCOMPARE(s.port, head.port);
        QCOMPARE(s.serial, head.serial);
        QCOMPARE(s.productModel, QStringLiteral("LC-5V"));
        QCOMPARE(s.ended, close.at);
        QCOMPARE(s.result, QStringLiteral("Failed"));
        QCOMPARE(s.reason, FailReason::BurnNotReadBack);

        // Opened again, the schema is found as it is, not made a second time.
        RecordStore again;
        QVERIFY2(again.Open(place.folder, place.value), qPrintable(again.Error()));
        QSqlQuery q(again.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(again.Steps(head.id).size(), 7);
    }

    // A history written by a newer Tovrin is read, never written; another program's SQLite file
    // is refused whole, without a table of ours added beside its own.
    void aHistoryThatIsNotOursIsNotWritten_data() { Backends(); }
    void aHistoryThatIsNotOursIsNotWritten()
    {
        QFETCH(QString, backend);
        const Place place = FreshPlace(backend);
        {
            RecordStore store;
            QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
            QSqlQuery q(store.Database());
            QVERIFY(q.exec(QStringLiteral("INSERT INTO schema_version (version, applied_utc) VALUES (99, "
                                          "'2030-01-01T00:00:00.000Z')")));
        }
        RecordStore newer;
        QVERIFY(!newer.Open(place.folder, place.value));
        QVERIFY2(newer.Error().contains(QLatin1String("written by a newer Tovrin (history schema 99")),
            qPrintable(newer.Error()));
        QVERIFY2(newer.Open(place.folder, place.value, RecordStore::Use::Read), qPrintable(newer.Error()));
        QCOMPARE(newer.CountSessions({}), qint64(0));
        if (backend == Postgres)
            return;

        const QString foreign = QDir(place.folder).filePath(QStringLiteral("photos.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(foreign);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE photos (id INTEGER, name TEXT)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        for (const RecordStore::Use use : {RecordStore::Use::Write, RecordStore::Use::Read}) {
            RecordStore store;
            QVERIFY(!store.Open(place.folder, foreign, use));
            QVERIFY2(store.Error().contains(QLatin1String("another program's tables")), qPrintable(store.Error()));
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        QCOMPARE(db.tables(), QStringList{QStringLiteral("photos")});
        db.close();
    }

    // A history written before readings and verdicts (two line boards that passed, a board with
    // every bank used, one the gate refused after three passes, a bench board typed and burned
    // without a reading after its Calibrate): opened, it is migrated in place, its rows stay as
    // they were, and its sessions get their pairs and verdicts by today's rules.
    void anOlderHistoryIsMigratedInPlace()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(OLD_HISTORY), file));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        const QStringList counts = {QStringLiteral("SELECT COUNT(*) FROM sessions"),
            QStringLiteral("SELECT COUNT(*) FROM steps"), QStringLiteral("SELECT COUNT(*) FROM measurements"),
            QStringLiteral("SELECT COUNT(*) FROM readback"), QStringLiteral("SELECT MAX(version) FROM schema_version")};
        const auto count = [&](const QSqlDatabase &db) {
            QList<int> values;
            QSqlQuery q(db);
            for (const QString &sql : counts)
                values << (q.exec(sql) && q.next() ? q.value(0).toInt() : -1);
            return values;
        };
        QList<int> before;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            old.setDatabaseName(file);
            QVERIFY(old.open());
            before = count(old);
            old.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        QCOMPARE(before.last(), 1);

        RecordStore store;
        QVERIFY2(store.Open(dir.path(), file), qPrintable(store.Error()));
        QList<int> after = count(store.Database());
        QCOMPARE(after.takeLast(), RecordStore::SchemaVersion);
        before.removeLast();
        QCOMPARE(after, before);
        // An old history gets its own id when it is upgraded.
        QCOMPARE(store.HistoryId().size(), 16);

        const QList<RecordStore::Session> sessions = store.Sessions({});
        QCOMPARE(sessions.size(), 5);
        const QList<std::pair<const char *, FailReason>> expected = {{"Passed", FailReason::None},
            {"Passed", FailReason::None}, {"Failed", FailReason::NoFreeBank}, {"Failed", FailReason::OutOfTolerance},
            {"NotVerified", FailReason::None}};
        for (int i = 0; i < sessions.size(); ++i) {
            QCOMPARE(sessions[i].result, QLatin1String(expected[i].first));
            QCOMPARE(sessions[i].reason, expected[i].second);
        }
        // A line board: its meter readings became readings, the as left the one after its Calibrate.
        const RecordStore::FoundAndLeft line = Judge::Pairs(store.Steps(sessions[0].id));
        QVERIFY(line.asFound && line.asLeft);
        QCOMPARE(line.asLeft->source, QStringLiteral("read"));
        QVERIFY2(line.asLeft->instrument.contains(QLatin1String("SIM-DMM")), qPrintable(line.asLeft->instrument));
        QCOMPARE(line.asLeft->desiredHigh, 5.0);
        QCOMPARE(store.RecordedVerdict(sessions[0].id)->asLeftPct, std::optional(line.asLeft->WorstErrorPct()));
        // The bench board: its typed pair is its as found; nothing was measured after the correction.
        const RecordStore::FoundAndLeft bench = Judge::Pairs(store.Steps(sessions[4].id));
        QVERIFY(bench.asFound && !bench.asLeft);
        QCOMPARE(bench.asFound->measuredHigh, 5.0123);
        QCOMPARE(bench.asFound->source, QStringLiteral("typed"));

        // Opened again, nothing is migrated a second time.
        RecordStore again;
        QVERIFY2(again.Open(dir.path(), file), qPrintable(again.Error()));
        QSqlQuery q(again.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM verdicts")) && q.next());
        QCOMPARE(q.value(0).toInt(), 5);
    }

    // A history of the version before verdicts carried their product and signed errors: opened, each
    // session's latest verdict is written again with them, to the bit what Judge::Of gives.
    void verdictsGainTheirFiguresInPlace()
    {
        const Place place = FreshPlace(Sqlite);
        QList<qint64> sessions;
        {
            RecordStore store;
            QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
            HistoryFill::Board refused;
            refused.serial = QStringLiteral("SN-2");
            refused.asLeft = HistoryFill::Outputs{0.0123, 4.9871};
            refused.gateRefuses = FailReason::OutOfTolerance;
            HistoryFill::Board unmeasured;
            unmeasured.serial = QStringLiteral("SN-3");
            unmeasured.asLeft.reset();
            for (const HistoryFill::Board &b : {HistoryFill::Board{}, refused, unmeasured})
                sessions << HistoryFill::Record(store, b);
            // Back to the version before: the figures' columns and their schema row gone.
            QSqlQuery q(store.Database());
            for (const char *sql :
                {"DROP TRIGGER schema_version_no_DELETE", "DELETE FROM schema_version WHERE version > 3",
                    "DROP TABLE audit", "ALTER TABLE sessions DROP COLUMN catalogue_revision",
                    "DROP TABLE history_identity", "ALTER TABLE sessions DROP COLUMN person",
                    "ALTER TABLE sessions DROP COLUMN order_ref", "ALTER TABLE sessions DROP COLUMN retest",
                    "INSERT INTO schema_version (version, applied_utc) VALUES (3, '2026-12-01T00:00:00.000Z')",
                    "ALTER TABLE verdicts DROP COLUMN product_model",
                    "ALTER TABLE verdicts DROP COLUMN found_error_pct",
                    "ALTER TABLE verdicts DROP COLUMN left_error_pct", "DROP INDEX readings_meter_serial",
                    "DROP INDEX readings_source_serial", "ALTER TABLE readings DROP COLUMN source_instrument",
                    "ALTER TABLE readings DROP COLUMN meter_serial", "ALTER TABLE readings DROP COLUMN source_serial",
                    "ALTER TABLE readings DROP COLUMN uncertainty", "ALTER TABLE readings DROP COLUMN references_used",
                    "ALTER TABLE verdicts DROP COLUMN decision_rule", "ALTER TABLE verdicts DROP COLUMN found_u_pct",
                    "ALTER TABLE verdicts DROP COLUMN left_u_pct", "ALTER TABLE readings DROP COLUMN uncertainty_terms",
                    "ALTER TABLE readings DROP COLUMN uncertainty_worst", "ALTER TABLE verdicts DROP COLUMN passes"})
                QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        }
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        for (const qint64 id : sessions) {
            const std::optional<Verdict> recorded = store.RecordedVerdict(id);
            QVERIFY(recorded);
            // Histories older than the count of pairs measured do not have it.
            Verdict judged = Judge::Of(store.Steps(id));
            QVERIFY(judged.passes > 0);
            QCOMPARE(recorded->passes, 0);
            judged.passes = 0;
            QCOMPARE(*recorded, judged);
        }
        const Verdict passed = *store.RecordedVerdict(sessions[0]);
        QCOMPARE(passed.productModel, QStringLiteral("WB-5V"));
        QCOMPARE(*passed.foundErrorPct, (5.0123 - 5) / 5.0 * 100);
        QCOMPARE(*passed.leftErrorPct, (5.0021 - 5) / 5.0 * 100);
        QCOMPARE(*store.RecordedVerdict(sessions[1])->leftErrorPct, (4.9871 - 5) / 5.0 * 100);
        QVERIFY(!store.RecordedVerdict(sessions[2])->leftErrorPct);
    }

    // A line's history on a server of the version before origins (two sessions of line-1, one of them
    // burned): opened, it gains the origin column, unique, and its verdicts their figures; it keeps
    // every row, and its duplicate count is as before.
    void aServerHistoryGainsOriginsAndVerdictFiguresInPlace()
    {
        const Place place = FreshPlace(Postgres);
        const QString name = QUrl(place.value).path().mid(1);
        QVERIFY2(server->RunSqlFile(name, QStringLiteral(SERVER_HISTORY_V2)), qPrintable(server->Error()));
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        QSqlQuery q(store.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_version ORDER BY version")));
        QList<int> versions;
        while (q.next())
            versions << q.value(0).toInt();
        QCOMPARE(versions, (QList<int>{2, RecordStore::SchemaVersion}));
        const QList<RecordStore::Session> sessions = store.Sessions({});
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(sessions.at(0).serial, QStringLiteral("line-1-0"));
        QCOMPARE(sessions.at(0).result, QStringLiteral("Passed"));
        QCOMPARE(store.Steps(sessions.at(0).id).size(), 3);
        QCOMPARE(store.BurnCount(QStringLiteral("line-1-0")), 1);
        // The burned session's verdict is written again with its product.
        QCOMPARE(store.RecordedVerdict(sessions.at(0).id)->productModel, QStringLiteral("LC-5V"));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE origin IS NULL")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        const QString insert = QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, "
                                              "port, serial, origin) VALUES ('s', 'o', 'v', 't', 'p', 'n', 'a/1')");
        QVERIFY2(q.exec(insert), qPrintable(q.lastError().text()));
        QVERIFY2(!q.exec(insert), "a second session of one origin went in");
    }

    // Each history draws its own id once and keeps it; a session keeps who was signed in and the
    // customer's order, also once forwarded to the line's history, and nobody signed in stays nobody.
    void aHistoryKeepsItsIdAndSessionsTheirPerson_data() { Backends(); }
    void aHistoryKeepsItsIdAndSessionsTheirPerson()
    {
        QFETCH(QString, backend);
        const Place station = FreshPlace(backend);
        const Place line = FreshPlace(backend);
        QString id;
        qint64 signedIn = -1;
        qint64 nobody = -1;
        {
            RecordStore spool;
            QVERIFY2(spool.Open(station.folder, station.value), qPrintable(spool.Error()));
            id = spool.HistoryId();
            QCOMPARE(id.size(), 16);
            RecordStore::Session head;
            head.station = QStringLiteral("line-3");
            head.operatorName = QStringLiteral("root");
            head.person = QStringLiteral("Ann Smith");
            head.order = QStringLiteral("PO-4711");
            QVERIFY2(spool.StartSession(head), qPrintable(spool.Error()));
            signedIn = head.id;
            RecordStore::Session anonymous;
            anonymous.operatorName = QStringLiteral("root");
            QVERIFY2(spool.StartSession(anonymous), qPrintable(spool.Error()));
            nobody = anonymous.id;

            RecordStore server;
            QVERIFY2(server.Open(line.folder, line.value), qPrintable(server.Error()));
            QVERIFY(server.HistoryId() != id);
            const qint64 there = server.Forward(QStringLiteral("line-3/1"), *spool.FindSession(signedIn), {});
            QVERIFY2(there > 0, qPrintable(server.Error()));
            const std::optional<RecordStore::Session> forwarded = server.FindSession(there);
            QVERIFY(forwarded);
            QCOMPARE(forwarded->person, QStringLiteral("Ann Smith"));
            QCOMPARE(forwarded->order, QStringLiteral("PO-4711"));
            QCOMPARE(forwarded->operatorName, QStringLiteral("root"));
        }
        RecordStore again;
        QVERIFY2(again.Open(station.folder, station.value), qPrintable(again.Error()));
        QCOMPARE(again.HistoryId(), id);
        QCOMPARE(again.FindSession(signedIn)->person, QStringLiteral("Ann Smith"));
        const std::optional<RecordStore::Session> anonymous = again.FindSession(nobody);
        QVERIFY(anonymous && anonymous->person.isEmpty() && anonymous->order.isEmpty());
        QSqlQuery q(again.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE person IS NULL AND order_ref IS NULL")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY2(!q.exec(QStringLiteral("UPDATE history_identity SET history_id = 'X'")), "the id was changed");
    }

    // A session forwarded from a spool arrives whole: its steps, readings, pair, burn, read-back
    // and verdict, each naming the rows it names in the spool. Forwarded again (the reply was lost,
    // or the spool could not note it), it is found and not written a second time.
    void aForwardedSessionArrivesOnceAndWhole_data() { Backends(); }
    void aForwardedSessionArrivesOnceAndWhole()
    {
        QFETCH(QString, backend);
        const Place spoolPlace = FreshPlace(Sqlite);
        RecordStore spool;
        QString error;
        QVERIFY2(spool.Open(spoolPlace.folder, RecordSpool::PathIn(spoolPlace.folder)), qPrintable(spool.Error()));
        QVERIFY2(RecordSpool::Prepare(spool, error), qPrintable(error));
        RecordStore::Session head{-1, QStringLiteral("line-3"), QStringLiteral("bo"), QStringLiteral("9.9"),
            Utc("2026-03-01T08:00:00.125Z"), QStringLiteral("ttyUSB0"), QStringLiteral("SN-9"),
            QStringLiteral("3f9a0c12"), {}, {}, {}};
        QVERIFY(spool.StartSession(head));
        RecordStore::Step measure = NewStep(QStringLiteral("Measure"));
        measure.readings = Readings(5.2, 0.1, QStringLiteral("read"));
        RecordStore::Step calibrate = NewStep(QStringLiteral("Calibrate"));
        calibrate.measurement = Pair(5.2, 0.1);
        RecordStore::Step left = NewStep(QStringLiteral("Measure"));
        left.readings = Readings(5.0001, 0.0002, QStringLiteral("read"));
        RecordStore::Step program = NewStep(QStringLiteral("Program"));
        program.programming = RecordStore::Programming{2, 1, 0xBEEF, {{78, 1}, {79, 2}}};
        QVERIFY(spool.AppendStep(head.id, measure));
        calibrate.measurement->noLoadReading = measure.readings.at(0).id;
        calibrate.measurement->loadedReading = measure.readings.at(1).id;
        for (RecordStore::Step *step : {&calibrate, &left, &program})
            QVERIFY(spool.AppendStep(head.id, *step));
        RecordStore::Step burned = NewStep(QStringLiteral("Programmed"));
        burned.programmingId = program.programmingId;
        burned.readBack = {{78, 1, 1}, {79, 2, 2}};
        burned.verdict = Judge::Of(spool.Steps(head.id) << burned);
        QVERIFY(burned.verdict->leftLoaded == left.readings.at(1).id);
        QVERIFY(spool.AppendStep(head.id, burned));

        const Place place = FreshPlace(backend);
        RecordStore line;
        QVERIFY2(line.Open(place.folder, place.value), qPrintable(line.Error()));
        RecordStore::Session other; // a session of another station first, so the numbers differ
        QVERIFY(line.StartSession(other));
        const QString origin = RecordSpool::OriginOf(spool, head.id);
        const qint64 id = line.Forward(origin, *spool.FindSession(head.id), spool.Steps(head.id));
        QVERIFY2(id > 0 && id != head.id, qPrintable(line.Error()));
        QCOMPARE(line.Forward(origin, *spool.FindSession(head.id), spool.Steps(head.id)), id);
        QCOMPARE(line.CountSessions({}), qint64(2));

        const QList<RecordStore::Step> steps = line.Steps(id);
        QCOMPARE(steps.size(), 5);
        QCOMPARE(steps.at(3).programming->words.size(), 2);
        QCOMPARE(steps.at(4).programmingId, steps.at(3).programmingId);
        QCOMPARE(steps.at(4).readBack.size(), 2);
        QCOMPARE(steps.at(1).measurement->loadedReading, steps.at(0).readings.at(1).id);
        // The verdict names the readings as they are numbered here, and is what Judge gives here.
        const std::optional<Verdict> verdict = line.RecordedVerdict(id);
        QVERIFY(verdict);
        QCOMPARE(*verdict, Judge::Of(steps));
        QCOMPARE(verdict->result, VerdictResult::Passed);
        const RecordStore::Session arrived = *line.FindSession(id);
        QCOMPARE(arrived.serial, head.serial);
        QCOMPARE(arrived.station, head.station);
        QCOMPARE(arrived.started, head.started);
        QCOMPARE(arrived.catalogueRevision, head.catalogueRevision);
        QCOMPARE(line.BurnCount(QStringLiteral("SN-9")), 1);
        QSqlQuery q(line.Database());
        for (const char *table : {"steps", "readings", "measurements", "programming", "readback", "verdicts"}) {
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next());
            QSqlQuery s(spool.Database());
            QVERIFY(s.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && s.next());
            QCOMPARE(q.value(0).toInt(), s.value(0).toInt());
        }
    }

    // Only a file or a PostgreSQL address keeps what a burn relies on; a password never goes into
    // the value, and is not repeated in the refusal.
    void whatIsNeitherAFileNorAServerIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("in memory") << QStringLiteral(":memory:");
        QTest::newRow("a SQLite URI") << QStringLiteral("file:records?mode=memory");
        QTest::newRow("a key/value string") << QStringLiteral("host=db user=line password=secret");
        QTest::newRow("a password as a parameter") << QStringLiteral("postgresql://line@db/records?password=secret");
        QTest::newRow("a password in the address") << QStringLiteral("postgresql://line:secret@db/records");
        QTest::newRow("another scheme") << QStringLiteral("mysql://line@db/records");
    }
    void whatIsNeitherAFileNorAServerIsRefused()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        RecordStore store;
        QVERIFY(!store.Open(dir.path(), value));
        QVERIFY2(!store.Error().contains(QLatin1String("secret")), qPrintable(store.Error()));
        QVERIFY2(store.Error().contains(QLatin1String("tovrin.ini")), qPrintable(store.Error()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    // Reading never creates a history; a history made by writing is its owner's and group's only,
    // whatever the umask; a file deleted or replaced under an open store is noticed.
    void theHistoryFileIsGuarded()
    {
        QTemporaryDir dir;
        RecordStore reader;
        QVERIFY(!reader.Open(dir.path(), QStringLiteral("typo.sqlite"), RecordStore::Use::Read));
        QVERIFY2(reader.Error().contains(QLatin1String("no board history")), qPrintable(reader.Error()));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("typo.sqlite"))));

        RecordStore writer;
        QVERIFY2(writer.Open(dir.path(), QString()), qPrintable(writer.Error()));
        const QString file = dir.filePath(QStringLiteral("records.sqlite"));
        const QFile::Permissions ownerGroupOther = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
            QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
            QFile::ExeOther;
        QCOMPARE(QFile::permissions(file) & ownerGroupOther,
            QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(writer.StillAtItsPath());
        QVERIFY(reader.Open(dir.path(), QString(), RecordStore::Use::Read));

        QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
        QVERIFY(!writer.StillAtItsPath());
        QFile replacement(file);
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.close();
        QVERIFY(!writer.StillAtItsPath());
    }

    void recordedRowsCannotBeChanged_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        const QList<std::array<const char *, 2>> changes = {
            {"sessions", "UPDATE sessions SET serial = 'forged'"},
            {"sessions", "DELETE FROM sessions"},
            {"steps", "UPDATE steps SET outcome = 'Finished'"},
            {"steps", "DELETE FROM steps"},
            {"measurements", "UPDATE measurements SET measured_high = 5"},
            {"programming", "DELETE FROM programming"},
            {"readback", "UPDATE readback SET ok = 1"},
            {"readings", "UPDATE readings SET value = 5"},
            {"verdicts", "UPDATE verdicts SET result = 'Passed'"},
            {"verdicts", "DELETE FROM verdicts"},
            {"schema_version", "DELETE FROM schema_version"},
            {"audit", "UPDATE audit SET new_value = '0.5'"},
            {"audit", "DELETE FROM audit"},
        };
        for (const QString &backend : {Sqlite, Postgres})
            for (const auto &[table, change] : changes)
                QTest::addRow("%s: %s", qPrintable(backend), change) << backend << table << change;
        // The server's own row of figures per session changes only as its verdicts are written.
        for (const char *change : {"UPDATE session_figures SET result = 'Passed'", "DELETE FROM session_figures"})
            QTest::addRow("%s: %s", qPrintable(Postgres), change) << Postgres << QStringLiteral("session_figures")
                                                                  << QString::fromLatin1(change);
    }
    void recordedRowsCannotBeChanged()
    {
        QFETCH(QString, backend);
        QFETCH(QString, table);
        QFETCH(QString, change);
        const Place place = FreshPlace(backend);
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        RecordStore::Session head;
        QVERIFY(store.StartSession(head));
        RecordStore::Step program = NewStep(QStringLiteral("Program"));
        program.measurement = Pair(5.1, 0.1);
        program.readings = Readings(5.1, 0.1);
        program.programming = RecordStore::Programming{1, 1, 1, {{72, 1}}};
        QVERIFY(store.AppendStep(head.id, program));
        RecordStore::Step burned = NewStep(QStringLiteral("Programmed"), QStringLiteral("ConnectionFailure"));
        burned.readBack = {{72, 1, 2}};
        burned.verdict = Verdict{};
        QVERIFY(store.AppendStep(head.id, burned));
        QList<RecordStore::AuditEntry> audit{Audited(AuditAction::ProductEdited, "LC-5V", "Tolerance", "0.1", "0.2")};
        QVERIFY2(store.AppendAudit(audit), qPrintable(store.Error()));

        QSqlQuery q(store.Database());
        const QString snapshot = QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table);
        const auto rows = [&] {
            QStringList all;
            if (q.exec(snapshot))
                while (q.next())
                    for (int c = 0; c < q.record().count(); ++c)
                        all << q.value(c).toString();
            return all;
        };
        const QStringList before = rows();
        QVERIFY(!before.isEmpty());
        QVERIFY2(!q.exec(change), "the change went through");
        QCOMPARE(rows(), before);
    }

    // The trail reads back as written, a value that was not there apart from an empty one; filters
    // pick entries; the latest entry of each value of one station is what start-up compares with.
    void theAuditTrailReadsBackAndFilters_data() { Backends(); }
    void theAuditTrailReadsBackAndFilters()
    {
        QFETCH(QString, backend);
        const Place place = FreshPlace(backend);
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        QList<RecordStore::AuditEntry> first{Audited(AuditAction::FirstSeen, "LC-5V", "Tolerance", nullptr, "0.1"),
            Audited(AuditAction::FirstSeen, "LC-5V", "MeasureUnit", nullptr, ""),
            Audited(AuditAction::FirstSeen, "tovrin.ini", "[Board] OemMarker", nullptr, "23205")};
        for (RecordStore::AuditEntry &e : first)
            e.at = Utc("2026-03-01T08:00:00.000Z");
        QList<RecordStore::AuditEntry> later{
            Audited(AuditAction::ChangedOutside, "LC-5V", "Tolerance", "0.1", "0.25"),
            Audited(AuditAction::ProductRemoved, "WB-5V", "Name", "Wägezelle", nullptr)};
        for (RecordStore::AuditEntry &e : later)
            e.at = Utc("2026-03-02T08:00:00.000Z");
        later[1].station = QStringLiteral("line-2");
        QVERIFY2(store.AppendAudit(first), qPrintable(store.Error()));
        QVERIFY2(store.AppendAudit(later), qPrintable(store.Error()));
        QVERIFY(first.at(0).id > 0 && later.at(0).id > first.at(2).id);

        const std::optional<QList<RecordStore::AuditEntry>> all = store.Audit({});
        QVERIFY(all);
        QCOMPARE(all->size(), 5);
        const RecordStore::AuditEntry &unit = all->at(1);
        QCOMPARE(unit.action, AuditAction::FirstSeen);
        QCOMPARE(unit.at, first.at(1).at);
        QCOMPARE(unit.station, QStringLiteral("bench-1"));
        QCOMPARE(unit.userName, QStringLiteral("ann"));
        QCOMPARE(unit.program, QStringLiteral("tovrin 9.9"));
        QVERIFY(unit.oldValue.isNull());
        QVERIFY(!unit.newValue.isNull() && unit.newValue.isEmpty());
        QCOMPARE(all->at(4).oldValue, QStringLiteral("Wägezelle"));
        QVERIFY(all->at(4).newValue.isNull());

        const auto ids = [&](const RecordStore::AuditFilter &filter) {
            QList<qint64> found;
            const std::optional<QList<RecordStore::AuditEntry>> entries = store.Audit(filter);
            for (const RecordStore::AuditEntry &e : entries.value_or(QList<RecordStore::AuditEntry>{}))
                found << e.id;
            return found;
        };
        RecordStore::AuditFilter onDay2;
        onDay2.from = Utc("2026-03-02T00:00:00.000Z");
        QCOMPARE(ids(onDay2), (QList<qint64>{later.at(0).id, later.at(1).id}));
        RecordStore::AuditFilter product;
        product.subject = QStringLiteral("LC-5V");
        product.to = Utc("2026-03-01T23:59:59.999Z");
        QCOMPARE(ids(product), (QList<qint64>{first.at(0).id, first.at(1).id}));
        RecordStore::AuditFilter line;
        line.station = QStringLiteral("line-2");
        QCOMPARE(ids(line), (QList<qint64>{later.at(1).id}));

        const std::optional<QList<RecordStore::AuditEntry>> latest = store.LatestAudited(QStringLiteral("bench-1"));
        QVERIFY(latest);
        QStringList values;
        for (const RecordStore::AuditEntry &e : *latest)
            values << e.subject + QLatin1Char(' ') + e.field + QLatin1Char('=') + e.newValue;
        QCOMPARE(values, (QStringList{"LC-5V MeasureUnit=", "tovrin.ini [Board] OemMarker=23205", "LC-5V Tolerance=0.25"}));
    }

    void filtersPickSessions_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<RecordStore::Filter>("filter");
        QTest::addColumn<QList<int>>("expected"); // indexes of the sessions made below
        struct Case {
            const char *name;
            RecordStore::Filter filter;
            QList<int> expected;
        };
        const QList<Case> cases = {
            {"no filter", {}, {0, 1, 2, 3, 4, 5}},
            {"from a day on", {Utc("2026-03-02T00:00:00.000Z"), {}, {}, {}, {}, {}}, {1, 2, 3, 5}},
            {"up to a moment, that moment included", {{}, Utc("2026-03-02T10:00:00.000Z"), {}, {}, {}, {}}, {0, 1, 4}},
            {"a day", {Utc("2026-03-02T00:00:00.000Z"), Utc("2026-03-02T23:59:59.999Z"), {}, {}, {}, {}}, {1, 2}},
            {"product", {{}, {}, QStringLiteral("LC-10V"), {}, {}, {}}, {1, 3}},
            {"serial", {{}, {}, {}, QStringLiteral("SN-2"), {}, {}}, {2}},
            {"station", {{}, {}, {}, {}, QStringLiteral("line-2"), {}}, {2, 3, 5}},
            {"passed", {{}, {}, {}, {}, {}, QStringLiteral("Passed")}, {1}},
            {"failed", {{}, {}, {}, {}, {}, QStringLiteral("Failed")}, {3, 5}},
            {"not verified", {{}, {}, {}, {}, {}, QStringLiteral("NotVerified")}, {4}},
            {"unfinished: no verdict recorded", {{}, {}, {}, {}, {}, QStringLiteral("Unfinished")}, {0, 2}},
            {"station and product", {{}, {}, QStringLiteral("LC-10V"), {}, QStringLiteral("line-2"), {}}, {3}},
            {"a serial that is a quote", {{}, {}, {}, QStringLiteral("x' OR '1'='1"), {}, {}}, {}},
        };
        for (const QString &backend : {Sqlite, Postgres})
            for (const Case &c : cases)
                QTest::addRow("%s: %s", qPrintable(backend), c.name) << backend << c.filter << c.expected;
    }
    void filtersPickSessions()
    {
        QFETCH(QString, backend);
        QFETCH(RecordStore::Filter, filter);
        QFETCH(QList<int>, expected);
        const Place place = FreshPlace(backend);
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        struct Made {
            const char *started, *station, *serial, *product, *last, *outcome;
            std::optional<VerdictResult> verdict; // recorded with the step
        };
        const Made made[] = {
            {"2026-03-01T09:00:00.000Z", "line-1", "SN-0", "LC-5V", "Calibrate", "InvalidInput", {}},
            {"2026-03-02T10:00:00.000Z", "line-1", "SN-1", "LC-10V", "Programmed", "Finished", VerdictResult::Passed},
            {"2026-03-02T10:00:00.001Z", "line-2", "SN-2", "", "Validate", "Finished", {}},
            {"2026-03-03T00:00:00.000Z", "line-2", "SN-3", "LC-10V", "Close", "Finished", VerdictResult::Failed},
            {"2026-02-28T12:00:00.000Z", "line-1", "SN-4", "LC-5V", "Programmed", "Finished",
                VerdictResult::NotVerified},
            {"2026-03-04T00:00:00.000Z", "line-2", "SN-5", "LC-5V", "Programmed", "ConnectionFailure",
                VerdictResult::Failed},
        };
        QList<qint64> ids;
        for (const Made &m : made) {
            RecordStore::Session head;
            head.started = Utc(m.started);
            head.station = QLatin1String(m.station);
            head.serial = QLatin1String(m.serial);
            QVERIFY(store.StartSession(head));
            RecordStore::Step step = NewStep(QLatin1String(m.last), QLatin1String(m.outcome));
            step.productModel = QLatin1String(m.product);
            if (m.verdict) {
                step.verdict = Verdict{};
                step.verdict->result = *m.verdict;
            }
            QVERIFY(store.AppendStep(head.id, step));
            ids << head.id;
        }
        QList<qint64> wanted;
        for (int i : expected)
            wanted << ids.at(i);
        QList<qint64> got;
        for (const RecordStore::Session &s : store.Sessions(filter))
            got << s.id;
        QCOMPARE(got, wanted);
        QCOMPARE(store.CountSessions(filter), qint64(wanted.size()));
        // A page of the same list.
        got.clear();
        for (const RecordStore::Session &s : store.Sessions(filter, 1, 2))
            got << s.id;
        QCOMPARE(got, wanted.mid(1, 2));
    }

    void aStoreThatCannotOpenSaysWhyAndWhatToDo_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("advice");
        QTest::newRow("password in tovrin.ini") << QStringLiteral("postgresql://tovrin:hunter2@127.0.0.1/records")
                                                << QStringLiteral("holds a password") << QStringLiteral("~/.pgpass");
        QTest::newRow("no database named")
            << QStringLiteral("postgresql://tovrin@127.0.0.1:5999") << QStringLiteral("not a PostgreSQL address")
            << QStringLiteral("postgresql://user@host:port/database");
        QTest::newRow("nobody listens") << QStringLiteral("postgresql://tovrin@127.0.0.1:1/records")
                                        << QStringLiteral("could not be opened")
                                        << QStringLiteral("Check that the server runs");
        QTest::newRow("no such database")
            << QStringLiteral("postgresql://tovrin@127.0.0.1:%1/nowhere")
            << QStringLiteral("database nowhere could not be opened") << QStringLiteral("may use the database");
        QTest::newRow("a file in a missing folder")
            << QStringLiteral("missing/folder/records.sqlite") << QStringLiteral("could not be opened")
            << QStringLiteral("[Records] Database");
    }
    void aStoreThatCannotOpenSaysWhyAndWhatToDo()
    {
        QFETCH(QString, value);
        QFETCH(QString, says);
        QFETCH(QString, advice);
        if (value.contains(QStringLiteral("%1")))
            value = value.arg(server->Port());
        QTemporaryDir folder;
        RecordStore store;
        QVERIFY(!store.Open(folder.path(), value));
        QVERIFY(!store.IsOpen());
        QVERIFY2(store.Error().contains(says), qPrintable(store.Error()));
        QVERIFY2(store.Error().contains(advice), qPrintable(store.Error()));
        QVERIFY2(!store.Error().contains(QStringLiteral("hunter2")), qPrintable(store.Error()));
        // And nothing is recorded, plainly.
        RecordStore::Session head;
        QVERIFY(!store.StartSession(head));
        QVERIFY2(store.Error().contains(QStringLiteral("nothing is programmed")), qPrintable(store.Error()));
    }

    // Two stations start on the same empty store at once: one schema, every session and step
    // there, each step in its own writer's session.
    void twoWritersAtOnceLoseAndMixNothing_data() { Backends(); }
    void twoWritersAtOnceLoseAndMixNothing()
    {
        QFETCH(QString, backend);
        constexpr int Sessions = 15, Steps = 8;
        const Place place = FreshPlace(backend);
        const std::unique_ptr<QProcess> writers[2] = {StartWriter(place, QStringLiteral("A"), Sessions, Steps),
            StartWriter(place, QStringLiteral("B"), Sessions, Steps)};
        for (const auto &writer : writers) {
            QVERIFY(writer->waitForFinished(60000));
            QVERIFY2(writer->exitStatus() == QProcess::NormalExit && writer->exitCode() == 0,
                writer->readAllStandardError().constData());
        }
        RecordStore store;
        QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
        const QList<RecordStore::Session> sessions = store.Sessions({});
        QCOMPARE(sessions.size(), 2 * Sessions);
        QSet<QString> serials;
        for (const RecordStore::Session &s : sessions) {
            serials << s.serial;
            QCOMPARE(s.station, s.serial.left(1));
            const QList<RecordStore::Step> steps = store.Steps(s.id);
            QCOMPARE(steps.size(), Steps);
            for (int n = 0; n < Steps; ++n) {
                QCOMPARE(steps.at(n).message, QStringLiteral("%1 %2").arg(s.serial).arg(n));
                QVERIFY(steps.at(n).measurement);
                QCOMPARE(steps.at(n).measurement->measuredLow, n * 1e-3);
            }
        }
        QCOMPARE(serials.size(), 2 * Sessions);
        QSqlQuery q(store.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // SIGKILL while steps are being recorded, 200 times: the file opens, and every step the
    // writer had committed is there with its measurement.
    void aWriterKilledAtRandomKeepsEveryFinishedStep()
    {
        constexpr int Kills = 200;
        const Place place = FreshPlace(Sqlite);
        {
            RecordStore first; // the schema exists before the first kill
            QVERIFY2(first.Open(place.folder, place.value), qPrintable(first.Error()));
        }
        std::mt19937 random(20261216);
        std::uniform_int_distribution<int> delayUs(0, 30000);
        QList<qint64> committed;
        int killedWhileWriting = 0;
        for (int kill = 0; kill < Kills; ++kill) {
            const std::unique_ptr<QProcess> writer = StartWriter(place, QStringLiteral("K%1").arg(kill), 0, 0);
            QVERIFY(writer->waitForReadyRead(20000));
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            writer->kill();
            QVERIFY(writer->waitForFinished(20000));
            QCOMPARE(writer->exitStatus(), QProcess::CrashExit);
            int lines = 0;
            for (const QByteArray &line : writer->readAllStandardOutput().split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                if (words.size() == 4 && words.at(0) == "step") {
                    committed << words.at(1).toLongLong();
                    ++lines;
                }
            }
            killedWhileWriting += lines > 1;

            RecordStore store;
            QVERIFY2(store.Open(place.folder, place.value), qPrintable(store.Error()));
            QSqlQuery q(store.Database());
            QVERIFY(q.exec(QStringLiteral("PRAGMA quick_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            // Every committed step of this writer, each with its measurement: one transaction.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM steps t JOIN measurements m ON m.step_id = t.id "
                                          "JOIN sessions s ON s.id = t.session_id WHERE s.station = 'K%1'")
                               .arg(kill)) &&
                q.next());
            QVERIFY2(q.value(0).toInt() >= lines, qPrintable(QStringLiteral("kill %1").arg(kill)));
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM steps t LEFT JOIN measurements m ON m.step_id = t.id "
                                          "WHERE m.id IS NULL")) &&
                q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
        RecordStore store;
        QVERIFY(store.Open(place.folder, place.value));
        QSqlQuery q(store.Database());
        for (qint64 id : committed) {
            QVERIFY(q.prepare(QStringLiteral("SELECT COUNT(*) FROM steps WHERE id = ?")));
            q.addBindValue(id);
            QVERIFY(q.exec() && q.next());
            QVERIFY2(q.value(0).toInt() == 1, qPrintable(QString::number(id)));
        }
        // The kills fell while steps were being written, not only before the first.
        QVERIFY2(killedWhileWriting > Kills / 4, qPrintable(QString::number(killedWhileWriting)));
    }
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "test_record_store.moc"
