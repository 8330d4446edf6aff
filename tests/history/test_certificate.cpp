// A certificate rendered to PDF and read back as text by pdftotext holds the session's numbers,
// who issued it and who did the work, states the session's one verdict, the same the CSV export
// gives, and is a test report, not a certificate, for a board that was not burned or did not pass.
#include "Certificate.h"
#include "CsvExport.h"
#include "CsvRows.h"
#include "HistoryFill.h"
#include "PdfText.h"
#include "SettingsFolder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// The session's row of an export of the whole history, by column name.
QString CsvField(const RecordStore &store, const TestSupport::SettingsFolder &folder, qint64 id, const QString &column)
{
    // The same file is written anew on each call, so a test can ask for one column after another.
    const QString path = folder.FilePath(QStringLiteral("sessions.csv"));
    if (!CsvExport::Write(store, {}, path).ok)
        return QStringLiteral("(no export)");
    // The first column holds the session's id, and the header row cannot match a number. An
    // unknown column gives index -1, for which value() returns an empty string.
    for (const QStringList &row : CsvRows(TestSupport::ReadBytes(path)))
        if (row.value(0) == QString::number(id))
            return row.value(CsvExport::Columns().indexOf(column));
    // The bracketed answers differ from an empty field, so a failed export is not taken for a
    // session without a reason.
    return QStringLiteral("(no row)");
}

// A certificate of the board, written to a PDF and read back; empty when any of it failed.
QString CertificateText(const RecordStore &store, const TestSupport::SettingsFolder &folder, qint64 id)
{
    // The error text stays in here; callers see only an empty string and test for it, or for a
    // text it cannot contain. No Laboratory is passed to Load.
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, id, error);
    const QString path = folder.FilePath(QStringLiteral("certificate-%1.pdf").arg(id));
    if (!certificate || !certificate->WritePdf(path, error))
        return {};
    return PdfText(path);
}

// The PDF's pages, each as pdftotext reads it.
QStringList PdfPages(const QString &path)
{
    // PdfText cannot serve here: its simplified() turns form feeds into blanks, and with them the
    // page breaks are gone. This text keeps its layout, so callers simplify each page themselves.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // pdftotext ends every page with a form feed, the last one too, so two pages split into three
    // pieces. The blank last piece is dropped, or the page count would be one too high.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

// Qt Test runs initTestCase first, then each slot, once per row where a slot of the same name
// ending in _data supplies rows. Each test opens its own store in its own SettingsFolder, so no
// test depends on another's history or on their order. The usual path is Board, Record,
// Certificate::Load, then the HTML or the PDF's text. The figures expected are those of
// HistoryFill::Board's defaults, so a change there must be followed here.
class CertificateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pdfHoldsTheRecordedNumbers();
    void verdictFollowsTheProductTolerance_data();
    void verdictFollowsTheProductTolerance();
    void passPrintsTheStationsFigureAndTheMeter();
    void burnWithoutAReadingAfterTheCalibrateIsNotVerified();
    void meterIsNamedWhenTheValuesWereRead_data();
    void meterIsNamedWhenTheValuesWereRead();
    void numberIsTheSameEachTimeAndTellsHistoriesApart();
    void certificateHoldsEveryItemOnNumberedPages();
    void theRuleIsStatedWithWhatItGuarantees_data();
    void theRuleIsStatedWithWhatItGuarantees();
    void referencesAndUncertaintyArePrinted();
    void boardNotBurnedOrNotPassedGetsATestReport_data();
    void boardNotBurnedOrNotPassedGetsATestReport();
    void missingSessionIsNamed();
};

// A failure in initTestCase makes Qt Test skip the other slots. Without this check a missing
// pdftotext would show up as empty text in one test after another.
void CertificateTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is missing: scripts/setup installs it");
}

