// tovrin-records run as a script would run it: export and certificate, a session that does not
// exist, a history that cannot be opened, a file that cannot be written, and a history the first
// schema wrote.
#include "CsvRows.h"
#include "HistoryFill.h"
#include "PdfText.h"
#include "ProgramRun.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using TestSupport::RunProgram;

namespace {
// The arguments that write %OUT%: the sessions, the readings or one board's certificate.
QList<std::pair<QString, QStringList>> writers()
{
    // Each entry is a label and its arguments. %OUT% and %BOARD% are filled in by the test that
    // runs them, which also appends --database. The sessions entry must stay first, because the
    // file mode rows take it as writers()[0].
    return {{QStringLiteral("sessions"), {QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("%OUT%")}},
        {QStringLiteral("readings"),
            {QStringLiteral("export"), QStringLiteral("--measurements"), QStringLiteral("--csv"),
                QStringLiteral("%OUT%")}},
        {QStringLiteral("certificate"),
            {QStringLiteral("certificate"), QStringLiteral("%BOARD%"), QStringLiteral("--pdf"),
                QStringLiteral("%OUT%")}}};
}
} // namespace

// The tests share one folder and one history, filled once by initTestCase. They run the program on
// it without recording anything more, so the counts they expect hold in any order. Tests that need
// another history make their own in a separate folder.
class RecordsProgramTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void exportWritesTheFilteredSessions();
    void exportWritesEveryReading();
    void certificateWritesThePdf();
    void auditPrintsTheFilteredTrail();
    void firstSchemaHistoryOpensListsAndPrints_data();
    void firstSchemaHistoryOpensListsAndPrints();
    void refusals_data();
    void refusals();
    void exportsAreReadableByAllWritableByTheOwner_data();
    void exportsAreReadableByAllWritableByTheOwner();
    void fullDiskKeepsTheOldFileAndNamesTheCause_data();
    void fullDiskKeepsTheOldFileAndNamesTheCause();
    void helpAndVersionNeedNoDisplay();

private:
    // Shared by the tests, so a file name one test expects to be absent must not be written by
    // another.
    TestSupport::SettingsFolder folder;
    QString database;
    // Session id of the one board recorded apart from the bulk; -1 until initTestCase has stored
    // it.
    qint64 board = -1;
};

// Qt Test calls this once before the other tests. The store is local, so it is gone before any
// program is started on the same file.
void RecordsProgramTest::initTestCase()
{
    database = folder.FilePath(QStringLiteral("history.sqlite"));
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), database), qPrintable(store.Error()));
    // These 30 sessions all fall on 1 November. The board added below is four days later, which
    // lets a date range single it out.
    QVERIFY(HistoryFill::Many(store, 30, QDateTime(QDate(2026, 11, 1), QTime(12, 0), Qt::UTC)));
    HistoryFill::Board later;
    later.started = QDateTime(QDate(2026, 11, 5), QTime(9, 0), Qt::UTC);
    board = HistoryFill::Record(store, later);
    QVERIFY(board > 0);
    QList<RecordStore::AuditEntry> audit = HistoryFill::ThreeChanges();
    QVERIFY2(store.AppendAudit(audit), qPrintable(store.Error()));
}

void RecordsProgramTest::auditPrintsTheFilteredTrail()
{
    // Two of the three changes are filtered out: the FirstSeen entry has the same product but an
    // earlier date, and the ProductRemoved entry belongs to LC-420.
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("audit"), QStringLiteral("--from"), QStringLiteral("2026-11-04"), QStringLiteral("--product"),
            QStringLiteral("WB-5V"), QStringLiteral("--database"), database});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(),
        QStringLiteral("2026-11-05T07:00:00.000Z\tbench-1\tann\ttovrin\tProductEdited\tWB-5V\tTolerance\t0.1\t0.2"));
    const auto all =
        RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("audit"), QStringLiteral("--database"), database});
    // Trimming first drops the final line break, which would otherwise count as a fourth, empty
    // entry.
    QCOMPARE(all.out.trimmed().split(QLatin1Char('\n')).size(), 3);
    // A "-" marks the side that has no value: the old one when a product is first seen, the new
    // one when it is removed.
    QVERIFY(all.out.contains(QStringLiteral("\tFirstSeen\tWB-5V\tTolerance\t-\t0.1\n")));
    QVERIFY(all.out.contains(QStringLiteral("\tProductRemoved\tLC-420\tName\tLoad cell\t-\n")));
}

