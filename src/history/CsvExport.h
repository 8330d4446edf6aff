#pragma once
#include "RecordStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The session list as CSV (RFC 4180, UTF-8, a header row, CRLF line ends), for spreadsheets and
// the line's server. The file is written whole or not at all.
namespace CsvExport {

struct Result {
    bool ok = false;
    qint64 rows = 0; // sessions written, without the header
    QString error; // what went wrong and what to do; empty when ok
};

// The header's column names, in the order of every row.
QStringList Columns();

// One field: quoted when it holds a quote, a comma, a line break or surrounding blanks, quotes
// doubled inside.
QString Field(const QString &text);

// One line of fields, CRLF ended, UTF-8.
QByteArray Line(const QStringList &fields);

// Writes the sessions that pass filter, oldest first, to path.
Result Write(const RecordStore &store, const RecordStore::Filter &filter, const QString &path);

} // namespace CsvExport
