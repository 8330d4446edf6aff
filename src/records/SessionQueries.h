#pragma once
#include "RecordStore.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

// The session list as the people's side reads it in bulk (the records window's list, the CSV
// exports): the one place their SQL is written, over the filters of RecordStore::FilterClause.
namespace SessionQueries {

// Runs sql with values on the store's connection; forward only for a pass over the rows, not for a
// model that scrolls. False with error set.
enum class Pass { Once, Scrolled };
bool Run(const RecordStore &store, const QString &sql, const QVariantList &values, QSqlQuery &q, QString &error,
    Pass pass = Pass::Once);

// The records window's list, newest first; each column named by its title.
QString List(const RecordStore::Filter &filter, QVariantList &values);

// One row per session, oldest first: id, started_utc, ended_utc, station, operator,
// program_version, port, serial, product_model, result, reason (columns 0 to 10), tolerance_pct
// (11), bank (12), then the four readings of the verdict's pairs from PairsFrom on: found no
// load, found loaded, left no load, left loaded, ReadingWidth columns each (id, value, desired,
// source, uncertainty); then the decision rule of the latest verdict (RuleAt).
QString SessionsWithPairs(const RecordStore::Filter &filter, QVariantList &values);
inline constexpr int PairsFrom = 13;
inline constexpr int ReadingWidth = 5;
inline constexpr int RuleAt = PairsFrom + 4 * ReadingWidth;
// The reading whose columns start at first; nullopt when there is none.
std::optional<RecordStore::Reading> ReadingAt(const QSqlQuery &q, int first);

// One row per reading of the sessions that pass, in session and reading order: session, serial,
// product_model, step_id, step kind, point, value, unit, desired, source, instrument, at_utc,
// registers (JSON array of [address, word]), uncertainty, uncertainty_worst, uncertainty_terms,
// the session's tolerance_pct, its latest verdict's decision rule and the product of the reading's
// step (JSON).
QString Readings(const RecordStore::Filter &filter, QVariantList &values);

} // namespace SessionQueries
