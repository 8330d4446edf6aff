#pragma once
#include "RecordStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The session list, or every reading of it, as CSV (RFC 4180, UTF-8, a header row, CRLF line
// ends), for spreadsheets and the line's server. The file is written whole or not at all.
namespace CsvExport {

struct Result {
    bool ok = false;
    qint64 rows = 0; // sessions (or readings) written, without the header
    QString error; // what went wrong and what to do; empty when ok
};

// The header's column names, in the order of every row: the session's head, its verdict, and its
// as-found and as-left pairs (values, and errors in % of the desired span).
QStringList Columns();
// The same for one row per reading.
QStringList MeasurementColumns();

// A text a spreadsheet would run as a formula (one that begins with =, +, -, @, a tab or a
// carriage return, and is not a plain number) with a quote put before it, so that it stays text;
// any other text as it is.
QString Inert(const QString &text);

// One field: Inert, then quoted when it holds a quote, a comma, a line break or surrounding blanks,
// quotes doubled inside.
QString Field(const QString &text);

// One line of fields, CRLF ended, UTF-8.
QByteArray Line(const QStringList &fields);

// A number in the shortest text that reads back as the same double; empty when there is none.
QString Number(double value);

// Writes the sessions that pass filter, oldest first, to path.
Result Write(const RecordStore &store, const RecordStore::Filter &filter, const QString &path);

// Writes every reading of the sessions that pass filter, session by session in the order they
// were taken, to path.
Result WriteMeasurements(const RecordStore &store, const RecordStore::Filter &filter, const QString &path);

} // namespace CsvExport
