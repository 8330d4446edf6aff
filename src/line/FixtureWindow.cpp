/*
 * Draws the operator's screen for a fixture of several sockets and passes what the operator does
 * on to the station core, which decides. A scan goes through Scan and Take to the core's Admit; an
 * admission not taken ends in Refuse, which shows its text and marks the field as spent.
 * StartPanel either answers an open question or runs the panel, while socket signals from the core
 * fill in the tiles. ShowNext redraws titles, prompt and buttons from the core's state, so it
 * follows each change made here. Tiles stand in the same order as the fixture's sockets, and one
 * position serves both lists.
 */
#include "FixtureWindow.h"

#include "OperatorSignIn.h"
#include "ResultLook.h"
#include "StationPanel.h"
#include "Workflow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFont Sized(QFont font, double factor, bool bold = false)
{
    // Expects a font sized in points: Qt reports -1 as the point size of a font set in pixels, and
    // the factor would then mean nothing.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Tiles in rows of up to four, so that 16 sockets fit 1024×600.
int Columns(int sockets) { return sockets <= 4 ? sockets : sockets <= 9 ? 3 + (sockets > 6) : 4; }

// Every tile's word in one size, as large as its tile allows the widest line of any word: a
// STATION ERROR stands as high as a PASS, on two lines where one is too narrow.
void FitTileWord(QLabel *word, const QSize &tile)
{
    static const QStringList widest{QStringLiteral("✔ PASS"), QStringLiteral("✘ FAIL"), QStringLiteral("⚠ STATION"),
        QStringLiteral("⚠ STOPPED"), QStringLiteral("RUNNING")};
    // The margin of 16 pixels keeps the word off the tile's edges; the floor of 40 keeps the width
    // usable before the layout has given the tile a size.
    const int width = std::max(40, tile.width() - 16);
    QFont font = word->font();
    font.setBold(true);
    // Below a height of 160 the second term is the smaller and keeps 60 pixels out of the word's
    // share: a tile 120 high gives min(30, 24) = 24, one 200 high gives min(50, 56) = 50. Two
    // lines at two fifths each still fit the remainder, roughly.
    int pixels = std::clamp(std::min(tile.height() / 4, (tile.height() - 60) * 2 / 5), 12, 160);
    for (; pixels > 10; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics m(font);
        if (std::all_of(
                widest.cbegin(), widest.cend(), [&](const QString &w) { return m.horizontalAdvance(w) <= width; }))
            break;
    }
    // Set again because the loop can run out at 10 with 11 as the last size applied.
    font.setPixelSize(pixels);
    word->setFont(font);
    const QFontMetrics m(font);
    // Counts lines for the text now shown, so the text must be set before this is called. An empty
    // word has width 0 and still reserves one line.
    const int lines = m.horizontalAdvance(word->text()) <= width ? 1 : 2;
    word->setFixedHeight(lines * m.lineSpacing() + 6);
}

} // namespace

