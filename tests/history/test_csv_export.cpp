// The session list as CSV: awkward texts come back out exactly, the verdict's pairs are the readings
// recorded, every reading can be had row by row; a refused write leaves nothing.
#include "CsvExport.h"
#include "CsvRows.h"
#include "HistoryFill.h"
#include "SettingsFolder.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

// Boards are recorded into a history through HistoryFill, exported with CsvExport, and the
// resulting file is parsed back by CsvRows and compared with what was recorded. Qt Test runs a
// slot ending in _data first and then calls its namesake once for each row it added. Every test
// opens its own RecordStore in its own SettingsFolder, and the class has no fields, so no test or
// row depends on another. QVERIFY and QCOMPARE return from the test function when they fail, so
// the checks on a list's size must stay ahead of the lines that index into it.
class CsvExportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void awkwardTextsComeBackExactly_data();
    void awkwardTextsComeBackExactly();
    void pairsAreTheRecordedReadings_data();
    void pairsAreTheRecordedReadings();
    void filtersPickTheRows();
    void measurementsAreOneRowPerReading();
    void refusedWriteLeavesNoFileAndSaysWhy_data();
    void refusedWriteLeavesNoFileAndSaysWhy();
};

// Each row gives the two texts to record and the two expected after export. An expected text is
// filled in only where the export alters the input.
void CsvExportTest::awkwardTextsComeBackExactly_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serialOut"); // empty: as it went in
    QTest::addColumn<QString>("productOut");
    QTest::newRow("plain") << QStringLiteral("SN-1") << QStringLiteral("WB-5V") << QString() << QString();
    QTest::newRow("quotes") << QStringLiteral("SN \"A\"") << QStringLiteral("\"5V\" amp") << QString() << QString();
    QTest::newRow("commas") << QStringLiteral("SN,1,2") << QStringLiteral("WB, 5 V") << QString() << QString();
    // Both a lone LF and a CRLF inside a field must survive, so neither the writer nor the parser
    // may normalise line ends or take them for the end of a row.
    QTest::newRow("line breaks") << QStringLiteral("SN\n1") << QStringLiteral("first line\r\nsecond line") << QString()
                                 << QString();
    QTest::newRow("non-ASCII") << QStringLiteral("Nº 7-ü") << QStringLiteral("Wägezelle 称重 Ω") << QString()
                               << QString();
    // A leading tab gets an apostrophe in front while a leading space does not. The blanks
    // themselves, trailing ones included, are never trimmed.
    QTest::newRow("blanks at the ends") << QStringLiteral(" SN ") << QStringLiteral("\tWB ") << QString()
                                        << QStringLiteral("'\tWB ");
    // What a spreadsheet would run as a formula stays text; a plain number stays a number.
    QTest::newRow("formulas") << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")")
                              << QStringLiteral("+cmd|' /C calc'!A0")
                              << QStringLiteral("'=HYPERLINK(\"http://x\",\"y\")")
                              << QStringLiteral("'+cmd|' /C calc'!A0");
    // "-2+3" starts like a number but is not one as a whole, so it is prefixed. The next row holds
    // the counterpart: "-0.5" and "+12e-3" parse completely as numbers and pass unchanged despite
    // the sign.
    QTest::newRow("at and minus") << QStringLiteral("@SUM(1+1)") << QStringLiteral("-2+3")
                                  << QStringLiteral("'@SUM(1+1)") << QStringLiteral("'-2+3");
    QTest::newRow("numbers") << QStringLiteral("-0.5") << QStringLiteral("+12e-3") << QString() << QString();
    // The empty serialOut falls back to the serial, which is empty too, so an empty field must
    // stay empty, without an apostrophe, even beside a product that gets one.
    QTest::newRow("empty serial") << QString() << QStringLiteral("=1+2") << QString() << QStringLiteral("'=1+2");
}

void CsvExportTest::awkwardTextsComeBackExactly()
{
    QFETCH(QString, serial);
    QFETCH(QString, product);
    QFETCH(QString, serialOut);
    QFETCH(QString, productOut);
    // Declared before the store, so that the store is destroyed first, while the folder object
    // still exists.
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
    // The count covers sessions only. The parsed file has one row more, its header.
    QCOMPARE(result.rows, 1);
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], CsvExport::Columns());
    const QStringList &row = rows[1];
    // A separator or line break that was not quoted properly would split the row and change its
    // field count, so this is checked before single fields are looked up.
    QCOMPARE(row.size(), CsvExport::Columns().size());
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("session"))], QString::number(id));
    // Looking fields up by column name keeps the test valid when columns are reordered. An empty
    // expected text means the input itself is expected.
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("serial"))], serialOut.isEmpty() ? serial : serialOut);
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("product"))], productOut.isEmpty() ? product : productOut);
    QCOMPARE(row[CsvExport::Columns().indexOf(QStringLiteral("result"))], QStringLiteral("Passed"));
    // The start time HistoryFill gives a board by default, written in UTC with milliseconds and a
    // closing Z.
    QCOMPARE(
        row[CsvExport::Columns().indexOf(QStringLiteral("started_utc"))], QStringLiteral("2026-11-03T08:15:00.000Z"));
}

