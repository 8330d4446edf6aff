/*
 * Asks for a last confirmation before a bank is programmed, runs the programming handed to the
 * constructor and turns its outcome into the dialog's result. Each show rebuilds the text from the
 * board info. Yes then sets running, which blocks a second start and any reject until the outcome
 * has been reported, and the dialog ends in accept, ProgramFailed or reject.
 */
#include "TfrmWriteOTP.h"

#include "Messages.h"
#include "ChipMap.h"

#include <QLabel>
#include <QPushButton>
#include <exception>

TfrmWriteOTP::TfrmWriteOTP(const BoardInfo &info, std::function<ProgramOutcome()> program, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      info(info), program(std::move(program))
{
    setObjectName(QStringLiteral("frmWriteOTP"));
    setWindowTitle(QStringLiteral("Waring!"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(289, 126);

    lblInfo = new QLabel(QStringLiteral("Number of remaining program: 4 time(s)"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->move(32, 16);
    lblInfo->adjustSize();

    Label3 = new QLabel(QStringLiteral("DO YOU WANT TO CONTINUE?"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(53, 56, 175, 15);

    btnOK = new QPushButton(QStringLiteral("&Yes"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(64, 88, 75, 25);

    btnCancel = new QPushButton(QStringLiteral("&No"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(160, 88, 75, 25);

    setTabOrder(btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &TfrmWriteOTP::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWriteOTP::btnCancelClick);
}

void TfrmWriteOTP::showEvent(QShowEvent *event)
{
    FormShow();
    if (QWidget *owner = parentWidget()) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

void TfrmWriteOTP::FormShow()
{
    // With four programmings allowed and a ProgramCount of 1, the label reads 3 time(s). The
    // constructor's text stands only until the first show.
    lblInfo->setText(QStringLiteral("Number of remaining program: ") +
        QString::number(Chip::MaxProgrammings - info.ProgramCount) + QStringLiteral(" time(s)") +
        QStringLiteral("\r\n") + QStringLiteral("BANK[") + QString::number(info.FreeBank) +
        QStringLiteral("] will be programed!"));
    lblInfo->adjustSize();
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    running = false;
}

void TfrmWriteOTP::btnOKClick()
{
    // The check reads wait for replies with events flowing: no second programming meanwhile.
    if (running)
        return;
    running = true;
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);

    ProgramOutcome outcome;
    try {
        // With no callable set, attempted stays false, so the dialog ends as Rejected.
        outcome = program ? program() : ProgramOutcome{false, QStringLiteral("Programming is not available."), false};
    } catch (const std::exception &e) {
        // A throw can come after writing has begun, so it counts as attempted and ends in
        // ProgramFailed, not Rejected.
        outcome = {false, QString::fromStdString(e.what()), true};
    } catch (...) {
        outcome = {false, QStringLiteral("Programming stopped by an unknown error."), true};
    }
    // running is still true here, so reject() does nothing until the message call returns.
    try {
        Messages::Show(this, outcome.message);
    } catch (...) {
        // The result below still has to reach the main window.
    }

    // Has to be cleared before the result is chosen: reject() ignores the call while running is
    // true, and an outcome with nothing attempted would leave the dialog open.
    running = false;
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    if (outcome.ok)
        accept();
    else if (outcome.attempted)
        done(ProgramFailed);
    else
        reject();
}

void TfrmWriteOTP::btnCancelClick() { reject(); }

void TfrmWriteOTP::reject()
{
    if (!running)
        QDialog::reject();
}
