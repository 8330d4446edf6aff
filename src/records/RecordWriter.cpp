// The writer's side: each write one transaction, all of it or nothing.
#include "RecordStore.h"

#include "RecordSql.h"

#include <QHash>

using namespace RecordSql;

// Returns false whatever it is given, so a caller can return its result directly. A failure
// without text is reported as a store that is not open, which is why callers pass {} in that case.
bool RecordStore::Failed(const QString &what, const QSqlError &failure)
{
    error = QStringLiteral("The board history could not record %1: %2. Check the disk, the file's permissions or "
                           "the database server; until a record can be written, nothing is programmed.")
                .arg(what, failure.text().isEmpty() ? QStringLiteral("the store is not open") : failure.text());
    return false;
}

// The id is set after the commit, so a failed call leaves session.id as it was. A start time
// filled in here does stay, and a retry with the same object keeps that first time.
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
    // The values are bound by position and must follow the column list. A null catalogue revision
    // becomes NULL while an empty one stays empty text; person and order become NULL when empty. A
    // session written here gets no origin, which Forward supplies for its own.
    const qint64 id = Insert(db,
        QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, port, serial, "
                       "catalogue_revision, person, order_ref, retest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {Text(session.station), Text(session.operatorName), Text(session.programVersion), TimeText(session.started),
            Text(session.port), Text(session.serial), Nullable(session.catalogueRevision), Given(session.person),
            Given(session.order), session.retest},
        failure);
    if (id < 0)
        return Failed(QStringLiteral("the opening of the port"), failure);
    if (!write.Commit())
        return Failed(QStringLiteral("the opening of the port"), write.failure);
    session.id = id;
    return true;
}

// Writes the step and everything hanging from it in one transaction. On success step comes back
// with its new row ids; on failure it keeps its old ones, apart from the time filled in here.
bool RecordStore::AppendStep(qint64 sessionId, Step &step)
{
    if (!step.at.isValid())
        step.at = QDateTime::currentDateTimeUtc();
    const QString what = QStringLiteral("the %1 step").arg(step.kind);
    QSqlDatabase db = Database();
    if (!db.isOpen())
        return Failed(what, {});
    // What is about to be burned is on the disk before the burn: this commit waits for the sync.
    const DurableCommit durable(db, step.durable || step.programming.has_value());
    // Begun after the sync level is set, because SQLite does not change that level inside a
    // transaction. Being declared later it also ends first, so a rollback is over before the level
    // goes back to NORMAL.
    RecordTransaction write(db);
    if (!write.Begun())
        return Failed(what, write.failure);
    // InsertStep writes row ids into the step as it goes. After a rollback those ids would name no
    // rows, so it works on a copy that replaces the caller's step once the commit has succeeded.
    Step written = step;
    QSqlError failure;
    if (!InsertStep(sessionId, written, failure))
        return Failed(what, failure);
    if (!write.Commit())
        return Failed(what, write.failure);
    step = written;
    return true;
}

