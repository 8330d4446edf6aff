/*
 * Puts the station core on the screen and turns scans, keys and clicks into calls on it. A press
 * goes through Start: the core's Admit refuses or asks, which Refused shows, or RunBoard runs the
 * board and its result goes to ShowResult. Meanwhile the core's signals fill the steps table, and
 * handlers ask Running() first, since they can be called before RunBoard has returned. SetRunning
 * must bracket a run, as it locks the inputs and then lets UpdateStart decide on Start.
 */
#include "LineWindow.h"
#include "ResultLook.h"

#include "AppError.h"
#include "CatalogueStore.h"
#include "ErrorHistogram.h"
#include "LineNumbers.h"
#include "StationPanel.h"
#include "LocalSettings.h"
#include "NumberText.h"
#include "OperatorSignIn.h"
#include "ProfileFile.h"
#include "Workflow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
QFont Sized(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

using ResultLook::Amber;
using ResultLook::Band;
using ResultLook::DarkGreen;
using ResultLook::DarkRed;
using ResultLook::Ink;
using ResultLook::Word;
} // namespace

// Builds in an order that matters: widgets first, then the layouts, then the connections, and only
// then the first ShowDrift and CheckStation, which write into the labels made above.
LineWindow::LineWindow(Workflow &workflow, const QString &port, QWidget *parent)
    : QWidget(parent), flow(workflow), station(workflow)
{
    setWindowTitle(QStringLiteral("Tovrin line station"));
    station.SetAskReading([this](Workflow::Point point, const QString &unit) { return AskReading(point, unit); });

    edtSerial = new QLineEdit(this);
    edtSerial->setObjectName(QStringLiteral("edtSerial"));
    edtSerial->setFont(Sized(font(), 2.0, true));
    edtSerial->setPlaceholderText(QStringLiteral("Scan the serial number"));
    edtSerial->setAccessibleName(QStringLiteral("Serial number"));
    edtSerial->installEventFilter(this);
    cbbProduct = new QComboBox(this);
    cbbProduct->addItems(CatalogueStore::ListProducts(flow.CatalogueFile()));
    // addItems has already selected the first entry of a filled list. findText gives -1 for a
    // model that is not in the list, which clears that selection and lets the branch below choose
    // and read the product.
    cbbProduct->setCurrentIndex(cbbProduct->findText(flow.Product().Model));
    // The product shown is the one used: with none chosen yet, the first in the list.
    if (cbbProduct->currentIndex() < 0 && cbbProduct->count() > 0) {
        cbbProduct->setCurrentIndex(0);
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), cbbProduct->currentText()), Workflow::Remember::ThisRun);
    }
    edtPort = new QLineEdit(port, this);
    lblInstruments = new QLabel(this);
    lblInstruments->setText(flow.HasMeter() ? QStringLiteral("Meter configured: readings are taken by the meter.")
                                            : QStringLiteral("No meter: you type the two readings of each board."));
    lblDuplicate = new QLabel(this);
    lblDuplicate->setStyleSheet(QStringLiteral("color: #B71C1C; font-weight: bold"));
    lblDuplicate->setWordWrap(true);
    lblDrift = new QLabel(this);
    lblDrift->setObjectName(QStringLiteral("lblDrift"));
    lblDrift->setStyleSheet(QStringLiteral("background: #FFE082; color: #5D3A00; font-weight: bold; padding: 4px"));
    lblDrift->setWordWrap(true);
    lblDrift->hide();
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setStyleSheet(QStringLiteral("color: #9A5B00; font-weight: bold"));
    lblNote->setWordWrap(true);
    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setFont(Sized(font(), 2.5, true));
    btnStart->setMinimumHeight(64);
    btnStart->setToolTip(QStringLiteral("Enter in the serial field or F12 (foot switch) starts too"));
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setFont(Sized(font(), 1.6, true));
    btnStop->setMinimumHeight(64);
    btnStop->setToolTip(QStringLiteral("Ends the run before the burn; a burn under way finishes first"));
    btnStop->setEnabled(false);

    tblSteps = new QTableWidget(0, 3, this);
    tblSteps->setHorizontalHeaderLabels({QStringLiteral("Step"), QStringLiteral("Time"), QStringLiteral("Result")});
    tblSteps->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tblSteps->verticalHeader()->hide();
    tblSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSteps->setFocusPolicy(Qt::NoFocus);

    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setAlignment(Qt::AlignCenter);
    lblResult->setAutoFillBackground(true);
    // The ignored width keeps a long word from widening the column. FitText measures the label's
    // width to choose the font, so a width that followed the text would feed back into itself.
    lblResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblReason = new QLabel(this);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setFont(Sized(font(), 1.3, true));
    lblReason->setWordWrap(true);
    lblReason->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Room for three lines of the operator's line whatever its length; the steps' table gives way.
    lblReason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblReason->setFixedHeight(QFontMetrics(lblReason->font()).lineSpacing() * 3 + 4);
    btnDetails = new QPushButton(QStringLiteral("Details (F2)"), this);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnDetails->setFocusPolicy(Qt::NoFocus);
    btnDetails->setCheckable(true);
    btnDetails->setEnabled(false);
    lblDetail = new QLabel(this);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setWordWrap(true);
    lblDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDetail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblDetail->hide();

    histogram = new ErrorHistogram(this);
    panel = new StationPanel(station, flow, this);
    lblStation = panel->lblStation;
    btnCheck = panel->btnCheck;
    btnRelease = panel->btnRelease;
    lblCounters = panel->lblCounters;
    lstBoards = panel->lstBoards;

    signIn = new OperatorSignIn(station.Operators(), this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Operator"), signIn);
    form->addRow(QStringLiteral("Serial number"), edtSerial);
    form->addRow(QString(), lblDuplicate);
    form->addRow(QStringLiteral("Product"), cbbProduct);
    form->addRow(QStringLiteral("Port"), edtPort);
    form->addRow(QStringLiteral("Instruments"), lblInstruments);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnStart, 3);
    buttons->addWidget(btnStop, 1);
    auto *reasonRow = new QHBoxLayout;
    reasonRow->addWidget(lblReason, 1);
    reasonRow->addWidget(btnDetails, 0, Qt::AlignTop);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(buttons);
    left->addWidget(lblDrift);
    left->addWidget(lblNote);
    left->addWidget(lblResult);
    left->addLayout(reasonRow);
    left->addWidget(lblDetail);
    left->addWidget(tblSteps, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(panel, 1);
    right->addWidget(histogram, 1);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 3);
    top->addLayout(right, 2);

    connect(btnStart, &QPushButton::clicked, this, &LineWindow::StartBoard);
    // Only for the board under way: a click that lands as the run ends stops no later board.
    connect(btnStop, &QPushButton::clicked, this, [this] {
        if (station.Running())
            station.RequestStop();
    });
    connect(btnDetails, &QPushButton::toggled, lblDetail, &QLabel::setVisible);
    connect(panel, &StationPanel::CheckAsked, this, &LineWindow::CheckStation);
    connect(panel, &StationPanel::CheckStandardAsked, this, &LineWindow::CheckStandard);
    connect(panel, &StationPanel::Released, this, &LineWindow::Released);
    connect(panel, &StationPanel::Said, lblNote, &QLabel::setText);
    connect(signIn, &OperatorSignIn::Done, edtSerial, qOverload<>(&QWidget::setFocus));
    connect(edtSerial, &QLineEdit::returnPressed, this, &LineWindow::ScanEntered);
    connect(new QShortcut(QKeySequence(StartKey), this), &QShortcut::activated, this, &LineWindow::StartBoard);
    // F2 goes through click(), so the key does nothing while Details is disabled, and the button's
    // checked state stays in step with the visible detail.
    connect(new QShortcut(QKeySequence(DetailsKey), this), &QShortcut::activated, btnDetails, &QPushButton::click);
    connect(
        new QShortcut(QKeySequence(FullScreenKey), this), &QShortcut::activated, this, &LineWindow::ToggleFullScreen);
    // Connected only after the first selection above, so that filling the list does not call
    // ChooseProduct and save a product nobody picked.
    connect(cbbProduct, &QComboBox::currentIndexChanged, this, &LineWindow::ChooseProduct);
    connect(edtPort, &QLineEdit::editingFinished, this, &LineWindow::CheckStation);
    connect(&station, &Station::BoardStarted, this, [this](const QString &serial, int retest) {
        ShowWord(QStringLiteral("RUNNING…"), palette().color(QPalette::Window),
            QStringLiteral("Running board %1").arg(Station::BoardName(serial, retest)));
    });
    connect(&station, &Station::StepStarted, this, &LineWindow::StepStarted);
    connect(&station, &Station::StepEnded, this, &LineWindow::StepEnded);
    // Override cursors are stacked by Qt: each Checking(true) needs its Checking(false), or the
    // wait cursor stays on the whole application.
    connect(&station, &Station::Checking, this, [this](bool on) {
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        UpdateStart();
    });
    connect(&station, &Station::Changed, this, &LineWindow::UpdateStart);
    for (const double pct : station.Counts().PassedPctOfTolerance())
        histogram->Add(pct);
    ShowDrift();
    CheckStation();
    edtSerial->setFocus();
    resize(1000, 680);
}

