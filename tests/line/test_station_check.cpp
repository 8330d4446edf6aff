// The station check's history part names why a history cannot take a board's record.
#include "PostgresServer.h"
#include "RecordStore.h"
#include "SettingsFolder.h"
#include "StationCheck.h"
#include "Workflow.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

class TestStationCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The ok and cause columns are separate because a cause can be named while the station may
    // still start, as with the unreachable server.
    void historyCauseIsNamed_data()
    {
        QTest::addColumn<QByteArray>("database"); // [Records] Database
        QTest::addColumn<QByteArray>("content"); // of history.sqlite; empty: a fresh history
        QTest::addColumn<bool>("locked"); // another program holds the write lock
        QTest::addColumn<bool>("ok"); // the station may start
        QTest::addColumn<QString>("cause"); // empty: the history takes a write
        QTest::newRow("fresh history") << QByteArray() << QByteArray() << false << true << QString();
        // 4096 letters Z lack the header that an SQLite file begins with, so the file exists but
        // cannot be read as a database.
        QTest::newRow("not a database") << QByteArray("history.sqlite") << QByteArray(4096, 'Z') << false << false
                                        << QStringLiteral("is not a board history");
        QTest::newRow("locked by another program") << QByteArray("history.sqlite") << QByteArray() << true << false
                                                   << QStringLiteral("locked by another program");
        // The spool takes the sessions until the server answers again.
        QTest::newRow("server unreachable") << QByteArray("postgresql://tovrin@127.0.0.1:1/records") << QByteArray()
                                            << false << true << QStringLiteral("cannot be reached");
        // SQLite keeps a database of this name in memory only, and its records would be gone once
        // the connection closed.
        QTest::newRow("kept in memory") << QByteArray(":memory:") << QByteArray() << false << false
                                        << QStringLiteral("must name a file");
    }
    void historyCauseIsNamed()
    {
        QFETCH(QByteArray, database);
        QFETCH(QByteArray, content);
        QFETCH(bool, locked);
        QFETCH(bool, ok);
        QFETCH(QString, cause);
        // A row without a database name writes no Records section, so the check runs on the
        // default history.
        TestSupport::SettingsFolder folder({.config = QByteArray(),
            .local = database.isEmpty() ? QByteArray() : "[Records]\nDatabase=" + database + "\n"});
        // The rows give a bare file name, which is looked for in the settings folder; the prepared
        // content and the lock must go to that same file.
        const QString path = QDir(folder.Path()).filePath(QStringLiteral("history.sqlite"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        {
            // The connection is added for each row, locked or not, and the enclosing block ends
            // its handle before the connection is removed by name.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            if (locked) {
                // Opening through RecordStore first means the lock falls on a file set up as a
                // history. The store closes at the end of this branch, so only the holder is left
                // during the check.
                RecordStore store;
                QVERIFY(store.Open(folder.Path(), QString::fromUtf8(database)));
                holder.setDatabaseName(path);
                QVERIFY(holder.open());
                // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
                // first write and leave the check nothing to run into. The transaction belongs to
                // the connection, so it outlives this temporary query and lasts until the holder
                // closes.
                QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
            }
            const PartStatus status = StationCheck::CheckHistory(folder.Path());
            QCOMPARE(status.part, StationPart::History);
            QCOMPARE(status.ok, ok);
            QVERIFY2(status.text.contains(cause), qPrintable(status.text));
            holder.close();
        }
        // Qt warns that a connection is still in use if it is removed while a QSqlDatabase handle
        // to it exists, so this stands after the block.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // A server history: a wrong password is named as such, the right one takes a write.
    void serverHistoryNamesARefusedLogin()
    {
        TestSupport::PostgresServer server;
        QVERIFY2(server.Valid(), qPrintable(server.Error()));
        QVERIFY(server.CreateDatabase(QStringLiteral("records")));
        TestSupport::SettingsFolder folder({.config = QByteArray(),
            .local = "[Records]\nDatabase=" + server.Address(QStringLiteral("records")).toUtf8() + "\n"});
        // The PostgreSQL client library takes the password from this variable when it connects, so
        // it is set before each check and the settings file stays the same for both.
        qputenv("PGPASSWORD", "not-the-password");
        const PartStatus refused = StationCheck::CheckHistory(folder.Path());
        QVERIFY(!refused.ok);
        QVERIFY2(refused.text.contains(QLatin1String("refused this station's login")), qPrintable(refused.text));
        qputenv("PGPASSWORD", TestSupport::PostgresServer::Password);
        const PartStatus taken = StationCheck::CheckHistory(folder.Path());
        QVERIFY2(taken.ok, qPrintable(taken.text));
    }

    // A serial-number pattern that cannot be read would refuse every board, or none.
    void invalidSerialPatternFailsTheSettings()
    {
        // The group opened before the digits is never closed, which makes the expression invalid.
        TestSupport::SettingsFolder folder({.config = QByteArray(), .local = "[Line]\nSerialPattern=LC-(\\d{4}\n"});
        Workflow flow(folder.Path());
        const PartStatus status = StationCheck::CheckSettings(flow);
        QVERIFY(!status.ok);
        QVERIFY2(status.text.contains(QLatin1String("SerialPattern")), qPrintable(status.text));
        // The file changes under the same Workflow, so the second check passes only if the pattern
        // is read afresh.
        QVERIFY(folder.Write({.local = "[Line]\nSerialPattern=LC-\\d{4}\n"}));
        QVERIFY(StationCheck::CheckSettings(flow).ok);
    }
};

QTEST_GUILESS_MAIN(TestStationCheck)
#include "test_station_check.moc"
