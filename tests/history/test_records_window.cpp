// The records window over a history of many sessions, offscreen: the filters narrow the rows,
// the list and the detail pane tell each session's verdict, the detail pane shows the selected
// session's steps, and the buttons' exports follow the filters.
#include "BoxRecorder.h"
#include "CsvRows.h"
#include "HistoryFill.h"
#include "RecordsWindow.h"
#include "SettingsFolder.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace {

// The expected counts are computed from this number. It divides by 3, so a product's share is
// exactly 1000, and it exceeds the 2880 minutes of two days, so the "from a day" filter still has
// filled sessions to keep. Check both before changing it.
constexpr int Many = 3000;

// Every row the filters let through, fetched to the end as a scrolling person would.
int AllRows(QAbstractItemModel *model)
{
    // The empty index is the model's root. A model that fetches in batches counts just the rows
    // fetched so far, so the number of matches is known only when it has no more to give.
    while (model->canFetchMore({}))
        model->fetchMore({});
    return model->rowCount();
}

} // namespace

// Each test, and each data row of a test, gets its own folder, store and window from init() and
// loses them in cleanup(). Filters set, sessions recorded and audit entries appended by one test
// therefore cannot reach the next. The tests drive the window through its child widgets, found by
// object name, and through its own SelectRow, ExportTo and CertificateTo.
class RecordsWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void filtersNarrowTheRows_data();
    void filtersNarrowTheRows();
    void detailPaneShowsEveryStep();
    void listAndDetailTellTheVerdict_data();
    void listAndDetailTellTheVerdict();
    void exportAndCertificateFollowTheSelection();
    void auditTabListsChangesByTheFilters();

private:
    // The order of these three matters: the window works on the store and the store on the folder.
    // Members are destroyed from the last to the first, which suits that, and cleanup() keeps to
    // the same order.
    std::unique_ptr<TestSupport::SettingsFolder> folder;
    std::unique_ptr<RecordStore> store;
    std::unique_ptr<RecordsWindow> window;
    // The id of the one fully recorded board, set anew by init(); -1 until then.
    qint64 board = -1;
};

void RecordsWindowTest::init()
{
    folder = std::make_unique<TestSupport::SettingsFolder>();
    store = std::make_unique<RecordStore>();
    QVERIFY2(store->Open(folder->Path(), {}), qPrintable(store->Error()));
    // These sessions start from 1 October, a minute apart, and fill the list behind the one
    // recorded board.
    QVERIFY(HistoryFill::Many(*store, Many, QDateTime(QDate(2026, 10, 1), QTime(0, 0), Qt::UTC)));
    // The defaults of HistoryFill's board give a session that passes; it is the newest in the
    // history.
    board = HistoryFill::Record(*store, {});
    QVERIFY(board > 0);
    // Built after the history is filled, so the first list it shows already has every session.
    window = std::make_unique<RecordsWindow>(*store);
    window->show();
}

void RecordsWindowTest::cleanup()
{
    // The window goes first because it was given the store by reference.
    window.reset();
    store.reset();
    folder.reset();
}

// Each row names a widget, the value to put in it and the number of sessions that must remain. The
// value is a text, an ISO date or a result's stored name, depending on the widget.
void RecordsWindowTest::filtersNarrowTheRows_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("rows");
    // The 3000 filled sessions and the recorded board.
    QTest::newRow("none") << QString() << QString() << Many + 1;
    QTest::newRow("serial") << QStringLiteral("serialEdit") << QStringLiteral("SN77") << 1;
    // A third of the filled sessions carry this product: 1000.
    QTest::newRow("product") << QStringLiteral("productEdit") << QStringLiteral("WB-2") << Many / 3;
    QTest::newRow("station") << QStringLiteral("stationEdit") << QStringLiteral("line-3") << 1;
    QTest::newRow("result") << QStringLiteral("resultBox") << QStringLiteral("Passed") << 1;
    // The filled sessions are the unfinished ones. With one passed and none failed, the three
    // result rows add up to the whole history.
    QTest::newRow("result unfinished") << QStringLiteral("resultBox") << QStringLiteral("Unfinished") << Many;
    QTest::newRow("result failed") << QStringLiteral("resultBox") << QStringLiteral("Failed") << 0;
    // Session i starts i minutes after 2026-10-01 00:00 UTC; the recorded board on 2026-11-03.
    QTest::newRow("to a day") << QStringLiteral("toDate") << QStringLiteral("2026-10-01") << 24 * 60;
    // The first two days hold 2 * 1440 = 2880 sessions, which leaves 120 of the 3000. The recorded
    // board from November makes it 121.
    QTest::newRow("from a day") << QStringLiteral("fromDate") << QStringLiteral("2026-10-03") << Many - 2 * 24 * 60 + 1;
    QTest::newRow("unknown serial") << QStringLiteral("serialEdit") << QStringLiteral("nobody") << 0;
}

