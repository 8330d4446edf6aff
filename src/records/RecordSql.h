#pragma once
// What the store's parts share: the texts of times, JSON and NULLs as the tables hold them, and
// the statements' plumbing. Private to the records layer.
#include "RecordStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <optional>

namespace RecordSql {


inline const QString PostgresScheme = QStringLiteral("postgresql");
inline const QStringList FirstTables = {QStringLiteral("schema_version"), QStringLiteral("sessions"), QStringLiteral("steps"),
    QStringLiteral("measurements"), QStringLiteral("programming"), QStringLiteral("readback")};

inline bool IsPostgres(const QSqlDatabase &db) { return db.driverName() == QLatin1String("QPSQL"); }

inline QString TimeText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

inline QDateTime TimeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

inline QString Json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

inline QString Json(const QList<RecordStore::Word> &words)
{
    QJsonArray array;
    for (const RecordStore::Word &w : words)
        array.append(QJsonArray{int{w.address}, int{w.value}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

inline QVariantMap MapFrom(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

inline QList<RecordStore::Word> WordsFrom(const QVariant &text)
{
    QList<RecordStore::Word> words;
    for (const QJsonValue &pair : QJsonDocument::fromJson(text.toString().toUtf8()).array()) {
        const QJsonArray a = pair.toArray();
        words.append({static_cast<std::uint8_t>(a.at(0).toInt()), static_cast<std::uint16_t>(a.at(1).toInt())});
    }
    return words;
}

// An empty text, never NULL, for the NOT NULL columns.
inline QVariant Text(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// NULL for a null text: a value that is not there.
inline QVariant Nullable(const QString &text) { return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text); }

// NULL for an empty text: nothing was given.
inline QVariant Given(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// A non-finite error (a zero desired span) is stored as NULL.
inline QVariant Number(double value) { return std::isfinite(value) ? QVariant(value) : QVariant(); }

// A row id, NULL for none.
inline QVariant Id(qint64 id) { return id >= 0 ? QVariant(id) : QVariant(); }

inline qint64 IdFrom(const QVariant &value) { return value.isNull() ? -1 : value.toLongLong(); }

inline std::optional<double> PctFrom(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// Binds values in order and runs; the query keeps its error.
inline bool Run(QSqlQuery &q, const QString &sql, const QVariantList &values = {})
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Runs an INSERT ... RETURNING id; -1 on failure.
inline qint64 Insert(QSqlDatabase &db, const QString &sql, const QVariantList &values, QSqlError &failure)
{
    QSqlQuery q(db);
    if (!Run(q, sql + QStringLiteral(" RETURNING id"), values) || !q.next()) {
        failure = q.lastError();
        return -1;
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

// A write that ends in COMMIT or, when left early, ROLLBACK.
class RecordTransaction {
public:
    explicit RecordTransaction(QSqlDatabase &db) : db(db)
    {
        // SQLite: take the write lock at the start, so that two writers wait (busy_timeout) instead
        // of failing when one upgrades a read.
        if (IsPostgres(db)) {
            begun = db.transaction();
            failure = db.lastError();
        } else {
            QSqlQuery q(db);
            begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            failure = q.lastError();
        }
    }
    ~RecordTransaction()
    {
        if (begun && !committed)
            db.rollback();
    }
    RecordTransaction(const RecordTransaction &) = delete;
    RecordTransaction &operator=(const RecordTransaction &) = delete;

    bool Begun() const { return begun; }
    bool Commit()
    {
        committed = db.commit();
        if (!committed)
            failure = db.lastError();
        return committed;
    }
    QSqlError failure;

private:
    QSqlDatabase &db;
    bool begun = false;
    bool committed = false;
};

// SQLite: full sync for the commits made while it lives.
class DurableCommit {
public:
    DurableCommit(QSqlDatabase &db, bool wanted) : db(db), on(wanted && !IsPostgres(db))
    {
        if (on)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    ~DurableCommit()
    {
        if (on)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    DurableCommit(const DurableCommit &) = delete;
    DurableCommit &operator=(const DurableCommit &) = delete;

private:
    QSqlDatabase &db;
    bool on;
};

} // namespace RecordSql
