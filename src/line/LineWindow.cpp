#include "LineWindow.h"
#include "ResultLook.h"

#include "AdminPassword.h"
#include "AppError.h"
#include "CatalogueStore.h"
#include "ErrorHistogram.h"
#include "LineNumbers.h"
#include "LineReport.h"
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

LineWindow::LineWindow(Workflow &workflow, const QString &port, QWidget *parent)
    : QWidget(parent), flow(workflow),
      run(workflow, [this](Workflow::Point point, const QString &unit) { return AskReading(point, unit); }),
      history(QFileInfo(workflow.LocalSettingsFile().FileName()).absolutePath())
{
    setWindowTitle(QStringLiteral("Tovrin line station"));

    edtSerial = new QLineEdit(this);
    edtSerial->setFont(Sized(font(), 2.0, true));
    edtSerial->setPlaceholderText(QStringLiteral("Scan the serial number"));
    edtSerial->setAccessibleName(QStringLiteral("Serial number"));
    edtSerial->installEventFilter(this);
    cbbProduct = new QComboBox(this);
    cbbProduct->addItems(CatalogueStore::ListProducts(flow.CatalogueFile()));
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
    lblNote->setStyleSheet(QStringLiteral("color: #9A5B00; font-weight: bold"));
    lblNote->setWordWrap(true);
    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setFont(Sized(font(), 2.5, true));
    btnStart->setMinimumHeight(64);
    btnStart->setToolTip(QStringLiteral("Enter in the serial field or F12 (foot switch) starts too"));
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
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
    lblResult->setAlignment(Qt::AlignCenter);
    lblResult->setAutoFillBackground(true);
    lblResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblReason = new QLabel(this);
    lblReason->setFont(Sized(font(), 1.3, true));
    lblReason->setWordWrap(true);
    lblReason->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Room for three lines of reason whatever its length; the steps' table gives way.
    lblReason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lblReason->setFixedHeight(QFontMetrics(lblReason->font()).lineSpacing() * 3 + 4);

    auto *stationBox = new QGroupBox(QStringLiteral("Station"), this);
    stationRows = new QGridLayout;
    stationRows->setColumnStretch(1, 1);
    lblStation = new QLabel(this);
    lblStation->setWordWrap(true);
    btnCheck = new QPushButton(QStringLiteral("Check again"), this);
    btnCheck->setFocusPolicy(Qt::NoFocus);
    btnRelease = new QPushButton(QStringLiteral("Release (engineer)"), this);
    btnRelease->setFocusPolicy(Qt::NoFocus);
    btnRelease->hide();
    auto *stationLayout = new QVBoxLayout(stationBox);
    stationLayout->addLayout(stationRows);
    auto *stationFoot = new QHBoxLayout;
    stationFoot->addWidget(lblStation, 1);
    stationFoot->addWidget(btnRelease);
    stationFoot->addWidget(btnCheck);
    stationLayout->addLayout(stationFoot);

    lblCounters = new QLabel(this);
    lblCounters->setWordWrap(true);
    lblCounters->setMinimumHeight(QFontMetrics(lblCounters->font()).lineSpacing() * 2 + 4);
    lstBoards = new QListWidget(this);
    lstBoards->setFocusPolicy(Qt::NoFocus);
    histogram = new ErrorHistogram(this);

    const ProfileView local = flow.LocalSettingsFile().Read();
    signIn = new OperatorSignIn(ReadSetting(local, LocalSettings::Line::ShiftHours),
        ReadSetting(local, LocalSettings::Line::OperatorRequired), this);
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
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(buttons);
    left->addWidget(lblDrift);
    left->addWidget(lblNote);
    left->addWidget(lblResult);
    left->addWidget(lblReason);
    left->addWidget(tblSteps, 1);
    // Sessions on their way to the line's history on its server: the station goes on meanwhile.
    auto *lblWaiting = new QLabel(Workflow::SessionsWaitingText(flow.SessionsWaiting()), this);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    connect(&flow, &Workflow::SessionsWaitingChanged, lblWaiting,
        [lblWaiting](int count) { lblWaiting->setText(Workflow::SessionsWaitingText(count)); });
    auto *right = new QVBoxLayout;
    right->addWidget(stationBox);
    right->addWidget(lblCounters);
    right->addWidget(lblWaiting);
    right->addWidget(new QLabel(QStringLiteral("Last %1 boards").arg(LastBoards), this));
    right->addWidget(lstBoards, 1);
    right->addWidget(histogram, 1);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left, 3);
    top->addLayout(right, 2);

    connect(btnStart, &QPushButton::clicked, this, &LineWindow::StartBoard);
    connect(btnStop, &QPushButton::clicked, &run, &LineRun::RequestStop);
    connect(btnCheck, &QPushButton::clicked, this, &LineWindow::CheckStation);
    connect(btnRelease, &QPushButton::clicked, this, &LineWindow::Release);
    connect(edtSerial, &QLineEdit::returnPressed, this, &LineWindow::ScanEntered);
    connect(edtSerial, &QLineEdit::textChanged, this, &LineWindow::ShowDuplicates);
    connect(new QShortcut(QKeySequence(StartKey), this), &QShortcut::activated, this, &LineWindow::StartBoard);
    connect(
        new QShortcut(QKeySequence(FullScreenKey), this), &QShortcut::activated, this, &LineWindow::ToggleFullScreen);
    connect(cbbProduct, &QComboBox::currentIndexChanged, this, &LineWindow::ChooseProduct);
    connect(edtPort, &QLineEdit::editingFinished, this, &LineWindow::CheckStation);
    connect(&run, &LineRun::StepStarted, this, &LineWindow::StepStarted);
    connect(&run, &LineRun::StepEnded, this, &LineWindow::StepEnded);
    // The day so far, as the history holds it: a restart forgets nothing.
    if (const std::optional<LineDay> today = history.Today())
        day = *today;
    else
        countersNote = QStringLiteral("The history cannot be read: these counters start now.");
    for (const double pct : day.passedPctOfTolerance)
        histogram->Add(pct);
    ShowCounters();
    ShowDrift();
    CheckStation();
    if (LockDue())
        Lock(false);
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