void RecordsProgramTest::exportWritesTheFilteredSessions()
{
    const QString csv = folder.FilePath(QStringLiteral("november.csv"));
    // The --to date includes its whole day: the board started at 09:00 UTC on 5 November and must
    // still be found. The sessions of 1 November lie before --from.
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

void RecordsProgramTest::exportWritesEveryReading()
{
    const QString csv = folder.FilePath(QStringLiteral("readings.csv"));
    // The bulk sessions must add nothing here: with --result Passed, the readings exported are the
    // four of the separately recorded board.
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("export"), QStringLiteral("--csv"), csv, QStringLiteral("--measurements"),
            QStringLiteral("--result"), QStringLiteral("Passed"), QStringLiteral("--database"), database});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), QStringLiteral("4 readings written to %1").arg(csv));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(csv));
    QCOMPARE(rows.size(), 5);
    // Confirms that column 5 is the point before the loop relies on that position; value() keeps a
    // short header from being indexed out of range.
    QCOMPARE(rows[0].value(5), QStringLiteral("point"));
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QCOMPARE(rows[r][0], QString::number(board));
        // Readings alternate, no load first: rows 1 and 3 are NoLoad, rows 2 and 4 Loaded.
        QCOMPARE(rows[r][5], r % 2 ? QStringLiteral("NoLoad") : QStringLiteral("Loaded"));
    }
}

void RecordsProgramTest::certificateWritesThePdf()
{
    const QString pdf = folder.FilePath(QStringLiteral("board.pdf"));
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("certificate"), QString::number(board), QStringLiteral("--pdf"), pdf,
            QStringLiteral("--database"), database});
    QCOMPARE(run.exitCode, 0);
    // Only the start of the number is fixed, up to the dash after the session id; the text after
    // it is not compared.
    QVERIFY2(run.out.startsWith(QStringLiteral("Certificate TOV-%1-").arg(board)), qPrintable(run.out));
    QVERIFY(TestSupport::ReadBytes(pdf).startsWith("%PDF"));
}

// One row for each of the five sessions in the old history, with the result and reason expected in
// the CSV and the wording expected in the PDF.
void RecordsProgramTest::firstSchemaHistoryOpensListsAndPrints_data()
{
    QTest::addColumn<int>("session");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("verdict"); // as the certificate states it
    QTest::addColumn<QString>("meter"); // empty: the certificate has no pair to name one for
    const QString simulator = QStringLiteral("Meter: read from TOVRIN,SIM-DMM,0,0.1.0");
    QTest::newRow("line pass") << 1 << QStringLiteral("Passed") << QString() << QStringLiteral("PASS. As-left error")
                               << simulator;
    QTest::newRow("line pass, corrected")
        << 2 << QStringLiteral("Passed") << QString() << QStringLiteral("PASS. As-left error") << simulator;
    // A board that failed for want of a bank has no pair, so no meter is looked for; the one
    // refused as out of tolerance does have a pair and must name its meter.
    QTest::newRow("banks used up") << 3 << QStringLiteral("Failed") << QStringLiteral("NoFreeBank")
                                   << QStringLiteral("FAIL: no free bank.") << QString();
    QTest::newRow("refused by the gate") << 4 << QStringLiteral("Failed") << QStringLiteral("OutOfTolerance")
                                         << QStringLiteral("FAIL: out of tolerance.") << simulator;
    QTest::newRow("bench, burned unmeasured")
        << 5 << QStringLiteral("NotVerified") << QString()
        << QStringLiteral("NOT VERIFIED: not measured after the final correction.")
        << QStringLiteral("Meter: typed by the operator");
}

