// The tables, their migrations from one version to the next, and what makes them append-only.
#include "RecordStore.h"

#include "Judge.h"
#include "RecordSql.h"

#include <QRandomGenerator>

using namespace RecordSql;

namespace {

// The column types that differ between the back ends: a generated id, a double, a reference.
struct ColumnTypes {
    QString id, real, ref;
};

ColumnTypes Types(bool postgres)
{
    if (postgres)
        return {QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"), QStringLiteral("DOUBLE PRECISION"),
            QStringLiteral("BIGINT")};
    return {QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("REAL"), QStringLiteral("INTEGER")};
}

// What every version of the session list begins with: the session, its product and its end.
const QString SessionListHead = QStringLiteral(
    "CREATE VIEW session_list AS SELECT s.id, s.station, s.operator, s.program_version, s.started_utc, s.port, "
    "s.serial, "
    "(SELECT t.product_model FROM steps t WHERE t.session_id = s.id AND t.product_model <> '' "
    "ORDER BY t.id DESC LIMIT 1) AS product_model, "
    "(SELECT MIN(t.at_utc) FROM steps t WHERE t.session_id = s.id AND t.kind IN ('Close', 'PortLost')) "
    "AS ended_utc, ");

// The first schema, in the dialect of one back end; later versions build on it.
QStringList FirstSchema(bool postgres)
{
    const auto [id, real, ref] = Types(postgres);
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
        SessionListHead +
            QStringLiteral(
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
    const auto [id, real, ref] = Types(postgres);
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
        SessionListHead +
            QStringLiteral(
                "COALESCE(v.result, 'Unfinished') AS result, COALESCE(v.reason, '') AS reason, v.tolerance_pct, "
                "v.as_found_pct, v.as_left_pct, v.bank, v.found_no_load, v.found_loaded, v.left_no_load, v.left_loaded "
                "FROM sessions s LEFT JOIN verdicts v ON v.id = "
                "(SELECT MAX(w.id) FROM verdicts w WHERE w.session_id = s.id)"),
    };
    sql << AppendOnly(postgres, {QStringLiteral("readings"), QStringLiteral("verdicts")});
    return sql;
}

// Sessions forwarded from a station's spool carry where they came from; one origin is one
// session, so a forward repeated after a lost reply finds it there instead of writing it twice.
const QStringList Origins = {QStringLiteral("ALTER TABLE sessions ADD COLUMN origin TEXT"),
    QStringLiteral("CREATE UNIQUE INDEX sessions_origin ON sessions(origin)")};

// The signed error of a pair's worse point from its two readings, as Judge::PairOf works it out.
QString SignedWorst(const QString &noLoad, const QString &loaded)
{
    const QString span = QStringLiteral("NULLIF(%2.desired - %1.desired, 0)").arg(noLoad, loaded);
    const QString high = QStringLiteral("((%1.value - %1.desired) / %2 * 100)").arg(loaded, span);
    const QString low = QStringLiteral("((%1.value - %1.desired) / %2 * 100)").arg(noLoad, span);
    return QStringLiteral("CASE WHEN ABS(%1) >= ABS(%2) THEN %1 ELSE %2 END").arg(high, low);
}

// Verdicts carry the product and the signed errors, so that statistics over years of sessions read
// one table. Recorded rows are never changed: each session's latest verdict is written again with
// them, which makes it the latest.
QStringList VerdictFigureColumns(bool postgres)
{
    const auto [id, real, ref] = Types(postgres);
    return {QStringLiteral("ALTER TABLE verdicts ADD COLUMN product_model TEXT"),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN found_error_pct %1").arg(real),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN left_error_pct %1").arg(real)};
}