namespace {

// Gives the fewest digits that read back as the same double, so 5.0123 stays "5.0123". Comparing
// such texts is as strict as comparing the doubles bit for bit.
QString Shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

// The step's reading at point; nullptr when it has none.
const RecordStore::Reading *ReadingOf(const RecordStore::Step &step, LoadPoint point)
{
    // The result points into step.readings, so the caller has to keep the step alive as long as it
    // uses the pointer. The first reading at the point wins.
    for (const RecordStore::Reading &r : step.readings)
        if (r.point == point)
            return &r;
    return nullptr;
}

} // namespace

// The rows vary the meter and whether the board was measured after calibration. The verdict and
// the source of the pair follow from these two.
void CsvExportTest::pairsAreTheRecordedReadings_data()
{
    QTest::addColumn<QString>("meter"); // empty: typed
    QTest::addColumn<bool>("asLeft");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("source");
    QTest::newRow("typed") << QString() << true << QStringLiteral("Passed") << QStringLiteral("typed");
    QTest::newRow("read") << QStringLiteral("ACME,DMM-6,0001,1.0") << true << QStringLiteral("Passed")
                          << QStringLiteral("read");
    // The as-found pair's source then.
    QTest::newRow("not measured after") << QStringLiteral("ACME,DMM-6,0001,1.0") << false
                                        << QStringLiteral("NotVerified") << QStringLiteral("typed");
}

void CsvExportTest::pairsAreTheRecordedReadings()
{
    QFETCH(QString, meter);
    QFETCH(bool, asLeft);
    QFETCH(QString, result);
    QFETCH(QString, source);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = meter;
    // Pairs are no load first, then loaded. Over the 5 V span the as-found errors are 0.174 % and
    // 0.246 %, outside the 0.1 % tolerance; the as-left ones are -0.024 % and 0.042 %, inside it.
    board.asFound = {0.0087, 5.0123};
    board.asLeft = {-0.0012, 5.0021};
    board.uncertainty = 0.0004; // 0.008 % of the 5 V span
    if (!asLeft)
        board.asLeft.reset();
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    const QString path = folder.FilePath(QStringLiteral("out.csv"));
    const CsvExport::Result written = CsvExport::Write(store, {}, path);
    QVERIFY2(written.ok, qPrintable(written.error));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    QCOMPARE(rows.size(), 2);
    // Reads a field of the only data row by column name. A missing column gives index -1, which
    // value() turns into "(no column)", so the comparison fails with a readable text and an absent
    // column cannot pass for an empty one.
    const auto field = [&rows](const char *column) {
        return rows[1].value(CsvExport::Columns().indexOf(QLatin1String(column)), QStringLiteral("(no column)"));
    };

    // The readings as recorded: the Calibrate's are the as found, the last ones measured after it
    // the as left.
    const QList<RecordStore::Step> steps = store.Steps(id);
    const RecordStore::Reading *foundNoLoad = nullptr, *foundLoaded = nullptr;
    const RecordStore::Reading *leftNoLoad = nullptr, *leftLoaded = nullptr;
    // Iterating by reference matters: the pointers collected here refer to readings inside the
    // steps list, not to copies that end with each pass.
    for (const RecordStore::Step &s : steps) {
        if (s.kind == QLatin1String("Calibrate")) {
            foundNoLoad = ReadingOf(s, LoadPoint::NoLoad);
            foundLoaded = ReadingOf(s, LoadPoint::Loaded);
        } else if (s.kind == QLatin1String("Measure")) {
            // The pointer is replaced only when this step has a reading at the point, so a step
            // that measured just one point does not clear the other. Later steps overwrite earlier
            // ones.
            if (const RecordStore::Reading *r = ReadingOf(s, LoadPoint::NoLoad))
                leftNoLoad = r;
            if (const RecordStore::Reading *r = ReadingOf(s, LoadPoint::Loaded))
                leftLoaded = r;
        }
    }
    QVERIFY(foundNoLoad && foundLoaded);
    QCOMPARE(leftNoLoad != nullptr, asLeft);
    // The span comes from the desired values, not the measured ones, so a reading's own error does
    // not change the scale it is judged on.
    const double span = foundLoaded->desired - foundNoLoad->desired;
    QCOMPARE(span, 5.0);
    // The literal pins the digits written; the next line ties the same field to the value the
    // store holds.
    QCOMPARE(field("as_found_loaded"), QStringLiteral("5.0123"));
    QCOMPARE(field("as_found_loaded"), Shortest(foundLoaded->value));
    // The error is a percentage of span: (0.0087 - 0) / 5 * 100 is 0.174. Keep the order of
    // division and multiplication, since another order may round differently in the last bit and
    // the shortest digits would show it.
    QCOMPARE(field("as_found_no_load_error_pct"), Shortest((foundNoLoad->value - foundNoLoad->desired) / span * 100));
    if (asLeft) {
        QCOMPARE(field("as_left_no_load"), QStringLiteral("-0.0012"));
        QCOMPARE(field("as_left_loaded"), Shortest(leftLoaded->value));
        QCOMPARE(field("as_left_loaded_error_pct"), Shortest((leftLoaded->value - leftLoaded->desired) / span * 100));
        QCOMPARE(field("as_left_no_load_error_pct"), Shortest((leftNoLoad->value - leftNoLoad->desired) / span * 100));
    } else {
        // With nothing measured after calibration the columns still exist but are empty, rather
        // than showing 0 or repeating the as-found pair.
        for (const char *column :
            {"as_left_no_load", "as_left_loaded", "as_left_no_load_error_pct", "as_left_loaded_error_pct"})
            QCOMPARE(field(column), QString());
    }
    QCOMPARE(field("result"), result);
    QCOMPARE(field("reason"), QString());
    QCOMPARE(field("tolerance_pct"), QStringLiteral("0.1"));
    // U and the TUR of the as-left pair, when it was read; the rule it was judged by.
    const bool readLeft = asLeft && !meter.isEmpty();
    // 0.0004 V over 5 V is 0.008 %, and the 0.1 % tolerance divided by that gives a TUR of 12.5.
    // Both fields stay empty for typed readings and for a board without an as-left pair.
    QCOMPARE(field("as_left_u_pct"), readLeft ? Shortest(0.0004 / 5 * 100) : QString());
    QCOMPARE(field("tur"), readLeft ? Shortest(0.1 / (0.0004 / 5 * 100)) : QString());
    QCOMPARE(field("decision_rule"), QStringLiteral("simple"));
    QCOMPARE(field("bank"), QStringLiteral("2"));
    QCOMPARE(field("source"), source);
}