// Takes the default Board through the whole path and looks for its figures in the PDF's text. Load
// and WritePdf are called directly, not through CertificateText, so that a failure shows its error
// and the certificate's own Number() can be looked for.
void CertificateTest::pdfHoldsTheRecordedNumbers()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    const qint64 id = HistoryFill::Record(store, {});
    // Record gives -1 when the session or one of its steps could not be stored.
    QVERIFY(id > 0);
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, id, error);
    QVERIFY2(certificate, qPrintable(error));
    const QString path = folder.FilePath(QStringLiteral("certificate.pdf"));
    QVERIFY2(certificate->WritePdf(path, error), qPrintable(error));

    const QString text = PdfText(path);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    // PdfText joins runs of blanks and line ends into one blank, so a table row can be matched as
    // one string with single blanks between its cells. Errors print with four decimals: 0.246 is
    // looked for as 0.2460 %.
    const QStringList expected{certificate->Number(), QStringLiteral("SN-1001"), QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("line-3"), QStringLiteral("mara"), QStringLiteral("WB-5V"),
        QStringLiteral("2026-11-03 08:15:00 UTC"),
        // high: desired, as found, its error, as left, its error; then low
        QStringLiteral("High 5.0000 5.0123 0.2460 % not recorded 5.0021 0.0420 % not recorded"),
        QStringLiteral("Low 0.0000 0.0087 0.1740 % not recorded -0.0012 -0.0240 % not recorded"),
        QStringLiteral("Bank 2 (count 2), checksum 0xBEEF"), QStringLiteral("72 0x0125 0x0125 ok"),
        QStringLiteral("73 0x4A30 0x4A30 ok"), QStringLiteral("77 0xBEEF 0xBEEF ok"),
        QStringLiteral("typed by the operator"), QStringLiteral("OutputHigh 5")};
    // The whole text goes into the message, since a missing row is mostly found by seeing what
    // stands in its place.
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
}

// Each row changes what decides the verdict and leaves the readings alone, so 0.0420 % appears
// wherever there is an as-left pair. The reason is empty unless the result is Failed.
void CertificateTest::verdictFollowsTheProductTolerance_data()
{
    QTest::addColumn<QString>("tolerance"); // empty: no key
    QTest::addColumn<bool>("burn");
    QTest::addColumn<bool>("asLeft"); // a pair measured after the Calibrate
    QTest::addColumn<int>("gate"); // a FailReason the gate refused with, 0 for none
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("result"); // as the CSV holds it
    QTest::addColumn<QString>("reason");
    // The enum travels through the table as an int and is cast back in the test.
    const int none = static_cast<int>(FailReason::None);
    QTest::newRow("within") << QStringLiteral("0.1") << true << true << none
                            << QStringLiteral(
                                   "PASS. As-left error 0.0420 % of span against a tolerance of ±0.1 % of span.")
                            << QStringLiteral("Passed") << QString();
    // The same 0.042 % that passes against 0.1 fails against 0.03.
    QTest::newRow("outside") << QStringLiteral("0.03") << true << true << none
                             << QStringLiteral("FAIL: out of tolerance. As-left error 0.0420 % of span against a "
                                               "tolerance of ±0.03 % of span.")
                             << QStringLiteral("Failed") << QStringLiteral("OutOfTolerance");
    // Without a Tolerance key the verdict is judged against 0.1 % of span, and the text prints
    // that figure like a recorded one.
    QTest::newRow("no tolerance: the default one") << QString() << true << true << none
                                                   << QStringLiteral("PASS. As-left error 0.0420 % of span against a "
                                                                     "tolerance of ±0.1 % of span.")
                                                   << QStringLiteral("Passed") << QString();
    // 0.042 % is within 0.05 %, yet without a burn the result is Unfinished and not Passed.
    QTest::newRow("not burned") << QStringLiteral("0.05") << false << true << none
                                << QStringLiteral("UNFINISHED. As-left error 0.0420 % of span against a tolerance of "
                                                  "±0.05 % of span.")
                                << QStringLiteral("Unfinished") << QString();
    // There is no as-left error to state, so the sentence gives the tolerance alone.
    QTest::newRow("burned, not measured after") << QStringLiteral("0.1") << true << false << none
                                                << QStringLiteral("NOT VERIFIED: not measured after the final "
                                                                  "correction. Tolerance ±0.1 % of span.")
                                                << QStringLiteral("NotVerified") << QString();
    // A refusal by the gate outweighs a good reading: 0.042 % is within 0.1 %, and the board still
    // fails, with the gate's reason.
    QTest::newRow("gate: no free bank") << QStringLiteral("0.1") << true << true
                                        << static_cast<int>(FailReason::NoFreeBank)
                                        << QStringLiteral("FAIL: no free bank. As-left error 0.0420 % of span "
                                                          "against a tolerance of ±0.1 % of span.")
                                        << QStringLiteral("Failed") << QStringLiteral("NoFreeBank");
}