void LineWindow::ShowDuplicates()
{
    const QString serial = edtSerial->text().trimmed();
    if (serial != awaitingConfirmation) {
        awaitingConfirmation.clear();
        btnStart->setText(QStringLiteral("Start"));
    }
    const RecordSpool::Burns burns = flow.Burns(serial);
    QString text = burns.count < 0 ? QStringLiteral("The history cannot be read now.")
                                   : LineReport::DuplicateText(serial, burns.count);
    if (burns.stationOnly)
        text =
            (text + QStringLiteral(" Counted on this station only: the line's history does not answer now.")).trimmed();
    lblDuplicate->setText(text);
}

void LineWindow::RunCheck()
{
    // An instrument's answer is waited for in the event loop: no board may start meanwhile.
    checking = true;
    btnStart->setEnabled(false);
    btnCheck->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    station = StationCheck::CheckAll(flow, edtPort->text().trimmed());
    QApplication::restoreOverrideCursor();
    checking = false;
    btnStart->setEnabled(!locked && stoppedFor.isEmpty());
    btnCheck->setEnabled(true);
    ShowStation();
}

bool LineWindow::CheckStation()
{
    if (running || checking)
        return false;
    RunCheck();
    const std::optional<PartStatus> problem = StationCheck::FirstProblem(station);
    if (!stoppedFor.isEmpty() || locked)
        return false;
    if (problem)
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber,
            QStringLiteral("%1: %2 No board can be run until this is put right; then press Check again.")
                .arg(StationCheck::Name(problem->part), problem->text));
    else if (last.serial.isEmpty() || last.outcome == LineOutcome::StationError)
        ShowWord(QStringLiteral("Ready"), palette().color(QPalette::Window), QStringLiteral("Scan a board."));
    return !problem;
}