void CsvExportTest::filtersPickTheRows()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    // Sessions start a minute apart from midnight and take their product by i % 3, which is what
    // makes the expected count computable.
    QVERIFY(HistoryFill::Many(store, 300, QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC)));
    RecordStore::Filter filter;
    filter.product = QStringLiteral("WB-1");
    filter.from = QDateTime(QDate(2026, 11, 1), QTime(1, 0), Qt::UTC); // from session 60 on
    const QString path = folder.FilePath(QStringLiteral("out.csv"));
    const CsvExport::Result result = CsvExport::Write(store, filter, path);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    // The first match is i = 61 and the last i = 298, so (298 - 61) / 3 + 1 = 80. The parsed file
    // adds the header.
    QCOMPARE(result.rows, 80); // i in [60, 300) with i % 3 == 1
    QCOMPARE(rows.size(), 81);
    for (qsizetype r = 1; r < rows.size(); ++r)
        QCOMPARE(rows[r][8], QStringLiteral("WB-1"));
}

void CsvExportTest::measurementsAreOneRowPerReading()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    // A second board in the same history shows that the serial filter works: without it, this
    // board's readings would be exported too.
    HistoryFill::Board other;
    other.serial = QStringLiteral("SN-OTHER");
    QVERIFY(HistoryFill::Record(store, other) > 0);
    HistoryFill::Board board;
    board.meter = QStringLiteral("ACME,DMM-6,0001,1.0");
    board.uncertainty = 0.0004;
    board.worstCase = 0.0005;
    // The NaN at the end stands for a term without a value and must come out as an empty field,
    // not as "nan".
    board.terms = RecordStore::UncertaintyTerms{0.000225, 0.000225, 2e-5, 3e-5, 2, 10, 36, std::nan("")};
    const qint64 id = HistoryFill::Record(store, board);
    QVERIFY(id > 0);
    RecordStore::Filter filter;
    filter.serial = board.serial;
    const QString path = folder.FilePath(QStringLiteral("readings.csv"));
    const CsvExport::Result written = CsvExport::WriteMeasurements(store, filter, path);
    QVERIFY2(written.ok, qPrintable(written.error));
    QCOMPARE(written.rows, 4);
    const QList<QStringList> rows = CsvRows(TestSupport::ReadBytes(path));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], CsvExport::MeasurementColumns());
    // The typed pair the Calibrate took, then what the meter read after it, in the order taken.
    QStringList points, kinds;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QCOMPARE(rows[r].size(), CsvExport::MeasurementColumns().size());
        QCOMPARE(rows[r][0], QString::number(id));
        kinds << rows[r][4];
        points << rows[r][5];
    }
    // One row per reading, not per step: the single Calibrate step holds two readings and so fills
    // two rows.
    QCOMPARE(kinds,
        (QStringList{QStringLiteral("Calibrate"), QStringLiteral("Calibrate"), QStringLiteral("Measure"),
            QStringLiteral("Measure")}));
    QCOMPARE(points,
        (QStringList{
            QStringLiteral("NoLoad"), QStringLiteral("Loaded"), QStringLiteral("NoLoad"), QStringLiteral("Loaded")}));
    // Step ids are given by the store, so the expected one is looked up. It stays -1, and fails
    // the check below, when no Measure step starts with a loaded reading.
    qint64 measureLoaded = -1;
    for (const RecordStore::Step &s : store.Steps(id))
        if (s.kind == QLatin1String("Measure") && !s.readings.isEmpty() && s.readings[0].point == LoadPoint::Loaded)
            measureLoaded = s.id;
    QVERIFY(measureLoaded > 0);
    QCOMPARE(rows[4].mid(0, 13),
        (QStringList{QString::number(id), QStringLiteral("SN-1001"), QStringLiteral("WB-5V"),
            QString::number(measureLoaded), QStringLiteral("Measure"), QStringLiteral("Loaded"),
            QStringLiteral("5.0021"), QStringLiteral("V"), QStringLiteral("5"), QStringLiteral("read"),
            QStringLiteral("ACME,DMM-6,0001,1.0"), QStringLiteral("2026-11-03T08:17:00.000Z"),
            QStringLiteral("0:0x0125 1:0x4A30 2:0x6800 3:0x0000 4:0x0D80")}));
    // What rebuilds U, beside U, the rule and the TUR of 0.1 % against 0.0004 V of a 5 V span.
    const auto at = [&rows](qsizetype r, const char *column) {
        return rows[r].value(CsvExport::MeasurementColumns().indexOf(QLatin1String(column)));
    };
    // The terms are not exported in the order they were given: the 10 moves up to follow the first
    // 0.000225. The 12.5 is 0.1 / (0.0004 / 5 * 100).
    QCOMPARE(rows[4].mid(13),
        (QStringList{CsvExport::Number(0.0004), QStringLiteral("simple"), QStringLiteral("12.5"),
            CsvExport::Number(0.0005), CsvExport::Number(0.000225), QStringLiteral("10"), CsvExport::Number(0.000225),
            CsvExport::Number(2e-5), CsvExport::Number(3e-5), QStringLiteral("2"), QStringLiteral("36"), QString()}));
    QCOMPARE(at(1, "u"), QString()); // typed: none
    QCOMPARE(at(1, "coverage"), QString());
    QCOMPARE(rows[1][9], QStringLiteral("typed"));
    QCOMPARE(rows[1][10], QString());
    // The first two entries differ from those of the measured row above, so this text belongs to
    // the reading's own step and not to the session.
    QCOMPARE(rows[1][12], QStringLiteral("0:0x0100 1:0x4000 2:0x6800 3:0x0000 4:0x0D80"));
}

