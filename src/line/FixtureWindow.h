#pragma once
#include "Station.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class OperatorSignIn;
class QPushButton;
class StationPanel;
class Workflow;

// One socket of the fixture on the screen: its number, the board's serial, the big word with its
// symbol on its band, and the operator's line or the step under way below.
struct FixtureTile {
    QWidget *frame = nullptr;
    QLabel *title = nullptr; // "Socket 3  SN1234"
    QLabel *word = nullptr; // PASS, FAIL, STATION ERROR
    QLabel *reason = nullptr;
    QString detail; // the engineer's detail, shown when the tile is clicked
};

// The line station with a fixture: the operator scans the boards in socket order (Skip leaves a
// socket empty), presses Start once, and reads a tile per socket; beside the tiles the station's
// panel. The rules are the station core's, as in the window of one board.
class FixtureWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr Qt::Key StartKey = Qt::Key_F12;

    FixtureWindow(Workflow &flow, FixtureSetup setup, QWidget *parent = nullptr);

    QLineEdit *edtSerial;
    QLabel *lblProduct;
    QLabel *lblNext; // which socket the next scan goes to, or the question open
    QLabel *lblNote; // what was refused just now, and why
    QLabel *lblDetail; // the engineer's detail of the tile clicked last
    QPushButton *btnSkip;
    QPushButton *btnClear;
    QPushButton *btnStart;
    QPushButton *btnStop;
    OperatorSignIn *signIn;
    StationPanel *panel;
    QList<FixtureTile> tiles;

    // The scanned serial goes to the next socket; a board burned before is taken only once F12
    // confirms it. False when refused or asked about (lblNote says why).
    bool Scan(const QString &serial);
    // The next socket stays empty.
    bool Skip();
    // F12: confirms the question open, or runs the panel; false when nothing ran or was taken.
    bool StartPanel();
    // Check standard in the panel: the check board in the first socket, measured and judged.
    CheckOutcome CheckStandard();
    // Asked to end (a signal, the window's close): a panel under way is stopped before its burns,
    // or finishes the burns under way and their records; then the window closes.
    void Stop();
    bool Running() const { return station.Running(); }
    const QStringList &Serials() const { return station.Panel(); }
    const QList<std::optional<LineResult>> &Results() const { return results; }
    ::Station &Core() { return station; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int TileOf(int socket) const;
    // The serial to the next socket, as the station admits it; false when refused or asked about.
    bool Take(const QString &serial, Station::Press press);
    void ClearTiles();
    void ShowNext();
    void ShowTile(
        int index, const QString &word, const QColor &band, const QString &reason, const QString &detail = {});
    void FitTiles();
    void ShowResult(int socket, const LineResult &result);
    void Refuse(const Admission &admission);
    void Clear();

    Workflow &flow;
    ::Station station;
    QList<std::optional<LineResult>> results;
    bool closeAfterRun = false;
    // The field holds a serial refused or asked about: the next scan replaces it.
    bool serialSpent = false;
};