void LineWindow::ChooseProduct(int index)
{
    if (index < 0)
        return;
    // The operator's pick is kept for the next start; a folder that refuses it keeps it for this run.
    try {
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), cbbProduct->itemText(index)), Workflow::Remember::Save);
        lblNote->clear();
    } catch (const FileWriteError &e) {
        lblNote->setText(
            QStringLiteral("%1: the product is used for this run, but not saved for the next start.").arg(e.Message()));
    }
    ShowDrift();
    CheckStation();
}

// The causes are tried in order: what stopped the station, then the lock, then a part that fails.
// Only when none holds may Ready appear, and then only if no board has run or the last one ended
// in a station error, so a PASS or FAIL stays readable. The return value speaks for the parts
// alone: a locked station whose parts are fine still gives true.
bool LineWindow::CheckStation()
{
    if (station.Running())
        return false;
    const bool ok = station.Check(edtPort->text().trimmed());
    if (!station.StoppedFor().isEmpty())
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, station.StoppedFor());
    else if (station.Locked())
        ShowWord(QStringLiteral("⚠ LOCKED"), Amber, station.LockedText());
    else if (!ok)
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, station.ProblemText());
    else if (last.serial.isEmpty() || last.outcome == LineOutcome::StationError)
        ShowReady();
    return ok;
}