void CsvExportTest::refusedWriteLeavesNoFileAndSaysWhy_data()
{
    QTest::addColumn<bool>("measurements");
    QTest::newRow("sessions") << false;
    QTest::newRow("readings") << true;
}

void CsvExportTest::refusedWriteLeavesNoFileAndSaysWhy()
{
    QFETCH(bool, measurements);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    // With a session in the history, the row count of 0 checked below can only come from the
    // refused write, not from an empty export.
    QVERIFY(HistoryFill::Record(store, {}) > 0);
    // A file where the folder should be: refused even for root.
    const QString notAFolder = folder.FilePath(QStringLiteral("plain-file"));
    QVERIFY(TestSupport::WriteBytes(notAFolder, "x"));
    const QString path = notAFolder + QStringLiteral("/out.csv");
    const CsvExport::Result result =
        measurements ? CsvExport::WriteMeasurements(store, {}, path) : CsvExport::Write(store, {}, path);
    QVERIFY(!result.ok);
    QCOMPARE(result.rows, 0);
    QVERIFY2(result.error.contains(path) && result.error.contains(QStringLiteral("was not written")),
        qPrintable(result.error));
    QVERIFY(!QFile::exists(path));
    // The plain file in the way must be neither replaced by a folder nor changed.
    QCOMPARE(TestSupport::ReadBytes(notAFolder), QByteArray("x"));
}

QTEST_GUILESS_MAIN(CsvExportTest)
#include "test_csv_export.moc"
