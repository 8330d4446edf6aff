// The reader's side: the session list, a session's steps and its recorded verdict.
#include "RecordStore.h"

#include "RecordSql.h"

using namespace RecordSql;

// Builds the WHERE terms shared by the session list and both counts, so that they select the same
// sessions. Each term's value is appended to values as its placeholder is added, which keeps the
// two in step; placeholders that come later in the statement need their values appended after this
// call. With only serial and result set, the clause is "1=1 AND serial = ? AND result = ?" and two
// values are added. The leading 1=1 keeps the clause valid when no filter is set.
QString RecordStore::FilterClause(const Filter &filter, QVariantList &values)
{
    QStringList terms{QStringLiteral("1=1")};
    const auto add = [&](const QString &term, const QVariant &value) {
        terms << term;
        values << value;
    };
    // Both time bounds are inclusive.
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

// SessionFrom reads these eleven columns by position, 0 to 10, so the two change together. Queries
// that select more append their columns from index 11 on. The names carry no table prefix, so a
// joined table must not expose a column of the same name.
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

// A negative limit means no limit. A failed query gives an empty list, just as a filter that
// matches nothing does; CountSessions can tell the two apart.
QList<RecordStore::Session> RecordStore::Sessions(const Filter &filter, int offset, int limit) const
{
    QVariantList values;
    QString sql = QStringLiteral("SELECT %1 FROM session_list WHERE %2 ORDER BY id")
                      .arg(SessionColumns, FilterClause(filter, values));
    // These placeholders stand last in the statement, so their values go in after the filter's.
    // Limit 20 with offset 40 skips 40 rows and returns the 41st to the 60th.
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        values << limit << offset;
    } else if (offset > 0) {
        // PostgreSQL takes OFFSET on its own, whereas SQLite's grammar needs a LIMIT before it,
        // where -1 means unlimited.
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

// Reads one session with four fields the list leaves out. They are fetched from the sessions table
// by subqueries and follow the shared columns as indices 11 to 14. Both a failed query and an
// unknown id give nullopt.
std::optional<RecordStore::Session> RecordStore::FindSession(qint64 sessionId) const
{
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q,
            QStringLiteral("SELECT %1, (SELECT s.catalogue_revision FROM sessions s WHERE s.id = l.id), "
                           "(SELECT s.person FROM sessions s WHERE s.id = l.id), "
                           "(SELECT s.order_ref FROM sessions s WHERE s.id = l.id), "
                           "(SELECT s.retest FROM sessions s WHERE s.id = l.id) "
                           "FROM session_list l WHERE id = ?")
                .arg(SessionColumns),
            {sessionId}) ||
        !q.next())
        return std::nullopt;
    Session session = SessionFrom(q);
    session.catalogueRevision = q.value(11).toString();
    session.person = q.value(12).toString();
    session.order = q.value(13).toString();
    session.retest = q.value(14).toInt();
    return session;
}

QString RecordStore::HistoryId() const
{
    QSqlQuery q(Database());
    // Taking the oldest row keeps the answer the same when identity rows with later creation times
    // are added.
    if (!q.exec(QStringLiteral("SELECT history_id FROM history_identity ORDER BY created_utc LIMIT 1")) || !q.next())
        return {};
    return q.value(0).toString();
}

// Returns -1 when the query fails, so that a failure is not taken for a count of 0.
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

