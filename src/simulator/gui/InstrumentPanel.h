#pragma once
// The simulator window's view of its instrument rack: what the meter is set to and read last,
// what the bridge source applies, and the last commands both received. Refreshed by the rack's
// signal, never by a timer.
#include <QGroupBox>

class InstrumentRack;
class QLabel;
class QPlainTextEdit;

class InstrumentPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit InstrumentPanel(InstrumentRack &rack, QWidget *parent = nullptr);

    QLabel *lblMeter = nullptr;
    QLabel *lblSource = nullptr;
    QPlainTextEdit *txtCommands = nullptr;

public Q_SLOTS:
    void Refresh();

private:
    InstrumentRack &rack;
};