void RecordsProgramTest::firstSchemaHistoryOpensListsAndPrints()
{
    QFETCH(int, session);
    QFETCH(QString, result);
    QFETCH(QString, reason);
    QFETCH(QString, verdict);
    QFETCH(QString, meter);
    // A copy: opening it migrates it.
    TestSupport::SettingsFolder old;
    // Every row gets a fresh copy, so each one goes through the migration and the stored original
    // keeps its first schema.
    const QString history = old.FilePath(QStringLiteral("history-v1.sqlite"));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_V1), history));
    // QFile::copy carries the permissions over, so the copy of a read-only original would be
    // read-only as well, and the migration has to write to it.
    QVERIFY(QFile::setPermissions(history, QFile::ReadOwner | QFile::WriteOwner));

    const QString csv = old.FilePath(QStringLiteral("all.csv"));
    // The export is the first to open the copy and so meets the old schema; the certificate below
    // then works on the history as the export left it.
    const auto exported = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("export"), QStringLiteral("--csv"), csv, QStringLiteral("--database"), history});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
    QCOMPARE(exported.out.trimmed(), QStringLiteral("5 sessions written to %1").arg(csv));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(csv));
    QCOMPARE(rows.size(), 6);
    // The session number doubles as the row index: the header is row 0 and sessions 1 to 5 follow
    // in order. The next line checks this.
    const QStringList &row = rows[session];
    QCOMPARE(row[0], QString::number(session));
    QCOMPARE(row[rows[0].indexOf(QStringLiteral("result"))], result);
    QCOMPARE(row[rows[0].indexOf(QStringLiteral("reason"))], reason);

    const QString pdf = old.FilePath(QStringLiteral("certificate.pdf"));
    const auto printed = RunProgram(QStringLiteral(TOVRIN_RECORDS),
        {QStringLiteral("certificate"), QString::number(session), QStringLiteral("--pdf"), pdf,
            QStringLiteral("--database"), history});
    QVERIFY2(printed.exitCode == 0, qPrintable(printed.err));
    // Only a board that passed and was burned is certified; the others get a test report.
    const QString kind =
        result == QLatin1String("Passed") ? QStringLiteral("Certificate") : QStringLiteral("Test report");
    QVERIFY2(printed.out.startsWith(QStringLiteral("%1 TOV-%2-").arg(kind).arg(session)), qPrintable(printed.out));
    QVERIFY(TestSupport::ReadBytes(pdf).startsWith("%PDF"));
    const QString text = PdfText(pdf);
    // Checked on its own, so that a PDF whose text could not be extracted is not reported as a
    // wrong verdict.
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    QVERIFY2(text.contains(QStringLiteral("Verdict: ") + verdict), qPrintable(text));
    if (!meter.isEmpty())
        QVERIFY2(text.contains(meter), qPrintable(text));
}

// Exit code 2 stands for a request or a history the program cannot work with, and 1 for an output
// file that could not be written. The placeholders are filled in by refusals().
void RecordsProgramTest::refusals_data()
{
    QTest::addColumn<QStringList>("args"); // %DB% is the test's history
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString db = QStringLiteral("%DB%");
    QTest::newRow("no such session") << QStringList{QStringLiteral("certificate"), QStringLiteral("9999"),
                                            QStringLiteral("--pdf"), QStringLiteral("%DIR%/none.pdf"),
                                            QStringLiteral("--database"), db}
                                     << 2 << QStringLiteral("There is no board session 9999 in the history");
    QTest::newRow("not a database") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"),
                                           QStringLiteral("%DIR%/none.csv"), QStringLiteral("--database"),
                                           QStringLiteral("%DIR%/garbage.sqlite")}
                                    << 2 << QStringLiteral("The board history could not be opened");
    // The history's folder would have to lie beneath garbage.sqlite, which is a plain file, so it
    // can neither be found nor created.
    QTest::newRow("unreachable folder") << QStringList{QStringLiteral("certificate"), QStringLiteral("1"),
                                               QStringLiteral("--pdf"), QStringLiteral("%DIR%/none.pdf"),
                                               QStringLiteral("--database"),
                                               QStringLiteral("%DIR%/garbage.sqlite/inside/records.sqlite")}
                                        << 2 << QStringLiteral("The board history could not be opened");
    // The history itself is good here and only the target is bad, which is why this row expects
    // exit code 1.
    QTest::newRow("file not writable") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"),
                                              QStringLiteral("%DIR%/garbage.sqlite/out.csv"),
                                              QStringLiteral("--database"), db}
                                       << 1 << QStringLiteral("the folder does not exist");
    // A lenient parser could accept a date followed by other text, one with a time, or a month and
    // day without leading zeros. Each must be refused rather than silently cut or reinterpreted.
    for (const char *date : {"yesterday", "2026-12-18junk", "2026-12-18 23:00", "2026-1-8"})
        QTest::addRow("bad date %s", date)
            << QStringList{QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("%DIR%/none.csv"),
                   QStringLiteral("--from"), QString::fromLatin1(date), QStringLiteral("--database"), db}
            << 2 << QStringLiteral("--from and --to take a date as YYYY-MM-DD");
    QTest::newRow("result name of older versions")
        << QStringList{QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("%DIR%/none.csv"),
               QStringLiteral("--result"), QStringLiteral("Programmed"), QStringLiteral("--database"), db}
        << 2 << QStringLiteral("--result takes Passed, Failed, NotVerified or Unfinished");
    // No --database is given here or in the next row: the refusal has to come from the arguments
    // alone.
    QTest::newRow("no session number") << QStringList{QStringLiteral("certificate"), QStringLiteral("--pdf"),
                                              QStringLiteral("%DIR%/none.pdf")}
                                       << 2 << QStringLiteral("certificate needs one session number");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("delete"), QStringLiteral("1")} << 2
                                     << QStringLiteral("unknown command: delete");
    // Reading never creates a history: a mistyped name is told, not exported as empty.
    QTest::newRow("mistyped history") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"),
                                             QStringLiteral("%DIR%/none.csv"), QStringLiteral("--database"),
                                             QStringLiteral("%DIR%/recrods.sqlite")}
                                      << 2 << QStringLiteral("There is no board history");
    // An empty value counts as a missing name and is refused, not taken as a request for the
    // default history.
    QTest::newRow("empty history name") << QStringList{QStringLiteral("export"), QStringLiteral("--csv"),
                                               QStringLiteral("%DIR%/none.csv"), QStringLiteral("--database"),
                                               QString()}
                                        << 2 << QStringLiteral("--database needs a history file");
}

