#include "RecordStore.h"

#include "AppPaths.h"
#include "Judge.h"
#include "ProfileFile.h"

#include <QAtomicInteger>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cmath>

namespace {

const QString PostgresScheme = QStringLiteral("postgresql");
const QStringList FirstTables = {QStringLiteral("schema_version"), QStringLiteral("sessions"), QStringLiteral("steps"),
    QStringLiteral("measurements"), QStringLiteral("programming"), QStringLiteral("readback")};

bool IsPostgres(const QSqlDatabase &db) { return db.driverName() == QLatin1String("QPSQL"); }

QString TimeText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QDateTime TimeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString Json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

QString Json(const QList<RecordStore::Word> &words)
{
    QJsonArray array;
    for (const RecordStore::Word &w : words)
        array.append(QJsonArray{int{w.address}, int{w.value}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QVariantMap MapFrom(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

QList<RecordStore::Word> WordsFrom(const QVariant &text)
{
    QList<RecordStore::Word> words;
    for (const QJsonValue &pair : QJsonDocument::fromJson(text.toString().toUtf8()).array()) {
        const QJsonArray a = pair.toArray();
        words.append({static_cast<std::uint8_t>(a.at(0).toInt()), static_cast<std::uint16_t>(a.at(1).toInt())});
    }
    return words;
}

// An empty text, never NULL, for the NOT NULL columns.
QVariant Text(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// A non-finite error (a zero desired span) is stored as NULL.
QVariant Number(double value) { return std::isfinite(value) ? QVariant(value) : QVariant(); }

// A row id, NULL for none.
QVariant Id(qint64 id) { return id >= 0 ? QVariant(id) : QVariant(); }

qint64 IdFrom(const QVariant &value) { return value.isNull() ? -1 : value.toLongLong(); }

std::optional<double> PctFrom(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// The first schema, in the dialect of one back end; later versions build on it.
QStringList FirstSchema(bool postgres)
{
    const QString id = postgres ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                                : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString real = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    const QString ref = postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    QStringList sql = {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL, applied_utc TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE sessions (id %1, station TEXT NOT NULL, operator TEXT NOT NULL, "
                       "program_version TEXT NOT NULL, started_utc TEXT NOT NULL, port TEXT NOT NULL, "
                       "serial TEXT NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE TABLE steps (id %1, session_id %2 NOT NULL REFERENCES sessions(id), kind TEXT NOT NULL, "
                       "at_utc TEXT NOT NULL, inputs_typed TEXT NOT NULL, inputs_read TEXT NOT NULL, "
                       "product_model TEXT NOT NULL, product TEXT NOT NULL, registers_written TEXT NOT NULL, "
                       "registers_read TEXT NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL)")
            .arg(id, ref),
        QStringLiteral("CREATE TABLE measurements (id %1, step_id %2 NOT NULL REFERENCES steps(id), "
                       "session_id %2 NOT NULL REFERENCES sessions(id), desired_high %3, desired_low %3, "
                       "measured_high %3, measured_low %3, error_high_pct %3, error_low_pct %3, source TEXT NOT NULL)")
            .arg(id, ref, real),
        QStringLiteral("CREATE TABLE programming (id %1, step_id %2 NOT NULL REFERENCES steps(id), "
                       "session_id %2 NOT NULL REFERENCES sessions(id), bank INTEGER NOT NULL, count INTEGER NOT NULL, "
                       "checksum INTEGER NOT NULL, words TEXT NOT NULL)")
            .arg(id, ref),
        QStringLiteral("CREATE TABLE readback (id %1, step_id %2 NOT NULL REFERENCES steps(id), "
                       "session_id %2 NOT NULL REFERENCES sessions(id), programming_id %2 REFERENCES programming(id), "
                       "address INTEGER NOT NULL, written INTEGER NOT NULL, read INTEGER, ok INTEGER NOT NULL)")
            .arg(id, ref),
        QStringLiteral("CREATE INDEX steps_session ON steps(session_id)"),
        // The session list's result: found in the index alone.
        QStringLiteral("CREATE INDEX steps_session_kind ON steps(session_id, kind, outcome)"),
        QStringLiteral("CREATE INDEX measurements_session ON measurements(session_id)"),
        QStringLiteral("CREATE INDEX programming_session ON programming(session_id)"),
        QStringLiteral("CREATE INDEX readback_session ON readback(session_id)"),
        QStringLiteral("CREATE INDEX sessions_started ON sessions(started_utc)"),
        QStringLiteral("CREATE INDEX sessions_serial ON sessions(serial)"),
        QStringLiteral("CREATE INDEX sessions_station ON sessions(station)"),
        QStringLiteral(
            "CREATE VIEW session_list AS SELECT s.id, s.station, s.operator, s.program_version, s.started_utc, s.port, "
            "s.serial, "
            "(SELECT t.product_model FROM steps t WHERE t.session_id = s.id AND t.product_model <> '' "
            "ORDER BY t.id DESC LIMIT 1) AS product_model, "
            "(SELECT MIN(t.at_utc) FROM steps t WHERE t.session_id = s.id AND t.kind IN ('Close', 'PortLost')) "
            "AS ended_utc, "
            "CASE WHEN EXISTS (SELECT 1 FROM steps t WHERE t.session_id = s.id AND t.kind = 'Programmed' "
            "AND t.outcome = 'Finished') THEN 'Programmed' "
            "WHEN EXISTS (SELECT 1 FROM steps t WHERE t.session_id = s.id AND t.kind = 'Programmed' "
            "AND t.outcome <> 'Refused') "
            "THEN 'ProgramFailed' "
            "WHEN EXISTS (SELECT 1 FROM steps t WHERE t.session_id = s.id AND t.kind = 'Calibrate' "
            "AND t.outcome = 'Finished') THEN 'Calibrated' "
            "ELSE 'Unfinished' END AS result FROM sessions s"),
    };
    return sql;
}

// Recorded rows are never changed: the database itself refuses it.
QStringList AppendOnly(bool postgres, const QStringList &tables)
{
    QStringList sql;
    if (postgres) {
        sql << QStringLiteral("CREATE OR REPLACE FUNCTION records_append_only() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RAISE EXCEPTION 'board records are append-only'; END $$");
        for (const QString &table : tables)
            sql << QStringLiteral("CREATE TRIGGER %1_append_only BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW "
                                  "EXECUTE FUNCTION records_append_only()")
                       .arg(table)
                << QStringLiteral("CREATE TRIGGER %1_no_truncate BEFORE TRUNCATE ON %1 FOR EACH STATEMENT "
                                  "EXECUTE FUNCTION records_append_only()")
                       .arg(table);
    } else {
        for (const QString &table : tables)
            for (const QString &what : {QStringLiteral("UPDATE"), QStringLiteral("DELETE")})
                sql << QStringLiteral("CREATE TRIGGER %1_no_%2 BEFORE %2 ON %1 BEGIN "
                                      "SELECT RAISE(ABORT, 'board records are append-only'); END")
                           .arg(table, what);
    }
    return sql;
}

// Measurements become records of their own, steps carry their failure's reason and sessions
// their verdict; the session list takes its result from the verdict.
QStringList ReadingsAndVerdicts(bool postgres)
{
    const QString id = postgres ? QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY")
                                : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString real = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    const QString ref = postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    QStringList sql = {
        QStringLiteral("CREATE TABLE readings (id %1, step_id %2 NOT NULL REFERENCES steps(id), "
                       "session_id %2 NOT NULL REFERENCES sessions(id), point TEXT NOT NULL, value %3, "
                       "unit TEXT NOT NULL, desired %3, source TEXT NOT NULL, instrument TEXT NOT NULL, "
                       "at_utc TEXT NOT NULL, registers TEXT NOT NULL)")
            .arg(id, ref, real),
        QStringLiteral("CREATE INDEX readings_session ON readings(session_id)"),
        QStringLiteral("ALTER TABLE steps ADD COLUMN reason TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE measurements ADD COLUMN no_load_reading %1 REFERENCES readings(id)").arg(ref),
        QStringLiteral("ALTER TABLE measurements ADD COLUMN loaded_reading %1 REFERENCES readings(id)").arg(ref),
        QStringLiteral("CREATE TABLE verdicts (id %1, session_id %2 NOT NULL REFERENCES sessions(id), "
                       "step_id %2 REFERENCES steps(id), result TEXT NOT NULL, reason TEXT NOT NULL, "
                       "tolerance_pct %3, as_found_pct %3, as_left_pct %3, found_no_load %2, found_loaded %2, "
                       "left_no_load %2, left_loaded %2, bank INTEGER)")
            .arg(id, ref, real),
        QStringLiteral("CREATE INDEX verdicts_session ON verdicts(session_id, id)"),
        QStringLiteral("DROP VIEW session_list"),
        QStringLiteral(
            "CREATE VIEW session_list AS SELECT s.id, s.station, s.operator, s.program_version, s.started_utc, s.port, "
            "s.serial, "
            "(SELECT t.product_model FROM steps t WHERE t.session_id = s.id AND t.product_model <> '' "
            "ORDER BY t.id DESC LIMIT 1) AS product_model, "
            "(SELECT MIN(t.at_utc) FROM steps t WHERE t.session_id = s.id AND t.kind IN ('Close', 'PortLost')) "
            "AS ended_utc, "
            "COALESCE(v.result, 'Unfinished') AS result, COALESCE(v.reason, '') AS reason, v.tolerance_pct, "
            "v.as_found_pct, v.as_left_pct, v.bank, v.found_no_load, v.found_loaded, v.left_no_load, v.left_loaded "
            "FROM sessions s LEFT JOIN verdicts v ON v.id = "
            "(SELECT MAX(w.id) FROM verdicts w WHERE w.session_id = s.id)"),
    };
    sql << AppendOnly(postgres, {QStringLiteral("readings"), QStringLiteral("verdicts")});
    return sql;
}

// Binds values in order and runs; the query keeps its error.
bool Run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Runs an INSERT ... RETURNING id; -1 on failure.
qint64 Insert(QSqlDatabase &db, const QString &sql, const QVariantList &values, QSqlError &failure)
{
    QSqlQuery q(db);
    if (!Run(q, sql + QStringLiteral(" RETURNING id"), values) || !q.next()) {
        failure = q.lastError();
        return -1;
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

} // namespace

// A write that ends in COMMIT or, when left early, ROLLBACK.
class RecordTransaction {
public:
    explicit RecordTransaction(QSqlDatabase &db) : db(db)
    {
        // SQLite: take the write lock at the start, so that two writers wait (busy_timeout) instead
        // of failing when one upgrades a read.
        if (IsPostgres(db)) {
            begun = db.transaction();
            failure = db.lastError();
        } else {
            QSqlQuery q(db);
            begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            failure = q.lastError();
        }
    }
    ~RecordTransaction()
    {
        if (begun && !committed)
            db.rollback();
    }
    RecordTransaction(const RecordTransaction &) = delete;
    RecordTransaction &operator=(const RecordTransaction &) = delete;

    bool Begun() const { return begun; }
    bool Commit()
    {
        committed = db.commit();
        if (!committed)
            failure = db.lastError();
        return committed;
    }
    QSqlError failure;

private:
    QSqlDatabase &db;
    bool begun = false;
    bool committed = false;
};

// SQLite: full sync for the commits made while it lives.
class DurableCommit {
public:
    DurableCommit(QSqlDatabase &db, bool wanted) : db(db), on(wanted && !IsPostgres(db))
    {
        if (on)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    ~DurableCommit()
    {
        if (on)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    DurableCommit(const DurableCommit &) = delete;
    DurableCommit &operator=(const DurableCommit &) = delete;

private:
    QSqlDatabase &db;
    bool on;
};

RecordStore::RecordStore()
{
    static QAtomicInteger<quint64> counter;
    connectionName = QStringLiteral("tovrin-records-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordStore::~RecordStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

QString RecordStore::ConfiguredDatabase(const QString &settingsFolder)
{
    const ProfileFile local(QDir(settingsFolder).filePath(QLatin1String(AppPaths::LocalSettingsFileName)));
    return local.ReadString(QStringLiteral("Records"), QStringLiteral("Database"), QString()).trimmed();
}

QSqlDatabase RecordStore::Database() const { return QSqlDatabase::database(connectionName, false); }

bool RecordStore::IsOpen() const { return Database().isOpen(); }

bool RecordStore::Open(const QString &settingsFolder, const QString &databaseValue)
{
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    const QString value = databaseValue.trimmed();
    const QUrl url(value);
    QString where;
    QSqlDatabase db;
    if (url.scheme() == PostgresScheme) {
        if (!url.password().isEmpty()) {
            error = QStringLiteral("tovrin.ini holds a password in [Records] Database, which is refused. Remove it "
                                   "from the address and put it in ~/.pgpass or PGPASSWORD instead.");
            return false;
        }
        const QString name = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || name.isEmpty()) {
            error = QStringLiteral("[Records] Database in tovrin.ini is not a PostgreSQL address. Write it as "
                                   "postgresql://user@host:port/database.");
            return false;
        }
        where = QStringLiteral("on PostgreSQL at %1:%2, database %3").arg(url.host()).arg(url.port(5432)).arg(name);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(name);
        db.setUserName(url.userName());
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    } else {
        const QString path = value.isEmpty() ? QDir(settingsFolder).filePath(QStringLiteral("records.sqlite"))
                                             : QDir(settingsFolder).absoluteFilePath(value);
        where = QStringLiteral("in %1").arg(QDir::toNativeSeparators(path));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.isValid()) {
        error = QStringLiteral("The board history %1 cannot be used: the Qt SQL driver %2 is missing. Install the "
                               "package that provides it (scripts/setup lists them).")
                    .arg(where, db.driverName());
        return false;
    }
    if (!db.open()) {
        error = QStringLiteral("The board history %1 could not be opened: %2. %3")
                    .arg(where, db.lastError().text(),
                        IsPostgres(db) ? QStringLiteral("Check that the server runs and is reachable, that the user "
                                                        "may use the database, and that its password is in "
                                                        "~/.pgpass or PGPASSWORD.")
                                       : QStringLiteral("Check that the folder exists and can be written, or point "
                                                        "[Records] Database in tovrin.ini to a file that can."));
        return false;
    }
    if (!IsPostgres(db)) {
        // WAL: readers never block the writer. NORMAL: a committed step survives the program's
        // end however it comes; a power cut may take the last steps, but never a burn's record
        // (see AppendStep). A file that cannot be written still opens for reading, so these may
        // fail quietly.
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    QSqlError failure;
    if (!Migrate(failure)) {
        error = QStringLiteral("The board history %1 could not be prepared: %2. Check that the %3 can be written.")
                    .arg(where, failure.text(),
                        IsPostgres(db) ? QStringLiteral("database's schema") : QStringLiteral("file and its folder"));
        db.close();
        return false;
    }
    error.clear();
    return true;
}

bool RecordStore::Migrate(QSqlError &failure)
{
    QSqlDatabase db = Database();
    const auto version = [&]() -> int {
        if (!db.tables().contains(QStringLiteral("schema_version")))
            return 0;
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() ? q.value(0).toInt() : 0;
    };
    if (version() >= SchemaVersion)
        return true;
    RecordTransaction write(db);
    if (!write.Begun()) {
        failure = write.failure;
        return false;
    }
    QSqlQuery q(db);
    // Two stations starting on an old or empty database: the second waits here, then finds the
    // schema done.
    if (IsPostgres(db) && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7316204)"))) {
        failure = q.lastError();
        return false;
    }
    const int from = version();
    if (from >= SchemaVersion)
        return true;
    if (from < 1 && !CreateSchema(failure))
        return false;
    if (from < 2 && !AddReadingsAndVerdicts(failure))
        return false;
    if (!Run(q, QStringLiteral("INSERT INTO schema_version (version, applied_utc) VALUES (?, ?)"),
            {SchemaVersion, TimeText(QDateTime::currentDateTimeUtc())})) {
        failure = q.lastError();
        return false;
    }
    if (!write.Commit()) {
        failure = write.failure;
        return false;
    }
    return true;
}

namespace {

bool RunAll(QSqlDatabase &db, const QStringList &statements, QSqlError &failure)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            failure = q.lastError();
            return false;
        }
    }
    return true;
}

} // namespace

bool RecordStore::CreateSchema(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, FirstSchema(IsPostgres(db)) + AppendOnly(IsPostgres(db), FirstTables), failure);
}

bool RecordStore::AddReadingsAndVerdicts(QSqlError &failure)
{
    QSqlDatabase db = Database();
    if (!RunAll(db, ReadingsAndVerdicts(IsPostgres(db)), failure))
        return false;
    // The history before readings: a line's Measure step kept its reading in its inputs, a
    // Calibrate its typed pair in measurements. They become readings, so that older sessions get
    // their as found, as left and verdict by the same rules as new ones.
    QSqlQuery old(db);
    old.setForwardOnly(true);
    if (!old.exec(QStringLiteral(
            "SELECT t.id, t.session_id, t.at_utc, t.kind, t.inputs_read, m.measured_low, m.measured_high, "
            "m.desired_low, m.desired_high, m.source, t.product FROM steps t LEFT JOIN measurements m ON m.step_id = "
            "t.id "
            "WHERE t.kind = 'Measure' OR (t.kind = 'Calibrate' AND m.source = 'typed') ORDER BY t.id"))) {
        failure = old.lastError();
        return false;
    }
    struct Old {
        qint64 step, session;
        Reading reading;
    };
    QList<Old> readings;
    while (old.next()) {
        const qint64 step = old.value(0).toLongLong();
        const qint64 session = old.value(1).toLongLong();
        const QDateTime at = TimeFrom(old.value(2));
        if (old.value(3).toString() == QLatin1String("Measure")) {
            const QVariantMap in = MapFrom(old.value(4));
            const std::optional<LoadPoint> point = RecordNames::PointFrom(in.value(QStringLiteral("Point")).toString());
            if (!point || !in.value(QStringLiteral("Value")).isValid())
                continue;
            Reading r;
            r.point = *point;
            r.value = in.value(QStringLiteral("Value")).toDouble();
            r.unit = in.value(QStringLiteral("Unit")).toString();
            r.source = QStringLiteral("read");
            r.instrument = in.value(QStringLiteral("Meter")).toString();
            r.at = at;
            // Old readings did not keep the desired output; the product recorded with them has it.
            const QVariantMap product = MapFrom(old.value(10));
            const QString desired =
                *point == LoadPoint::Loaded ? QStringLiteral("OutputHigh") : QStringLiteral("OutputLow");
            r.desired = product.contains(desired) ? product.value(desired).toDouble() : std::nan("");
            readings.append({step, session, r});
            continue;
        }
        for (const LoadPoint point : {LoadPoint::NoLoad, LoadPoint::Loaded}) {
            const int column = point == LoadPoint::NoLoad ? 5 : 6;
            Reading r;
            r.point = point;
            r.value = old.value(column).toDouble();
            r.desired = old.value(column + 2).toDouble();
            r.source = old.value(9).toString();
            r.at = at;
            readings.append({step, session, r});
        }
    }
    old.finish();
    for (Old &o : readings)
        if (!InsertReading(o.step, o.session, o.reading, failure))
            return false;
    // Every session with an end or a burn outcome gets the verdict the same rules give today.
    QSqlQuery ended(db);
    ended.setForwardOnly(true);
    if (!ended.exec(QStringLiteral("SELECT DISTINCT session_id FROM steps WHERE kind IN ('Close', 'PortLost', "
                                   "'Programmed') ORDER BY session_id"))) {
        failure = ended.lastError();
        return false;
    }
    QList<qint64> sessions;
    while (ended.next())
        sessions << ended.value(0).toLongLong();
    ended.finish();
    for (const qint64 session : sessions) {
        Verdict verdict = Judge::Of(Steps(session));
        if (!InsertVerdict(session, -1, verdict, failure))
            return false;
    }
    return true;
}

bool RecordStore::Failed(const QString &what, const QSqlError &failure)
{
    error = QStringLiteral("The board history could not record %1: %2. Check the disk, the file's permissions or "
                           "the database server; until a record can be written, nothing is programmed.")
                .arg(what, failure.text().isEmpty() ? QStringLiteral("the store is not open") : failure.text());
    return false;
}

bool RecordStore::StartSession(Session &session)
{
    if (!session.started.isValid())
        session.started = QDateTime::currentDateTimeUtc();
    QSqlDatabase db = Database();
    if (!db.isOpen())
        return Failed(QStringLiteral("the opening of the port"), {});
    RecordTransaction write(db);
    if (!write.Begun())
        return Failed(QStringLiteral("the opening of the port"), write.failure);
    QSqlError failure;
    const qint64 id = Insert(db,
        QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, port, serial) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {Text(session.station), Text(session.operatorName), Text(session.programVersion), TimeText(session.started),
            Text(session.port), Text(session.serial)},
        failure);
    if (id < 0)
        return Failed(QStringLiteral("the opening of the port"), failure);
    if (!write.Commit())
        return Failed(QStringLiteral("the opening of the port"), write.failure);
    session.id = id;
    return true;
}

bool RecordStore::AppendStep(qint64 sessionId, Step &step)
{
    if (!step.at.isValid())
        step.at = QDateTime::currentDateTimeUtc();
    const QString what = QStringLiteral("the %1 step").arg(step.kind);
    QSqlDatabase db = Database();
    if (!db.isOpen())
        return Failed(what, {});
    // What is about to be burned is on the disk before the burn: this commit waits for the sync.
    const DurableCommit durable(db, step.programming.has_value());
    RecordTransaction write(db);
    if (!write.Begun())
        return Failed(what, write.failure);
    QSqlError failure;
    const qint64 stepId = Insert(db,
        QStringLiteral(
            "INSERT INTO steps (session_id, kind, at_utc, inputs_typed, inputs_read, product_model, product, "
            "registers_written, registers_read, outcome, message, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {sessionId, Text(step.kind), TimeText(step.at), Json(step.inputsTyped), Json(step.inputsRead),
            Text(step.productModel), Json(step.product), Json(step.written), Json(step.read), Text(step.outcome),
            Text(step.message), RecordNames::Of(step.reason)},
        failure);
    if (stepId < 0)
        return Failed(what, failure);
    QList<Reading> readings = step.readings;
    for (Reading &r : readings)
        if (!InsertReading(stepId, sessionId, r, failure))
            return Failed(what, failure);
    if (std::optional<Measurement> m = step.measurement) {
        // A pair typed with the step is the step's own readings.
        for (const Reading &r : readings) {
            qint64 &id = r.point == LoadPoint::NoLoad ? m->noLoadReading : m->loadedReading;
            if (id < 0)
                id = r.id;
        }
        if (Insert(db,
                QStringLiteral("INSERT INTO measurements (step_id, session_id, desired_high, desired_low, "
                               "measured_high, measured_low, error_high_pct, error_low_pct, source, no_load_reading, "
                               "loaded_reading) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {stepId, sessionId, m->desiredHigh, m->desiredLow, m->measuredHigh, m->measuredLow,
                    Number(m->errorHighPct), Number(m->errorLowPct), Text(m->source), Id(m->noLoadReading),
                    Id(m->loadedReading)},
                failure) < 0)
            return Failed(what, failure);
        step.measurement = m;
    }
    qint64 programmingId = -1;
    if (const std::optional<Programming> &p = step.programming) {
        programmingId = Insert(db,
            QStringLiteral("INSERT INTO programming (step_id, session_id, bank, count, checksum, words) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {stepId, sessionId, p->bank, p->count, int{p->checksum}, Json(p->words)}, failure);
        if (programmingId < 0)
            return Failed(what, failure);
    }
    for (const ReadBack &r : step.readBack) {
        if (Insert(db,
                QStringLiteral("INSERT INTO readback (step_id, session_id, programming_id, address, written, read, "
                               "ok) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {stepId, sessionId, step.programmingId >= 0 ? QVariant(step.programmingId) : QVariant(), int{r.address},
                    int{r.written}, r.read ? QVariant(int{*r.read}) : QVariant(), r.Ok() ? 1 : 0},
                failure) < 0)
            return Failed(what, failure);
    }
    if (step.verdict && !InsertVerdict(sessionId, stepId, *step.verdict, failure))
        return Failed(what, failure);
    if (!write.Commit())
        return Failed(what, write.failure);
    step.id = stepId;
    step.readings = readings;
    if (programmingId >= 0)
        step.programmingId = programmingId;
    return true;
}

bool RecordStore::InsertReading(qint64 stepId, qint64 sessionId, Reading &reading, QSqlError &failure)
{
    if (!reading.at.isValid())
        reading.at = QDateTime::currentDateTimeUtc();
    QSqlDatabase db = Database();
    reading.id = Insert(db,
        QStringLiteral("INSERT INTO readings (step_id, session_id, point, value, unit, desired, source, instrument, "
                       "at_utc, registers) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {stepId, sessionId, RecordNames::Of(reading.point), Number(reading.value), Text(reading.unit),
            Number(reading.desired), Text(reading.source), Text(reading.instrument), TimeText(reading.at),
            Json(reading.registers)},
        failure);
    return reading.id >= 0;
}

bool RecordStore::InsertVerdict(qint64 sessionId, qint64 stepId, const Verdict &v, QSqlError &failure)
{
    QSqlDatabase db = Database();
    const auto pct = [](const std::optional<double> &value) { return value ? Number(*value) : QVariant(); };
    return Insert(db,
               QStringLiteral("INSERT INTO verdicts (session_id, step_id, result, reason, tolerance_pct, as_found_pct, "
                              "as_left_pct, found_no_load, found_loaded, left_no_load, left_loaded, bank) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {sessionId, Id(stepId), RecordNames::Of(v.result), RecordNames::Of(v.reason), Number(v.tolerancePct),
                   pct(v.asFoundPct), pct(v.asLeftPct), Id(v.foundNoLoad), Id(v.foundLoaded), Id(v.leftNoLoad),
                   Id(v.leftLoaded), v.bank >= 0 ? QVariant(v.bank) : QVariant()},
               failure) >= 0;
}

QString RecordStore::FilterClause(const Filter &filter, QVariantList &values)
{
    QStringList terms{QStringLiteral("1=1")};
    const auto add = [&](const QString &term, const QVariant &value) {
        terms << term;
        values << value;
    };
    if (filter.from)
        add(QStringLiteral("started_utc >= ?"), TimeText(*filter.from));
    if (filter.to)
        add(QStringLiteral("started_utc <= ?"), TimeText(*filter.to));
    if (!filter.product.isEmpty())
        add(QStringLiteral("product_model = ?"), filter.product);
    if (!filter.serial.isEmpty())
        add(QStringLiteral("serial = ?"), filter.serial);
    if (!filter.station.isEmpty())
        add(QStringLiteral("station = ?"), filter.station);
    if (!filter.result.isEmpty())
        add(QStringLiteral("result = ?"), filter.result);
    return terms.join(QStringLiteral(" AND "));
}

namespace {

const QString SessionColumns = QStringLiteral(
    "id, station, operator, program_version, started_utc, port, serial, product_model, ended_utc, result, reason");

RecordStore::Session SessionFrom(const QSqlQuery &q)
{
    RecordStore::Session s;
    s.id = q.value(0).toLongLong();
    s.station = q.value(1).toString();
    s.operatorName = q.value(2).toString();
    s.programVersion = q.value(3).toString();
    s.started = TimeFrom(q.value(4));
    s.port = q.value(5).toString();
    s.serial = q.value(6).toString();
    s.productModel = q.value(7).toString();
    s.ended = TimeFrom(q.value(8));
    s.result = q.value(9).toString();
    s.reason = RecordNames::ReasonFrom(q.value(10).toString());
    return s;
}

} // namespace

QList<RecordStore::Session> RecordStore::Sessions(const Filter &filter, int offset, int limit) const
{
    QVariantList values;
    QString sql = QStringLiteral("SELECT %1 FROM session_list WHERE %2 ORDER BY id")
                      .arg(SessionColumns, FilterClause(filter, values));
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        values << limit << offset;
    } else if (offset > 0) {
        sql += IsPostgres(Database()) ? QStringLiteral(" OFFSET ?") : QStringLiteral(" LIMIT -1 OFFSET ?");
        values << offset;
    }
    QList<Session> sessions;
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q, sql, values))
        return sessions;
    while (q.next())
        sessions << SessionFrom(q);
    return sessions;
}

std::optional<RecordStore::Session> RecordStore::FindSession(qint64 sessionId) const
{
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q, QStringLiteral("SELECT %1 FROM session_list WHERE id = ?").arg(SessionColumns), {sessionId}) ||
        !q.next())
        return std::nullopt;
    return SessionFrom(q);
}

qint64 RecordStore::CountSessions(const Filter &filter) const
{
    QVariantList values;
    QSqlQuery q(Database());
    if (!Run(q, QStringLiteral("SELECT COUNT(*) FROM session_list WHERE %1").arg(FilterClause(filter, values)),
            values) ||
        !q.next())
        return -1;
    return q.value(0).toLongLong();
}

namespace {

RecordStore::Measurement MeasurementFrom(const QSqlQuery &q, int first)
{
    RecordStore::Measurement m;
    m.desiredHigh = q.value(first).toDouble();
    m.desiredLow = q.value(first + 1).toDouble();
    m.measuredHigh = q.value(first + 2).toDouble();
    m.measuredLow = q.value(first + 3).toDouble();
    m.errorHighPct = q.value(first + 4).isNull() ? std::nan("") : q.value(first + 4).toDouble();
    m.errorLowPct = q.value(first + 5).isNull() ? std::nan("") : q.value(first + 5).toDouble();
    m.source = q.value(first + 6).toString();
    m.noLoadReading = IdFrom(q.value(first + 7));
    m.loadedReading = IdFrom(q.value(first + 8));
    return m;
}

QString MeasurementColumns(const QString &table = {})
{
    QStringList columns;
    for (const char *name : {"desired_high", "desired_low", "measured_high", "measured_low", "error_high_pct",
             "error_low_pct", "source", "no_load_reading", "loaded_reading"})
        columns << table + QLatin1String(name);
    return columns.join(QStringLiteral(", "));
}

const QString VerdictColumns =
    QStringLiteral("result, reason, tolerance_pct, as_found_pct, as_left_pct, found_no_load, "
                   "found_loaded, left_no_load, left_loaded, bank");

Verdict VerdictFrom(const QSqlQuery &q, int first)
{
    Verdict v;
    v.result = RecordNames::ResultFrom(q.value(first).toString()).value_or(VerdictResult::Unfinished);
    v.reason = RecordNames::ReasonFrom(q.value(first + 1).toString());
    v.tolerancePct = q.value(first + 2).isNull() ? DefaultTolerancePct : q.value(first + 2).toDouble();
    v.asFoundPct = PctFrom(q.value(first + 3));
    v.asLeftPct = PctFrom(q.value(first + 4));
    v.foundNoLoad = IdFrom(q.value(first + 5));
    v.foundLoaded = IdFrom(q.value(first + 6));
    v.leftNoLoad = IdFrom(q.value(first + 7));
    v.leftLoaded = IdFrom(q.value(first + 8));
    v.bank = q.value(first + 9).isNull() ? -1 : q.value(first + 9).toInt();
    return v;
}

} // namespace

QList<RecordStore::Step> RecordStore::Steps(qint64 sessionId) const
{
    QList<Step> steps;
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q,
            QStringLiteral("SELECT t.id, t.kind, t.at_utc, t.inputs_typed, t.inputs_read, t.product_model, t.product, "
                           "t.registers_written, t.registers_read, t.outcome, t.message, t.reason, m.id, %1, "
                           "p.id, p.bank, p.count, p.checksum, p.words FROM steps t "
                           "LEFT JOIN measurements m ON m.step_id = t.id "
                           "LEFT JOIN programming p ON p.step_id = t.id WHERE t.session_id = ? ORDER BY t.id")
                .arg(MeasurementColumns(QStringLiteral("m."))),
            {sessionId}))
        return steps;
    while (q.next()) {
        Step s;
        s.id = q.value(0).toLongLong();
        s.kind = q.value(1).toString();
        s.at = TimeFrom(q.value(2));
        s.inputsTyped = MapFrom(q.value(3));
        s.inputsRead = MapFrom(q.value(4));
        s.productModel = q.value(5).toString();
        s.product = MapFrom(q.value(6));
        s.written = WordsFrom(q.value(7));
        s.read = WordsFrom(q.value(8));
        s.outcome = q.value(9).toString();
        s.message = q.value(10).toString();
        s.reason = RecordNames::ReasonFrom(q.value(11).toString());
        if (!q.value(12).isNull())
            s.measurement = MeasurementFrom(q, 13);
        if (!q.value(22).isNull()) {
            s.programmingId = q.value(22).toLongLong();
            s.programming = Programming{q.value(23).toInt(), q.value(24).toInt(),
                static_cast<std::uint16_t>(q.value(25).toInt()), WordsFrom(q.value(26))};
        }
        steps << s;
    }
    const auto stepOf = [&steps](qint64 id) -> Step * {
        for (Step &s : steps)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    QSqlQuery readings(Database());
    readings.setForwardOnly(true);
    if (Run(readings,
            QStringLiteral("SELECT step_id, id, point, value, unit, desired, source, instrument, at_utc, registers "
                           "FROM readings WHERE session_id = ? ORDER BY id"),
            {sessionId})) {
        while (readings.next()) {
            Step *s = stepOf(readings.value(0).toLongLong());
            if (!s)
                continue;
            Reading r;
            r.id = readings.value(1).toLongLong();
            r.point = RecordNames::PointFrom(readings.value(2).toString()).value_or(LoadPoint::NoLoad);
            r.value = readings.value(3).isNull() ? std::nan("") : readings.value(3).toDouble();
            r.unit = readings.value(4).toString();
            r.desired = readings.value(5).isNull() ? std::nan("") : readings.value(5).toDouble();
            r.source = readings.value(6).toString();
            r.instrument = readings.value(7).toString();
            r.at = TimeFrom(readings.value(8));
            r.registers = WordsFrom(readings.value(9));
            s->readings << r;
        }
    }
    QSqlQuery verdicts(Database());
    verdicts.setForwardOnly(true);
    if (Run(verdicts,
            QStringLiteral("SELECT step_id, %1 FROM verdicts WHERE session_id = ? ORDER BY id").arg(VerdictColumns),
            {sessionId})) {
        while (verdicts.next())
            if (Step *s = stepOf(IdFrom(verdicts.value(0))))
                s->verdict = VerdictFrom(verdicts, 1);
    }
    QSqlQuery r(Database());
    r.setForwardOnly(true);
    if (!Run(r,
            QStringLiteral("SELECT step_id, programming_id, address, written, read FROM readback WHERE session_id = ? "
                           "ORDER BY id"),
            {sessionId}))
        return steps;
    while (r.next()) {
        for (Step &s : steps) {
            if (s.id != r.value(0).toLongLong())
                continue;
            if (!r.value(1).isNull())
                s.programmingId = r.value(1).toLongLong();
            ReadBack back{static_cast<std::uint8_t>(r.value(2).toInt()), static_cast<std::uint16_t>(r.value(3).toInt()),
                std::nullopt};
            if (!r.value(4).isNull())
                back.read = static_cast<std::uint16_t>(r.value(4).toInt());
            s.readBack << back;
        }
    }
    return steps;
}

std::optional<Verdict> RecordStore::RecordedVerdict(qint64 sessionId) const
{
    QSqlQuery q(Database());
    if (!Run(q,
            QStringLiteral("SELECT %1 FROM verdicts WHERE session_id = ? ORDER BY id DESC LIMIT 1").arg(VerdictColumns),
            {sessionId}) ||
        !q.next())
        return std::nullopt;
    return VerdictFrom(q, 0);
}

int RecordStore::BurnCount(const QString &serial) const
{
    QSqlQuery q(Database());
    if (!Run(q, QStringLiteral("SELECT COUNT(*) FROM session_list WHERE serial = ? AND bank IS NOT NULL"), {serial}) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}
