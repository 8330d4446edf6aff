#include "FixtureWindow.h"

#include "LineNumbers.h"
#include "LineReport.h"
#include "LocalSettings.h"
#include "OperatorSignIn.h"
#include "ResultLook.h"
#include "StationCheck.h"
#include "Workflow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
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

// Tiles in rows of up to four, so that 16 sockets fit 1024×600.
int Columns(int sockets) { return sockets <= 4 ? sockets : sockets <= 9 ? 3 + (sockets > 6) : 4; }

} // namespace

FixtureWindow::FixtureWindow(Workflow &workflow, FixtureSetup s, QWidget *parent)
    : QWidget(parent), flow(workflow), setup(std::move(s)),
      history(QFileInfo(workflow.LocalSettingsFile().FileName()).absolutePath())
{
    setWindowTitle(QStringLiteral("Tovrin line station: fixture of %1").arg(setup.sockets.size()));

    edtSerial = new QLineEdit(this);
    edtSerial->setObjectName(QStringLiteral("edtSerial"));
    edtSerial->setFont(Sized(font(), 1.6, true));
    edtSerial->setAccessibleName(QStringLiteral("Serial number"));
    lblProduct = new QLabel(QStringLiteral("Product: %1").arg(flow.Product().Model), this);
    lblNext = new QLabel(this);
    lblNext->setObjectName(QStringLiteral("lblNext"));
    lblNext->setFont(Sized(font(), 1.3, true));
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    btnSkip = new QPushButton(QStringLiteral("S&kip socket"), this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnClear = new QPushButton(QStringLiteral("&Clear"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnStart = new QPushButton(QStringLiteral("START"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setFont(Sized(font(), 1.6, true));
    btnStart->setMinimumHeight(48);
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setMinimumHeight(48);
    btnStop->setEnabled(false);

    const ProfileView local = flow.LocalSettingsFile().Read();
    signIn = new OperatorSignIn(ReadSetting(local, LocalSettings::Line::ShiftHours),
        ReadSetting(local, LocalSettings::Line::OperatorRequired), this);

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
    const int columns = std::max(1, Columns(static_cast<int>(setup.sockets.size())));
    for (qsizetype i = 0; i < setup.sockets.size(); ++i) {
        FixtureTile tile;
        tile.frame = new QWidget(this);
        tile.frame->setObjectName(QStringLiteral("tile%1").arg(setup.sockets[i].index));
        auto *box = new QVBoxLayout(tile.frame);
        box->setContentsMargins(4, 4, 4, 4);
        box->setSpacing(2);
        tile.title = new QLabel(tile.frame);
        tile.title->setFont(Sized(font(), 1.1, true));
        tile.word = new QLabel(tile.frame);
        tile.word->setObjectName(QStringLiteral("lblResult%1").arg(setup.sockets[i].index));
        tile.word->setAlignment(Qt::AlignCenter);
        tile.word->setAutoFillBackground(true);
        tile.word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        tile.reason = new QLabel(tile.frame);
        tile.reason->setWordWrap(true);
        tile.reason->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        tile.reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        box->addWidget(tile.title);
        box->addWidget(tile.word);
        box->addWidget(tile.reason, 1);
        grid->addWidget(tile.frame, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        tiles << tile;
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(signIn);
    layout->addLayout(top);
    layout->addWidget(lblNote);
    layout->addLayout(grid, 1);

    connect(edtSerial, &QLineEdit::returnPressed, this, [this] {
        if (Scan(edtSerial->text().trimmed()))
            edtSerial->clear();
        else
            edtSerial->selectAll();
    });
    connect(btnSkip, &QPushButton::clicked, this, &FixtureWindow::Skip);
    connect(btnClear, &QPushButton::clicked, this, [this] {
        serials.clear();
        lastPanel.clear();
        unconfirmed.clear();
        for (qsizetype i = 0; i < tiles.size(); ++i)
            ShowTile(static_cast<int>(i), QString(), palette().color(QPalette::Window), QString());
        ShowNext();
    });
    connect(btnStart, &QPushButton::clicked, this, &FixtureWindow::StartPanel);
    connect(btnStop, &QPushButton::clicked, this, &FixtureWindow::Stop);
    connect(new QShortcut(QKeySequence(StartKey), this), &QShortcut::activated, this, &FixtureWindow::StartPanel);
    resize(1024, 600);
    ShowNext();
}

void FixtureWindow::Refuse(const QString &note)
{
    QApplication::beep();
    lblNote->setText(note);
}

bool FixtureWindow::Scan(const QString &serial)
{
    if (running) {
        Refuse(QStringLiteral("The panel is running: scan the next panel's boards once it has ended."));
        return false;
    }
    if (NextSocket() >= setup.sockets.size()) {
        Refuse(QStringLiteral("Every socket has its board: press Start, or Clear to scan again."));
        return false;
    }
    if (const QString problem = LineRun::SerialProblem(serial, LineRun::SerialPattern(flow)); !problem.isEmpty()) {
        Refuse(problem);
        return false;
    }
    if (serials.contains(serial)) {
        Refuse(QStringLiteral("%1 is in socket %2 already: scan the board of socket %3.")
                   .arg(serial)
                   .arg(setup.sockets[serials.indexOf(serial)].index)
                   .arg(setup.sockets[NextSocket()].index));
        return false;
    }
    // A board burned before is run only when the operator means it: its label scanned twice.
    if (serial != unconfirmed) {
        const int burns = flow.BurnCount(serial);
        if (burns != 0) {
            unconfirmed = serial;
            Refuse(burns > 0 ? LineReport::DuplicateText(serial, burns) +
                        QStringLiteral(" Scan it again to run it, or scan another board.")
                             : QStringLiteral("The history cannot say whether %1 was burned before. Scan it again to "
                                              "run it, or scan another board.")
                                   .arg(serial));
            return false;
        }
    }
    unconfirmed.clear();
    Take(serial);
    lblNote->clear();
    return true;
}

bool FixtureWindow::Skip()
{
    if (running || NextSocket() >= setup.sockets.size())
        return false;
    unconfirmed.clear();
    Take(QString());
    return true;
}

void FixtureWindow::Take(const QString &serial)
{
    // The first board of a new panel clears the last panel's tiles.
    if (serials.isEmpty())
        for (qsizetype i = 0; i < tiles.size(); ++i)
            ShowTile(static_cast<int>(i), QString(), palette().color(QPalette::Window), QString());
    serials << serial;
    ShowNext();
}

void FixtureWindow::ShowNext()
{
    // While scanning, the serials scanned; after a run, the panel's until the next scan.
    const QStringList &shown = serials.isEmpty() ? lastPanel : serials;
    for (qsizetype i = 0; i < setup.sockets.size(); ++i)
        tiles[i].title->setText(
            QStringLiteral("Socket %1  %2")
                .arg(setup.sockets[i].index)
                .arg(i < shown.size() && shown[i].isEmpty() ? QStringLiteral("(empty)") : shown.value(i)));
    const bool full = NextSocket() >= setup.sockets.size();
    lblNext->setText(
        full ? QStringLiteral("Panel ready") : QStringLiteral("Socket %1:").arg(setup.sockets[NextSocket()].index));
    btnSkip->setEnabled(!running && !full);
    btnStart->setEnabled(
        !running && std::any_of(serials.cbegin(), serials.cend(), [](const QString &s) { return !s.isEmpty(); }));
    btnStop->setEnabled(running);
    btnClear->setEnabled(!running);
    edtSerial->setEnabled(!running);
}

void FixtureWindow::ShowTile(int index, const QString &word, const QColor &band, const QString &reason)
{
    FixtureTile &tile = tiles[index];
    QPalette colours = tile.word->palette();
    colours.setColor(QPalette::Window, band);
    colours.setColor(QPalette::WindowText,
        band == palette().color(QPalette::Window) ? palette().color(QPalette::WindowText) : QColor(Qt::white));
    tile.word->setPalette(colours);
    tile.word->setText(word);
    tile.reason->setText(reason);
    tile.reason->setToolTip(reason);
    ResultLook::FitText(tile.word, std::clamp(tile.frame->height() / 2, 28, 220));
}

void FixtureWindow::ShowResult(int socket, const LineResult &result)
{
    const auto i = std::find_if(setup.sockets.cbegin(), setup.sockets.cend(), [socket](const FixtureSocket &s) {
        return s.index == socket;
    }) - setup.sockets.cbegin();
    QString reason;
    if (result.Passed())
        reason = QStringLiteral("%1 % of span off, within %2 %.")
                     .arg(PercentText(result.verdict.asLeftPct.value_or(std::nan(""))))
                     .arg(LineNumbers::Plain(result.verdict.tolerancePct));
    else
        reason = result.reason;
    if (result.outcome == LineOutcome::StationError && !result.burned && !result.Stopped())
        reason += QStringLiteral(" The board is not judged and not burned: call the engineer.");
    // A board run before is marked as the window of one board marks it.
    if (const int retest = retests.value(i); retest > 0)
        reason = QStringLiteral("RETEST #%1: %2").arg(retest).arg(reason);
    ShowTile(static_cast<int>(i), ResultLook::Word(result), ResultLook::Band(result.outcome), reason);
}

bool FixtureWindow::StartPanel()
{
    if (running || std::none_of(serials.cbegin(), serials.cend(), [](const QString &s) { return !s.isEmpty(); }))
        return false;
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty()) {
        Refuse(problem);
        return false;
    }
    if (!signIn->MayStart()) {
        Refuse(OperatorSignIn::AskText());
        signIn->SignOut();
        return false;
    }
    const int lockAfter = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::LockAfterFailures);
    int fails = lockAfter > 0 ? history.FailsInARow() : 0;
    if (lockAfter > 0 && fails >= lockAfter) {
        Refuse(QStringLiteral("STATION LOCKED: %1 boards failed in a row. Call the engineer, who releases the "
                              "station in the window of one board with the administrator password.")
                   .arg(fails));
        return false;
    }
    // The instruments and the history once, then each socket's port.
    QString firstPort;
    QList<PartStatus> parts;
    for (qsizetype i = 0; i < serials.size(); ++i)
        if (!serials[i].isEmpty()) {
            if (firstPort.isEmpty()) {
                firstPort = setup.sockets[i].port;
                parts = StationCheck::CheckAll(flow, firstPort);
            } else {
                parts << StationCheck::CheckPort(setup.sockets[i].port);
            }
        }
    flow.ReleaseInstruments();
    if (const std::optional<PartStatus> problem = StationCheck::FirstProblem(parts)) {
        Refuse(QStringLiteral("STATION ERROR (%1): %2").arg(StationCheck::Name(problem->part), problem->text));
        return false;
    }
    retests.clear();
    for (const QString &serial : std::as_const(serials))
        retests << (serial.isEmpty() ? 0 : std::max(history.Runs(serial), 0));

    running = true;
    lblNote->clear();
    ShowNext();
    for (qsizetype i = 0; i < setup.sockets.size(); ++i)
        ShowTile(static_cast<int>(i), serials.value(i).isEmpty() ? QStringLiteral("–") : QStringLiteral("RUNNING"),
            palette().color(QPalette::Window), QString());
    FixtureRun panel(QFileInfo(flow.LocalSettingsFile().FileName()).absolutePath(), setup, flow.Product());
    run = &panel;
    connect(&panel, &FixtureRun::SocketStep, this, [this](int socket, const QString &name) {
        for (qsizetype i = 0; i < setup.sockets.size(); ++i)
            if (setup.sockets[i].index == socket)
                tiles[i].reason->setText(name);
    });
    connect(&panel, &FixtureRun::SocketFinished, this, &FixtureWindow::ShowResult);
    panel.PrepareEach([person = signIn->Person(), order = signIn->Order()](
                          Workflow &socket) { socket.SetPersonAndOrder(person, order); });
    results = panel.Run(serials);
    run = nullptr;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (!results[i])
            continue;
        results[i]->retest = retests.value(i);
        if (results[i]->outcome == LineOutcome::Pass)
            fails = 0;
        else if (results[i]->outcome == LineOutcome::Fail)
            ++fails;
    }
    if (lockAfter > 0 && fails >= lockAfter)
        history.RecordLock(QStringLiteral("%1 boards failed in a row.").arg(fails));
    running = false;
    lastPanel = serials;
    serials.clear();
    ShowNext();
    if (closeAfterRun)
        close();
    return true;
}

void FixtureWindow::Stop()
{
    // A panel under way stops at each socket's next step before its burn; the window closes then.
    if (!running) {
        close();
        return;
    }
    closeAfterRun = true;
    if (run)
        run->RequestStop();
}

void FixtureWindow::closeEvent(QCloseEvent *event)
{
    if (!running) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    Stop();
}

void FixtureWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (FixtureTile &tile : tiles)
        ResultLook::FitText(tile.word, std::clamp(tile.frame->height() / 2, 28, 220));
}
