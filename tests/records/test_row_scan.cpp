// Rows read straight from SQLite's and PostgreSQL's libraries give what Qt SQL gives for the same
// query and values: texts with the characters a line's names may hold, numbers at their limits,
// and none.
#include "PostgresServer.h"
#include "RowScan.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// One reading of the result, column by column. Each row adds three entries to nulls and one to
// each other list, so a null number stays distinct from a real 0 and a null text from an empty
// one.
struct Seen {
    QList<bool> nulls;
    QList<qint64> integers;
    QList<double> reals;
    QList<QString> texts;
};

// The order is fixed because readings are compared by position. A null text needs its own test,
// since NULL <> ? is not true and would drop the row.
const QString Query =
    QStringLiteral("SELECT n, r, t FROM sample WHERE n >= ? AND (t IS NULL OR t <> ?) ORDER BY n");
// Bound in placeholder order. The quote and question mark inside the text must reach the database
// as data, not as SQL or a third placeholder.
const QVariantList Values{qint64(-5), QStringLiteral("it's ? not this")};

} // namespace

class TestRowScan : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PostgresServer> server;

private Q_SLOTS:
    void initTestCase()
    {
        // libpq falls back to this variable when a connection is given no password.
        qputenv("PGPASSWORD", TestSupport::PostgresServer::Password);
        server = std::make_unique<TestSupport::PostgresServer>();
        QVERIFY2(server->Valid(), qPrintable(server->Error()));
    }
    void cleanupTestCase() { server.reset(); }

    void sameRowsAsQt_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void sameRowsAsQt()
    {
        QFETCH(bool, postgres);
        // Declared before the connection, so the directory outlives the handle to the SQLite file
        // inside it.
        QTemporaryDir dir;
        const QString name = QStringLiteral("scan-%1").arg(postgres);
        QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? "QPSQL" : "QSQLITE", name);
        if (postgres) {
            QVERIFY(server->CreateDatabase(QStringLiteral("scan")));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(server->Port());
            db.setUserName(QLatin1String(TestSupport::PostgresServer::User));
            db.setPassword(QLatin1String(TestSupport::PostgresServer::Password));
            db.setDatabaseName(QStringLiteral("scan"));
        } else {
            db.setDatabaseName(dir.filePath(QStringLiteral("scan.sqlite")));
        }
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec(postgres ? "CREATE TABLE sample (n BIGINT, r DOUBLE PRECISION, t TEXT)"
                                : "CREATE TABLE sample (n INTEGER, r REAL, t TEXT)"));
        struct Row {
            QVariant n, r, t;
        };
        // The query keeps -5 (the bound is inclusive), 7 (null text), 8 (null real, empty text)
        // and 9007199254740993. It drops 3 for its text, -6 for the bound and the null number,
        // which satisfies no comparison. The largest is 2^53 + 1, which a detour through double
        // would turn into 9007199254740992.
        const QList<Row> rows{{qint64(-5), 0.1, QStringLiteral("line\t3\\a")},
            {qint64(9007199254740993), -1e-300, QStringLiteral("Zeile\nzwei \u00B5A \"q\"")},
            {qint64(3), 2.5, QStringLiteral("it's ? not this")}, {qint64(7), 1.0 / 3, QVariant()},
            {qint64(8), QVariant(), QStringLiteral("")}, {qint64(-6), 2.0, QStringLiteral("below the bound")},
            {QVariant(), 5e300, QStringLiteral("no number")}};
        for (const Row &r : rows) {
            q.prepare(QStringLiteral("INSERT INTO sample (n, r, t) VALUES (?, ?, ?)"));
            q.addBindValue(r.n);
            q.addBindValue(r.r);
            q.addBindValue(r.t);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }

        Seen byQt;
        q.prepare(Query);
        for (const QVariant &v : Values)
            q.addBindValue(v);
        QVERIFY(q.exec());
        while (q.next()) {
            byQt.nulls << q.isNull(0) << q.isNull(1) << q.isNull(2);
            byQt.integers << q.value(0).toLongLong();
            byQt.reals << q.value(1).toDouble();
            byQt.texts << q.value(2).toString();
        }
        // Ends the read, so that no open statement lingers on the connection while the scans run.
        q.finish();

        // Builds a row callback that appends to the given record by reference, so the record must
        // outlive the scan. Texts are copied into a QString during the call.
        const auto into = [](Seen &seen) {
            return [&seen](const RowScan::Row &row) {
                seen.nulls << row.IsNull(0) << row.IsNull(1) << row.IsNull(2);
                seen.integers << row.Integer(0);
                seen.reals << row.Real(1);
                seen.texts << QString::fromUtf8(row.Utf8(2));
            };
        };
        Seen scanned;
        QString error;
        QVERIFY2(RowScan::Scan(db, Query, Values, into(scanned), error), qPrintable(error));
        // Read beside the caller, on a connection of its own where the server has one to give.
        Seen beside;
        // The record is compared only after Finish has returned.
        RowScan::Beside besideScan(db, Query, Values, into(beside));
        QVERIFY2(besideScan.Finish(error), qPrintable(error));
        // Spelled out so that readings that are all empty cannot pass by agreeing with each other.
        QCOMPARE(scanned.integers, (QList<qint64>{-5, 7, 8, 9007199254740993}));
        for (const Seen *seen : {&scanned, &beside}) {
            QCOMPARE(seen->nulls, byQt.nulls);
            QCOMPARE(seen->integers, byQt.integers);
            // The integer lists matched above, so both sides have equally many rows and the index
            // stays in range.
            for (qsizetype i = 0; i < seen->reals.size(); ++i)
                QCOMPARE(seen->reals[i], byQt.reals[i]); // bit for bit, not near
            QCOMPARE(seen->texts, byQt.texts);
        }

        // A query the server refuses is an error with its cause, and the connection serves on.
        QVERIFY(!RowScan::Scan(db, QStringLiteral("SELECT nothing FROM sample WHERE n > ?"), {1}, [](auto &) {}, error));
        QVERIFY2(error.contains(QLatin1String("nothing")), qPrintable(error));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sample")) && q.next());
        // Counts all seven inserted rows, including those the filter drops.
        QCOMPARE(q.value(0).toInt(), rows.size());
        q.finish();
        db.close();
        // Qt warns that a connection is still in use if it is removed while a handle to it
        // remains.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

// Provides a QCoreApplication without needing a display.
QTEST_GUILESS_MAIN(TestRowScan)
#include "test_row_scan.moc"