void LineWindow::ShowReady()
{
    ShowWord(QStringLiteral("Ready"), palette().color(QPalette::Window), QStringLiteral("Scan a board."));
}

// Called on each change the station signals and at the end of a run. An open question turns the
// caption into Run again, since the next Start press confirms it.
void LineWindow::UpdateStart()
{
    // Start looks as it acts: off while the station cannot take a board.
    btnStart->setEnabled(station.Ready());
    btnStart->setText(station.Question().isEmpty() ? QStringLiteral("Start") : QStringLiteral("Run again"));
}

CheckOutcome LineWindow::CheckStandard()
{
    SetRunning(true);
    tblSteps->setRowCount(0);
    ShowWord(QStringLiteral("CHECKING…"), palette().color(QPalette::Window),
        QStringLiteral("Measuring the check standard %1").arg(station.CheckStandard().serial));
    const CheckOutcome outcome = station.RunCheckStandard(edtPort->text().trimmed());
    SetRunning(false);
    if (outcome.within)
        ShowWord(QStringLiteral("✔ CHECK OK"), ResultLook::Green, outcome.text, outcome.detail);
    else
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, outcome.text, outcome.detail);
    lblNote->setText(station.Note());
    edtSerial->setFocus();
    return outcome;
}

bool LineWindow::StartBoard() { return Start(Station::Press::Start); }

bool LineWindow::ScanEntered() { return Start(Station::Press::Scan); }

// Shows an admission that was not taken. Faults of the station, a lock and an open question
// replace the result word; other refusals, such as a missing operator, leave the last board's word
// standing and are told in lblNote.
void LineWindow::Refused(const Admission &a)
{
    QApplication::beep();
    lblDuplicate->setText(a.duplicate);
    switch (a.cause) {
    case Refusal::RecordMissing:
    case Refusal::StationFault:
    case Refusal::CheckDue:
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, a.text);
        break;
    case Refusal::Locked:
        ShowWord(QStringLiteral("⚠ LOCKED"), Amber, a.text);
        break;
    case Refusal::None:
        if (a.kind == Admission::Kind::Ask)
            ShowWord(QStringLiteral("CONFIRM: burned before — F12"), Amber, a.text);
        break;
    default:
        break;
    }
    lblNote->setText(a.text);
    // Without an operator the next scan is a badge, so the focus goes to that field; the serial
    // stays in its own field, marked as spent.
    if (a.cause == Refusal::NoOperator)
        signIn->edtOperator->setFocus();
    else
        edtSerial->setFocus();
    // The next scan replaces what stands in the field; it is never glued to it.
    edtSerial->selectAll();
    serialSpent = true;
    UpdateStart();
}