// Stores the row's board and asks for its verdict in four places: Verdict(), the HTML,
// SessionVerdict() and the CSV export. A change that touches only one of them fails here.
void CertificateTest::verdictFollowsTheProductTolerance()
{
    QFETCH(QString, tolerance);
    QFETCH(bool, burn);
    QFETCH(bool, asLeft);
    QFETCH(int, gate);
    QFETCH(QString, verdict);
    QFETCH(QString, result);
    QFETCH(QString, reason);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.burn = burn;
    board.gateRefuses = static_cast<FailReason>(gate);
    if (!asLeft)
        board.asLeft.reset();
    // An empty cell means that the key is absent, so it is removed and not stored as an empty
    // string, which would be another case.
    if (tolerance.isEmpty())
        board.productValues.remove(QStringLiteral("Tolerance"));
    else
        board.productValues[QStringLiteral("Tolerance")] = tolerance;
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, id, error);
    QVERIFY2(certificate, qPrintable(error));
    QCOMPARE(certificate->Verdict(), verdict);
    // The HTML holds the sentence escaped, so the expected text is escaped in the same way before
    // the search.
    QVERIFY(certificate->Html().contains(verdict.toHtmlEscaped()));
    // The one verdict: the certificate and the export tell the same.
    QCOMPARE(RecordNames::Of(certificate->SessionVerdict().result), result);
    // Result and reason are compared by name, in the spelling that the export writes.
    QCOMPARE(CsvField(store, folder, id, QStringLiteral("result")), result);
    QCOMPARE(CsvField(store, folder, id, QStringLiteral("reason")), reason);
}

void CertificateTest::passPrintsTheStationsFigureAndTheMeter()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = QStringLiteral("ACME,DMM-6,0001,1.0");
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    const std::optional<Verdict> recorded = store.RecordedVerdict(id);
    // Both the verdict and its as-left figure may be absent, so they are checked before the figure
    // is dereferenced below.
    QVERIFY(recorded && recorded->asLeftPct);
    QCOMPARE(recorded->result, VerdictResult::Passed);
    // The larger of |5.0021 - 5| and |-0.0012 - 0| over the 5 V span.
    const QString figure = PercentText(*recorded->asLeftPct);
    // High is 0.0021 / 5, or 0.042 %, and low is 0.0012 / 5, or 0.024 %; the larger one counts,
    // whatever its sign.
    QCOMPARE(figure, QStringLiteral("0.0420"));
    const QString text = CertificateText(store, folder, id);
    QVERIFY2(!text.isEmpty(), "the certificate was not written or pdftotext read nothing");
    for (const QString &e :
        {QStringLiteral("PASS. As-left error %1 % of span against a tolerance of ±0.1 % of span.").arg(figure),
            QStringLiteral("Meter: read from ACME,DMM-6,0001,1.0"), QStringLiteral("Result PASS")})
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
}

