#pragma once
#include "LineHistory.h"
#include "LineRun.h"
#include "StationCheck.h"

#include <QWidget>

class ErrorHistogram;
class OperatorSignIn;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class Workflow;

// The line station's window: serial number, product, port, instruments, one large Start and a
// Stop, the result as one word with its symbol and the reason below it, the steps as they run;
// on the right the station's check, today's counters, the last boards and the error histogram.
class LineWindow : public QWidget {
    Q_OBJECT
public:
    // The foot switch is mapped to this key; Enter in the serial field starts too.
    static constexpr Qt::Key StartKey = Qt::Key_F12;
    static constexpr Qt::Key FullScreenKey = Qt::Key_F11;
    static constexpr int LastBoards = 20;

    LineWindow(Workflow &flow, const QString &port, QWidget *parent = nullptr);

    QLineEdit *edtSerial;
    QComboBox *cbbProduct;
    QLineEdit *edtPort;
    QLabel *lblInstruments;
    QLabel *lblDuplicate;
    QLabel *lblNote; // what was refused just now, and why
    QPushButton *btnStart;
    QPushButton *btnStop;
    QTableWidget *tblSteps;
    QLabel *lblResult; // the word and its symbol: PASS, FAIL, STATION ERROR
    QLabel *lblReason; // what the word rests on, and what to do
    QLabel *lblStation; // the station check's verdict
    QPushButton *btnCheck;
    QPushButton *btnRelease; // shown while the station is locked after failures in a row
    QLabel *lblCounters;
    QLabel *lblDrift; // the product's boards drift: shown only then
    QListWidget *lstBoards;
    ErrorHistogram *histogram;
    OperatorSignIn *signIn; // who runs the boards, and the customer's order

    // Runs one board as Start and F12 do; false when it could not start (no serial, running
    // already, the station check failed, stopped by a station error, a board burned before that
    // is yet to be confirmed). For a board burned before, the first Start asks and the next one
    // confirms.
    bool StartBoard();
    // Enter in the serial field (a scanner sends it by itself): starts as Start does, but never
    // confirms a board burned before.
    bool ScanEntered();
    // Checks the station again (at start, on demand, after a station error); true when every
    // part is fine.
    bool CheckStation();
    const QList<PartStatus> &Station() const { return station; }
    // Asked to end (a signal): a board under way is stopped before its burn, or finishes its burn
    // and record; then the window closes.
    void Stop();
    // Locked after LockAfterFailures FAILs in a row (tovrin.ini), until the administrator password
    // releases it; a restart does not.
    bool Locked() const { return locked; }
    const LineResult &LastResult() const { return last; }
    bool Running() const { return running; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Start(bool confirms);
    void ChooseProduct(int index);
    void ShowDuplicates();
    // Start and the choices it depends on are off while a board runs; Stop is on.
    void SetRunning(bool on);
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);
    void ShowResult(const LineResult &result);
    // The word on its band, the reason below; the word as large as the window allows.
    void ShowWord(const QString &word, const QColor &band, const QString &reason);
    void FitWord();
    // Checks the station and shows it on the panel.
    void RunCheck();
    void ShowStation();
    void ShowCounters();
    void ShowDrift();
    void ToggleFullScreen();
    // As many FAILs in a row as LockAfterFailures allows (0: no lock), and not locked yet.
    bool LockDue();
    // record: the lock is new, not one found in the history at start.
    void Lock(bool record);
    void Release();
    QString LockedText() const;
    std::optional<double> AskReading(Workflow::Point point, const QString &unit);

    Workflow &flow;
    LineRun run;
    LineResult last;
    QList<PartStatus> station;
    QGridLayout *stationRows;
    bool running = false;
    bool closeAfterRun = false;
    // A burned board the history could not record: nothing runs until an engineer has looked.
    QString stoppedFor;
    LineHistory history;
    LineDay day;
    QString countersNote; // why the counters do not hold the whole day
    // The serial number burned before that the next Start runs, once confirmed.
    QString awaitingConfirmation;
    bool locked = false;
    bool checking = false;
};
