#pragma once
#include "Station.h"

#include <QWidget>

class ErrorHistogram;
class OperatorSignIn;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class StationPanel;
class Workflow;

// The line station's window: serial number, product, port, instruments, one large Start and a
// Stop, the result as one word with its symbol and the operator's line below it, the steps as
// they run; on the right the station's panel and the error histogram. The rules are the station
// core's: the window shows them and passes scans and keys on.
class LineWindow : public QWidget {
    Q_OBJECT
public:
    // The foot switch is mapped to this key; Enter in the serial field starts too.
    static constexpr Qt::Key StartKey = Qt::Key_F12;
    static constexpr Qt::Key FullScreenKey = Qt::Key_F11;
    // Shows or hides the engineer's detail of the result.
    static constexpr Qt::Key DetailsKey = Qt::Key_F2;
    static constexpr int LastBoards = Station::LastBoardCount;

    LineWindow(Workflow &flow, const QString &port, QWidget *parent = nullptr);

    QLineEdit *edtSerial;
    QComboBox *cbbProduct;
    QLineEdit *edtPort;
    QLabel *lblInstruments;
    QLabel *lblDuplicate; // a board burned before: how often, by whose history
    QLabel *lblNote; // what was refused just now, and why
    QPushButton *btnStart;
    QPushButton *btnStop;
    QTableWidget *tblSteps;
    QLabel *lblResult; // the word and its symbol: PASS, FAIL, STATION ERROR
    QLabel *lblReason; // the operator's line: what the word rests on, and what to do
    QPushButton *btnDetails;
    QLabel *lblDetail; // the engineer's detail, shown on Details
    StationPanel *panel;
    QLabel *lblStation;
    QPushButton *btnCheck;
    QPushButton *btnRelease; // shown while the station is locked after failures in a row
    QLabel *lblCounters;
    QLabel *lblDrift; // the product's boards drift: shown only then
    QListWidget *lstBoards;
    ErrorHistogram *histogram;
    OperatorSignIn *signIn; // who runs the boards, and the customer's order

    // Start and F12: runs the board, or confirms the question open for it (a board burned
    // before); false when nothing ran.
    bool StartBoard();
    // Enter in the serial field (a scanner sends it by itself): as Start, but never confirms.
    bool ScanEntered();
    // Checks the station again (at start, on demand, after a station error); true when every
    // part is fine.
    bool CheckStation();
    // Check standard in the panel: the check board on the port, measured and judged.
    CheckOutcome CheckStandard();
    const QList<PartStatus> &Parts() const { return station.Parts(); }
    Station &Core() { return station; }
    // Asked to end (a signal): a board under way is stopped before its burn, or finishes its burn
    // and record; then the window closes.
    void Stop();
    bool Locked() const { return station.Locked(); }
    const LineResult &LastResult() const { return last; }
    bool Running() const { return station.Running(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Start(Station::Press press);
    // What the station refused or asks: said, and the serial's text selected for the next scan.
    void Refused(const Admission &admission);
    void ChooseProduct(int index);
    void SetRunning(bool on);
    void UpdateStart();
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);
    void ShowResult(const LineResult &result);
    // The word on its band, the operator's line below; the word as large as the window allows.
    void ShowWord(const QString &word, const QColor &band, const QString &reason, const QString &detail = {});
    void ShowReady();
    void FitWord();
    void ShowDrift();
    void ToggleFullScreen();
    void Released();
    std::optional<double> AskReading(Workflow::Point point, const QString &unit);

    Workflow &flow;
    Station station;
    LineResult last;
    bool closeAfterRun = false;
    // The field holds a serial already taken or refused: the next scan replaces it.
    bool serialSpent = false;
};