FixtureWindow::FixtureWindow(Workflow &workflow, FixtureSetup setup, QWidget *parent)
    : QWidget(parent), flow(workflow), station(workflow, std::move(setup))
{
    // Read back from the station, since setup has been moved into it and no longer holds the
    // sockets.
    const FixtureSetup &fixture = station.Fixture();
    setWindowTitle(QStringLiteral("Tovrin line station: fixture of %1").arg(fixture.sockets.size()));

    edtSerial = new QLineEdit(this);
    edtSerial->setObjectName(QStringLiteral("edtSerial"));
    edtSerial->setFont(Sized(font(), 1.6, true));
    edtSerial->setAccessibleName(QStringLiteral("Serial number"));
    edtSerial->setPlaceholderText(QStringLiteral("Scan the serial number"));
    // Lets eventFilter see each key before the field does, which is how a spent serial gets
    // replaced by the next scan.
    edtSerial->installEventFilter(this);
    lblProduct = new QLabel(QStringLiteral("Product: %1").arg(flow.Product().Model), this);
    lblNext = new QLabel(this);
    lblNext->setObjectName(QStringLiteral("lblNext"));
    lblNext->setFont(Sized(font(), 1.3, true));
    lblNext->setAutoFillBackground(true);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setStyleSheet(QStringLiteral("color: #9A5B00; font-weight: bold"));
    lblNote->setWordWrap(true);
    lblDetail = new QLabel(this);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setWordWrap(true);
    lblDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDetail->setToolTip(QStringLiteral("Click a tile for the engineer's detail of its board"));
    btnSkip = new QPushButton(QStringLiteral("S&kip socket"), this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnClear = new QPushButton(QStringLiteral("&Clear"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnStart = new QPushButton(QStringLiteral("START"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setFont(Sized(font(), 1.6, true));
    btnStart->setMinimumHeight(48);
    btnStart->setToolTip(QStringLiteral("F12 (foot switch) starts too, and confirms a board burned before"));
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setMinimumHeight(48);
    btnStop->setEnabled(false);

    signIn = new OperatorSignIn(station.Operators(), this);
    panel = new StationPanel(station, flow, this);

    auto *top = new QHBoxLayout;
    top->addWidget(lblProduct);
    top->addWidget(lblNext);
    top->addWidget(edtSerial, 2);
    top->addWidget(btnSkip);
    top->addWidget(btnClear);
    top->addWidget(btnStart, 1);
    top->addWidget(btnStop);

    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    // At least one column, because the placing below divides by it. Six sockets give 3 columns and
    // two rows; seven give 4, so the sixth tile (i = 5) lands in row 1, column 1.
    const int columns = std::max(1, Columns(static_cast<int>(fixture.sockets.size())));
    for (qsizetype i = 0; i < fixture.sockets.size(); ++i) {
        FixtureTile tile;
        tile.frame = new QWidget(this);
        tile.frame->setObjectName(QStringLiteral("tile%1").arg(fixture.sockets[i].index));
        // Clicks and resizes of the frame arrive in eventFilter, as a plain QWidget has no signal
        // for either.
        tile.frame->installEventFilter(this);
        auto *box = new QVBoxLayout(tile.frame);
        box->setContentsMargins(4, 4, 4, 4);
        box->setSpacing(2);
        tile.title = new QLabel(tile.frame);
        tile.title->setFont(Sized(font(), 1.1, true));
        tile.word = new QLabel(tile.frame);
        tile.word->setObjectName(QStringLiteral("lblResult%1").arg(fixture.sockets[i].index));
        tile.word->setAlignment(Qt::AlignCenter);
        tile.word->setWordWrap(true);
        tile.word->setAutoFillBackground(true);
        // The word's width is ignored so that a long word cannot widen its column; its height is
        // the one FitTileWord fixes.
        tile.word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        tile.reason = new QLabel(tile.frame);
        tile.reason->setObjectName(QStringLiteral("lblReason%1").arg(fixture.sockets[i].index));
        tile.reason->setWordWrap(true);
        tile.reason->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Ignored both ways: a long reason is cut off rather than pushing its tile larger than its
        // neighbours.
        tile.reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        box->addWidget(tile.title);
        box->addWidget(tile.word);
        box->addWidget(tile.reason, 1);
        grid->addWidget(tile.frame, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        tiles << tile;
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowStretch(r, 1);

    auto *middle = new QHBoxLayout;
    middle->addLayout(grid, 3);
    middle->addWidget(panel, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(signIn);
    layout->addLayout(top);
    layout->addWidget(lblNote);
    layout->addLayout(middle, 1);
    layout->addWidget(lblDetail);

    connect(edtSerial, &QLineEdit::returnPressed, this, [this] { Scan(edtSerial->text()); });
    connect(btnSkip, &QPushButton::clicked, this, &FixtureWindow::Skip);
    connect(btnClear, &QPushButton::clicked, this, &FixtureWindow::Clear);
    connect(btnStart, &QPushButton::clicked, this, &FixtureWindow::StartPanel);
    connect(btnStop, &QPushButton::clicked, this, &FixtureWindow::Stop);
    connect(new QShortcut(QKeySequence(StartKey), this), &QShortcut::activated, this, &FixtureWindow::StartPanel);
    connect(signIn, &OperatorSignIn::Done, edtSerial, qOverload<>(&QWidget::setFocus));
    connect(panel, &StationPanel::CheckAsked, this, [this] { station.Check(); });
    connect(panel, &StationPanel::Released, this, [this] {
        station.Check();
        edtSerial->setFocus();
    });
    connect(panel, &StationPanel::Said, lblNote, &QLabel::setText);
    connect(panel, &StationPanel::CheckStandardAsked, this, &FixtureWindow::CheckStandard);
    connect(&station, &Station::SocketStep, this, [this](int socket, const QString &name) {
        if (const int i = TileOf(socket); i >= 0)
            tiles[i].reason->setText(name);
    });
    connect(&station, &Station::SocketFinished, this, &FixtureWindow::ShowResult);
    connect(&station, &Station::Changed, this, &FixtureWindow::ShowNext);
    resize(1024, 600);
    // Comes after the connections, so that a signal raised by the check already finds the window
    // listening.
    station.Check();
    ShowNext();
    edtSerial->setFocus();
}

// Turns a socket's label, which counts from 1, into its position in tiles. -1 means the fixture
// has no such socket, and callers must test for it before indexing.
int FixtureWindow::TileOf(int socket) const
{
    const QList<FixtureSocket> &sockets = station.Fixture().sockets;
    for (qsizetype i = 0; i < sockets.size(); ++i)
        if (sockets[i].index == socket)
            return static_cast<int>(i);
    return -1;
}

void FixtureWindow::Refuse(const Admission &a)
{
    QApplication::beep();
    lblNote->setText(a.text);
    if (a.cause == Refusal::NoOperator)
        signIn->edtOperator->setFocus();
    // The next scan replaces what stands in the field, wherever the cursor went meanwhile.
    edtSerial->selectAll();
    // The selection alone is not enough, as it can be lost before the next scan; this flag makes
    // eventFilter clear the field at the first printable key.
    serialSpent = true;
    ShowNext();
}

bool FixtureWindow::Scan(const QString &serial) { return Take(serial, Station::Press::Scan); }

bool FixtureWindow::Take(const QString &serial, Station::Press press)
{
    // Must be read before Admit, which may add this board to the panel; afterwards the first board
    // could not be told from a later one.
    const bool firstOfPanel = station.Panel().isEmpty();
    const Admission admission = station.Admit(serial, press);
    if (!admission.Taken()) {
        Refuse(admission);
        return false;
    }
    // The first board of a new panel clears the last panel's tiles.
    if (firstOfPanel)
        ClearTiles();
    edtSerial->clear();
    serialSpent = false;
    lblNote->clear();
    ShowNext();
    return true;
}

void FixtureWindow::ClearTiles()
{
    for (qsizetype i = 0; i < tiles.size(); ++i)
        ShowTile(static_cast<int>(i), QString(), palette().color(QPalette::Window), QString());
}

bool FixtureWindow::Skip()
{
    if (!station.Skip())
        return false;
    ShowNext();
    return true;
}

void FixtureWindow::Clear()
{
    station.ClearPanel();
    ClearTiles();
    lblNote->clear();
    ShowNext();
}

// Safe to repeat at any time: it reads the core's state afresh and changes the widgets alone.
void FixtureWindow::ShowNext()
{
    // While scanning, the serials scanned; after a run, the panel's until the next scan.
    const QStringList &shown = station.Panel().isEmpty() ? station.LastPanel() : station.Panel();
    const QList<FixtureSocket> &sockets = station.Fixture().sockets;
    // An empty serial within the list is a skipped socket, while a position past its end has not
    // been reached. With "SN1" and "" shown on three sockets, the titles read SN1, (empty) and
    // nothing.
    for (qsizetype i = 0; i < sockets.size(); ++i)
        tiles[i].title->setText(
            QStringLiteral("Socket %1  %2")
                .arg(sockets[i].index)
                .arg(i < shown.size() && shown[i].isEmpty() ? QStringLiteral("(empty)") : shown.value(i)));
    const bool running = station.Running();
    const bool full = station.PanelFull();
    QPalette colours = lblNext->palette();
    if (!station.Question().isEmpty()) {
        lblNext->setText(QStringLiteral("CONFIRM: burned before — F12"));
        colours.setColor(QPalette::Window, ResultLook::Amber);
        colours.setColor(QPalette::WindowText, Qt::white);
    } else {
        // NextSocket is used as an index only when the panel is not full, since a full panel has
        // no next socket to name.
        lblNext->setText(full ? QStringLiteral("Panel ready")
                              : QStringLiteral("Socket %1:").arg(sockets[station.NextSocket()].index));
        // Back to the window's own palette, or the amber of an answered question would stay on the
        // prompt.
        colours = palette();
    }
    lblNext->setPalette(colours);
    btnSkip->setEnabled(!running && !full);
    // A panel of skipped sockets alone cannot start: at least one serial must be there. F12 does
    // not depend on this button, so StartPanel asks the core again.
    btnStart->setEnabled(!running && !station.Locked() && station.StoppedFor().isEmpty() &&
        std::any_of(station.Panel().cbegin(), station.Panel().cend(), [](const QString &s) { return !s.isEmpty(); }));
    btnStop->setEnabled(running);
    btnClear->setEnabled(!running);
    edtSerial->setEnabled(!running);
}

void FixtureWindow::ShowTile(
    int index, const QString &word, const QColor &band, const QString &reason, const QString &detail)
{
    FixtureTile &tile = tiles[index];
    QPalette colours = tile.word->palette();
    colours.setColor(QPalette::Window, band);
    // A band in the window's own colour stands for no verdict, as on a cleared or running tile,
    // and keeps the normal text colour; white is for the coloured bands.
    colours.setColor(QPalette::WindowText,
        band == palette().color(QPalette::Window) ? palette().color(QPalette::WindowText) : QColor(Qt::white));
    tile.word->setPalette(colours);
    tile.word->setText(word);
    tile.reason->setText(reason);
    tile.reason->setToolTip(detail.isEmpty() ? reason : detail);
    tile.detail = detail;
    // Comes after the new text is set, because whether it needs one line or two decides the
    // label's height.
    FitTileWord(tile.word, tile.frame->size());
}

void FixtureWindow::FitTiles()
{
    for (FixtureTile &tile : tiles)
        FitTileWord(tile.word, tile.frame->size());
}

void FixtureWindow::ShowResult(int socket, const LineResult &result)
{
    const int i = TileOf(socket);
    if (i < 0)
        return;
    // A passed board gets no detail, so clicking its tile empties the detail line and the tooltip
    // falls back to the reason.
    ShowTile(i, ResultLook::Word(result), ResultLook::Band(result.outcome), Station::OperatorLine(result),
        result.Passed() ? QString() : result.reason);
}

bool FixtureWindow::StartPanel()
{
    // F12 with a question open answers it: the board burned before goes to its socket.
    if (!station.Question().isEmpty())
        return Take(station.Question(), Station::Press::Start);
    const Admission admission = station.MayRunPanel();
    if (!admission.Taken()) {
        Refuse(admission);
        return false;
    }
    lblNote->clear();
    lblDetail->clear();
    const QStringList &serials = station.Panel();
    // value(i) gives an empty string past the end of the list, so sockets skipped and sockets not
    // reached both show the dash.
    for (qsizetype i = 0; i < tiles.size(); ++i)
        ShowTile(static_cast<int>(i), serials.value(i).isEmpty() ? QStringLiteral("–") : QStringLiteral("RUNNING"),
            palette().color(QPalette::Window), QString());
    // Switched by hand before the call, since what follows RunPanel waits for the whole panel's
    // results. Stop has to be usable during that time.
    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    edtSerial->setEnabled(false);
    results = station.RunPanel();
    lblNote->setText(station.Locked() ? station.LockedText() : station.Note());
    ShowNext();
    edtSerial->setFocus();
    // Set by Stop during the run. The close waits until here, after the results are stored,
    // because closeEvent turns a close away while the station runs.
    if (closeAfterRun)
        close();
    return true;
}

CheckOutcome FixtureWindow::CheckStandard()
{
    // Takes the first socket's label, so the fixture must have at least one socket.
    lblNote->setText(QStringLiteral("Measuring the check standard %1 in socket %2…")
                         .arg(station.CheckStandard().serial)
                         .arg(station.Fixture().sockets.first().index));
    const CheckOutcome outcome = station.RunCheckStandard(QString());
    lblNote->setText(outcome.text);
    lblDetail->setText(outcome.detail);
    ShowNext();
    edtSerial->setFocus();
    return outcome;
}

void FixtureWindow::Stop()
{
    // A panel under way stops at each socket's next step before its burn; the window closes then.
    if (!station.Running()) {
        close();
        return;
    }
    // Marks the close as owed; RequestStop merely asks, and StartPanel closes the window once its
    // run has returned.
    closeAfterRun = true;
    station.RequestStop();
}

void FixtureWindow::closeEvent(QCloseEvent *event)
{
    if (!station.Running()) {
        QWidget::closeEvent(event);
        return;
    }
    // The close is refused for now and turned into a stop request. Stop calls close itself only
    // when nothing runs, so the two do not call each other in a circle.
    event->ignore();
    Stop();
}

bool FixtureWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSerial && event->type() == QEvent::KeyPress && serialSpent) {
        const QString typed = static_cast<QKeyEvent *>(event)->text();
        // Enter and the arrow keys have no printable text and leave the refused serial standing.
        // The key itself goes on to the field below, so the first character of the new scan is
        // kept.
        if (!typed.isEmpty() && typed.at(0).isPrint()) {
            edtSerial->clear();
            serialSpent = false;
        }
    }
    // A click on a tile shows the engineer's detail of its board.
    if (event->type() == QEvent::MouseButtonRelease)
        for (const FixtureTile &tile : std::as_const(tiles))
            if (watched == tile.frame)
                lblDetail->setText(tile.detail);
    // The layout may size a tile later than the window's own resizeEvent, so each frame's resize
    // fits its word once more.
    if (event->type() == QEvent::Resize)
        for (FixtureTile &tile : tiles)
            if (watched == tile.frame)
                FitTileWord(tile.word, tile.frame->size());
    return QWidget::eventFilter(watched, event);
}

void FixtureWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FitTiles();
}