void RecordsWindowTest::filtersNarrowTheRows()
{
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(int, rows);
    if (auto *edit = window->findChild<QLineEdit *>(control)) {
        edit->setText(value);
        // setText() does not emit editingFinished, so the signal is sent by hand, as pressing
        // Enter or leaving the field would do.
        Q_EMIT edit->editingFinished();
    } else if (auto *date = window->findChild<QDateEdit *>(control)) {
        // Setting a new date emits the widget's change signal by itself, so nothing has to be sent
        // by hand here or for the box below.
        date->setDate(QDate::fromString(value, Qt::ISODate));
    } else if (auto *box = window->findChild<QComboBox *>(control)) {
        // The box is searched by the data of its items, the stored result name, and not by the
        // label a user reads.
        box->setCurrentIndex(box->findData(value));
    } else {
        // A name that belongs to none of the three widget types ends here and fails unless it is
        // empty. Without this a mistyped name would go on with no filter set.
        QVERIFY(control.isEmpty());
    }
    auto *table = window->findChild<QTableView *>(QStringLiteral("sessionTable"));
    QVERIFY(table);
    const QString counted = rows == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(rows);
    // The label is read before the rows are fetched to the end, so it has to tell the full number
    // of matches and not the number loaded so far.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("countLabel"))->text(), counted);
    QCOMPARE(AllRows(table->model()), rows);
}

void RecordsWindowTest::detailPaneShowsEveryStep()
{
    auto *steps = window->findChild<QTableWidget *>(QStringLiteral("stepTable"));
    auto *certificate = window->findChild<QPushButton *>(QStringLiteral("certificateButton"));
    QVERIFY(steps && certificate);
    // Without a selected session there is nothing to certify.
    QVERIFY(!certificate->isEnabled());
    // Newest first: the recorded board is the top row.
    window->SelectRow(0);
    QCOMPARE(window->SelectedSession(), board);
    QVERIFY(certificate->isEnabled());
    QStringList kinds;
    // Column 1 holds the kind of each step, in the order the steps were recorded.
    for (int r = 0; r < steps->rowCount(); ++r)
        kinds << steps->item(r, 1)->text();
    QCOMPARE(kinds,
        (QStringList{QStringLiteral("Validate"), QStringLiteral("Calibrate"), QStringLiteral("Measure"),
            QStringLiteral("Program"), QStringLiteral("Programmed"), QStringLiteral("Close")}));
    // Row 4 counts from 0, so it is the Programmed step.
    QCOMPARE(steps->item(4, 3)->text(), QStringLiteral("Bank 2 read back whole."));
    const QString summary = window->findChild<QPlainTextEdit *>(QStringLiteral("summaryText"))->toPlainText();
    // The newline belongs to the check: after PASS the line must end, with no reason behind it.
    QVERIFY2(summary.contains(QStringLiteral("Verdict: PASS\n")), qPrintable(summary));
    // The errors are in percent of 5: (5.0123 - 5) / 5 is 0.2460 % and 0.0087 / 5 is 0.1740 %.
    QVERIFY2(summary.contains(QStringLiteral("As found: high 5.0123 (error 0.2460 %), low 0.0087 (error 0.1740 %)")),
        qPrintable(summary));
    // After the correction 0.0021 / 5 gives 0.0420 % and -0.0012 / 5 gives -0.0240 %; the sign is
    // kept.
    QVERIFY2(summary.contains(QStringLiteral("As left: high 5.0021 (error 0.0420 %), low -0.0012 (error -0.0240 %)")),
        qPrintable(summary));
}

