/*
 * Builds a widget once, then redraws its changing parts from a Station that it refers to but does
 * not own. Show() runs at the end of construction and again on each Station::Changed, and it
 * overwrites the part rows, labels, button states and board list, so the panel keeps no copy of
 * the station's state. The two check buttons only pass their clicks on as signals. Release() acts
 * on the station itself and reports through Said and Released.
 */
#include "StationPanel.h"

#include "LineReport.h"
#include "ResultLook.h"
#include "Station.h"
#include "Workflow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Keeps a reference to the Station, which must outlive any use of the panel. The Workflow is used
// only in here, for the waiting count and its signal, and is not stored.
StationPanel::StationPanel(Station &s, Workflow &flow, QWidget *parent) : QWidget(parent), station(s)
{
    auto *box = new QGroupBox(QStringLiteral("Station"), this);
    rows = new QGridLayout;
    rows->setColumnStretch(1, 1);
    lblStation = new QLabel(this);
    lblStation->setObjectName(QStringLiteral("lblStation"));
    lblStation->setWordWrap(true);
    btnCheck = new QPushButton(QStringLiteral("Check again"), this);
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    // Without focus a click leaves the keyboard where it was, so keystrokes meant for another
    // field do not end up on this button.
    btnCheck->setFocusPolicy(Qt::NoFocus);
    btnRelease = new QPushButton(QStringLiteral("Release (engineer)"), this);
    btnRelease->setObjectName(QStringLiteral("btnRelease"));
    btnRelease->setFocusPolicy(Qt::NoFocus);
    btnRelease->hide();
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addLayout(rows);
    auto *foot = new QHBoxLayout;
    foot->addWidget(lblStation, 1);
    foot->addWidget(btnRelease);
    foot->addWidget(btnCheck);
    boxLayout->addLayout(foot);

    lblCheckStandard = new QLabel(this);
    lblCheckStandard->setObjectName(QStringLiteral("lblCheckStandard"));
    lblCheckStandard->setWordWrap(true);
    btnCheckStandard = new QPushButton(QStringLiteral("Check standard"), this);
    btnCheckStandard->setObjectName(QStringLiteral("btnCheckStandard"));
    btnCheckStandard->setFocusPolicy(Qt::NoFocus);
    btnCheckStandard->setToolTip(QStringLiteral("Measures the check standard now; put it on the station first"));
    // Visibility is settled here once. Show() later refreshes the text and the enabled state of
    // these two widgets, but not whether they are visible.
    const bool hasCheck = station.CheckStandard().Configured();
    lblCheckStandard->setVisible(hasCheck);
    btnCheckStandard->setVisible(hasCheck);
    lblCounters = new QLabel(this);
    lblCounters->setObjectName(QStringLiteral("lblCounters"));
    lblCounters->setWordWrap(true);
    // Reserves two text lines plus 4 pixels, so the widgets below do not jump when the counters
    // wrap from one line to two.
    lblCounters->setMinimumHeight(QFontMetrics(lblCounters->font()).lineSpacing() * 2 + 4);
    lstBoards = new QListWidget(this);
    lstBoards->setObjectName(QStringLiteral("lstBoards"));
    lstBoards->setFocusPolicy(Qt::NoFocus);
    // Sessions on their way to the line's history on its server: the station goes on meanwhile.
    auto *lblWaiting = new QLabel(Workflow::SessionsWaitingText(flow.SessionsWaiting()), this);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    // The label is also the connection's context object: Qt drops the connection when the label
    // dies, so the captured pointer is not used afterwards.
    connect(&flow, &Workflow::SessionsWaitingChanged, lblWaiting,
        [lblWaiting](int count) { lblWaiting->setText(Workflow::SessionsWaitingText(count)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(lblCheckStandard, 1);
    checkRow->addWidget(btnCheckStandard);
    layout->addLayout(checkRow);
    layout->addWidget(lblCounters);
    layout->addWidget(lblWaiting);
    layout->addWidget(new QLabel(QStringLiteral("Last %1 boards").arg(Station::LastBoardCount), this));
    layout->addWidget(lstBoards, 1);

    connect(btnCheck, &QPushButton::clicked, this, &StationPanel::CheckAsked);
    connect(btnCheckStandard, &QPushButton::clicked, this, &StationPanel::CheckStandardAsked);
    connect(btnRelease, &QPushButton::clicked, this, &StationPanel::Release);
    connect(&station, &Station::Changed, this, &StationPanel::Show);
    // A check that ends re-enables the button only if no run is under way.
    connect(&station, &Station::Checking, this, [this](bool on) { btnCheck->setEnabled(!on && !station.Running()); });
    // Changed reports later changes only, so the first fill has to be asked for. It comes last
    // because Show() uses the widgets created above.
    Show();
}

void StationPanel::Show()
{
    // takeAt() only detaches an item from the layout. The label would stay visible as a child of
    // the group box, so widget and item are both deleted; a null return means the grid is empty.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const PartStatus &part : station.Parts()) {
        auto *name = new QLabel(QStringLiteral("%1 %2").arg(
            part.ok ? QStringLiteral("✔") : QStringLiteral("✘"), StationCheck::Name(part.part)));
        name->setStyleSheet(part.ok ? QStringLiteral("color: #1B5E20; font-weight: bold")
                                    : QStringLiteral("color: #9A5B00; font-weight: bold"));
        auto *text = new QLabel(part.text);
        // A failing part's text wraps to be read in full. A passing one keeps to one line and may
        // be cut, and the tooltip then holds the whole text.
        text->setWordWrap(!part.ok);
        text->setToolTip(part.text);
        // Ignored takes the text's width out of the layout's reckoning, so a long message cannot
        // force the panel wider.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        rows->addWidget(name, row, 0, Qt::AlignTop);
        rows->addWidget(text, row, 1);
        ++row;
    }
    // A problem is tested first, so an empty part list reads "Not checked yet." only when the
    // station reports no problem.
    lblStation->setText(station.Problem() ? QStringLiteral("Start is refused until every part is ✔.")
            : station.Parts().isEmpty()   ? QStringLiteral("Not checked yet.")
                                          : QStringLiteral("Ready to run boards."));
    btnRelease->setVisible(station.Locked());
    btnCheck->setEnabled(!station.Running());
    lblCounters->setText(station.CountersText());
    lblCheckStandard->setText(station.CheckStatusText());
    // A locked station also blocks the check standard, while the lock alone does not disable Check
    // again.
    btnCheckStandard->setEnabled(!station.Running() && !station.Locked());

    lstBoards->clear();
    for (const BoardLine &board : station.LastBoards()) {
        // The four values go in with one arg() call, so a "%1" inside a serial or product name
        // stays literal text and is not replaced.
        auto *item = new QListWidgetItem(QStringLiteral("%1  %2  %3  %4")
                                             .arg(board.at.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
                                                 ResultLook::Word(board.outcome, board.stopped),
                                                 Station::BoardName(board.serial, board.retest), board.product));
        item->setForeground(ResultLook::Ink(board.outcome));
        lstBoards->addItem(item);
    }
}

// Asks for the password, lets the station decide, and turns its answer into a message for the
// operator.
void StationPanel::Release()
{
    bool ok = false;
    const QString entered = QInputDialog::getText(this, QStringLiteral("Release the station"),
        QStringLiteral("%1\n\nThe administrator password:").arg(station.LockedText()), QLineEdit::Password, QString(),
        &ok);
    // Cancel ends here without a message. OK with an empty field still goes on to the station,
    // which judges it like any other entry.
    if (!ok)
        return;
    switch (station.Release(entered)) {
    case Station::ReleaseResult::NoPassword:
        Q_EMIT Said(QStringLiteral("No administrator password is set, so the station cannot be released here. Set one "
                                   "with tovrin-admin set-password, then press Release."));
        return;
    case Station::ReleaseResult::WrongPassword:
        QApplication::beep();
        Q_EMIT Said(QStringLiteral("That is not the administrator password: the station stays locked."));
        return;
    case Station::ReleaseResult::Released:
        break;
    }
    // The note goes out before Released, so directly connected listeners get the text first and
    // react to the unlocking second.
    Q_EMIT Said(station.Note());
    Q_EMIT Released();
}
