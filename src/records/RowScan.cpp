#include "RowScan.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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

// A row of COPY's text format: fields split by tabs, \N for none, backslash escapes in text.
// Numbers are read without a detour through QString.
class CopyRow final : public Row {
public:
    // line: one row as the server sent it, valid until the next.
    void Parse(const char *line, int size)
    {
        if (size > 0 && line[size - 1] == '\n')
            --size;
        fields.clear();
        std::size_t unescaped = 0;
        const char *at = line;
        const char *const end = line + size;
        for (;;) {
            const auto *tab = static_cast<const char *>(std::memchr(at, '\t', static_cast<std::size_t>(end - at)));
            const char *const stop = tab ? tab : end;
            const QByteArrayView field(at, stop - at);
            if (field.size() == 2 && at[0] == '\\' && at[1] == 'N')
                fields.push_back({QByteArrayView(), true});
            else if (!std::memchr(at, '\\', static_cast<std::size_t>(stop - at)))
                fields.push_back({field, false});
            else {
                if (texts.size() <= unescaped)
                    texts.resize(unescaped + 1);
                fields.push_back({Unescape(field, texts[unescaped++]), false});
            }
            if (!tab)
                break;
            at = tab + 1;
        }
    }
    bool IsNull(int column) const override { return At(column).null; }
    qint64 Integer(int column) const override
    {
        const QByteArrayView text = Utf8(column);
        if (text.size() == 1 && (text[0] == 't' || text[0] == 'f'))
            return text[0] == 't' ? 1 : 0;
        qint64 value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    double Real(int column) const override
    {
        const QByteArrayView text = Utf8(column);
        // Only the words start with a letter or a sign before one.
        const char lead = text.isEmpty() ? '0' : text.front() == '-' && text.size() > 1 ? text[1] : text.front();
        if (lead == 'N' || lead == 'I') {
            if (text == "NaN")
                return std::numeric_limits<double>::quiet_NaN();
            if (text == "Infinity" || text == "-Infinity")
                return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        }
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    QByteArrayView Utf8(int column) const override { return At(column).text; }

private:
    struct Field {
        QByteArrayView text;
        bool null = false;
    };
    const Field &At(int column) const
    {
        static const Field none{QByteArrayView(), true};
        return column >= 0 && static_cast<std::size_t>(column) < fields.size()
            ? fields[static_cast<std::size_t>(column)]
            : none;
    }
    static QByteArrayView Unescape(QByteArrayView field, std::string &into)
    {
        into.clear();
        for (qsizetype i = 0; i < field.size(); ++i) {
            char c = field[i];
            if (c == '\\' && i + 1 < field.size()) {
                const char e = field[++i];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f'
                    : e == 'v' ? '\v' : e;
            }
            into += c;
        }
        return QByteArrayView(into.data(), static_cast<qsizetype>(into.size()));
    }

    std::vector<Field> fields;
    std::vector<std::string> texts;
};

// A whole number, which the query takes as it stands: a setting read back is read again for every
// row the query looks at, and over years of a line that costs the server more than the rest.
std::optional<QByteArray> WholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return "(" + QByteArray::number(v.toLongLong()) + ")";
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return "(" + QByteArray::number(v.toULongLong()) + ")";
    default:
        return std::nullopt;
    }
}

// COPY takes no parameters: each value other than a whole number made here is handed to the
// server bound as a setting of this connection, and the query reads it back from there, cast to
// what it was.
QByteArray ReadingSettings(const QString &sql, const QVariantList &values)
{
    QByteArray out;
    int next = 0;
    bool quoted = false;
    for (const char c : sql.toUtf8()) {
        if (c == '\'')
            quoted = !quoted;
        if (c != '?' || quoted) {
            out += c;
            continue;
        }
        const QVariant &v = values.value(next++);
        if (const std::optional<QByteArray> number = WholeNumber(v))
            out += *number;
        else
            out += "current_setting('tovrin_scan.p" + QByteArray::number(next) + "')" +
                (v.typeId() == QMetaType::Double ? "::double precision" : "");
    }
    return out;
}

using Result = std::unique_ptr<PGresult, void (*)(PGresult *)>;

