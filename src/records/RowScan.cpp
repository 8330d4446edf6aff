#include "RowScan.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace RowScan {

namespace {

class SqliteRow final : public Row {
public:
    explicit SqliteRow(sqlite3_stmt *statement) : statement(statement) { }
    bool IsNull(int column) const override { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    qint64 Integer(int column) const override { return sqlite3_column_int64(statement, column); }
    double Real(int column) const override { return sqlite3_column_double(statement, column); }
    QByteArrayView Utf8(int column) const override
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return text ? QByteArrayView(text, sqlite3_column_bytes(statement, column)) : QByteArrayView();
    }

private:
    sqlite3_stmt *statement;
};

class QueryRow final : public Row {
public:
    explicit QueryRow(const QSqlQuery &q) : q(q) { }
    bool IsNull(int column) const override { return q.isNull(column); }
    qint64 Integer(int column) const override { return q.value(column).toLongLong(); }
    double Real(int column) const override { return q.value(column).toDouble(); }
    QByteArrayView Utf8(int column) const override
    {
        if (texts.size() <= static_cast<std::size_t>(column))
            texts.resize(static_cast<std::size_t>(column) + 1);
        texts[static_cast<std::size_t>(column)] = q.value(column).toString().toUtf8();
        return texts[static_cast<std::size_t>(column)];
    }

private:
    const QSqlQuery &q;
    mutable std::vector<QByteArray> texts;
};

bool Bind(sqlite3_stmt *statement, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        int done = SQLITE_OK;
        if (v.isNull())
            done = sqlite3_bind_null(statement, i + 1);
        else if (v.typeId() == QMetaType::Double)
            done = sqlite3_bind_double(statement, i + 1, v.toDouble());
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt ||
            v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::Bool)
            done = sqlite3_bind_int64(statement, i + 1, v.toLongLong());
        else {
            const QByteArray text = v.toString().toUtf8();
            done =
                sqlite3_bind_text(statement, i + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (done != SQLITE_OK)
            return false;
    }
    return true;
}

bool ScanSqlite(sqlite3 *db, const QString &sql, const QVariantList &values,
    const std::function<void(const Row &)> &each, QString &error)
{
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(raw);
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(raw, sqlite3_finalize);
    if (!Bind(raw, values)) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    const SqliteRow row(raw);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW)
        each(row);
    if (step != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// Text as PostgreSQL sends it: numbers are read without a detour through QString.
class PostgresRow final : public Row {
public:
    void At(const PGresult *rows, int r)
    {
        result = rows;
        row = r;
    }
    bool IsNull(int column) const override { return PQgetisnull(result, row, column) != 0; }
    qint64 Integer(int column) const override
    {
        const QByteArrayView text = Utf8(column);
        if (text == "t" || text == "f")
            return text == "t" ? 1 : 0;
        qint64 value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    double Real(int column) const override
    {
        const QByteArrayView text = Utf8(column);
        if (text == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity" || text == "-Infinity")
            return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    QByteArrayView Utf8(int column) const override
    {
        return QByteArrayView(PQgetvalue(result, row, column), PQgetlength(result, row, column));
    }

private:
    const PGresult *result = nullptr;
    int row = 0;
};

// Qt's ? placeholders as PostgreSQL's $1, $2, ...; quoted text is left as it is.
QByteArray Numbered(const QString &sql)
{
    QByteArray out;
    int next = 1;
    bool quoted = false;
    for (const char c : sql.toUtf8()) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted)
            out += '$' + QByteArray::number(next++);
        else
            out += c;
    }
    return out;
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult *)>;

// Row by row as the server sends them, so that reading here goes on beside the server's own work
// and years of a line are never held at once.
bool ScanPostgres(PGconn *conn, const QString &sql, const QVariantList &values,
    const std::function<void(const Row &)> &each, QString &error)
{
    std::vector<QByteArray> texts;
    std::vector<const char *> params;
    for (const QVariant &v : values)
        texts.push_back(v.isNull() ? QByteArray() : v.toString().toUtf8());
    for (const QByteArray &t : texts)
        params.push_back(t.isNull() ? nullptr : t.constData());
    if (!PQsendQueryParams(conn, Numbered(sql).constData(), static_cast<int>(params.size()), nullptr, params.data(),
            nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn)) {
        error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        while (PGresult *left = PQgetResult(conn))
            PQclear(left);
        return false;
    }
    PostgresRow row;
    bool ok = true;
    // Every result is taken, also after a failure, so that the connection is free again.
    while (PGresult *raw = PQgetResult(conn)) {
        const Result result(raw, PQclear);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE && ok) {
            row.At(raw, 0);
            each(row);
        } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && ok) {
            error = QString::fromUtf8(PQresultErrorMessage(raw)).trimmed();
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool Scan(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
    const std::function<void(const Row &)> &each, QString &error)
{
    // Only a handle of the library this program is linked with is used directly.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() == QLatin1String("QSQLITE") && handle.isValid() &&
        qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3 *lite = *static_cast<sqlite3 *const *>(handle.data()))
            return ScanSqlite(lite, sql, values, each, error);
    }
    // Qt names the handle by the struct behind libpq's typedef.
    if (db.driverName() == QLatin1String("QPSQL") && handle.isValid() &&
        (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0)) {
        // A query of Qt's still being read holds the connection: Qt then finishes it itself.
        PGconn *conn = *static_cast<PGconn *const *>(handle.data());
        if (conn && PQtransactionStatus(conn) != PQTRANS_ACTIVE)
            return ScanPostgres(conn, sql, values, each, error);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ran = q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    ran = ran && q.exec();
    const QueryRow row(q);
    while (ran && q.next())
        each(row);
    if (!ran || q.lastError().isValid()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

const QString &Repeated::Of(QByteArrayView utf8)
{
    const auto same = [&](const QByteArray &bytes) {
        return bytes.size() == utf8.size() && std::memcmp(bytes.constData(), utf8.data(), bytes.size()) == 0;
    };
    if (last < seen.size() && same(seen[last].first))
        return seen[last].second;
    for (last = 0; last < seen.size(); ++last)
        if (same(seen[last].first))
            return seen[last].second;
    if (seen.size() < Kept) {
        seen.emplace_back(utf8.toByteArray(), QString::fromUtf8(utf8));
        return seen.back().second;
    }
    fresh = QString::fromUtf8(utf8);
    return fresh;
}

} // namespace RowScan