// Opens no transaction of its own: AppendStep and Forward call it inside theirs, and on false they
// must let that roll back, since some rows may already be in. The order is fixed by the ids: the
// step's row first, readings before the measurement that names them, the programming before its
// read-backs. On false step may be partly filled.
bool RecordStore::InsertStep(qint64 sessionId, Step &step, QSqlError &failure)
{
    QSqlDatabase db = Database();
    const qint64 stepId = Insert(db,
        QStringLiteral(
            "INSERT INTO steps (session_id, kind, at_utc, inputs_typed, inputs_read, product_model, product, "
            "registers_written, registers_read, outcome, message, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {sessionId, Text(step.kind), TimeText(step.at), Json(step.inputsTyped), Json(step.inputsRead),
            Text(step.productModel), Json(step.product), Json(step.written), Json(step.read), Text(step.outcome),
            Text(step.message), RecordNames::Of(step.reason)},
        failure);
    if (stepId < 0)
        return false;
    // InsertReading puts the new row id into r, which the measurement below uses.
    for (Reading &r : step.readings)
        if (!InsertReading(stepId, sessionId, r, failure))
            return false;
    if (std::optional<Measurement> &m = step.measurement) {
        // A pair typed with the step is the step's own readings.
        for (const Reading &r : step.readings) {
            // A reference to the measurement's own field, so the assignment fills it in. An id
            // already given is kept, and the first reading of a kind wins: with two no-load
            // readings of ids 41 and 43, noLoadReading becomes 41. A point other than NoLoad
            // counts as the loaded one.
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
            return false;
    }
    if (const std::optional<Programming> &p = step.programming) {
        // Overwrites whatever programmingId held. A step without programming keeps the id it came
        // with, so a later step can tie its read-backs to an earlier burn.
        step.programmingId = Insert(db,
            QStringLiteral("INSERT INTO programming (step_id, session_id, bank, count, checksum, words) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {stepId, sessionId, p->bank, p->count, int{p->checksum}, Json(p->words)}, failure);
        if (step.programmingId < 0)
            return false;
    }
    for (const ReadBack &r : step.readBack) {
        // A word that could not be read is stored as NULL, apart from a word read as 0. A negative
        // programmingId becomes NULL as well, for read-backs tied to no burn.
        if (Insert(db,
                QStringLiteral("INSERT INTO readback (step_id, session_id, programming_id, address, written, read, "
                               "ok) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {stepId, sessionId, Id(step.programmingId), int{r.address}, int{r.written},
                    r.read ? QVariant(int{*r.read}) : QVariant(), r.Ok() ? 1 : 0},
                failure) < 0)
            return false;
    }
    if (step.verdict && !InsertVerdict(sessionId, stepId, *step.verdict, failure))
        return false;
    // Set last, so a step that failed on the way keeps its former id.
    step.id = stepId;
    return true;
}

// Makes a forwarding that is tried again harmless: inside one transaction it looks for a row with
// this origin and runs insert when there is none. The insert must store the origin in its row, or
// the next try will not find it, and must return -1 with the failure set when it cannot write.
// Gives the row's id, old or new, or -1 with error set.
qint64 RecordStore::WriteOnce(const QString &what, const QString &table, const QString &origin,
    const std::function<qint64(QSqlDatabase &, QSqlError &)> &insert)
{
    // Turns Failed's false into the -1 that this method returns.
    const auto failed = [&](const QSqlError &failure) {
        Failed(what, failure);
        return qint64{-1};
    };
    QSqlDatabase db = Database();
    if (!db.isOpen())
        return failed({});
    RecordTransaction write(db);
    if (!write.Begun())
        return failed(write.failure);
    // Written already, and the reply or the spool's note of it lost: the same row, not a second.
    QSqlQuery known(db);
    // A placeholder cannot stand for a table name, so it is put into the text; Forward and
    // ForwardAudit pass fixed names.
    if (!Run(known, QStringLiteral("SELECT id FROM %1 WHERE origin = ?").arg(table), {origin}))
        return failed(known.lastError());
    // Leaves without a commit. The transaction has only read, so the rollback loses nothing, and
    // known, declared after write, is destroyed before it.
    if (known.next())
        return known.value(0).toLongLong();
    QSqlError failure;
    const qint64 id = insert(db, failure);
    if (id < 0)
        return failed(failure);
    if (!write.Commit())
        return failed(write.failure);
    return id;
}

// Copies a whole spooled session into this store, or finds the copy made by an earlier try and
// writes nothing. The steps must come in the order they were written, since later ones name rows
// of earlier ones. They are taken by value because their ids are rewritten here; the caller's list
// keeps the spool's ids.
qint64 RecordStore::Forward(const QString &origin, const Session &head, QList<Step> steps)
{
    return WriteOnce(QStringLiteral("session %1 of this station's spool").arg(head.id), QStringLiteral("sessions"),
        origin, [&](QSqlDatabase &db, QSqlError &failure) -> qint64 {
            // The session gets a new id here; the spool's head.id serves the error text alone.
            const qint64 id = Insert(db,
                QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, port, serial, "
                               "origin, catalogue_revision, person, order_ref, retest) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {Text(head.station), Text(head.operatorName), Text(head.programVersion), TimeText(head.started),
                    Text(head.port), Text(head.serial), origin, Nullable(head.catalogueRevision), Given(head.person),
                    Given(head.order), head.retest},
                failure);
            if (id < 0)
                return -1;
            // The spool's row ids become this store's: a pair, a verdict or a read-back names rows of
            // the steps before it (or of its own step, which -1 takes).
            QHash<qint64, qint64> readings, programmings;
            // If the spool's readings 7 and 8 became 120 and 121, a later step naming 7 gets 120.
            // An id not in the table, -1 included, gives -1, which is stored as NULL unless
            // InsertStep fills it in.
            const auto here = [&readings](qint64 spooled) { return readings.value(spooled, -1); };
            for (Step &step : steps) {
                // The spool's ids are saved now because InsertStep overwrites them with the new
                // ones.
                QList<qint64> spooledReadings;
                for (const Reading &r : step.readings)
                    spooledReadings << r.id;
                const qint64 spooledProgramming = step.programmingId;
                // A step with a burn of its own starts at -1 and gets its id from InsertStep. A
                // step without one is pointed at the copied burn: if the spool's programming 5
                // became 44, read-backs naming 5 now name 44.
                step.programmingId = step.programming ? -1 : programmings.value(spooledProgramming, -1);
                // This step's own readings are not in the table yet, so a pair naming them becomes
                // -1 here and InsertStep fills it from the step's readings.
                if (std::optional<Measurement> &m = step.measurement) {
                    m->noLoadReading = here(m->noLoadReading);
                    m->loadedReading = here(m->loadedReading);
                }
                if (std::optional<Verdict> &v = step.verdict) {
                    v->foundNoLoad = here(v->foundNoLoad);
                    v->foundLoaded = here(v->foundLoaded);
                    v->leftNoLoad = here(v->leftNoLoad);
                    v->leftLoaded = here(v->leftLoaded);
                }
                // One failing step undoes the session and the steps before it, as WriteOnce then
                // leaves without a commit. The next try starts from nothing instead of finding
                // half a session under this origin.
                if (!InsertStep(id, step, failure))
                    return -1;
                // Paired by position, which holds because InsertStep changes the readings in place
                // and neither adds nor reorders them.
                for (int i = 0; i < spooledReadings.size(); ++i)
                    readings.insert(spooledReadings.at(i), step.readings.at(i).id);
                // Without a burn of its own the step's programmingId belongs to an earlier step,
                // whose pair is already in the table.
                if (step.programming)
                    programmings.insert(spooledProgramming, step.programmingId);
            }
            return id;
        });
}

namespace {

// Inside a write's transaction; the row's id, or -1 with failure set.
qint64 InsertAudit(QSqlDatabase &db, const RecordStore::AuditEntry &e, const QString &origin, QSqlError &failure)
{
    // A null old or new value is stored as NULL and an empty one as empty text, so a value that
    // was not there stays distinct from one that was blank. A null origin marks a row written
    // directly rather than forwarded.
    return Insert(db,
        QStringLiteral("INSERT INTO audit (at_utc, station, user_name, program, action, subject, field, old_value, "
                       "new_value, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {TimeText(e.at), Text(e.station), Text(e.userName), Text(e.program), RecordNames::Of(e.action), Text(e.subject),
            Text(e.field), Nullable(e.oldValue), Nullable(e.newValue), Nullable(origin)},
        failure);
}

} // namespace

// Records all the entries or none. On success they come back with their ids and times; on failure
// the caller's list is unchanged. It has its own error text because Failed speaks of programming
// being held back, whereas here the settings have already changed.
bool RecordStore::AppendAudit(QList<AuditEntry> &entries)
{
    // The change itself stands: only its record is missing.
    const auto failed = [this](const QSqlError &failure) {
        error = QStringLiteral("The board history could not record the change of the settings that decide a burn: "
                               "%1. The change itself is kept. Check the disk, the file's permissions or the "
                               "database server.")
                    .arg(failure.text().isEmpty() ? QStringLiteral("the store is not open") : failure.text());
        return false;
    };
    QSqlDatabase db = Database();
    if (!db.isOpen())
        return failed({});
    RecordTransaction write(db);
    if (!write.Begun())
        return failed(write.failure);
    QList<AuditEntry> written = entries;
    // Taken once, so entries of one call that came without a time share the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSqlError failure;
    for (AuditEntry &e : written) {
        if (!e.at.isValid())
            e.at = now;
        // The copy takes the id even when it is -1; on failure that copy is dropped.
        e.id = InsertAudit(db, e, QString(), failure);
        if (e.id < 0)
            return failed(failure);
    }
    if (!write.Commit())
        return failed(write.failure);
    entries = written;
    return true;
}

// The entry keeps its time from the spool and gets a new id, which is returned for
// MarkAuditForwarded to note.
qint64 RecordStore::ForwardAudit(const QString &origin, const AuditEntry &entry)
{
    return WriteOnce(QStringLiteral("change %1 of this station's spool").arg(entry.id), QStringLiteral("audit"),
        origin, [&](QSqlDatabase &db, QSqlError &failure) { return InsertAudit(db, entry, origin, failure); });
}

namespace {

// NULL for a text not given: a typed reading has no instrument.
QVariant Unless(const QString &text) { return Nullable(text.isEmpty() ? QString() : text); }

// Without terms the column is NULL; with terms it is an object that has every key, even for
// unknown parts. A coverage of 2 with an unknown settling tail gives "coverage":2 and
// "settlingTail":null. An infinite part is written as null too.
QVariant TermsJson(const std::optional<RecordStore::UncertaintyTerms> &terms)
{
    if (!terms)
        return QVariant(QMetaType::fromType<QString>());
    // A part not known is null: JSON has no NaN.
    const auto part = [](double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); };
    const QJsonObject o{{QStringLiteral("meterHalfWidth"), part(terms->meterHalfWidth)},
        {QStringLiteral("sourceHalfWidth"), part(terms->sourceHalfWidth)},
        {QStringLiteral("readingsError"), part(terms->readingsError)},
        {QStringLiteral("settlingTail"), part(terms->settlingTail)},
        {QStringLiteral("coverage"), part(terms->coverage)}, {QStringLiteral("meterRange"), part(terms->meterRange)},
        {QStringLiteral("readings"), terms->readings}, {QStringLiteral("timeConstantMs"), part(terms->timeConstantMs)}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// An empty list is stored as NULL, not as "[]".
QVariant ReferencesJson(const QList<RecordStore::Reference> &references)
{
    if (references.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    QJsonArray array;
    for (const RecordStore::Reference &r : references) {
        // A date that is not valid gives an empty "due". Of the three numbers below, zero counts
        // as stated, while a negative or NaN value is left out: 0.05, 0 and -1 give readingPct and
        // rangePct but no range.
        QJsonObject o{{QStringLiteral("role"), r.role}, {QStringLiteral("identity"), r.identity},
            {QStringLiteral("serial"), r.serial}, {QStringLiteral("certificate"), r.certificate},
            {QStringLiteral("due"), r.due.toString(Qt::ISODate)}};
        // Not stated stays out, rather than reading as a number.
        for (const auto &[name, value] :
            {std::pair{"readingPct", r.readingPct}, std::pair{"rangePct", r.rangePct}, std::pair{"range", r.range}})
            if (value >= 0)
                o.insert(QLatin1String(name), value);
        array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// Fills in the reading's time when it has none, and its id: the new row's, or -1 on failure. A
// forwarded reading brings its time along, so it keeps the moment it was taken.
bool RecordStore::InsertReading(qint64 stepId, qint64 sessionId, Reading &reading, QSqlError &failure)
{
    if (!reading.at.isValid())
        reading.at = QDateTime::currentDateTimeUtc();
    QSqlDatabase db = Database();
    // An empty instrument is stored as empty text, but an empty source instrument or serial as
    // NULL. Values that are not finite become NULL through Number.
    reading.id = Insert(db,
        QStringLiteral("INSERT INTO readings (step_id, session_id, point, value, unit, desired, source, instrument, "
                       "at_utc, registers, source_instrument, meter_serial, source_serial, uncertainty, "
                       "references_used, uncertainty_terms, uncertainty_worst) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {stepId, sessionId, RecordNames::Of(reading.point), Number(reading.value), Text(reading.unit),
            Number(reading.desired), Text(reading.source), Text(reading.instrument), TimeText(reading.at),
            Json(reading.registers), Unless(reading.sourceInstrument), Unless(reading.meterSerial),
            Unless(reading.sourceSerial), Number(reading.uncertainty), ReferencesJson(reading.references),
            TermsJson(reading.terms), Number(reading.worstCase)},
        failure);
    return reading.id >= 0;
}

// The verdict is not changed, and its new row id is reduced to whether the insert worked.
bool RecordStore::InsertVerdict(qint64 sessionId, qint64 stepId, const Verdict &v, QSqlError &failure)
{
    QSqlDatabase db = Database();
    // NULL both for a percentage not given and for one that is not finite.
    const auto pct = [](const std::optional<double> &value) { return value ? Number(*value) : QVariant(); };
    // Bank 0 is a real bank, so NULL starts below zero; for passes, 0 already means none and is
    // stored as NULL.
    return Insert(db,
               QStringLiteral("INSERT INTO verdicts (session_id, step_id, result, reason, tolerance_pct, as_found_pct, "
                              "as_left_pct, found_no_load, found_loaded, left_no_load, left_loaded, bank, "
                              "product_model, found_error_pct, left_error_pct, decision_rule, found_u_pct, "
                              "left_u_pct, passes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {sessionId, Id(stepId), RecordNames::Of(v.result), RecordNames::Of(v.reason), Number(v.tolerancePct),
                   pct(v.asFoundPct), pct(v.asLeftPct), Id(v.foundNoLoad), Id(v.foundLoaded), Id(v.leftNoLoad),
                   Id(v.leftLoaded), v.bank >= 0 ? QVariant(v.bank) : QVariant(), Text(v.productModel),
                   pct(v.foundErrorPct), pct(v.leftErrorPct), RecordNames::Of(v.rule), pct(v.asFoundUPct),
                   pct(v.asLeftUPct), v.passes > 0 ? QVariant(v.passes) : QVariant()},
               failure) >= 0;
}