void RecordsProgramTest::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // 4096 bytes of 'x' do not begin with the SQLite header, so the file exists and can be read
    // but is no database.
    QVERIFY(TestSupport::WriteBytes(folder.FilePath(QStringLiteral("garbage.sqlite")), QByteArray(4096, 'x')));
    for (QString &a : args)
        a.replace(QStringLiteral("%DB%"), database).replace(QStringLiteral("%DIR%"), folder.Path());
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS), args);
    QCOMPARE(run.exitCode, exitCode);
    // The message belongs on stderr and stdout must stay empty, so a script that captures the
    // output never takes a refusal for a result.
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // These names are used only by rows that must fail, so finding one of them means a refused run
    // still left a file behind.
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("none.pdf"))));
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("none.csv"))));
    QVERIFY(!QFile::exists(folder.FilePath(QStringLiteral("recrods.sqlite"))));
}

// The expected mode is 0644 with the umask's bits cleared: 077 leaves 0600 and 027 leaves 0640.
// Even with a umask of 0, group and others must not get write access.
void RecordsProgramTest::exportsAreReadableByAllWritableByTheOwner_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("replacing"); // an old file of mode 0666 is there
    QTest::addColumn<int>("mode");
    for (const auto &[what, args] : writers()) {
        QTest::addRow("%s, umask 0", qPrintable(what)) << args << 0 << false << 0644;
        QTest::addRow("%s, umask 077", qPrintable(what)) << args << 077 << false << 0600;
    }
    QTest::newRow("sessions, umask 027") << writers()[0].second << 027 << false << 0640;
    // The mode of the replaced file must not carry over: 0666 before, 0644 after.
    QTest::newRow("sessions over a 0666 file, umask 0") << writers()[0].second << 0 << true << 0644;
}

void RecordsProgramTest::exportsAreReadableByAllWritableByTheOwner()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes and the umask are POSIX");
#else
    QFETCH(QStringList, args);
    QFETCH(int, mask);
    QFETCH(bool, replacing);
    QFETCH(int, mode);
    const QString out = folder.FilePath(QStringLiteral("moded.out"));
    // The rows share this name, so the previous row's export is removed; otherwise each row but
    // the first would test replacing a file.
    QFile::remove(out);
    if (replacing) {
        QVERIFY(TestSupport::WriteBytes(out, "the export before"));
        // Set explicitly because a newly created file's mode is reduced by the umask of the test
        // process, whereas chmod applies the bits as given.
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0666), 0);
    }
    for (QString &a : args)
        a.replace(QStringLiteral("%OUT%"), out).replace(QStringLiteral("%BOARD%"), QString::number(board));
    // A umask is inherited across exec, so setting it in this callback before the program starts
    // is enough for the program to create its files under it.
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS), args << QStringLiteral("--database") << database, {},
        QProcessEnvironment::systemEnvironment(), [mask] { ::umask(static_cast<mode_t>(mask)); });
    QCOMPARE(run.exitCode, 0);
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions along with the
    // setuid, setgid and sticky bits, so a stray special bit would fail too.
    QCOMPARE(static_cast<int>(st.st_mode & 07777), mode);
