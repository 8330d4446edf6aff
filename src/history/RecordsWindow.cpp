/*
 * Builds a window that shows sessions from a RecordStore as a filtered list, with the steps of the
 * selected one, statistics and an audit trail on further tabs, and that writes the sessions to CSV
 * or one of them to PDF. The filter widgets hold the state the views share: Filter turns them into
 * a RecordStore::Filter, and the list, statistics, audit trail and CSV export each start from it.
 * A changed filter runs Refresh, which requeries the list, then redraws the detail and the tab on
 * show. The list passes through a proxy that puts words in place of stored names, while the
 * session id is read from the SQL model beneath it. Export and certificate outcomes are told in
 * countLabel, failures in a message box.
 */
#include "RecordsWindow.h"

#include "CheckReview.h"

#include "SessionQueries.h"
#include "SupervisionReport.h"

#include "AppPaths.h"
#include "Certificate.h"
#include "CsvExport.h"
#include "Judge.h"
#include "Messages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>

namespace {

// Stands for "no bound" in both date fields, so Filter compares against it; the first of January
// 2000 itself can therefore not be used as a bound.
const QDate AnyDate(2000, 1, 1);

QDateEdit *NewDateEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The lowest date reads "any": no bound.
    edit->setMinimumDate(AnyDate);
    edit->setSpecialValueText(QStringLiteral("any"));
    edit->setDate(AnyDate);
    return edit;
}

QLineEdit *NewLineEdit(const QString &name, const QString &hint, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setClearButtonEnabled(true);
    return edit;
}

// Joins register words as address=value pairs parted by blanks. The value is in upper case
// hexadecimal, padded to four digits: 31 reads 0x001F. Padding does not shorten, so a longer value
// would keep all its digits.
QString Words(const QList<RecordStore::Word> &words)
{
    QStringList texts;
    for (const RecordStore::Word &w : words)
        texts << QStringLiteral("%1=0x%2").arg(w.address).arg(
            QString::number(w.value, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return texts.join(QLatin1Char(' '));
}

// Joins the typed values as "name=value" pairs. QVariantMap iterates by key, so they come out
// sorted by name, not in the order of typing. Both texts go in through one arg call, so a typed
// value holding "%2" is not taken for a place marker.
QString Inputs(const QVariantMap &typed)
{
    QStringList texts;
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        texts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    return texts.join(QStringLiteral(", "));
}

// Puts one measurement's high and low values on one line, each with its error. The blank after the
// last per cent sign of each bracket keeps it literal: arg replaces a per cent sign followed by a
// number.
QString Pair(const RecordStore::Measurement &m)
{
    return QStringLiteral("high %1 (error %2 %), low %3 (error %4 %)")
        .arg(m.measuredHigh)
        .arg(PercentText(m.errorHighPct))
        .arg(m.measuredLow)
        .arg(PercentText(m.errorLowPct));
}

// "Pass", "Fail", "Not verified", "Unfinished": the certificate's headlines, for a list.
QString Label(VerdictResult result)
{
    const QString headline = RecordNames::Headline(result).toLower();
    return headline.left(1).toUpper() + headline.mid(1);
}

// Where Refresh's query puts them.
constexpr int ResultColumn = 7;
constexpr int ReasonColumn = 8;

// The session list as people read it: the stored result and reason names in words.
class ReadableList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Translates for display alone. Other roles get the stored name, which the result column
    // relies on below when it asks its neighbour for the reason.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant stored = QIdentityProxyModel::data(index, role);
        if (role != Qt::DisplayRole)
            return stored;
        // A result name that ResultFrom does not know falls through and is shown as stored.
        if (index.column() == ResultColumn)
            if (const std::optional<VerdictResult> result = RecordNames::ResultFrom(stored.toString())) {
                // A failure of the station's own is not the board's: it reads as what it was.
                const FailReason reason =
                    RecordNames::ReasonFrom(index.siblingAtColumn(ReasonColumn).data(Qt::EditRole).toString());
                // The three conditions go together: a failure with no reason, or with a reason
                // that is the board's, keeps the ordinary label, as does every result other than
                // Failed.
                if (*result == VerdictResult::Failed && reason != FailReason::None &&
                    !RecordNames::IsBoardFault(reason))
                    return QStringLiteral("Station error");
                return Label(*result);
            }
        if (index.column() == ReasonColumn)
            return RecordNames::Describe(RecordNames::ReasonFrom(stored.toString()));
        return stored;
    }
};

} // namespace