void RecordsWindowTest::listAndDetailTellTheVerdict_data()
{
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<bool>("asLeft"); // a pair measured after the Calibrate
    QTest::addColumn<QString>("result"); // the filter's data: the stored name
    QTest::addColumn<QString>("label"); // what the list and the filter show
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("asLeftLine");
    // The high point is left 0.0420 % off, above the tolerance of 0.03, so the board fails
    // although its low point at -0.0240 % is within it.
    QTest::newRow("failed") << QStringLiteral("0.03") << true << QStringLiteral("Failed") << QStringLiteral("Fail")
                            << QStringLiteral("out of tolerance") << QStringLiteral("FAIL: out of tolerance")
                            << QStringLiteral("As left: high 5.0021 (error 0.0420 %)");
    // Here the tolerance is wide enough for the usual as-left values, but none were measured. The
    // as-found pair does not stand in for them, so the result is neither a pass nor a fail. The
    // list shows no reason; the detail pane does.
    QTest::newRow("not verified") << QStringLiteral("0.1") << false << QStringLiteral("NotVerified")
                                  << QStringLiteral("Not verified") << QString()
                                  << QStringLiteral("NOT VERIFIED: not measured after the final correction")
                                  << QStringLiteral("As left: not measured after the final correction");
}

// Follows one judged board through the window: recorded in the store, found by the result filter,
// shown in the list with label and reason, then explained in the detail pane.
void RecordsWindowTest::listAndDetailTellTheVerdict()
{
    QFETCH(QString, tolerance);
    QFETCH(bool, asLeft);
    QFETCH(QString, result);
    QFETCH(QString, label);
    QFETCH(QString, reason);
    QFETCH(QString, verdict);
    QFETCH(QString, asLeftLine);
    // Starts from the same defaults as the board of init() and changes just what decides the
    // verdict, and the serial.
    HistoryFill::Board b;
    b.serial = QStringLiteral("SN-JUDGED");
    b.productValues[QStringLiteral("Tolerance")] = tolerance;
    if (!asLeft)
        b.asLeft.reset();
    // The window is already open at this point. The list is read after the filter has been changed
    // below.
    const qint64 judged = HistoryFill::Record(*store, b);
    QVERIFY(judged > 0);
    auto *box = window->findChild<QComboBox *>(QStringLiteral("resultBox"));
    const int option = box->findData(result);
    // Rules out -1, which findData() returns for an unknown name, and also the first entry of the
    // box.
    QVERIFY(option > 0);
    QCOMPARE(box->itemText(option), label);
    box->setCurrentIndex(option);

    auto *table = window->findChild<QTableView *>(QStringLiteral("sessionTable"));
    QAbstractItemModel *list = table->model();
    // The board of init() passed and the filled sessions are unfinished, so the judged board is
    // the one match.
    QCOMPARE(AllRows(list), 1);
    QCOMPARE(list->data(list->index(0, 0)).toLongLong(), judged);
    // Finds a column by its heading, so the checks do not depend on the order of the columns.
    // Returns -1 when no heading matches.
    const auto column = [list](const QString &name) {
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    };
    QCOMPARE(list->data(list->index(0, column(QStringLiteral("Result")))).toString(), label);
    QCOMPARE(list->data(list->index(0, column(QStringLiteral("Reason")))).toString(), reason);

    window->SelectRow(0);
    const QString summary = window->findChild<QPlainTextEdit *>(QStringLiteral("summaryText"))->toPlainText();
    QVERIFY2(summary.contains(QStringLiteral("Verdict: ") + verdict + QLatin1Char('\n')), qPrintable(summary));
    QVERIFY2(summary.contains(asLeftLine), qPrintable(summary));
    // The as-found values are reported the same in both cases; neither the tolerance nor a missing
    // as-left pair changes them.
    QVERIFY2(summary.contains(QStringLiteral("As found: high 5.0123 (error 0.2460 %)")), qPrintable(summary));
}

