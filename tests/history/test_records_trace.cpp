// tovrin-records trace: every board measured with one reference instrument, as meter or as bridge
// source, printed or exported, within dates when given; nothing of the other references' boards.
#include "CsvRows.h"
#include "ProgramRun.h"
#include "RecordStore.h"
#include "SettingsFolder.h"

#include <QTest>

using TestSupport::RunProgram;

namespace {

// One session to record, written as a table row. The typed flag stands last with a default, so
// only a row that needs it has to name it. Its readings then carry no serial whatever the row's
// meter and source say.
struct Board {
    const char *serial;
    int day; // of November 2026
    const char *meter, *source; // serials; "" for a source: none (the load moved by hand)
    bool typed = false; // the readings were typed: no instrument at all
};

// Stores the board as one closed session: a start, a Measure step with a single reading, then a
// Close step. Returns the session's id, or -1 as soon as the store refuses one of the three.
qint64 Record(RecordStore &store, const Board &b)
{
    RecordStore::Session s;
    s.station = QStringLiteral("line-2");
    s.serial = QLatin1String(b.serial);
    // The time zone is fixed to UTC so that the machine's own zone cannot move a board to another
    // day: day 2 is exported as 2026-11-02T09:30:00.000Z.
    s.started = QDateTime(QDate(2026, 11, b.day), QTime(9, 30), Qt::UTC);
    if (!store.StartSession(s))
        return -1;
    RecordStore::Step m;
    m.kind = QStringLiteral("Measure");
    m.productModel = QStringLiteral("LC-5V");
    m.outcome = QStringLiteral("Finished");
    RecordStore::Reading r;
    r.desired = r.value = 5;
    r.point = LoadPoint::Loaded;
    // A typed reading leaves the origin and both serials at their defaults, so its session has
    // nothing that a trace by serial could find.
    if (!b.typed) {
        r.source = QStringLiteral("read");
        r.meterSerial = QLatin1String(b.meter);
        r.sourceSerial = QLatin1String(b.source);
    }
    m.readings = {r};
    RecordStore::Step close;
    close.kind = QStringLiteral("Close");
    close.outcome = QStringLiteral("Finished");
    // The && keeps the order and stops early: Close is not appended when Measure was refused, and
    // a half-written session gives -1 instead of its id.
    return store.AppendStep(s.id, m) && store.AppendStep(s.id, close) ? s.id : -1;
}

} // namespace

