#pragma once
#include "FixtureRun.h"
#include "LineHistory.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class OperatorSignIn;
class QPushButton;
class Workflow;

// One socket of the fixture on the screen: its number, the board's serial, the big word with its
// symbol on its band, and the reason or the step under way below.
struct FixtureTile {
    QWidget *frame = nullptr;
    QLabel *title = nullptr; // "Socket 3  SN1234"
    QLabel *word = nullptr; // PASS, FAIL, STATION ERROR
    QLabel *reason = nullptr;
};

// The line station with a fixture: the operator scans the boards in socket order (Skip leaves a
// socket empty), presses Start once, and reads a tile per socket. The sockets run together; the
// window keeps handling events meanwhile.
class FixtureWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr Qt::Key StartKey = Qt::Key_F12;

    FixtureWindow(Workflow &flow, FixtureSetup setup, QWidget *parent = nullptr);

    QLineEdit *edtSerial;
    QLabel *lblProduct;
    QLabel *lblNext; // which socket the next scan goes to
    QLabel *lblNote; // what was refused just now, and why
    QPushButton *btnSkip;
    QPushButton *btnClear;
    QPushButton *btnStart;
    QPushButton *btnStop;
    OperatorSignIn *signIn;
    QList<FixtureTile> tiles;

    // The scanned serial goes to the next socket; a board burned before is taken only when it is
    // scanned a second time in a row. False when refused (lblNote says why).
    bool Scan(const QString &serial);
    // The next socket stays empty.
    bool Skip();
    // Runs the panel; false when it could not start (nothing scanned, running, station or lock).
    bool StartPanel();
    // Asked to end (a signal, the window's close): a panel under way is stopped before its burns,
    // or finishes the burns under way and their records; then the window closes.
    void Stop();
    bool Running() const { return running; }
    const QStringList &Serials() const { return serials; }
    const QList<std::optional<LineResult>> &Results() const { return results; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int NextSocket() const { return static_cast<int>(serials.size()); }
    // A serial for the next socket; empty: the socket is skipped.
    void Take(const QString &serial);
    void ShowNext();
    void ShowTile(int index, const QString &word, const QColor &band, const QString &reason);
    void ShowResult(int socket, const LineResult &result);
    void Refuse(const QString &note);

    Workflow &flow;
    FixtureSetup setup;
    LineHistory history;
    QStringList serials; // scanned so far, in socket order; empty: skipped
    QStringList lastPanel; // the serials of the panel that ran last
    QList<int> retests; // per socket: the serial's sessions before this run
    QString unconfirmed; // a serial burned before, taken at its next scan
    QList<std::optional<LineResult>> results;
    FixtureRun *run = nullptr;
    bool running = false;
    bool closeAfterRun = false;
};