// A burned board without a pair after the correction must not look like a pass anywhere: not in
// the table's cells, not in the verdict and not in the rest of the text.
void CertificateTest::burnWithoutAReadingAfterTheCalibrateIsNotVerified()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.asLeft.reset();
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, id, error);
    QVERIFY2(certificate, qPrintable(error));
    // Both points' as-left cells, in the table's order: value, then error.
    const QString cells = QStringLiteral("<td>not measured after the final correction</td><td>—</td>");
    // One match for the high point and one for the low. A count of 1 would mean that one of them
    // still shows a value.
    QCOMPARE(certificate->Html().count(cells), 2);
    QCOMPARE(certificate->Meter(), QStringLiteral("typed by the operator"));
    const QString text = CertificateText(store, folder, id);
    QVERIFY2(!text.isEmpty(), "the certificate was not written or pdftotext read nothing");
    QVERIFY2(text.contains(QStringLiteral("NOT VERIFIED: not measured after the final correction")), qPrintable(text));
    // The burn stays on the page: an open verdict does not hide what was written to the board.
    QVERIFY2(text.contains(QStringLiteral("Bank 2 (count 2), checksum 0xBEEF")), qPrintable(text));
    // The search covers the whole document, so the word in capitals may not turn up in a heading
    // or a note either.
    QVERIFY2(!text.contains(QStringLiteral("PASS")), qPrintable(text));
}

// An empty meter leaves the pairs marked as typed; a set one makes Record mark them as read and
// add a Measure step that holds the meter's name.
void CertificateTest::meterIsNamedWhenTheValuesWereRead_data()
{
    QTest::addColumn<QString>("meter"); // empty: typed
    QTest::addColumn<QString>("line");
    QTest::newRow("typed") << QString() << QStringLiteral("typed by the operator");
    QTest::newRow("read") << QStringLiteral("ACME,DMM-6,0001,1.0") << QStringLiteral("read from ACME,DMM-6,0001,1.0");
}

// Compares the line twice, as Meter() gives it and as the HTML shows it behind its label, so that
// the two cannot drift apart.
void CertificateTest::meterIsNamedWhenTheValuesWereRead()
{
    QFETCH(QString, meter);
    QFETCH(QString, line);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = meter;
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, HistoryFill::Record(store, board), error);
    QVERIFY2(certificate, qPrintable(error));
    QCOMPARE(certificate->Meter(), line);
    QVERIFY(certificate->Html().contains(QStringLiteral("<b>Meter:</b> ") + line.toHtmlEscaped()));
}

// The session's id alone cannot tell two histories apart, as each starts counting for itself. The
// test makes two sessions with equal content and equal ids, and expects different numbers.
void CertificateTest::numberIsTheSameEachTimeAndTellsHistoriesApart()
{
    // Two histories on one station, each with its first board.
    TestSupport::SettingsFolder one;
    TestSupport::SettingsFolder two;
    RecordStore first;
    RecordStore second;
    QVERIFY2(first.Open(one.Path(), {}), qPrintable(first.Error()));
    QVERIFY2(second.Open(two.Path(), {}), qPrintable(second.Error()));
    const qint64 a = HistoryFill::Record(first, {});
    const qint64 b = HistoryFill::Record(second, {});
    // Equal ids are what gives the test its point: if they differed, the numbers would differ by
    // the id alone.
    QCOMPARE(a, b);
    QString error;
    const std::optional<Certificate> ofFirst = Certificate::Load(first, a, error);
    const std::optional<Certificate> ofSecond = Certificate::Load(second, b, error);
    QVERIFY2(ofFirst && ofSecond, qPrintable(error));
    QVERIFY2(ofFirst->Number() != ofSecond->Number(), qPrintable(ofFirst->Number()));
    // The number is TOV, the session's id and eight hexadecimal digits in capitals. For id 1 it
    // begins with TOV-1-, and the part that tells the histories apart is the last one.
    QVERIFY(QRegularExpression(QStringLiteral("^TOV-%1-[0-9A-F]{8}$").arg(a)).match(ofFirst->Number()).hasMatch());
    // Printed again, from the history opened again: the same number.
    RecordStore reopened;
    // The same folder through a new RecordStore, so the number has to come from what is stored
    // there and not from the first object's memory.
    QVERIFY2(reopened.Open(one.Path(), {}), qPrintable(reopened.Error()));
    QCOMPARE(Certificate::Load(reopened, a, error)->Number(), ofFirst->Number());
}