// Fetches result and reason of each matching session and lets RunOutcomeOf and IsJudged decide
// here, rather than restating their rule in SQL where it could drift apart. A result name that is
// not recognised goes in as Unfinished. Returns -1 when the query fails.
qint64 RecordStore::CountJudgedRuns(const Filter &filter) const
{
    QVariantList values;
    QSqlQuery q(Database());
    if (!Run(q, QStringLiteral("SELECT result, reason FROM session_list WHERE %1").arg(FilterClause(filter, values)),
            values))
        return -1;
    qint64 runs = 0;
    while (q.next()) {
        const VerdictResult result = RecordNames::ResultFrom(q.value(0).toString()).value_or(VerdictResult::Unfinished);
        runs += IsJudged(RunOutcomeOf(result, RecordNames::ReasonFrom(q.value(1).toString()))) ? 1 : 0;
    }
    return runs;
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

// The prefix is put before each name as it is and so must bring its own dot: "m." gives
// "m.source", which the join in Steps needs to tell it from columns of the other tables.
QString MeasurementColumns(const QString &table = {})
{
    QStringList columns;
    for (const char *name : {"desired_high", "desired_low", "measured_high", "measured_low", "error_high_pct",
             "error_low_pct", "source", "no_load_reading", "loaded_reading"})
        columns << table + QLatin1String(name);
    return columns.join(QStringLiteral(", "));
}

// Seventeen columns that VerdictFrom reads by their offset, 0 to 16. A new column goes at the end
// here and gets the next offset there.
const QString VerdictColumns =
    QStringLiteral("result, reason, tolerance_pct, as_found_pct, as_left_pct, found_no_load, "
                   "found_loaded, left_no_load, left_loaded, bank, product_model, found_error_pct, left_error_pct, "
                   "decision_rule, found_u_pct, left_u_pct, passes");

// NULL gives nullopt, and that difference carries on into the judging: Judge::Pairs lets a meter's
// pair stand against later readings only when its readings have terms. A text that is not NULL but
// cannot be parsed still gives terms, with their parts NaN.
std::optional<RecordStore::UncertaintyTerms> TermsFrom(const QVariant &text)
{
    if (text.isNull())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text.toString().toUtf8()).object();
    // A part that is missing or not a number becomes NaN, so it cannot pass for a contribution of
    // zero. Only the number of readings falls back to 0.
    const auto part = [&o](const char *name) {
        const QJsonValue v = o.value(QLatin1String(name));
        return v.isDouble() ? v.toDouble() : std::nan("");
    };
    RecordStore::UncertaintyTerms t;
    t.meterHalfWidth = part("meterHalfWidth");
    t.sourceHalfWidth = part("sourceHalfWidth");
    t.readingsError = part("readingsError");
    t.settlingTail = part("settlingTail");
    t.coverage = part("coverage");
    t.meterRange = part("meterRange");
    t.readings = o.value(QStringLiteral("readings")).toInt();
    t.timeConstantMs = part("timeConstantMs");
    return t;
}

// NULL, or text that is not a JSON array, gives an empty list. An absent accuracy or range is -1,
// which keeps it apart from a stated 0, and an absent due date is an invalid QDate.
QList<RecordStore::Reference> ReferencesFrom(const QVariant &text)
{
    QList<RecordStore::Reference> references;
    for (const QJsonValue &item : QJsonDocument::fromJson(text.toString().toUtf8()).array()) {
        const QJsonObject o = item.toObject();
        RecordStore::Reference r;
        r.role = o.value(QStringLiteral("role")).toString();
        r.identity = o.value(QStringLiteral("identity")).toString();
        r.serial = o.value(QStringLiteral("serial")).toString();
        r.certificate = o.value(QStringLiteral("certificate")).toString();
        r.due = QDate::fromString(o.value(QStringLiteral("due")).toString(), Qt::ISODate);
        r.readingPct = o.value(QStringLiteral("readingPct")).toDouble(-1);
        r.rangePct = o.value(QStringLiteral("rangePct")).toDouble(-1);
        r.range = o.value(QStringLiteral("range")).toDouble(-1);
        references << r;
    }
    return references;
}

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
    v.productModel = q.value(first + 10).toString();
    v.foundErrorPct = PctFrom(q.value(first + 11));
    v.leftErrorPct = PctFrom(q.value(first + 12));
    v.rule = RecordNames::RuleFrom(q.value(first + 13).toString()).value_or(DecisionRule::Simple);
    v.asFoundUPct = PctFrom(q.value(first + 14));
    v.asLeftUPct = PctFrom(q.value(first + 15));
    v.passes = q.value(first + 16).toInt();
    return v;
}

} // namespace