// The history is written once, before the first test, and the tests then run the records program
// as a separate process on that same database file. They share the path and the session ids and
// add no sessions, so their order does not matter.
class TestRecordsTrace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The path is kept because each run gets it through --database; the program must read the
        // very file that the store writes here.
        database = folder.FilePath(QStringLiteral("history.sqlite"));
        // The store is local, so it is gone before a test starts the program on the same database.
        RecordStore store;
        QVERIFY2(store.Open(folder.Path(), database), qPrintable(store.Error()));
        // Each board guards one case. MY11 begins with MY1, so a match by prefix would wrongly add
        // A-5 to the trace of MY1. A-3 has no source, A-4 no instrument at all, and A-6 pairs MY1
        // with another source on a day outside the tested dates.
        const Board boards[] = {{"A-1", 2, "MY1", "BR7"}, {"A-2", 3, "MY2", "BR7"}, {"A-3", 4, "MY1", ""},
            {"A-4", 5, "", "", true}, {"A-5", 6, "MY11", "BR7"}, {"A-6", 20, "MY1", "BR8"}};
        // The ids are added in the order of the table, so ids[0] belongs to A-1.
        for (const Board &b : boards)
            ids << Record(store, b);
        // One failed record is enough to stop here, and Qt Test then skips the test functions
        // instead of letting them fail on an incomplete history.
        QVERIFY(!ids.contains(-1));
    }

    void printsEveryBoardOfTheReferenceWithItsRole_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("lines"); // board serial and role, in session order
        QTest::newRow("a meter") << QStringList() << QStringLiteral("MY1")
                                 << QStringList{QStringLiteral("A-1 meter"), QStringLiteral("A-3 meter"),
                                        QStringLiteral("A-6 meter")};
        // BR7 stands in the source role on three boards. A-6 has to stay out because its source is
        // BR8.
        QTest::newRow("a source") << QStringList() << QStringLiteral("BR7")
                                  << QStringList{QStringLiteral("A-1 source"), QStringLiteral("A-2 source"),
                                         QStringLiteral("A-5 source")};
        // MY1 measured on days 2, 4 and 20. The range from day 3 to day 6 leaves day 4, which is
        // A-3; A-2 and A-5 lie within the dates but had other meters.
        QTest::newRow("within dates") << QStringList{QStringLiteral("--from"), QStringLiteral("2026-11-03"),
                                             QStringLiteral("--to"), QStringLiteral("2026-11-06")}
                                      << QStringLiteral("MY1") << QStringList{QStringLiteral("A-3 meter")};
        // A serial without sessions is a valid question: the exit code is still 0 and no line is
        // printed.
        QTest::newRow("never used") << QStringList() << QStringLiteral("MY9") << QStringList();
    }
    void printsEveryBoardOfTheReferenceWithItsRole()
    {
        QFETCH(QStringList, filters);
        QFETCH(QString, serial);
        QFETCH(QStringList, lines);
        const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
            QStringList{QStringLiteral("trace"), QStringLiteral("--instrument"), serial, QStringLiteral("--database"),
                database} +
                filters);
        QCOMPARE(run.exitCode, 0);
        QStringList found;
        // The output ends with a newline, and SkipEmptyParts drops the empty piece after it. The
        // split by tabs below keeps empty fields, so a row without a reason still has its eight.
        for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 8);
            // Fields 2 and 7 are the board's serial and the role, the same positions as in the CSV
            // header.
            found << f[2] + QLatin1Char(' ') + f[7];
        }
        // Lists are compared in order, so rows in another session order fail too.
        QCOMPARE(found, lines);
    }

    void exportsTheSameRowsToCsv()
    {
        const QString csv = folder.FilePath(QStringLiteral("trace.csv"));
        const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
            {QStringLiteral("trace"), QStringLiteral("--instrument"), QStringLiteral("BR7"), QStringLiteral("--csv"),
                csv, QStringLiteral("--database"), database});
        QCOMPARE(run.exitCode, 0);
        // With --csv the rows go to the file and standard output starts with a count: A-1, A-2 and
        // A-5 make three.
        QVERIFY2(run.out.startsWith(QLatin1String("3 sessions measured with BR7")), qPrintable(run.out));
        const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(csv));
        // One header row and the three sessions.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0],
            (QStringList{QStringLiteral("session"), QStringLiteral("started_utc"), QStringLiteral("serial"),
                QStringLiteral("product"), QStringLiteral("result"), QStringLiteral("reason"),
                QStringLiteral("station"), QStringLiteral("role")}));
        // A-1 has MY1 as its meter and BR7 as its source, so a trace of BR7 says "source". The
        // reason is an empty cell, not a missing one.
        QCOMPARE(rows[1],
            (QStringList{QString::number(ids[0]), QStringLiteral("2026-11-02T09:30:00.000Z"), QStringLiteral("A-1"),
                QStringLiteral("LC-5V"), QStringLiteral("Unfinished"), QString(), QStringLiteral("line-2"),
                QStringLiteral("source")}));
    }

    // Two exit codes are told apart: 2 for arguments the program cannot use, 1 for a valid request
    // whose file could not be written.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("no serial") << QStringList{QStringLiteral("trace")} << 2 << QStringLiteral("--instrument");
        QTest::newRow("bad date") << QStringList{QStringLiteral("trace"), QStringLiteral("--instrument"),
                                         QStringLiteral("MY1"), QStringLiteral("--from"), QStringLiteral("yesterday")}
                                  << 2 << QStringLiteral("YYYY-MM-DD");
        // The parent folder does not exist, so the file cannot be created, although the serial and
        // the other arguments are good.
        QTest::newRow("unwritable file") << QStringList{QStringLiteral("trace"), QStringLiteral("--instrument"),
                                                QStringLiteral("MY1"), QStringLiteral("--csv"),
                                                QStringLiteral("/nonexistent-folder/trace.csv")}
                                         << 1 << QStringLiteral("was not written");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        // The database is added to every case, so that the refusal comes from the arguments under
        // test.
        const auto run =
            RunProgram(QStringLiteral(TOVRIN_RECORDS), args + QStringList{QStringLiteral("--database"), database});
        QCOMPARE(run.exitCode, exitCode);
        // Refusals are looked for on standard error, and only a telling part of the message is
        // compared, which leaves its wording free.
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
    }

private:
    // Declared before the other members, so it is destroyed after them. It holds the database and
    // the exported CSV.
    TestSupport::SettingsFolder folder;
    QString database;
    // Session ids in the order of the boards table.
    QList<qint64> ids;
};

// No widgets are needed here, so the test runs with a plain core application and no display.
QTEST_GUILESS_MAIN(TestRecordsTrace)
#include "test_records_trace.moc"