// The fullest certificate: laboratory, signed-in person, order, meter and entered values are all
// set. What is left out, such as the bridge source and the uncertainty, must be printed as not
// recorded and not be dropped.
void CertificateTest::certificateHoldsEveryItemOnNumberedPages()
{
    TestSupport::SettingsFolder folder;
    // Written before Laboratory::In reads the folder. The bar in Address parts its lines, which
    // are looked for one by one below.
    QVERIFY(folder.Write({.local = QByteArray("[Laboratory]\nName=Northfield Calibration Ltd\nAddress=12 Mill Lane|"
                                              "Northfield NF3 4QT\nLogo=no-such-logo.png\n")}));
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.person = QStringLiteral("Ann Smith");
    board.order = QStringLiteral("PO-4711");
    board.meter = QStringLiteral("ACME,DMM-6,0001,1.0");
    // Kept as text: 2.0 must come out as 2.0 and not as 2.
    board.entered = {
        {QStringLiteral("InputSpan"), QStringLiteral("2.0")}, {QStringLiteral("DesireOutHigh"), QStringLiteral("5")}};
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    QString error;
    const std::optional<Certificate> certificate =
        Certificate::Load(store, id, error, Certificate::Laboratory::In(folder.Path()));
    QVERIFY2(certificate, qPrintable(error));
    // Burned and passed, the two things that make it a certificate and not a test report.
    QVERIFY(certificate->Certifies());
    // The missing logo is named, and the certificate printed without it.
    QCOMPARE(certificate->Notes().size(), 1);
    QVERIFY2(certificate->Notes().first().contains(QStringLiteral("no-such-logo.png")), qPrintable(error));
    const QString path = folder.FilePath(QStringLiteral("certificate.pdf"));
    QVERIFY2(certificate->WritePdf(path, error), qPrintable(error));

    const QString text = PdfText(path);
    // The date of issue is the current day in UTC, not the day in 2026 on which the board's
    // session started.
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    const QStringList expected{QStringLiteral("Northfield Calibration Ltd"), QStringLiteral("12 Mill Lane"),
        QStringLiteral("Northfield NF3 4QT"), QStringLiteral("Calibration certificate"),
        QStringLiteral("Number %1").arg(certificate->Number()), QStringLiteral("Date of issue %1").arg(today),
        QStringLiteral("Customer order PO-4711"), QStringLiteral("Serial number SN-1001"),
        QStringLiteral("Product WB-5V"), QStringLiteral("The procedure of product WB-5V"),
        QStringLiteral("Software: Tovrin 0.1.0"), QStringLiteral("Meter read from ACME,DMM-6,0001,1.0"),
        QStringLiteral("Bridge source not recorded"), QStringLiteral("Sensor output under load (mV/V) 2.0"),
        QStringLiteral("Desired output under load 5"), QStringLiteral("U (k = 2)"),
        QStringLiteral("High 5.0000 5.0123 0.2460 % not recorded 5.0021 0.0420 % not recorded"),
        QStringLiteral("no statement of uncertainty is made"), QStringLiteral("Decision rule: simple acceptance"),
        QStringLiteral("simple acceptance"),
        QStringLiteral("PASS. As-left error 0.0420 % of span against a tolerance of ±0.1 % of span."),
        QStringLiteral("Bank 2 (count 2), checksum 0xBEEF"), QStringLiteral("72 0x0125 0x0125 ok"),
        QStringLiteral("Operator Ann Smith (system login mara)"), QStringLiteral("Approved by (name, function)"),
        QStringLiteral("Signature")};
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
    // The other kind of document carries this title; boardNotBurnedOrNotPassedGetsATestReport
    // checks the reverse.
    QVERIFY2(!text.contains(QStringLiteral("Test report")), qPrintable(text));

    // "page x of y" on every page, y the number of pages.
    const QStringList pages = PdfPages(path);
    // With a single page the numbering would hardly be tested, so the certificate must run to two
    // or more.
    QVERIFY(pages.size() >= 2);
    // The number must be the last text on its page. With two pages the endings are page 1 of 2 and
    // page 2 of 2, so the total has to be known on the first page already.
    for (int i = 0; i < pages.size(); ++i)
        QVERIFY2(pages[i].simplified().endsWith(QStringLiteral("page %1 of %2").arg(i + 1).arg(pages.size())),
            qPrintable(pages[i]));
}

