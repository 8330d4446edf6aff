#pragma once
#include <QByteArrayView>
#include <QHash>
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
// second connection opens, Finish runs it on db itself. each runs on the scan's thread until
// Finish returns, so it may touch only what the caller leaves alone until then.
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
// becomes a QString once and is known by a number, given again whenever the same bytes come.
class Names {
public:
    int Of(QByteArrayView utf8);
    const QString &Text(int id) const { return texts[static_cast<std::size_t>(id)]; }

private:
    std::vector<QByteArray> bytes;
    std::vector<QString> texts;
    QHash<QByteArray, int> ids;
    int last = -1;
};

} // namespace RowScan
