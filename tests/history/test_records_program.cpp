// tovrin-records run as a script would run it: export and certificate, a session that does not
// exist, a history that cannot be opened, and a file that cannot be written.
#include "CsvRows.h"
#include "HistoryFill.h"
#include "ProgramRun.h"
#include "SettingsFolder.h"

#include <QFile>
#include <QTest>

using TestSupport::RunProgram;

class RecordsProgramTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exportWritesTheFilteredSessions();
    void certificateWritesThePdf();
    void refusals_data();
    void refusals();
    void helpAndVersionNeedNoDisplay();

private:
    TestSupport::SettingsFolder folder;
    QString database;
    qint64 board = -1;
};

void RecordsProgramTest::initTestCase()
{
    database = folder.FilePath(QStringLiteral("history.sqlite"));
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), database), qPrintable(store.Error()));
    QVERIFY(HistoryFill::Many(store, 30, QDateTime(QDate(2026, 11, 1), QTime(12, 0), Qt::UTC)));
    HistoryFill::Board later;
    later.started = QDateTime(QDate(2026, 11, 5), QTime(9, 0), Qt::UTC);
    board = HistoryFill::Record(store, later);
    QVERIFY(board > 0);
}

void RecordsProgramTest::exportWritesTheFilteredSessions()
{
    const QString csv = folder.FilePath(QStringLiteral("november.csv"));
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("export"), QStringLiteral("--csv"), csv, QStringLiteral("--from"), QStringLiteral("2026-11-02"),
            QStringLiteral("--to"), QStringLiteral("2026-11-05"), QStringLiteral("--product"), QStringLiteral("WB-5V"),
            QStringLiteral("--database"), database});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), QStringLiteral("1 sessions written to %1").arg(csv));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(csv));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][0], QString::number(board));
}

void RecordsProgramTest::certificateWritesThePdf()
{
    const QString pdf = folder.FilePath(QStringLiteral("board.pdf"));
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("certificate"), QString::number(board), QStringLiteral("--pdf"), pdf, QStringLiteral("--database"), database});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("Certificate TOV-%1-").arg(board)), qPrintable(run.out));
    QVERIFY(TestSupport::ReadBytes(pdf).startsWith("%PDF"));
}

void RecordsProgramTest::refusals_data()
{
    QTest::addColumn<QStringList>("args"); // %DB% is the test's history
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString db = QStringLiteral("%DB%");
    QTest::newRow("no such session") << QStringList{QStringLiteral("certificate"), QStringLiteral("9999"), QStringLiteral("--pdf"),
        QStringLiteral("%DIR%/none.pdf"), QStringLiteral("--database"), db}
                                     << 2 << QStringLiteral("There is no board session 9999 in the history");
    QTest::newRow("not a database") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("%DIR%/none.csv"),
        QStringLiteral("--database"), QStringLiteral("%DIR%/garbage.sqlite")}
                                    << 2 << QStringLiteral("The board history could not be opened");
    QTest::newRow("unreachable folder") << QStringList{QStringLiteral("certificate"), QStringLiteral("1"), QStringLiteral("--pdf"),
        QStringLiteral("%DIR%/none.pdf"), QStringLiteral("--database"), QStringLiteral("%DIR%/garbage.sqlite/inside/records.sqlite")}
                                        << 2 << QStringLiteral("The board history could not be opened");
    QTest::newRow("file not writable") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"),
        QStringLiteral("%DIR%/garbage.sqlite/out.csv"), QStringLiteral("--database"), db}
                                       << 1 << QStringLiteral("The CSV file");
    QTest::newRow("bad date") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("%DIR%/none.csv"),
        QStringLiteral("--from"), QStringLiteral("yesterday"), QStringLiteral("--database"), db}
                              << 2 << QStringLiteral("--from and --to take a date as YYYY-MM-DD");
    QTest::newRow("no session number") << QStringList{QStringLiteral("certificate"), QStringLiteral("--pdf"), QStringLiteral("%DIR%/none.pdf")}
                                       << 2 << QStringLiteral("certificate needs one session number");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("delete"), QStringLiteral("1")} << 2
                                     << QStringLiteral("unknown command: delete");
}

void RecordsProgramTest::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QVERIFY(TestSupport::WriteBytes(folder.FilePath(QStringLiteral("garbage.sqlite")), QByteArray(4096, 'x')));
    for (QString &a : args)
        a.replace(QStringLiteral("%DB%"), database).replace(QStringLiteral("%DIR%"), folder.Path());
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS), args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("none.pdf"))));
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("none.csv"))));
}

void RecordsProgramTest::helpAndVersionNeedNoDisplay()
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QString::fromLatin1(name));
    const auto help = RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("--help")}, {}, noDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("tovrin-records certificate SESSION --pdf FILE")));
    const auto version = RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("--version")}, {}, noDisplay);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out.trimmed(), QStringLiteral("tovrin-records %1").arg(QStringLiteral(TOVRIN_VERSION)));
}

QTEST_GUILESS_MAIN(RecordsProgramTest)
#include "test_records_program.moc"