// Checks the table of references and the figures that follow from a stated uncertainty. One
// reference is complete and the other has gaps, so both ways of printing a cell are covered.
void CertificateTest::referencesAndUncertaintyArePrinted()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = QStringLiteral("ACME,DMM-6,MY4711,1.0");
    // The second reference has an empty string where the first has its certificate's number, and
    // -1 for its figures. Its row is expected to say not in the register and not stated, and never
    // to show a -1.
    board.references = {{QStringLiteral("meter"), board.meter, QStringLiteral("MY4711"), QStringLiteral("DKD-K-0815"),
                            QDate(2027, 3, 31), 0.0035, 0.0005, 10},
        {QStringLiteral("source"), QStringLiteral("ACME,BRS-2,BR22,2.0"), QStringLiteral("BR22"), QString(),
            QDate(2027, 1, 15), -1, -1, -1}};
    // 0.0005 V over the 5 V span: U of 0.0100 % of span at both points, a ratio of 10 : 1.
    board.uncertainty = 0.0005;
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    // In the High row expected below, the uncertainty stands beside the as-left error only; the
    // as-found one still reads not recorded.
    const QString text = CertificateText(store, folder, id);
    QVERIFY2(!text.isEmpty(), "the certificate was not written or pdftotext read nothing");
    // Each reference's cells; a long cell wraps within its column.
    for (const QString &e : {QStringLiteral("MY4711 DKD-K-0815 2027-03-31"), QStringLiteral("0.0035 % of reading"),
             QStringLiteral("0.0005 % of range"), QStringLiteral("BR22 not in the register 2027-01-15 not stated"),
             QStringLiteral("High 5.0000 5.0123 0.2460 % not recorded 5.0021 0.0420 % 0.0100 %"),
             QStringLiteral("Test uncertainty ratio (tolerance / U of the as-left output): 10.0 : 1"),
             QStringLiteral("Decision rule: simple acceptance")})
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
    // This sentence belongs to a certificate without an uncertainty, as in
    // certificateHoldsEveryItemOnNumberedPages, and would contradict the figures here.
    QVERIFY2(!text.contains(QStringLiteral("no statement of uncertainty")), qPrintable(text));
}

// Each rule is stated with what it guarantees.
void CertificateTest::theRuleIsStatedWithWhatItGuarantees_data()
{
    // The rule is held as an int and cast back to DecisionRule in the test. Each row looks for a
    // phrase that sets its rule apart from the other two.
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("statement");
    QTest::newRow("simple") << int(DecisionRule::Simple) << QStringLiteral("up to a 50 % risk right at the limit");
    QTest::newRow("guarded") << int(DecisionRule::Guarded)
                             << QStringLiteral("outside the tolerance is at most 2.5 %, with the effects independent");
    QTest::newRow("guarded-worst") << int(DecisionRule::GuardedWorst)
                                   << QStringLiteral("even with both references at their stated limits in the same "
                                                     "direction");
}