#endif
}

void RecordsProgramTest::fullDiskKeepsTheOldFileAndNamesTheCause_data()
{
    QTest::addColumn<QStringList>("args");
    for (const auto &[what, args] : writers())
        QTest::newRow(qPrintable(what)) << args;
}

// A file size limit stands in for a full disk: writes past it fail (EFBIG) as they would with ENOSPC.
void RecordsProgramTest::fullDiskKeepsTheOldFileAndNamesTheCause()
{
#ifndef Q_OS_UNIX
    QSKIP("the file size limit that stands in for a full disk is POSIX");
#else
    QFETCH(QStringList, args);
    // Each export is larger than the limit; the history's own files (its WAL index is 32 KiB) are not.
    constexpr rlim_t Limit = 40 * 1024;
    // A directory of its own, so that the listing at the end shows what this run left behind.
    QTemporaryDir outDir;
    const QString history = outDir.filePath(QStringLiteral("large.sqlite"));
    {
        // The inner block ends the store's life before the program opens the same history.
        RecordStore store;
        QVERIFY2(store.Open(outDir.path(), history), qPrintable(store.Error()));
        // Enough sessions and readings that the sessions, the readings and the certificate of a
        // single board each exceed the limit.
        QVERIFY(HistoryFill::Many(store, 600, QDateTime(QDate(2026, 11, 1), QTime(12, 0), Qt::UTC), 6));
    }
    const QString out = outDir.filePath(QStringLiteral("limited.out"));
    QVERIFY(TestSupport::WriteBytes(out, "the export before"));
    // Board 1 is the first session of this large history; the board field refers to the shared one
    // and does not apply here.
    for (QString &a : args)
        a.replace(QStringLiteral("%OUT%"), out).replace(QStringLiteral("%BOARD%"), QStringLiteral("1"));
    const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS), args << QStringLiteral("--database") << history, {},
        QProcessEnvironment::systemEnvironment(), [] {
            // By default SIGXFSZ kills a process that writes past the limit. Ignored, the write
            // fails with EFBIG instead, which the program can report. An ignored signal stays
            // ignored across exec, and the limit is inherited as well.
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit small = {Limit, Limit};
            ::setrlimit(RLIMIT_FSIZE, &small);
        });
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("was not written")) && run.err.contains(out) &&
            run.err.contains(QStringLiteral("larger than this file system or the system's file size limit allows")),
        qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("Unknown error")));
    // The old export must survive byte for byte, so the new data may not be written straight over
    // it.
    QCOMPARE(TestSupport::ReadBytes(out), QByteArray("the export before"));
    // The wildcard also catches a partial file named after the target with a suffix; only the old
    // export may remain.
    QCOMPARE(QDir(outDir.path()).entryList({QStringLiteral("limited.out*")}, QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("limited.out")});
#endif
}

void RecordsProgramTest::helpAndVersionNeedNoDisplay()
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a platform such as offscreen, set for the test run, would
    // otherwise hide that the program needs a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QString::fromLatin1(name));
    const auto help = RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("--help")}, {}, noDisplay);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("tovrin-records certificate SESSION --pdf FILE")));
    QVERIFY(help.out.contains(QStringLiteral("--measurements")));
    QVERIFY(help.out.contains(QStringLiteral("Passed, Failed, NotVerified or Unfinished")));
    const auto version = RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("--version")}, {}, noDisplay);
    QCOMPARE(version.exitCode, 0);
    // TOVRIN_VERSION is fixed when the test is compiled, so the test and the program have to be
    // built with the same version.
    QCOMPARE(version.out.trimmed(), QStringLiteral("tovrin-records %1").arg(QStringLiteral(TOVRIN_VERSION)));
    // An unknown command needs no display either: it is refused with the usage.
    const auto unknown = RunProgram(QStringLiteral(TOVRIN_RECORDS), {QStringLiteral("bogus")}, {}, noDisplay);
    // The same code as for other bad requests. A program that failed for want of a display would
    // not print this message.
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains(QStringLiteral("unknown command: bogus")), qPrintable(unknown.err));
}

// Creates a QCoreApplication rather than a GUI application, so the test itself runs without a
// display too.
QTEST_GUILESS_MAIN(RecordsProgramTest)
#include "test_records_program.moc"