// COPY sends the rows as the server makes them, each a line of text, so that reading here goes on
// beside the server's own work and years of a line are never held at once.
bool ScanPostgres(PGconn *conn, const QString &sql, const QVariantList &values,
    const std::function<void(const Row &)> &each, QString &error)
{
    const auto failed = [&](const char *message) {
        error = QString::fromUtf8(message).trimmed();
        return false;
    };
    QByteArray set;
    std::vector<QByteArray> texts;
    for (int i = 0; i < values.size(); ++i) {
        if (WholeNumber(values[i]))
            continue;
        texts.push_back(values[i].toString().toUtf8());
        set += (set.isEmpty() ? "SELECT " : ", ") + QByteArray("set_config('tovrin_scan.p") +
            QByteArray::number(i + 1) + "', $" + QByteArray::number(texts.size()) + ", false)";
    }
    if (!texts.empty()) {
        std::vector<const char *> params;
        for (const QByteArray &t : texts)
            params.push_back(t.constData());
        const Result bound(PQexecParams(conn, set.constData(), static_cast<int>(params.size()), nullptr,
                               params.data(), nullptr, nullptr, 0),
            PQclear);
        if (PQresultStatus(bound.get()) != PGRES_TUPLES_OK)
            return failed(PQresultErrorMessage(bound.get()));
    }
    const Result started(PQexec(conn, "COPY (" + ReadingSettings(sql, values) + ") TO STDOUT"), PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT)
        return failed(PQresultErrorMessage(started.get()));
    CopyRow row;
    char *line = nullptr;
    int size = 0;
    while ((size = PQgetCopyData(conn, &line, 0)) > 0) {
        row.Parse(line, size);
        each(row);
        PQfreemem(line);
    }
    bool ok = size == -1;
    if (!ok)
        failed(PQerrorMessage(conn));
    // Every result is taken, so that the connection is free again.
    while (PGresult *raw = PQgetResult(conn)) {
        const Result result(raw, PQclear);
        if (ok && PQresultStatus(raw) != PGRES_COMMAND_OK)
            ok = failed(PQresultErrorMessage(raw));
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
        // A value of none cannot be handed over as a setting.
        PGconn *conn = *static_cast<PGconn *const *>(handle.data());
        const bool given = std::none_of(values.cbegin(), values.cend(), [](const QVariant &v) { return v.isNull(); });
        if (conn && given && PQtransactionStatus(conn) != PQTRANS_ACTIVE)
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

Beside::Beside(const QSqlDatabase &db, QString sql, QVariantList values, std::function<void(const Row &)> each)
    : db(db), sql(std::move(sql)), values(std::move(values)), each(std::move(each))
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    // SQLite's second connection reads the same file beside the first; one in memory has none.
    const bool file = db.driverName() == QLatin1String("QSQLITE") && !db.databaseName().isEmpty() &&
        !db.databaseName().startsWith(QLatin1String(":memory:"));
    if (!postgres && !file)
        return;
    // The second connection gives up on a stalled server as soon as the first.
    QVariantList waits;
    QString unread;
    if (postgres &&
        (!Scan(
             db, QStringLiteral("SELECT current_setting('statement_timeout'), current_setting('lock_timeout')"), {},
             [&](const Row &row) { waits = {QString::fromUtf8(row.Utf8(0)), QString::fromUtf8(row.Utf8(1))}; },
             unread) ||
            waits.size() != 2))
        return;
    static std::atomic<int> next{0};
    const QString original = db.connectionName();
    const QString name = QStringLiteral("%1 beside %2").arg(original).arg(next++);
    thread = std::thread([this, original, name, waits] {
        {
            // A connection belongs to the thread that made it.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(original, name);
            bool ready = other.open();
            if (ready && !waits.isEmpty()) {
                QSqlQuery q(other);
                ready = q.prepare(QStringLiteral(
                    "SELECT set_config('statement_timeout', ?, false), set_config('lock_timeout', ?, false)"));
                q.addBindValue(waits[0]);
                q.addBindValue(waits[1]);
                ready = ready && q.exec();
            }
            if (ready) {
                ran = true;
                ok = Scan(other, this->sql, this->values, this->each, failure);
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
}

Beside::~Beside()
{
    if (thread.joinable())
        thread.join();
}

bool Beside::Finish(QString &error)
{
    if (thread.joinable())
        thread.join();
    if (!ran)
        return Scan(db, sql, values, each, error);
    if (!ok)
        error = failure;
    return ok;
}

int Names::Of(QByteArrayView utf8)
{
    if (last >= 0 && bytes[static_cast<std::size_t>(last)] == utf8)
        return last;
    // The bytes are looked up where they are, without a copy.
    const auto found = ids.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
    if (found != ids.constEnd())
        return last = *found;
    last = static_cast<int>(texts.size());
    bytes.push_back(utf8.toByteArray());
    texts.push_back(QString::fromUtf8(utf8));
    ids.insert(bytes.back(), last);
    return last;
}

} // namespace RowScan