void RecordsWindowTest::exportAndCertificateFollowTheSelection()
{
    // In place before the first export, so the count at the end also covers boxes raised by the
    // exports that succeed.
    TestSupport::BoxRecorder boxes;
    auto *product = window->findChild<QLineEdit *>(QStringLiteral("productEdit"));
    product->setText(QStringLiteral("WB-0"));
    Q_EMIT product->editingFinished();
    const QString csv = folder->FilePath(QStringLiteral("filtered.csv"));
    QVERIFY(window->ExportTo(csv));
    // The header and the 1000 sessions of this product. The list has not been scrolled to its end
    // here, so the export cannot rely on the rows already fetched.
    QCOMPARE(CsvRows(TestSupport::ReadBytes(csv)).size(), 1 + Many / 3);

    // Row 0 of the filtered list, not of the whole history.
    window->SelectRow(0);
    const QString pdf = folder->FilePath(QStringLiteral("certificate.pdf"));
    QVERIFY(window->CertificateTo(pdf));
    // A PDF file begins with these four characters, which tells a real document from an empty or
    // plain text file.
    QVERIFY(TestSupport::ReadBytes(pdf).startsWith("%PDF"));
    // A refused write is told once, plainly.
    boxes.ExpectPrefix(QStringLiteral("The CSV file %1/inside-a-file.csv was not written").arg(csv));
    // The CSV just written is a file and cannot act as a folder, so this path cannot be created on
    // any platform.
    QVERIFY(!window->ExportTo(csv + QStringLiteral("/inside-a-file.csv")));
    QCOMPARE(boxes.Boxes().size(), 1);
}

// Changes to two products on two days: the tab shows them newest first with old and new values,
// narrowed by the same dates and product as the sessions, and told apart from a value never set.
void RecordsWindowTest::auditTabListsChangesByTheFilters()
{
    QList<RecordStore::AuditEntry> audit = HistoryFill::ThreeChanges();
    QVERIFY2(store->AppendAudit(audit), qPrintable(store->Error()));

    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabs"));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("auditTable"));
    QVERIFY(tabs && table);
    tabs->setCurrentWidget(table);
    // Joins the cells of one row with bars, so that a single comparison covers every column and
    // its order. Each cell must have an item.
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        return cells.join(QLatin1Char('|'));
    };
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(
        row(0), QStringLiteral("2026-11-05T07:00:00.000Z|bench-1|ann|tovrin|ProductEdited|WB-5V|Tolerance|0.1|0.2"));
    // A value seen for the first time has no old value; the tab shows "(none)" in its place.
    QCOMPARE(
        row(2), QStringLiteral("2026-11-03T07:00:00.000Z|bench-1|ann|tovrin|FirstSeen|WB-5V|Tolerance|(none)|0.1"));

    auto *product = window->findChild<QLineEdit *>(QStringLiteral("productEdit"));
    product->setText(QStringLiteral("LC-420"));
    Q_EMIT product->editingFinished();
    QCOMPARE(table->rowCount(), 1);
    // The reverse case: a removed product keeps its old value and shows "(none)" as the new one.
    QCOMPARE(row(0),
        QStringLiteral("2026-11-03T07:00:00.000Z|bench-1|ann|tovrin|ProductRemoved|LC-420|Name|Load cell|(none)"));

    // The filters work together, so the product has to go first: its one change is from 3 November
    // and the date below would leave nothing. As with setText(), clear() needs the signal sent by
    // hand.
    product->clear();
    Q_EMIT product->editingFinished();
    // Of the three changes, two are from 3 November and drop out. The edit of 5 November stays,
    // with its step from 0.1 to 0.2.
    window->findChild<QDateEdit *>(QStringLiteral("fromDate"))->setDate(QDate(2026, 11, 4));
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(row(0).endsWith(QStringLiteral("|0.1|0.2")));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(RecordsWindowTest)
#include "test_records_window.moc"