void LineWindow::ShowStation()
{
    while (QLayoutItem *item = stationRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const PartStatus &part : station) {
        auto *name = new QLabel(QStringLiteral("%1 %2").arg(
            part.ok ? QStringLiteral("✔") : QStringLiteral("✘"), StationCheck::Name(part.part)));
        name->setStyleSheet(part.ok ? QStringLiteral("color: #1B5E20; font-weight: bold")
                                    : QStringLiteral("color: #9A5B00; font-weight: bold"));
        auto *text = new QLabel(part.text);
        text->setWordWrap(!part.ok);
        text->setToolTip(part.text);
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        stationRows->addWidget(name, row, 0, Qt::AlignTop);
        stationRows->addWidget(text, row, 1);
        ++row;
    }
    const bool ok = !StationCheck::FirstProblem(station);
    lblStation->setText(
        ok ? QStringLiteral("Ready to run boards.") : QStringLiteral("Start is refused until every part is ✔."));
}

bool LineWindow::StartBoard() { return Start(true); }

bool LineWindow::ScanEntered() { return Start(false); }

bool LineWindow::Start(bool confirms)
{
    const QString serial = edtSerial->text().trimmed();
    if (running || checking)
        return false;
    if (!stoppedFor.isEmpty()) {
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, stoppedFor);
        return false;
    }
    if (locked) {
        ShowWord(QStringLiteral("⚠ LOCKED"), Amber, LockedText());
        return false;
    }
    if (const QString problem = LineRun::SerialProblem(serial, LineRun::SerialPattern(flow)); !problem.isEmpty()) {
        QApplication::beep();
        lblReason->setText(problem);
        edtSerial->setFocus();
        return false;
    }
    if (!signIn->MayStart()) {
        QApplication::beep();
        lblNote->setText(OperatorSignIn::AskText());
        signIn->SignOut();
        return false;
    }
    flow.SetPersonAndOrder(signIn->Person(), signIn->Order());
    if (const std::optional<PartStatus> problem = StationCheck::FirstProblem(station)) {
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber,
            QStringLiteral("%1: %2 No board can be run until this is put right; then press Check again.")
                .arg(StationCheck::Name(problem->part), problem->text));
        return false;
    }
    // A label scanned twice, or a board back from the failed pile: someone must say so.
    if (const int burns = flow.BurnCount(serial); burns > 0 && !(confirms && awaitingConfirmation == serial)) {
        awaitingConfirmation = serial;
        btnStart->setText(QStringLiteral("Run again"));
        QApplication::beep();
        lblNote->setText(QStringLiteral("%1 Check its label. To run it again, press F12 or Run again.")
                             .arg(LineReport::DuplicateText(serial, burns)));
        return false;
    }
    awaitingConfirmation.clear();
    btnStart->setText(QStringLiteral("Start"));
    lblNote->clear();
    const int runs = history.Runs(serial);
    // The run waits in the event loop: nothing may change the product or the port under it.
    SetRunning(true);
    tblSteps->setRowCount(0);
    ShowWord(QStringLiteral("RUNNING…"), palette().color(QPalette::Window),
        runs > 0 ? QStringLiteral("Running board %1, RETEST #%2").arg(serial).arg(runs)
                 : QStringLiteral("Running board %1").arg(serial));
    last = run.Run(serial, edtPort->text().trimmed());
    last.retest = std::max(runs, 0);
    SetRunning(false);
    ShowResult(last);
    edtSerial->clear();
    edtSerial->setFocus();
    if (last.recordIncomplete) {
        stoppedFor =
            QStringLiteral("%1 The station is stopped: call the engineer, then start it again.").arg(last.reason);
        ShowWord(QStringLiteral("⚠ STATION ERROR"), Amber, stoppedFor);
        btnStart->setEnabled(false);
    } else if (last.outcome == LineOutcome::StationError && !last.Stopped()) {
        // Whatever failed may fail the next board too: the panel shows it, and Start waits.
        RunCheck();
    }
    if (LockDue())
        Lock(true);
    if (closeAfterRun)
        close();
    return true;
}