// Loads the steps first, then fetches readings, verdicts and read-back words with a query each and
// attaches them by step id. Joining those in as well would repeat a step for each of its readings
// and words. If the first query fails the list is empty; if a later one fails, the steps come back
// without that part and nothing tells the caller.
QList<RecordStore::Step> RecordStore::Steps(qint64 sessionId) const
{
    QList<Step> steps;
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    // The LEFT JOINs keep steps that have no measurement or programming row. Each step may have at
    // most one row in either table, since a second would return the step twice.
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
        // Column 12 is the measurement's id, NULL when the join found none. Its nine values take
        // 13 to 21, which puts the programming id at 22; a column added to MeasurementColumns
        // moves everything from 22 on.
        if (!q.value(12).isNull())
            s.measurement = MeasurementFrom(q, 13);
        if (!q.value(22).isNull()) {
            s.programmingId = q.value(22).toLongLong();
            s.programming = Programming{q.value(23).toInt(), q.value(24).toInt(),
                static_cast<std::uint16_t>(q.value(25).toInt()), WordsFrom(q.value(26))};
        }
        steps << s;
    }
    // Returns a pointer into steps, which stays good because no step is added after the loop
    // above. A row whose step is not in the list gets nullptr and is dropped.
    const auto stepOf = [&steps](qint64 id) -> Step * {
        for (Step &s : steps)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    QSqlQuery readings(Database());
    readings.setForwardOnly(true);
    // Ordering by id attaches the readings in the order they were stored. Judge::Pairs depends on
    // it, as it takes the first complete pair as found and treats the last reading it met as the
    // newest.
    if (Run(readings,
            QStringLiteral("SELECT step_id, id, point, value, unit, desired, source, instrument, at_utc, registers, "
                           "source_instrument, meter_serial, source_serial, uncertainty, references_used, "
                           "uncertainty_terms, uncertainty_worst FROM readings WHERE session_id = ? ORDER BY id"),
            {sessionId})) {
        while (readings.next()) {
            Step *s = stepOf(readings.value(0).toLongLong());
            if (!s)
                continue;
            Reading r;
            r.id = readings.value(1).toLongLong();
            // An unrecognised point name is taken as NoLoad.
            r.point = RecordNames::PointFrom(readings.value(2).toString()).value_or(LoadPoint::NoLoad);
            // NULL becomes NaN here and in the other numeric fields below, since 0 could pass for
            // a real reading or for an uncertainty of nothing. A NaN goes on through the
            // arithmetic in Judge::PairOf and stays visible as unknown.
            r.value = readings.value(3).isNull() ? std::nan("") : readings.value(3).toDouble();
            r.unit = readings.value(4).toString();
            r.desired = readings.value(5).isNull() ? std::nan("") : readings.value(5).toDouble();
            r.source = readings.value(6).toString();
            r.instrument = readings.value(7).toString();
            r.at = TimeFrom(readings.value(8));
            r.registers = WordsFrom(readings.value(9));
            r.sourceInstrument = readings.value(10).toString();
            r.meterSerial = readings.value(11).toString();
            r.sourceSerial = readings.value(12).toString();
            r.uncertainty = readings.value(13).isNull() ? std::nan("") : readings.value(13).toDouble();
            r.references = ReferencesFrom(readings.value(14));
            r.terms = TermsFrom(readings.value(15));
            r.worstCase = readings.value(16).isNull() ? std::nan("") : readings.value(16).toDouble();
            s->readings << r;
        }
    }
    QSqlQuery verdicts(Database());
    verdicts.setForwardOnly(true);
    if (Run(verdicts,
            QStringLiteral("SELECT step_id, %1 FROM verdicts WHERE session_id = ? ORDER BY id").arg(VerdictColumns),
            {sessionId})) {
        // When a step has several verdicts, the one with the highest id is assigned last and
        // stays, which agrees with the choice RecordedVerdict makes for the session.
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
            // The id in the read-back row replaces the one from the join, so a step with no
            // programming row of its own still names the burn its words belong to.
            if (!r.value(1).isNull())
                s.programmingId = r.value(1).toLongLong();
            ReadBack back{static_cast<std::uint8_t>(r.value(2).toInt()), static_cast<std::uint16_t>(r.value(3).toInt()),
                std::nullopt};
            // NULL leaves read as nullopt, which keeps a word that was never read back apart from
            // one read back as 0.
            if (!r.value(4).isNull())
                back.read = static_cast<std::uint16_t>(r.value(4).toInt());
            s.readBack << back;
        }
    }
    return steps;
}

// Returns the session's latest verdict as it was stored, without judging the steps again as
// Judge::Of does. A session with no verdict and a failed query both give nullopt.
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

// Finds the sessions in which an instrument with this serial took readings, as meter or as source.
// nullopt means the query failed, while an empty list means that no session matched.
std::optional<QList<RecordStore::TracedBoard>> RecordStore::Trace(
    const QString &serial, const std::optional<QDateTime> &from, const std::optional<QDateTime> &to) const
{
    // The two indexed lookups, each naming its role; a session where the instrument served as both
    // comes twice and is merged below.
    QString sql =
        QStringLiteral("SELECT %1, x.role FROM session_list l JOIN ("
                       "SELECT DISTINCT session_id, 'meter' AS role FROM readings WHERE meter_serial = ? UNION "
                       "SELECT DISTINCT session_id, 'source' AS role FROM readings WHERE source_serial = ?) x "
                       "ON x.session_id = l.id WHERE 1=1")
            .arg(SessionColumns);
    // The serial is bound twice, once for each lookup in the join. The time bounds come later in
    // the statement, so their values are appended after these.
    QVariantList values{serial, serial};
    if (from) {
        sql += QStringLiteral(" AND l.started_utc >= ?");
        values << TimeText(*from);
    }
    if (to) {
        sql += QStringLiteral(" AND l.started_utc <= ?");
        values << TimeText(*to);
    }
    // The merge below compares a row only with the last board, so the rows of one session have to
    // be adjacent. The second key puts meter before source.
    sql += QStringLiteral(" ORDER BY l.id, x.role");
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q, sql, values))
        return std::nullopt;
    QList<TracedBoard> boards;
    while (q.next()) {
        const Session session = SessionFrom(q);
        const QString role = q.value(11).toString();
        // Rows (7, meter) and (7, source) become one board for session 7 with the roles meter and
        // source.
        if (!boards.isEmpty() && boards.last().session.id == session.id)
            boards.last().roles << role;
        else
            boards << TracedBoard{session, {role}};
    }
    return boards;
}

