// The session list as CSV: awkward texts come back out exactly; a refused write leaves nothing.
#include "CsvExport.h"
#include "CsvRows.h"
#include "HistoryFill.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

class CsvExportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void awkwardTextsComeBackExactly_data();
    void awkwardTextsComeBackExactly();
    void filtersPickTheRows();
    void refusedWriteLeavesNoFileAndSaysWhy();
    void fullDiskMidwayLeavesNoFile();
};

void CsvExportTest::awkwardTextsComeBackExactly_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("product");
    QTest::newRow("plain") << QStringLiteral("SN-1") << QStringLiteral("WB-5V");
    QTest::newRow("quotes") << QStringLiteral("SN \"A\"") << QStringLiteral("\"5V\" amp");
    QTest::newRow("commas") << QStringLiteral("SN,1,2") << QStringLiteral("WB, 5 V");
    QTest::newRow("line breaks") << QStringLiteral("SN\n1") << QStringLiteral("first line\r\nsecond line");
    QTest::newRow("non-ASCII") << QStringLiteral("Nº 7-ü") << QStringLiteral("Wägezelle 称重 Ω");
    QTest::newRow("blanks at the ends") << QStringLiteral(" SN ") << QStringLiteral("\tWB ");
    QTest::newRow("empty serial") << QString() << QStringLiteral("=1+2");
}

void CsvExportTest::awkwardTextsComeBackExactly()
{
    QFETCH(QString, serial);
    QFETCH(QString, product);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.serial = serial;
    board.product = product;
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);

    const QString path = folder.FilePath(QStringLiteral("out.csv"));
    const CsvExport::Result result = CsvExport::Write(store, {}, path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.rows, 1);
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], CsvExport::Columns());
    const QStringList &row = rows[1];
    QCOMPARE(row.size(), CsvExport::Columns().size());
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("session"))], QString::number(id));
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("serial"))], serial);
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("product"))], product);
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("result"))], QStringLiteral("Programmed"));
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("started_utc"))], QStringLiteral("2026-11-03T08:15:00.000Z"));
}

void CsvExportTest::filtersPickTheRows()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    QVERIFY(HistoryFill::Many(store, 300, QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC)));
    RecordStore::Filter filter;
    filter.product = QStringLiteral("WB-1");
    filter.from = QDateTime(QDate(2026, 11, 1), QTime(1, 0), Qt::UTC); // from session 60 on
    const QString path = folder.FilePath(QStringLiteral("out.csv"));
    const CsvExport::Result result = CsvExport::Write(store, filter, path);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    QCOMPARE(result.rows, 80); // i in [60, 300) with i % 3 == 1
    QCOMPARE(rows.size(), 81);
    for (qsizetype r = 1; r < rows.size(); ++r)
        QCOMPARE(rows[r][8], QStringLiteral("WB-1"));
}

void CsvExportTest::refusedWriteLeavesNoFileAndSaysWhy()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    QVERIFY(HistoryFill::Record(store, {}) > 0);
    // A file where the folder should be: refused even for root.
    const QString notAFolder = folder.FilePath(QStringLiteral("plain-file"));
    QVERIFY(TestSupport::WriteBytes(notAFolder, "x"));
    const QString path = notAFolder + QStringLiteral("/out.csv");
    const CsvExport::Result result = CsvExport::Write(store, {}, path);
    QVERIFY(!result.ok);
    QCOMPARE(result.rows, 0);
    QVERIFY2(result.error.contains(path) && result.error.contains(QStringLiteral("was not written")), qPrintable(result.error));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(TestSupport::ReadBytes(notAFolder), QByteArray("x"));
}

void CsvExportTest::fullDiskMidwayLeavesNoFile()
{
#ifndef Q_OS_UNIX
    QSKIP("the file size limit that stands in for a full disk is POSIX");
#else
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    QVERIFY(HistoryFill::Many(store, 5000, QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC)));
    const QString path = folder.FilePath(QStringLiteral("out.csv"));
    QVERIFY(TestSupport::WriteBytes(path, "the export before"));
    // A file size limit stands in for a full disk: writes past it fail with EFBIG.
    struct rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 100 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const CsvExport::Result result = CsvExport::Write(store, {}, path);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("was not written")), qPrintable(result.error));
    QCOMPARE(TestSupport::ReadBytes(path), QByteArray("the export before"));
    QCOMPARE(QDir(folder.Path()).entryList({QStringLiteral("out.csv*")}, QDir::Files), QStringList{QStringLiteral("out.csv")});
#endif
}

QTEST_GUILESS_MAIN(CsvExportTest)
#include "test_csv_export.moc"