// Runs the same board under each rule and checks the wording alone, not the verdict.
void CertificateTest::theRuleIsStatedWithWhatItGuarantees()
{
    QFETCH(int, rule);
    QFETCH(QString, statement);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = QStringLiteral("ACME,DMM-6,MY4711,1.0");
    // Both figures are set for every rule, so only the rule differs between rows. Over the 5 V
    // span they are 0.010 % and 0.012 %.
    board.uncertainty = 0.0005;
    board.worstCase = 0.0006;
    board.rule = static_cast<DecisionRule>(rule);
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    const QString text = CertificateText(store, folder, id).simplified();
    // No separate check for an empty text is needed: it would not contain the statement, and the
    // test would fail here.
    QVERIFY2(text.contains(statement), qPrintable(text));
    // The printed command carries the session's own id, so it leads back to this very session.
    QVERIFY2(text.contains(QStringLiteral("tovrin-records budget %1").arg(id)), qPrintable(text));
}

// The because column is the end of the sentence that explains the report. It gives the verdict
// first and adds the missing burn after a semicolon when that holds too.
void CertificateTest::boardNotBurnedOrNotPassedGetsATestReport_data()
{
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<bool>("burn");
    QTest::addColumn<int>("gate");
    QTest::addColumn<QString>("because");
    const int none = static_cast<int>(FailReason::None);
    // Burned, so the verdict is the only reason given.
    QTest::newRow("out of tolerance, burned")
        << QStringLiteral("0.03") << true << none << QStringLiteral("the board did not pass (FAIL: out of tolerance).");
    QTest::newRow("within, not burned") << QStringLiteral("0.1") << false << none
                                        << QStringLiteral("the board did not pass (UNFINISHED); nothing was "
                                                          "burned into the board in this session.");
    // burn is true in this row, but after the gate's refusal the report must still say that
    // nothing was burned.
    QTest::newRow("gate refused: no free bank")
        << QStringLiteral("0.1") << true << static_cast<int>(FailReason::NoFreeBank)
        << QStringLiteral("the board did not pass (FAIL: no free bank); "
                          "nothing was burned into the board in this session.");
}

// The Board names no person, so the operator's line falls back to the system login mara; that is
// checked here along with the title and the reasons.
void CertificateTest::boardNotBurnedOrNotPassedGetsATestReport()
{
    QFETCH(QString, tolerance);
    QFETCH(bool, burn);
    QFETCH(int, gate);
    QFETCH(QString, because);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.burn = burn;
    board.gateRefuses = static_cast<FailReason>(gate);
    board.productValues[QStringLiteral("Tolerance")] = tolerance;
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    const QString text = CertificateText(store, folder, id);
    QVERIFY2(!text.isEmpty(), "the report was not written or pdftotext read nothing");
    for (const QString &e : {QStringLiteral("Test report — not a calibration certificate"),
             QStringLiteral("This report certifies no calibration: %1").arg(because),
             QStringLiteral("Operator not signed in by name (system login mara)")})
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
    // contains() minds the case: the report's own title has calibration certificate in small
    // letters, so only the real certificate's title, with its capital C, is caught.
    QVERIFY2(!text.contains(QStringLiteral("Calibration certificate")), qPrintable(text));
}

// The store is new and holds no session, so 999 cannot exist. Load must return nothing and put the
// number asked for into the error, so that the user can see which one was wrong.
void CertificateTest::missingSessionIsNamed()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    QString error;
    QVERIFY(!Certificate::Load(store, 999, error));
    QVERIFY2(error.contains(QStringLiteral("no board session 999")), qPrintable(error));
}

// The Q_OBJECT class is defined in this .cpp, so moc's output for it has to be included here,
// after the class.
QTEST_MAIN(CertificateTest)
#include "test_certificate.moc"