bool LineWindow::LockDue()
{
    const int limit = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::LockAfterFailures);
    return !locked && limit > 0 && day.failsInARow >= limit;
}

QString LineWindow::LockedText() const
{
    return QStringLiteral("%1 failed in a row: the station is locked, since the fault may be the station's. Call the "
                          "engineer: the administrator password releases it (Release).")
        .arg(LineNumbers::Count(day.failsInARow, QStringLiteral("board"), QStringLiteral("boards")));
}

void LineWindow::Lock(bool record)
{
    locked = true;
    btnRelease->show();
    btnStart->setEnabled(false);
    ShowWord(QStringLiteral("⚠ LOCKED"), Amber, LockedText());
    if (record && !history.RecordLock(QStringLiteral("%1 boards failed in a row.").arg(day.failsInARow)))
        lblNote->setText(QStringLiteral("The lock could not be recorded in the history: %1").arg(history.Error()));
}

void LineWindow::Release()
{
    const QString hash = LocalSettings::AdminPasswordHash(flow.LocalSettingsFile());
    if (hash.isEmpty()) {
        lblNote->setText(QStringLiteral("No administrator password is set, so the station cannot be released here. "
                                        "Set one with tovrin-admin set-password, then press Release."));
        return;
    }
    bool ok = false;
    const QString entered = QInputDialog::getText(this, QStringLiteral("Release the station"),
        QStringLiteral("%1\n\nThe administrator password:").arg(LockedText()), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    if (!VerifyAdminPassword(hash, entered)) {
        QApplication::beep();
        lblNote->setText(QStringLiteral("That is not the administrator password: the station stays locked."));
        return;
    }
    const bool recorded = history.RecordRelease(
        QStringLiteral("by the administrator after %1 boards failed in a row.").arg(day.failsInARow));
    lblNote->setText(recorded
            ? QString()
            : QStringLiteral("The release could not be recorded in the history: %1").arg(history.Error()));
    locked = false;
    day.failsInARow = 0;
    btnRelease->hide();
    btnStart->setEnabled(stoppedFor.isEmpty());
    if (CheckStation())
        ShowWord(QStringLiteral("Ready"), palette().color(QPalette::Window), QStringLiteral("Released: scan a board."));
    edtSerial->setFocus();
}

void LineWindow::Stop()
{
    if (!running) {
        close();
        return;
    }
    closeAfterRun = true;
    run.RequestStop();
}

void LineWindow::SetRunning(bool on)
{
    running = on;
    for (QWidget *control : {static_cast<QWidget *>(btnStart), static_cast<QWidget *>(cbbProduct),
             static_cast<QWidget *>(edtPort), static_cast<QWidget *>(btnCheck)})
        control->setEnabled(!on);
    btnStop->setEnabled(on);
    edtSerial->setReadOnly(on);
}

bool LineWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A scan while a board runs would be lost: say so rather than drop it.
    if (watched == edtSerial && running && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QApplication::beep();
            lblNote->setText(QStringLiteral("A board is running: scan the next one when this one has ended."));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LineWindow::StepStarted(const QString &name)
{
    const int row = tblSteps->rowCount();
    tblSteps->insertRow(row);
    tblSteps->setItem(row, 0, new QTableWidgetItem(name));
    tblSteps->setItem(row, 1, new QTableWidgetItem(QString()));
    tblSteps->setItem(row, 2, new QTableWidgetItem(QStringLiteral("running…")));
    tblSteps->scrollToBottom();
}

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

void LineWindow::ShowResult(const LineResult &result)
{
    QString reason;
    const QString board =
        result.retest > 0 ? QStringLiteral("%1 RETEST #%2").arg(result.serial).arg(result.retest) : result.serial;
    switch (result.outcome) {
    case LineOutcome::Pass:
        reason = QStringLiteral("%1: %2 % of span off, within %3 %.")
                     .arg(board, PercentText(result.verdict.asLeftPct.value_or(std::nan(""))),
                         LineNumbers::Plain(result.verdict.tolerancePct));
        break;
    case LineOutcome::Fail:
        reason = QStringLiteral("%1: %2").arg(board, result.reason);
        break;
    case LineOutcome::StationError:
        reason = QStringLiteral("%1: %2").arg(board, result.reason);
        if (!result.burned && !result.Stopped())
            reason += QStringLiteral(" The board is not judged and not burned: call the engineer.");
        break;
    }
    ShowWord(Word(result), Band(result.outcome), reason);

    day.Count(result, result.retest == 0);
    ShowCounters();
    ShowDrift();
    auto *item = new QListWidgetItem(QStringLiteral("%1  %2  %3  %4")
                                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                                             Word(result), board, result.product));
    item->setForeground(Ink(result.outcome));
    lstBoards->insertItem(0, item);
    while (lstBoards->count() > LastBoards)
        delete lstBoards->takeItem(lstBoards->count() - 1);
    if (result.Passed() && result.verdict.asLeftPct && result.verdict.tolerancePct > 0)
        histogram->Add(*result.verdict.asLeftPct / result.verdict.tolerancePct * 100.0);
}

void LineWindow::ShowWord(const QString &word, const QColor &band, const QString &reason)
{
    QPalette colours = lblResult->palette();
    colours.setColor(QPalette::Window, band);
    colours.setColor(QPalette::WindowText,
        band == palette().color(QPalette::Window) ? palette().color(QPalette::WindowText) : QColor(Qt::white));
    lblResult->setPalette(colours);
    lblResult->setText(word);
    lblReason->setText(reason);
    FitWord();
}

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

void LineWindow::ShowCounters()
{
    const auto percent = [](int part, int whole) {
        return whole ? QStringLiteral("%1 %").arg(100.0 * part / whole, 0, 'f', 1) : QStringLiteral("-");
    };
    QString text =
        QStringLiteral("Today: %1, %2 passed, %3 failed; first-pass yield %4 (%5)")
            .arg(LineNumbers::Count(day.boards, QStringLiteral("board"), QStringLiteral("boards")))
            .arg(day.passed)
            .arg(day.failed)
            .arg(percent(day.firstPassed, day.firstRuns),
                LineNumbers::Count(day.boards - day.firstRuns, QStringLiteral("retest"), QStringLiteral("retests")));
    if (day.stationErrors > 0)
        text += QStringLiteral("; %1 (not counted)")
                    .arg(LineNumbers::Count(
                        day.stationErrors, QStringLiteral("station error"), QStringLiteral("station errors")));
    if (!countersNote.isEmpty())
        text += QLatin1Char('\n') + countersNote;
    lblCounters->setText(text);
}

void LineWindow::ShowDrift()
{
    const QString warning = history.DriftWarning(flow.Product().Model);
    lblDrift->setText(warning);
    lblDrift->setVisible(!warning.isEmpty());
}

std::optional<double> LineWindow::AskReading(Workflow::Point point, const QString &unit)
{
    const bool loaded = point == Workflow::Point::Loaded;
    const double limitPct = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::TypedReadingLimit);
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
        const QString problem = !value ? QStringLiteral("\"%1\" is not a number: type the meter's reading.").arg(text)
                                       : LineRun::TypedReadingProblem(flow.Product(), *value, limitPct);
        if (problem.isEmpty())
            return value;
        QApplication::beep();
        dialog.setLabelText(problem + QStringLiteral("\n\n") + ask);
    }
}