// Counts the sessions of this serial that have a bank, whatever their result, so a burn that
// failed is included if its bank was recorded. Returns -1 when the query fails.
int RecordStore::BurnCount(const QString &serial) const
{
    QSqlQuery q(Database());
    if (!Run(q, QStringLiteral("SELECT COUNT(*) FROM session_list WHERE serial = ? AND bank IS NOT NULL"), {serial}) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

namespace {

// AuditFrom reads these by position, 0 to 9.
const QString AuditColumns =
    QStringLiteral("id, at_utc, station, user_name, program, action, subject, field, old_value, new_value");

// NULL reads as a null text, '' as an empty one: a value that was not there is not an empty value.
QString ValueFrom(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString text = value.toString();
    // A column that is not NULL may still convert to a null QString. Replacing that with "" lets
    // callers rely on isNull() to mean the value was not there.
    return text.isNull() ? QStringLiteral("") : text;
}

// Expects a query that has already been run. An inactive one is taken as failed and gives nullopt,
// which is why Audit and LatestAudited pass theirs on without looking at the result of Run.
std::optional<QList<RecordStore::AuditEntry>> AuditFrom(QSqlQuery &q)
{
    if (!q.isActive())
        return std::nullopt;
    QList<RecordStore::AuditEntry> entries;
    while (q.next()) {
        RecordStore::AuditEntry e;
        e.id = q.value(0).toLongLong();
        e.at = TimeFrom(q.value(1));
        e.station = q.value(2).toString();
        e.userName = q.value(3).toString();
        e.program = q.value(4).toString();
        // Names written by a later version read as edits rather than hide the row.
        e.action = RecordNames::ActionFrom(q.value(5).toString()).value_or(AuditAction::ProductEdited);
        e.subject = q.value(6).toString();
        e.field = q.value(7).toString();
        e.oldValue = ValueFrom(q.value(8));
        e.newValue = ValueFrom(q.value(9));
        entries << e;
    }
    return entries;
}

} // namespace

// Combines the filter's terms as FilterClause does, but over the audit table's own columns, with
// both time bounds inclusive. Entries come oldest first by id.
std::optional<QList<RecordStore::AuditEntry>> RecordStore::Audit(const AuditFilter &filter) const
{
    QStringList terms{QStringLiteral("1=1")};
    QVariantList values;
    const auto add = [&](const QString &term, const QVariant &value) {
        terms << term;
        values << value;
    };
    if (filter.from)
        add(QStringLiteral("at_utc >= ?"), TimeText(*filter.from));
    if (filter.to)
        add(QStringLiteral("at_utc <= ?"), TimeText(*filter.to));
    if (!filter.station.isEmpty())
        add(QStringLiteral("station = ?"), filter.station);
    if (!filter.subject.isEmpty())
        add(QStringLiteral("subject = ?"), filter.subject);
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    Run(q,
        QStringLiteral("SELECT %1 FROM audit WHERE %2 ORDER BY id")
            .arg(AuditColumns, terms.join(QStringLiteral(" AND "))),
        values);
    return AuditFrom(q);
}

// Gives the newest entry for each pair of subject and field at one station, newest meaning the
// highest id. If entries 3 and 9 concern the same field of the same subject, only 9 is returned.
std::optional<QList<RecordStore::AuditEntry>> RecordStore::LatestAudited(const QString &station) const
{
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    Run(q,
        QStringLiteral("SELECT %1 FROM audit a WHERE station = ? AND id = (SELECT MAX(b.id) FROM audit b "
                       "WHERE b.station = a.station AND b.subject = a.subject AND b.field = a.field) ORDER BY id")
            .arg(AuditColumns),
        {station});
    return AuditFrom(q);
}
