#pragma once
#include "LineRun.h"

#include <QWidget>

class ErrorHistogram;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class Workflow;

// The line station's window: serial number, product, port, instruments, one large Start, the
// steps as they run, the result big, today's counters, the last boards and the error histogram.
class LineWindow : public QWidget {
    Q_OBJECT
public:
    // The foot switch is mapped to this key; Enter in the serial field starts too.
    static constexpr Qt::Key StartKey = Qt::Key_F12;
    static constexpr int LastBoards = 20;

    LineWindow(Workflow &flow, const QString &port, QWidget *parent = nullptr);

    QLineEdit *edtSerial;
    QComboBox *cbbProduct;
    QLineEdit *edtPort;
    QLabel *lblInstruments;
    QLabel *lblDuplicate;
    QPushButton *btnStart;
    QTableWidget *tblSteps;
    QLabel *lblResult;
    QLabel *lblCounters;
    QListWidget *lstBoards;
    ErrorHistogram *histogram;

    // Runs one board as Start does; false when it could not start (no serial, running already,
    // stopped by a station error).
    bool StartBoard();
    // Asked to end (a signal): a board under way is stopped before its burn, or finishes its burn
    // and record; then the window closes.
    void Stop();
    const LineResult &LastResult() const { return last; }
    bool Running() const { return running; }

private:
    void ChooseProduct(int index);
    void ShowDuplicates();
    // Start and the choices it depends on are off while a board runs.
    void SetRunning(bool on);
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);
    void ShowResult(const LineResult &result);
    std::optional<double> AskReading(Workflow::Point point, const QString &unit);

    Workflow &flow;
    LineRun run;
    LineResult last;
    bool running = false;
    bool closeAfterRun = false;
    // A burned board the history could not record: nothing runs until an engineer has looked.
    QString stationError;
    int boards = 0;
    int passed = 0;
};