const QString VerdictFiguresOfLatest =
    QStringLiteral("INSERT INTO verdicts (session_id, step_id, result, reason, tolerance_pct, as_found_pct, "
                   "as_left_pct, found_no_load, found_loaded, left_no_load, left_loaded, bank, product_model, "
                   "found_error_pct, left_error_pct) "
                   "SELECT v.session_id, v.step_id, v.result, v.reason, v.tolerance_pct, v.as_found_pct, "
                   "v.as_left_pct, v.found_no_load, v.found_loaded, v.left_no_load, v.left_loaded, v.bank, "
                   "COALESCE((SELECT t.product_model FROM steps t WHERE t.session_id = v.session_id AND "
                   "t.product_model <> '' AND (v.step_id IS NULL OR t.id <= v.step_id) ORDER BY t.id DESC "
                   "LIMIT 1), ''), %1, %2 "
                   "FROM verdicts v LEFT JOIN readings fn ON fn.id = v.found_no_load "
                   "LEFT JOIN readings fl ON fl.id = v.found_loaded LEFT JOIN readings ln ON ln.id = v.left_no_load "
                   "LEFT JOIN readings ll ON ll.id = v.left_loaded "
                   "WHERE v.id = (SELECT MAX(w.id) FROM verdicts w WHERE w.session_id = v.session_id) ORDER BY v.id")
        .arg(SignedWorst(QStringLiteral("fn"), QStringLiteral("fl")),
            SignedWorst(QStringLiteral("ln"), QStringLiteral("ll")));

// The audit trail of the settings that decide a burn, and the revision of them each session ran
// under.
QStringList AuditTrail(bool postgres)
{
    const auto [id, real, ref] = Types(postgres);
    return QStringList{
               QStringLiteral("CREATE TABLE audit (id %1, at_utc TEXT NOT NULL, station TEXT NOT NULL, "
                              "user_name TEXT NOT NULL, program TEXT NOT NULL, action TEXT NOT NULL, "
                              "subject TEXT NOT NULL, field TEXT NOT NULL, old_value TEXT, new_value TEXT)")
                   .arg(id),
               QStringLiteral("CREATE INDEX audit_at ON audit(at_utc)"),
               QStringLiteral("CREATE INDEX audit_station_value ON audit(station, subject, field, id)"),
               QStringLiteral("ALTER TABLE sessions ADD COLUMN catalogue_revision TEXT"),
           } +
        AppendOnly(postgres, {QStringLiteral("audit")});
}

// A history's own id, drawn once when it is made (or first opened by a version that knows it), so
// that two histories' first sessions never share a certificate number; and the person signed in,
// the customer's order and the board's earlier runs (a retest's number) with every session. Audit
// rows forwarded from a station's spool carry their origin as sessions do.
QStringList IdentityAndPeople(bool postgres)
{
    return QStringList{QStringLiteral("CREATE TABLE history_identity (history_id TEXT NOT NULL, "
                                      "created_utc TEXT NOT NULL)"),
               QStringLiteral("ALTER TABLE sessions ADD COLUMN person TEXT"),
               QStringLiteral("ALTER TABLE sessions ADD COLUMN order_ref TEXT"),
               QStringLiteral("ALTER TABLE sessions ADD COLUMN retest INTEGER"),
               QStringLiteral("ALTER TABLE audit ADD COLUMN origin TEXT"),
               QStringLiteral("CREATE UNIQUE INDEX audit_origin ON audit(origin)")} +
        AppendOnly(postgres, {QStringLiteral("history_identity")});
}

// Readings name both reference instruments by serial (indexed for the reverse trace) and carry
// their uncertainty and the register's entries; verdicts carry the rule and the pairs' U.
QStringList Traceability(bool postgres)
{
    const auto [id, real, ref] = Types(postgres);
    return {QStringLiteral("ALTER TABLE readings ADD COLUMN source_instrument TEXT"),
        QStringLiteral("ALTER TABLE readings ADD COLUMN meter_serial TEXT"),
        QStringLiteral("ALTER TABLE readings ADD COLUMN source_serial TEXT"),
        QStringLiteral("ALTER TABLE readings ADD COLUMN uncertainty %1").arg(real),
        QStringLiteral("ALTER TABLE readings ADD COLUMN references_used TEXT"),
        QStringLiteral("CREATE INDEX readings_meter_serial ON readings(meter_serial, session_id)"),
        QStringLiteral("CREATE INDEX readings_source_serial ON readings(source_serial, session_id)"),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN decision_rule TEXT"),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN found_u_pct %1").arg(real),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN left_u_pct %1").arg(real)};
}

