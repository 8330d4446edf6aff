/*
 * Keeps a station's own record of which sessions and audit rows have reached the line's history,
 * in the same SQLite store that holds those rows. Prepare makes the tables and the station id the
 * other functions read, so it comes first. A row counts as waiting while it has no note: Waiting
 * and AuditWaiting list such rows, OriginOf names them, and MarkForwarded and MarkAuditForwarded
 * add the note with the number the line's history gave. A forwarding pass cut short before the
 * note therefore meets the same row again.
 */
#include "RecordSpool.h"

#include "RecordSql.h"

#include <QDir>
#include <QSet>
#include <QUrl>
#include <QUuid>

using namespace RecordSql;

namespace RecordSpool {

QString PathIn(const QString &settingsFolder)
{
    return QDir(settingsFolder).filePath(QStringLiteral("records-spool.sqlite"));
}

// Trimmed as RecordStore::Open does, so both judge the same text. An empty value or a plain path
// has another scheme or none and needs no spool.
bool Wanted(const QString &databaseValue) { return QUrl(databaseValue.trimmed()).scheme() == PostgresScheme; }

namespace {

// The primary keys allow one note per row, and the references hold because Open turns foreign_keys
// on.
const QStringList Tables = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS spool_station (station_id TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS forwarded (session_id INTEGER PRIMARY KEY REFERENCES sessions(id), "
                   "history_id INTEGER NOT NULL, at_utc TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS audit_forwarded (audit_id INTEGER PRIMARY KEY REFERENCES audit(id), "
                   "history_id INTEGER NOT NULL, at_utc TEXT NOT NULL)"),
};

// Empty when there is no row yet and also when the query fails.
QString StationId(const RecordStore &spool)
{
    QSqlQuery q(spool.Database());
    return q.exec(QStringLiteral("SELECT station_id FROM spool_station")) && q.next() ? q.value(0).toString()
                                                                                      : QString();
}

} // namespace

bool Prepare(RecordStore &spool, QString &error)
{
    QSqlDatabase db = spool.Database();
    // The write lock is held from here: of two programs preparing one new spool, the second waits
    // and then finds the first one's station id. An early return rolls everything back.
    RecordTransaction write(db);
    QSqlQuery q(db);
    const auto failed = [&](const QSqlError &failure) {
        error = QStringLiteral("The station's spool %1 could not be prepared: %2. Check that the settings folder "
                               "can be written.")
                    .arg(QDir::toNativeSeparators(db.databaseName()), failure.text());
        return false;
    };
    if (!write.Begun())
        return failed(write.failure);
    for (const QString &sql : Tables)
        if (!q.exec(sql))
            return failed(q.lastError());
    // Three tables by two actions make six triggers, such as forwarded_no_DELETE.
    for (const QString &table :
        {QStringLiteral("spool_station"), QStringLiteral("forwarded"), QStringLiteral("audit_forwarded")})
        for (const QString &what : {QStringLiteral("UPDATE"), QStringLiteral("DELETE")})
            if (!q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_no_%2 BEFORE %2 ON %1 BEGIN "
                                       "SELECT RAISE(ABORT, 'board records are append-only'); END")
                            .arg(table, what)))
                return failed(q.lastError());
    // A spool made afresh is a new station id: its sessions can never be taken for an old one's.
    if (StationId(spool).isEmpty() &&
        !Run(q, QStringLiteral("INSERT INTO spool_station (station_id) VALUES (?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces)}))
        return failed(q.lastError());
    // Commit sets write.failure itself, so it is read after Commit has returned false.
    return write.Commit() || failed(write.failure);
}

// Session 12 and audit row 12 share one origin text; they do not clash, because WriteOnce looks it
// up within one table.
QString OriginOf(const RecordStore &spool, qint64 row)
{
    return QStringLiteral("%1/%2").arg(StationId(spool)).arg(row);
}

QList<qint64> Waiting(const RecordStore &spool)
{
    QList<qint64> sessions;
    QSqlQuery q(spool.Database());
    q.setForwardOnly(true);
    // NOT IN would match nothing if the inner list held a NULL, but session_id is an integer
    // primary key and cannot be one. A failed query gives an empty list.
    if (q.exec(QStringLiteral("SELECT id FROM sessions WHERE id NOT IN (SELECT session_id FROM forwarded) "
                              "ORDER BY id")))
        while (q.next())
            sessions << q.value(0).toLongLong();
    return sessions;
}

// Call it with the id Forward returned. A second note for the same session breaks the primary key
// and returns false.
bool MarkForwarded(RecordStore &spool, qint64 session, qint64 historyId, QString &error)
{
    QSqlQuery q(spool.Database());
    if (Run(q, QStringLiteral("INSERT INTO forwarded (session_id, history_id, at_utc) VALUES (?, ?, ?)"),
            {session, historyId, TimeText(QDateTime::currentDateTimeUtc())}))
        return true;
    error = q.lastError().text();
    return false;
}

QList<RecordStore::AuditEntry> AuditWaiting(const RecordStore &spool)
{
    QSet<qint64> waiting;
    QSqlQuery q(spool.Database());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id FROM audit WHERE id NOT IN (SELECT audit_id FROM audit_forwarded)")))
        while (q.next())
            waiting.insert(q.value(0).toLongLong());
    // Rows wait seldom: only then is the trail read, in the order written.
    QList<RecordStore::AuditEntry> entries = waiting.isEmpty()
        ? QList<RecordStore::AuditEntry>()
        : spool.Audit({}).value_or(QList<RecordStore::AuditEntry>());
    // Filtering keeps the order Audit gave.
    entries.removeIf([&](const RecordStore::AuditEntry &e) { return !waiting.contains(e.id); });
    return entries;
}

bool MarkAuditForwarded(RecordStore &spool, qint64 auditId, qint64 historyId, QString &error)
{
    QSqlQuery q(spool.Database());
    if (Run(q, QStringLiteral("INSERT INTO audit_forwarded (audit_id, history_id, at_utc) VALUES (?, ?, ?)"),
            {auditId, historyId, TimeText(QDateTime::currentDateTimeUtc())}))
        return true;
    error = q.lastError().text();
    return false;
}

// A failed query also gives nullopt.
std::optional<qint64> HistoryId(const RecordStore &spool, qint64 session)
{
    QSqlQuery q(spool.Database());
    if (!Run(q, QStringLiteral("SELECT history_id FROM forwarded WHERE session_id = ?"), {session}) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// With five such sessions of a serial, three of them forwarded, All gives 5 and Waiting 2. Waiting
// can thus be added to a count from the line's history without counting a session twice. A failure
// gives -1, so 0 is a real count.
int BurnCount(const RecordStore &spool, const QString &serial, Sessions which)
{
    QSqlQuery q(spool.Database());
    const QString waiting =
        which == Sessions::Waiting ? QStringLiteral(" AND id NOT IN (SELECT session_id FROM forwarded)") : QString();
    if (!Run(q, QStringLiteral("SELECT COUNT(*) FROM session_list WHERE serial = ? AND bank IS NOT NULL") + waiting,
            {serial}) ||
        !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace RecordSpool
