/*
 * Builds the SQL for bulk reads of the session list and runs it on the store's connection. A
 * builder puts the filter's clause into its WHERE and passes the values to bind out through its
 * second parameter; the caller gives text and values to Run and steps through the query. ReadingAt
 * reads by position the column groups SessionsWithPairs selects, so select order and the header's
 * column constants must change together.
 */
#include "SessionQueries.h"

#include <QSqlError>

#include <cmath>

namespace SessionQueries {
namespace {

// The columns of one reading joined by its alias: id, value, desired, source, uncertainty.
QString ReadingColumns(const QString &alias)
{
    // ReadingAt relies on this order, and on the id coming first to show whether the join found a
    // row.
    return QStringLiteral("%1.id, %1.value, %1.desired, %1.source, %1.uncertainty").arg(alias);
}

// The rule of a session's latest verdict, as a column of the session list's alias l.
const QString RuleColumn =
    QStringLiteral("(SELECT v.decision_rule FROM verdicts v WHERE v.session_id = l.id ORDER BY v.id DESC LIMIT 1)");

} // namespace

bool Run(const RecordStore &store, const QString &sql, const QVariantList &values, QSqlQuery &q, QString &error,
    Pass pass)
{
    q = QSqlQuery(store.Database());
    q.setForwardOnly(pass == Pass::Once);
    bool ran = q.prepare(sql);
    // Bound by position: values must stand in the order of the placeholders in sql.
    for (const QVariant &v : values)
        q.addBindValue(v);
    // Skipped after a failed prepare, so lastError still tells why that failed.
    ran = ran && q.exec();
    if (!ran)
        error = q.lastError().text();
    return ran;
}

QString List(const RecordStore::Filter &filter, QVariantList &values)
{
    return QStringLiteral("SELECT id AS \"Session\", started_utc AS \"Started (UTC)\", station AS \"Station\", "
                          "operator AS \"Operator\", port AS \"Port\", serial AS \"Serial\", "
                          "product_model AS \"Product\", result AS \"Result\", reason AS \"Reason\", "
                          "ended_utc AS \"Ended (UTC)\" "
                          "FROM session_list WHERE %1 ORDER BY id DESC")
        .arg(RecordStore::FilterClause(filter, values));
}

// Filtering inside the subselect keeps the clause's column names apart from those of the joined
// readings. The left joins keep sessions that lack some or all of the four readings.
QString SessionsWithPairs(const RecordStore::Filter &filter, QVariantList &values)
{
    // The verdict's own readings: the pairs are the ones it was given on, never found again here.
    return QStringLiteral("SELECT l.id, l.started_utc, l.ended_utc, l.station, l.operator, l.program_version, l.port, "
                          "l.serial, l.product_model, l.result, l.reason, l.tolerance_pct, l.bank, %2, %3, %4, %5, %6 "
                          "FROM (SELECT * FROM session_list WHERE %1) l "
                          "LEFT JOIN readings fn ON fn.id = l.found_no_load "
                          "LEFT JOIN readings fl ON fl.id = l.found_loaded "
                          "LEFT JOIN readings ln ON ln.id = l.left_no_load "
                          "LEFT JOIN readings ll ON ll.id = l.left_loaded ORDER BY l.id")
        .arg(RecordStore::FilterClause(filter, values), ReadingColumns(QStringLiteral("fn")),
            ReadingColumns(QStringLiteral("fl")), ReadingColumns(QStringLiteral("ln")),
            ReadingColumns(QStringLiteral("ll")), RuleColumn);
}

// For the left no load reading, first is PairsFrom + 2 * ReadingWidth = 23.
std::optional<RecordStore::Reading> ReadingAt(const QSqlQuery &q, int first)
{
    if (q.value(first).isNull())
        return std::nullopt;
    RecordStore::Reading r;
    r.id = q.value(first).toLongLong();
    // A null would convert to 0 and pass for a real measurement; NaN keeps it apart.
    r.value = q.value(first + 1).isNull() ? std::nan("") : q.value(first + 1).toDouble();
    r.desired = q.value(first + 2).isNull() ? std::nan("") : q.value(first + 2).toDouble();
    r.source = q.value(first + 3).toString();
    r.uncertainty = q.value(first + 4).isNull() ? std::nan("") : q.value(first + 4).toDouble();
    return r;
}

QString Readings(const RecordStore::Filter &filter, QVariantList &values)
{
    // Inner joins: a session without readings gives no row.
    return QStringLiteral("SELECT l.id, l.serial, l.product_model, r.step_id, t.kind, r.point, r.value, r.unit, "
                          "r.desired, r.source, r.instrument, r.at_utc, r.registers, r.uncertainty, "
                          "r.uncertainty_worst, r.uncertainty_terms, l.tolerance_pct, %2, t.product "
                          "FROM (SELECT id, serial, product_model, tolerance_pct FROM session_list WHERE %1) l "
                          "JOIN readings r ON r.session_id = l.id JOIN steps t ON t.id = r.step_id ORDER BY l.id, r.id")
        .arg(RecordStore::FilterClause(filter, values), RuleColumn);
}

} // namespace SessionQueries