// Readings carry the parts of their U and the worst-case guard; verdicts the pairs measured.
QStringList TermColumns(bool postgres)
{
    const auto [id, real, ref] = Types(postgres);
    return {QStringLiteral("ALTER TABLE readings ADD COLUMN uncertainty_terms TEXT"),
        QStringLiteral("ALTER TABLE readings ADD COLUMN uncertainty_worst %1").arg(real),
        QStringLiteral("ALTER TABLE verdicts ADD COLUMN passes INTEGER")};
}

} // namespace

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
    if (from < 3 && !AddOrigins(failure))
        return false;
    // Histories older than verdicts are judged with the figures already.
    if (from >= 2 && from < 4 && !AddVerdictFigures(failure))
        return false;
    if (from < 5 && !AddAudit(failure))
        return false;
    // Histories older than readings get these columns with them, before their readings are made.
    if (from >= 2 && from < 6 && !AddTraceability(failure))
        return false;
    if (from < 7 && !AddIdentityAndPeople(failure))
        return false;
    // The statistics read each serial's sessions in order from the serial's index alone. SQLite's
    // index carries the row's id already; PostgreSQL's needs it named.
    if (from < 8 && IsPostgres(db) && !q.exec(QStringLiteral("CREATE INDEX sessions_serial_id ON sessions(serial, id)"))) {
        failure = q.lastError();
        return false;
    }
    if (from < 9 && IsPostgres(db) && !AddSessionFigures(failure))
        return false;
    if (from >= 2 && from < 10 && !AddUncertaintyTerms(failure))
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

bool RecordStore::AddOrigins(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, Origins, failure);
}

bool RecordStore::AddVerdictFigures(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, VerdictFigureColumns(IsPostgres(db)) << VerdictFiguresOfLatest, failure);
}

bool RecordStore::AddTraceability(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, Traceability(IsPostgres(db)), failure);
}

bool RecordStore::AddUncertaintyTerms(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, TermColumns(IsPostgres(db)), failure);
}

bool RecordStore::AddAudit(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db, AuditTrail(IsPostgres(db)), failure);
}

bool RecordStore::AddIdentityAndPeople(QSqlError &failure)
{
    QSqlDatabase db = Database();
    if (!RunAll(db, IdentityAndPeople(IsPostgres(db)), failure))
        return false;
    const quint64 drawn = QRandomGenerator::system()->generate64();
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("INSERT INTO history_identity (history_id, created_utc) VALUES (?, ?)"),
            {QString::number(drawn, 16).rightJustified(16, QLatin1Char('0')).toUpper(),
                TimeText(QDateTime::currentDateTimeUtc())})) {
        failure = q.lastError();
        return false;
    }
    return true;
}

