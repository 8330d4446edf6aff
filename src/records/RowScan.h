#pragma once
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Reads a query's rows one at a time without turning every value into a QVariant: on SQLite and
// PostgreSQL straight from their libraries, which over years of a line is several times faster;
// on other back ends, or while Qt still reads a query of its own, through Qt SQL.
namespace RowScan {

// One row while it is being read; a text's bytes are valid until the next row.
class Row {
public:
    virtual ~Row() = default;
    virtual bool IsNull(int column) const = 0;
    virtual qint64 Integer(int column) const = 0;
    virtual double Real(int column) const = 0;
    virtual QByteArrayView Utf8(int column) const = 0;
};

// Runs sql with values bound in order and gives each row to each; false with error set when the
// query could not run or its rows could not all be read.
bool Scan(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
    const std::function<void(const Row &)> &each, QString &error);

// A scan run on a connection of its own, on a thread of its own, while the caller goes on with
// db: a server (PostgreSQL) or a file (SQLite) is then read twice at once. Elsewhere, or when no
// second connection opens, Finish runs it on db itself. each runs on the scan's thread until Finish returns, so it
// may touch only what the caller leaves alone until then.
class Beside {
public:
    Beside(const QSqlDatabase &db, QString sql, QVariantList values, std::function<void(const Row &)> each);
    ~Beside();
    Beside(const Beside &) = delete;
    Beside &operator=(const Beside &) = delete;
    // Once: waits for the scan, and answers as Scan does.
    bool Finish(QString &error);

private:
    QSqlDatabase db;
    QString sql;
    QVariantList values;
    std::function<void(const Row &)> each;
    std::thread thread;
    bool ran = false, ok = false;
    QString failure;
};

// A text column read many times over few values (a station, a product, a result): each value
// becomes a QString once, and is given back whenever the same bytes come again.
class Repeated {
public:
    const QString &Of(QByteArrayView utf8);

private:
    // Past this many values a column is not one of few: its texts are made afresh.
    static constexpr std::size_t Kept = 32;
    std::vector<std::pair<QByteArray, QString>> seen;
    std::size_t last = 0;
    QString fresh;
};

} // namespace RowScan