// Admit decides and RunBoard does the work; RunBoard returns only when the board has ended, so all
// below it is the clean-up after a run. A board that failed still gives true, because it ran.
bool LineWindow::Start(Station::Press press)
{
    const QString serial = edtSerial->text().trimmed();
    const Admission admission = station.Admit(serial, press);
    if (!admission.Taken()) {
        Refused(admission);
        return false;
    }
    lblDuplicate->clear();
    lblNote->clear();
    SetRunning(true);
    tblSteps->setRowCount(0);
    last = station.RunBoard(serial, edtPort->text().trimmed());
    SetRunning(false);
    lblNote->setText(station.Note());
    ShowResult(last);
    // The field is emptied only after a run; after a refusal it keeps its text for a second press.
    // An empty field has nothing to replace, hence serialSpent is false.
    edtSerial->clear();
    serialSpent = false;
    edtSerial->setFocus();
    // Comes after ShowResult, because it overrides it: a stop takes the word and moves the board's
    // reason into the detail. A lock changes only the note, so after the last failure FAIL stays
    // on the band.
    if (!station.StoppedFor().isEmpty())
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, station.StoppedFor(), last.reason);
    else if (station.Locked())
        lblNote->setText(station.LockedText());
    if (closeAfterRun)
        close();
    return true;
}

// Writes Ready itself, because CheckStation leaves the word of the last board standing, for
// instance the FAIL that led to the lock.
void LineWindow::Released()
{
    if (CheckStation())
        ShowWord(QStringLiteral("Ready"), palette().color(QPalette::Window), QStringLiteral("Released: scan a board."));
    edtSerial->setFocus();
}

void LineWindow::Stop()
{
    if (!station.Running()) {
        close();
        return;
    }
    closeAfterRun = true;
    station.RequestStop();
}

// The serial field is made read-only rather than disabled: a disabled field would lose the focus
// and its key events, and eventFilter could not warn about a scan made during a run. At the end
// the controls are enabled first, then UpdateStart corrects btnStart to what the station allows.
void LineWindow::SetRunning(bool on)
{
    for (QWidget *control : {static_cast<QWidget *>(btnStart), static_cast<QWidget *>(cbbProduct),
             static_cast<QWidget *>(edtPort), static_cast<QWidget *>(btnCheck)})
        control->setEnabled(!on);
    btnStop->setEnabled(on);
    edtSerial->setReadOnly(on);
    if (!on)
        UpdateStart();
}