// Builds the widgets first and connects the filters last, so that filling the result box or
// setting the dates starts no query while widgets are still missing. The closing Refresh loads the
// first list. The store is kept by reference and must outlive the window.
RecordsWindow::RecordsWindow(RecordStore &store, QWidget *parent) : QMainWindow(parent), store(store)
{
    setObjectName(QStringLiteral("RecordsWindow"));
    setWindowTitle(QStringLiteral("Tovrin board records"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *filters = new QHBoxLayout;
    fromDate = NewDateEdit(QStringLiteral("fromDate"), central);
    toDate = NewDateEdit(QStringLiteral("toDate"), central);
    productEdit = NewLineEdit(QStringLiteral("productEdit"), QStringLiteral("any product"), central);
    serialEdit = NewLineEdit(QStringLiteral("serialEdit"), QStringLiteral("any serial"), central);
    stationEdit = NewLineEdit(QStringLiteral("stationEdit"), QStringLiteral("any station"), central);
    resultBox = new QComboBox(central);
    resultBox->setObjectName(QStringLiteral("resultBox"));
    // The item's text is for people and its data for the query: Filter reads currentData, so
    // labels can be reworded without changing what is searched for.
    resultBox->addItem(QStringLiteral("any result"), QString());
    for (const VerdictResult r : RecordNames::AllResults)
        resultBox->addItem(Label(r), RecordNames::Of(r));
    // The buddy makes the letter after the ampersand in a label move the focus to that label's
    // field.
    const auto labelled = [&](const QString &text, QWidget *w) {
        auto *label = new QLabel(text, central);
        label->setBuddy(w);
        filters->addWidget(label);
        filters->addWidget(w);
    };
    labelled(QStringLiteral("&From"), fromDate);
    labelled(QStringLiteral("&To"), toDate);
    labelled(QStringLiteral("&Product"), productEdit);
    labelled(QStringLiteral("&Serial"), serialEdit);
    labelled(QStringLiteral("St&ation"), stationEdit);
    labelled(QStringLiteral("&Result"), resultBox);
    layout->addLayout(filters);

    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    auto *splitter = new QSplitter(Qt::Vertical, tabs);
    sessionTable = new QTableView(splitter);
    sessionTable->setObjectName(QStringLiteral("sessionTable"));
    sessionTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    sessionTable->setSelectionMode(QAbstractItemView::SingleSelection);
    sessionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessionTable->verticalHeader()->hide();
    model = new QSqlQueryModel(this);
    auto *readable = new ReadableList(this);
    // The table sees the proxy, while Refresh and SelectedSession work on the model behind it. An
    // identity proxy keeps rows and columns in place, so a row number means the same session in
    // both.
    readable->setSourceModel(model);
    sessionTable->setModel(readable);

    auto *detail = new QWidget(splitter);
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    summaryText = new QPlainTextEdit(detail);
    summaryText->setObjectName(QStringLiteral("summaryText"));
    summaryText->setReadOnly(true);
    summaryText->setMaximumHeight(110);
    stepTable = new QTableWidget(0, 7, detail);
    stepTable->setObjectName(QStringLiteral("stepTable"));
    stepTable->setHorizontalHeaderLabels(
        {QStringLiteral("Time (UTC)"), QStringLiteral("Step"), QStringLiteral("Outcome"), QStringLiteral("Message"),
            QStringLiteral("Inputs as typed"), QStringLiteral("Registers written"), QStringLiteral("Registers read")});
    stepTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stepTable->verticalHeader()->hide();
    stepTable->horizontalHeader()->setStretchLastSection(true);
    detailLayout->addWidget(summaryText);
    detailLayout->addWidget(stepTable);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    tabs->addTab(splitter, QStringLiteral("&Sessions"));
    statisticsView = new QTextBrowser(tabs);
    statisticsView->setObjectName(QStringLiteral("statisticsView"));
    // Keeps a click on a link from replacing the report with the link's target.
    statisticsView->setOpenLinks(false);
    tabs->addTab(statisticsView, QStringLiteral("St&atistics"));
    auditTable = new QTableWidget(0, 9, tabs);
    auditTable->setObjectName(QStringLiteral("auditTable"));
    auditTable->setHorizontalHeaderLabels({QStringLiteral("Time (UTC)"), QStringLiteral("Station"),
        QStringLiteral("User"), QStringLiteral("Program"), QStringLiteral("Change"), QStringLiteral("Subject"),
        QStringLiteral("Setting"), QStringLiteral("Old value"), QStringLiteral("New value")});
    auditTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auditTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    auditTable->verticalHeader()->hide();
    auditTable->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(auditTable, QStringLiteral("A&udit trail"));
    layout->addWidget(tabs, 1);

    auto *buttons = new QHBoxLayout;
    countLabel = new QLabel(central);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    exportButton = new QPushButton(QStringLiteral("&Export to CSV..."), central);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    certificateButton = new QPushButton(QStringLiteral("&Certificate..."), central);
    certificateButton->setObjectName(QStringLiteral("certificateButton"));
    // Stays off until ShowDetail finds a selected session, since a certificate is made for exactly
    // one.
    certificateButton->setEnabled(false);
    buttons->addWidget(countLabel, 1);
    buttons->addWidget(exportButton);
    buttons->addWidget(certificateButton);
    layout->addLayout(buttons);
    setCentralWidget(central);
    resize(1100, 700);

    for (QDateEdit *d : {fromDate, toDate})
        connect(d, &QDateEdit::dateChanged, this, &RecordsWindow::Refresh);
    // editingFinished comes on Enter or when the field loses focus, so the history is not queried
    // at every keystroke.
    for (QLineEdit *e : {productEdit, serialEdit, stationEdit})
        connect(e, &QLineEdit::editingFinished, this, &RecordsWindow::Refresh);
    connect(resultBox, &QComboBox::currentIndexChanged, this, &RecordsWindow::Refresh);
    connect(exportButton, &QPushButton::clicked, this, &RecordsWindow::AskExport);
    connect(certificateButton, &QPushButton::clicked, this, &RecordsWindow::AskCertificate);
    connect(tabs, &QTabWidget::currentChanged, this, &RecordsWindow::RefreshShownTab);
    Refresh();
}

// Reads the filter widgets as they stand at the call. Days are UTC days and both ends count: with
// the 5th in both fields the range runs from 00:00:00.000 to 23:59:59.999 on the 5th. A field left
// at "any" leaves its bound unset.
RecordStore::Filter RecordsWindow::Filter() const
{
    RecordStore::Filter filter;
    if (fromDate->date() != AnyDate)
        filter.from = QDateTime(fromDate->date(), QTime(0, 0), Qt::UTC);
    if (toDate->date() != AnyDate)
        filter.to = QDateTime(toDate->date(), QTime(23, 59, 59, 999), Qt::UTC);
    filter.product = productEdit->text().trimmed();
    filter.serial = serialEdit->text().trimmed();
    filter.station = stationEdit->text().trimmed();
    filter.result = resultBox->currentData().toString();
    return filter;
}

// Runs the list query again and brings the rest of the window in line with it. On failure the
// model is cleared, so rows of an earlier filter do not stay beside the error.
void RecordsWindow::Refresh()
{
    QVariantList values;
    QSqlQuery q;
    QString error;
    // Only the rows on screen are fetched; the model asks for more as the table scrolls.
    const bool ok = SessionQueries::Run(
        store, SessionQueries::List(Filter(), values), values, q, error, SessionQueries::Pass::Scrolled);
    if (!ok) {
        countLabel->setText(QStringLiteral("The board history could not be read: %1").arg(error));
        model->clear();
    } else {
        model->setQuery(std::move(q));
        // While the model can fetch more, rowCount covers just the rows loaded so far, so the
        // store is asked for the total. Once all rows are loaded rowCount is the total, and the
        // second query is spared.
        const qint64 count = model->canFetchMore() ? store.CountSessions(Filter()) : model->rowCount();
        countLabel->setText(count == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(count));
    }
    // Refresh runs many times on the same selection model. Without UniqueConnection each run would
    // add a connection, and one change of row would then call ShowDetail several times.
    connect(sessionTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RecordsWindow::ShowDetail,
        Qt::UniqueConnection);
    // Called directly because a model reset drops the current row without emitting
    // currentRowChanged; the detail would otherwise go on showing a session that is no longer
    // selected.
    ShowDetail();
    // Comes after the count is set, since the statistics report takes countLabel's text.
    RefreshShownTab();
}

// Calls both, as each returns at once unless its own tab is on show. Hidden tabs cost no query and
// are filled when they are opened.
void RecordsWindow::RefreshShownTab()
{
    RefreshStatistics();
    RefreshAudit();
}

// Fills the audit table from the same filter widgets as the list. The product text is matched
// against the subject of a change; serial and result play no part here.
void RecordsWindow::RefreshAudit()
{
    if (tabs->currentWidget() != auditTable)
        return;
    const RecordStore::Filter rows = Filter();
    RecordStore::AuditFilter filter;
    filter.from = rows.from;
    filter.to = rows.to;
    filter.station = rows.station;
    filter.subject = rows.product;
    const std::optional<QList<RecordStore::AuditEntry>> entries = store.Audit(filter);
    // Emptied before the check, so that a failed read leaves no rows from an earlier filter.
    auditTable->setRowCount(0);
    if (!entries) {
        countLabel->setText(QStringLiteral("The audit trail could not be read. Check that the history can be read and "
                                           "that this version of tovrin has opened it once."));
        return;
    }
    // Newest first, as the sessions are; changes written at one time, the last written first.
    QList<RecordStore::AuditEntry> newest(entries->crbegin(), entries->crend());
    // The list was reversed above, and the sort must be stable to keep that order among equal
    // times: a and b of one time, read in that order, become b, a and stay so. A plain sort could
    // swap them.
    std::stable_sort(newest.begin(), newest.end(),
        [](const RecordStore::AuditEntry &a, const RecordStore::AuditEntry &b) { return a.at > b.at; });
    // The rows must exist before they are filled, because setItem ignores a row outside the table.
    auditTable->setRowCount(static_cast<int>(newest.size()));
    for (int row = 0; row < newest.size(); ++row) {
        const RecordStore::AuditEntry &e = newest[row];
        // A value that was not there, or is gone, is told apart from an empty one.
        const auto value = [](const QString &text) { return text.isNull() ? QStringLiteral("(none)") : text; };
        // The order must match the header labels set in the constructor.
        const QStringList cells{e.at.toString(Qt::ISODateWithMs), e.station, e.userName, e.program,
            RecordNames::Of(e.action), e.subject, e.field, value(e.oldValue), value(e.newValue)};
        for (int column = 0; column < cells.size(); ++column)
            auditTable->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    auditTable->resizeColumnsToContents();
}

// Reads the figures for the current filter, adds those of the checks and lays them out in a new
// document for the view. A failed read replaces the report with its error.
void RecordsWindow::RefreshStatistics()
{
    if (tabs->currentWidget() != statisticsView)
        return;
    QString error;
    std::optional<Supervision::Figures> figures = Supervision::Read(store, Filter(), error);
    if (!figures) {
        statisticsView->setPlainText(QStringLiteral("The board history could not be read: %1").arg(error));
        return;
    }
    CheckReview::AddTo(*figures, CheckReview::Checks(store, Filter()));
    auto *document = new QTextDocument(statisticsView);
    SupervisionReport::Fill(*document, *figures, countLabel->text(), QDateTime::currentDateTime());
    // The view deletes a document it made itself; the ones made here are deleted here.
    QTextDocument *old = statisticsView->document();
    // Worked out before setDocument, which may delete the old document and leave the pointer
    // dangling. At the first report the old document is the view's own, so this is false.
    const bool ours = old && old->parent() == statisticsView;
    statisticsView->setDocument(document);
    if (ours)
        old->deleteLater();
}

// The id of the current row, from column 0 of the SQL model, or -1 when no row is current.
// ShowDetail takes a negative id as no selection.
qint64 RecordsWindow::SelectedSession() const
{
    const QModelIndex current = sessionTable->selectionModel()->currentIndex();
    return current.isValid() ? model->data(model->index(current.row(), 0)).toLongLong() : -1;
}

// Rows count from 0 in the order shown. Selecting one also makes it current, which brings up its
// detail through currentRowChanged. A row not yet fetched is outside the model and leaves the
// selection alone.
void RecordsWindow::SelectRow(int row) { sessionTable->selectRow(row); }

// Shows the current session. Its steps are read once and serve three ends: the as-found and
// as-left pairs, the verdict and the step table. The table is emptied first, so that without a
// selection no old steps remain.
void RecordsWindow::ShowDetail()
{
    const qint64 id = SelectedSession();
    certificateButton->setEnabled(id >= 0);
    stepTable->setRowCount(0);
    if (id < 0) {
        summaryText->setPlainText(QStringLiteral("Select a session to see its steps."));
        return;
    }
    const QList<RecordStore::Step> steps = store.Steps(id);
    const RecordStore::FoundAndLeft pairs = Judge::Pairs(steps);
    const ::Verdict verdict = Certificate::VerdictOf(store, id, steps);
    // A session that measured nothing and burned nothing has no as left to miss.
    const bool corrected = pairs.asFound || verdict.bank >= 0;
    // Three cases: a measured pair is shown; with none, a session that was measured or burned says
    // the final measurement is missing; with neither, it reads "none".
    const QString asLeft = pairs.asLeft ? Pair(*pairs.asLeft)
        : corrected                     ? QStringLiteral("not measured after the final correction")
                                        : QStringLiteral("none");
    const std::optional<RecordStore::Session> head = store.FindSession(id);
    // Stays empty for a first test or when the session is not found; a retest count of 2 gives ",
    // RETEST #2".
    const QString retest = head && head->retest > 0 ? QStringLiteral(", RETEST #%1").arg(head->retest) : QString();
    // arg fills the lowest remaining number first, so the retest text, marked %6, is passed last
    // although it stands right after the id. The last four texts go in by one call, so a per cent
    // sign and digit inside a verdict are not replaced in turn.
    summaryText->setPlainText(
        QStringLiteral("Session %1%6, certificate %2\nVerdict: %3\nAs found: %4\nAs left: %5")
            .arg(id)
            .arg(Certificate::Number(store.HistoryId(), id))
            .arg(verdict.Text(), pairs.asFound ? Pair(*pairs.asFound) : QStringLiteral("none"), asLeft, retest));
    stepTable->setRowCount(static_cast<int>(steps.size()));
    for (int r = 0; r < steps.size(); ++r) {
        const RecordStore::Step &s = steps[r];
        // One cell for each header label of stepTable, in the same order.
        const QStringList cells{s.at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), s.kind, s.outcome,
            s.message, Inputs(s.inputsTyped), Words(s.written), Words(s.read)};
        for (int c = 0; c < cells.size(); ++c)
            stepTable->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    stepTable->resizeColumnsToContents();
}

// Exports by the filter, not by the rows on screen, so sessions the table has not fetched yet are
// written too. Returns false after showing the error, and countLabel then keeps its text.
bool RecordsWindow::ExportTo(const QString &path)
{
    const CsvExport::Result result = CsvExport::Write(store, Filter(), path);
    if (!result.ok) {
        Messages::ShowError(this, QStringLiteral("Export to CSV"), result.error);
        return false;
    }
    countLabel->setText(QStringLiteral("%1 sessions written to %2").arg(result.rows).arg(path));
    return true;
}

// Writes the selected session's certificate or test report as a PDF. Returns false after showing
// the error.
bool RecordsWindow::CertificateTo(const QString &path)
{
    QString error;
    const std::optional<Certificate> certificate =
        Certificate::Load(store, SelectedSession(), error, Certificate::Laboratory::In(AppPaths::SettingsFolder()));
    // The order matters: WritePdf is reached when Load gave a certificate, and both report through
    // the same error text.
    if (!certificate || !certificate->WritePdf(path, error)) {
        Messages::ShowError(this, QStringLiteral("Certificate"), error);
        return false;
    }
    QString told = QStringLiteral("%1 %2 written to %3")
                       .arg(certificate->Certifies() ? QStringLiteral("Certificate") : QStringLiteral("Test report"),
                           certificate->Number(), path);
    // A logo that could not be read is told here, as tovrin-records tells it.
    for (const QString &note : certificate->Notes())
        told += QLatin1Char(' ') + note;
    countLabel->setText(told);
    return true;
}

// Asks for a path and leaves the writing to ExportTo. A cancelled dialog returns an empty path,
// and nothing is written.
void RecordsWindow::AskExport()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export sessions to CSV"),
        QStringLiteral("board-records.csv"), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        ExportTo(path);
}

void RecordsWindow::AskCertificate()
{
    // The suggested name carries the session id: session 12 gives certificate-12.pdf.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save certificate"),
        QStringLiteral("certificate-%1.pdf").arg(SelectedSession()), QStringLiteral("PDF files (*.pdf)"));
    if (!path.isEmpty())
        CertificateTo(path);
}