// On PostgreSQL the server keeps one row per session with what the statistics read of it: its
// start and station, and its latest verdict's figures. Over years of a line that is half the rows
// the server would otherwise send, and it sends rows no faster than the statistics read them.
// Only the server's own triggers change a row; everyone else finds it append-only.
bool RecordStore::AddSessionFigures(QSqlError &failure)
{
    QSqlDatabase db = Database();
    return RunAll(db,
        {QStringLiteral("CREATE TABLE session_figures (session_id BIGINT PRIMARY KEY REFERENCES sessions(id), "
                        "started_utc TEXT NOT NULL, station TEXT NOT NULL, verdict_id BIGINT REFERENCES verdicts(id), "
                        "product_model TEXT, result TEXT, reason TEXT, tolerance_pct DOUBLE PRECISION, "
                        "found_error_pct DOUBLE PRECISION, left_error_pct DOUBLE PRECISION)"),
            QStringLiteral("CREATE FUNCTION session_figures_of_session() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN INSERT INTO session_figures (session_id, started_utc, station) "
                           "VALUES (NEW.id, NEW.started_utc, NEW.station); RETURN NULL; END $$"),
            QStringLiteral("CREATE TRIGGER sessions_figures AFTER INSERT ON sessions FOR EACH ROW "
                           "EXECUTE FUNCTION session_figures_of_session()"),
            // The highest id is the latest verdict, whichever transaction commits first.
            QStringLiteral("CREATE FUNCTION session_figures_of_verdict() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN UPDATE session_figures SET verdict_id = NEW.id, product_model = NEW.product_model, "
                           "result = NEW.result, reason = NEW.reason, tolerance_pct = NEW.tolerance_pct, "
                           "found_error_pct = NEW.found_error_pct, left_error_pct = NEW.left_error_pct "
                           "WHERE session_id = NEW.session_id AND (verdict_id IS NULL OR verdict_id < NEW.id); "
                           "RETURN NULL; END $$"),
            QStringLiteral("CREATE TRIGGER verdicts_figures AFTER INSERT ON verdicts FOR EACH ROW "
                           "EXECUTE FUNCTION session_figures_of_verdict()"),
            QStringLiteral("CREATE FUNCTION session_figures_kept() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN IF TG_OP = 'DELETE' OR pg_trigger_depth() < 2 THEN "
                           "RAISE EXCEPTION 'board records are append-only'; END IF; RETURN NEW; END $$"),
            QStringLiteral("CREATE TRIGGER session_figures_kept BEFORE UPDATE OR DELETE ON session_figures "
                           "FOR EACH ROW EXECUTE FUNCTION session_figures_kept()"),
            QStringLiteral("CREATE TRIGGER session_figures_no_truncate BEFORE TRUNCATE ON session_figures "
                           "FOR EACH STATEMENT EXECUTE FUNCTION records_append_only()"),
            // The sessions already there, with no station writing until the figures are kept. A
            // long history takes longer than a write may; this happens once.
            QStringLiteral("LOCK TABLE sessions, verdicts IN SHARE MODE"),
            QStringLiteral("SET LOCAL statement_timeout = 0"),
            QStringLiteral("INSERT INTO session_figures SELECT s.id, s.started_utc, s.station, v.id, "
                           "v.product_model, v.result, v.reason, v.tolerance_pct, v.found_error_pct, "
                           "v.left_error_pct FROM sessions s LEFT JOIN (SELECT DISTINCT ON (session_id) * "
                           "FROM verdicts ORDER BY session_id, id DESC) v ON v.session_id = s.id")},
        failure);
}

bool RecordStore::KeepsSessionFigures() const
{
    const QSqlDatabase db = Database();
    return IsPostgres(db) && db.tables().contains(QStringLiteral("session_figures"));
}

bool RecordStore::AddReadingsAndVerdicts(QSqlError &failure)
{
    QSqlDatabase db = Database();
    if (!RunAll(db,
            ReadingsAndVerdicts(IsPostgres(db)) + VerdictFigureColumns(IsPostgres(db)) + Traceability(IsPostgres(db)) +
                TermColumns(IsPostgres(db)),
            failure))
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
    // Earlier versions did not record when a burn began: a programming without its outcome may have
    // written the bank, so it reads as begun.
    QSqlQuery open(db);
    open.setForwardOnly(true);
    if (!open.exec(QStringLiteral("SELECT p.session_id, t.at_utc FROM programming p JOIN steps t ON t.id = p.step_id "
                                  "WHERE NOT EXISTS (SELECT 1 FROM steps o WHERE o.session_id = p.session_id "
                                  "AND o.kind = 'Programmed' AND o.id > p.step_id) ORDER BY p.id"))) {
        failure = open.lastError();
        return false;
    }
    QList<std::pair<qint64, QString>> begun;
    while (open.next())
        begun.append({open.value(0).toLongLong(), open.value(1).toString()});
    open.finish();
    for (const auto &[session, at] : begun)
        if (Insert(db,
                QStringLiteral("INSERT INTO steps (session_id, kind, at_utc, inputs_typed, inputs_read, product_model, "
                               "product, registers_written, registers_read, outcome, message, reason) "
                               "VALUES (?, ?, ?, '{}', '{}', '', '{}', '[]', '[]', 'Finished', ?, '')"),
                {session, RecordNames::Of(StepKind::Burning), at,
                    QStringLiteral("Added when the history was upgraded: the version that wrote it did not record "
                                   "when a burn began.")},
                failure) < 0)
            return false;
    // Every session with an end or a burn outcome gets the verdict the same rules give today.
    QSqlQuery ended(db);
    ended.setForwardOnly(true);
    if (!ended.exec(QStringLiteral("SELECT DISTINCT session_id FROM steps WHERE kind IN ('Close', 'PortLost', "
                                   "'Programmed', 'Burning') ORDER BY session_id"))) {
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