bool LineWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSerial && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint();
        // A scan while a board runs would be lost: say so rather than drop it.
        if (station.Running() && (typed || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            QApplication::beep();
            lblNote->setText(QStringLiteral("A board is running: scan the next one when this one has ended."));
            return true;
        }
        // A new scan after one refused or asked about starts a new serial, wherever the cursor is.
        if (serialSpent && typed) {
            edtSerial->clear();
            serialSpent = false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// All three cells are made here, since StepEnded writes into them without asking whether they
// exist.
void LineWindow::StepStarted(const QString &name)
{
    const int row = tblSteps->rowCount();
    tblSteps->insertRow(row);
    tblSteps->setItem(row, 0, new QTableWidgetItem(name));
    tblSteps->setItem(row, 1, new QTableWidgetItem(QString()));
    tblSteps->setItem(row, 2, new QTableWidgetItem(QStringLiteral("running…")));
    tblSteps->scrollToBottom();
}

// The end is credited to the last row and the name is ignored, so a step must end before the next
// one starts. With no row there is nothing to fill. A time of 1234 ms reads 1.23 s.
void LineWindow::StepEnded(const QString &, bool ok, qint64 ms, const QString &text)
{
    const int row = tblSteps->rowCount() - 1;
    if (row < 0)
        return;
    tblSteps->item(row, 1)->setText(QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 2));
    tblSteps->item(row, 2)->setText(text.isEmpty() ? QStringLiteral("done") : text);
    tblSteps->item(row, 2)->setToolTip(text);
    tblSteps->item(row, 0)->setForeground(ok ? DarkGreen : DarkRed);
}

// Only passed boards with a measured error enter the histogram, and the tolerance must be above
// zero because it divides: 0.5 % left with a tolerance of 2 % adds 25, and -0.5 % adds -25.
void LineWindow::ShowResult(const LineResult &result)
{
    ShowWord(
        Word(result), Band(result.outcome), Station::OperatorLine(result), result.Passed() ? QString() : result.reason);
    ShowDrift();
    if (const std::optional<double> pct = result.verdict.asLeftPct;
        result.Passed() && pct && result.verdict.tolerancePct > 0)
        histogram->Add(*pct / result.verdict.tolerancePct * 100.0);
}

// Sets word, band, reason and detail together, so nothing of the previous result is left beside a
// new one. On a coloured band the text is white; on the plain window colour it takes the window's
// text colour. The word is fitted last, as its size depends on the new text.
void LineWindow::ShowWord(const QString &word, const QColor &band, const QString &reason, const QString &detail)
{
    QPalette colours = lblResult->palette();
    colours.setColor(QPalette::Window, band);
    colours.setColor(QPalette::WindowText,
        band == palette().color(QPalette::Window) ? palette().color(QPalette::WindowText) : QColor(Qt::white));
    lblResult->setPalette(colours);
    lblResult->setText(word);
    lblReason->setText(reason);
    lblReason->setToolTip(reason);
    lblDetail->setText(detail);
    btnDetails->setEnabled(!detail.isEmpty());
    // Unchecking fires toggled, which hides lblDetail as well. With a detail to show, the button
    // is left as it is, so details once opened stay open for the next result.
    if (detail.isEmpty())
        btnDetails->setChecked(false);
    FitWord();
}

// The starting window height of 680 gives 113 pixels; below 336 the floor of 56 holds, above 1560
// the ceiling of 260.
void LineWindow::FitWord()
{
    // As high as a sixth of the window, and no wider than the column it stands in.
    ResultLook::FitText(lblResult, std::clamp(height() / 6, 56, 260));
}

void LineWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitWord();
}

void LineWindow::ToggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

// An empty warning means no drift; the label is then hidden and takes no room in the column.
void LineWindow::ShowDrift()
{
    const QString warning = station.DriftWarning();
    lblDrift->setText(warning);
    lblDrift->setVisible(!warning.isEmpty());
}

// The station calls this through SetAskReading and waits here until the dialog closes. Cancel
// gives no value; otherwise the loop ends only with a number that TypedReadingProblem accepts.
std::optional<double> LineWindow::AskReading(Workflow::Point point, const QString &unit)
{
    const bool loaded = point == Workflow::Point::Loaded;
    const double limitPct = station.Settings().typedReadingLimitPct;
    const QString ask = QStringLiteral("Put the %1 on the sensor and type the meter's reading (%2):")
                            .arg(loaded ? QStringLiteral("full load") : QStringLiteral("no load"), unit);
    QInputDialog dialog(this);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(loaded ? QStringLiteral("Loaded") : QStringLiteral("No load"));
    dialog.setLabelText(ask);
    // Empty each time, so that a reflex Enter enters nothing; a refused reading is asked again.
    for (;;) {
        dialog.setTextValue(QString());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QString text = dialog.textValue().trimmed();
        const std::optional<double> value = NumberText::ParseNumber(text);
        // Tested in this order because the check dereferences value, which holds nothing when the
        // text is no number.
        const QString problem = !value ? QStringLiteral("\"%1\" is not a number: type the meter's reading.").arg(text)
                                       : LineRun::TypedReadingProblem(flow.Product(), *value, limitPct);
        if (problem.isEmpty())
            return value;
        QApplication::beep();
        // Built from ask each time, so a second refusal replaces the first one's text rather than
        // adding to it.
        dialog.setLabelText(problem + QStringLiteral("\n\n") + ask);
    }
}
