#pragma once
// The simulator's own window: port, meter, registers, faults, life state and the frame log.
// It only looks at and pokes the SimulatedBoard; it is refreshed by signals, never by a timer.
#include "SimulatedBoard.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class InstrumentRack;
class PtyBoardServer;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// What the meter needs of a product: its unit, excitation and output scaling.
struct MeterProduct {
    QString model;
    QString unit = QStringLiteral("V");
    double excitation = 5.0;
    double timesFactor = 1.0;
    double plusFactor = 0.0;
};

class SimulatorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int LogLines = 200;
    // Imperfections a new operator's board gets, so that Calibrate has something to correct.
    static constexpr double TrainingGainErrorPct = 1.5;
    static constexpr double TrainingOffsetMv = 5.0;
    static constexpr double TrainingSensorErrorPct = 1.5;

    // The analog setup of the board stands as given; products (for example from Tovrin's
    // catalogue) can be picked for the meter. server may be null (in-process use).
    SimulatorWindow(SimulatedBoard &board, PtyBoardServer *server, QString unit = QStringLiteral("V"),
        std::vector<MeterProduct> products = {}, QWidget *parent = nullptr);

    // Rows of the register table.
    enum Row { RowWorking, RowControl, RowCounts, RowFirstBank, RowCount = RowFirstBank + 7 };
    // Entries of the life state chooser, in order.
    static QStringList LifeStateNames();

    QString MeterUnit() const { return unit; }

    QLabel *lblPort = nullptr;
    QComboBox *cbbProduct = nullptr;
    QDoubleSpinBox *spnInputZero = nullptr;
    QDoubleSpinBox *spnInputSpan = nullptr;
    QLabel *lblMeterNoLoad = nullptr;
    QLabel *lblMeterLoaded = nullptr;
    QDoubleSpinBox *spnGainError = nullptr;
    QDoubleSpinBox *spnOffsetMv = nullptr;
    QDoubleSpinBox *spnSensorError = nullptr;
    QTableWidget *tblRegisters = nullptr;
    QPushButton *btnPowerCycle = nullptr;
    QComboBox *cbbLifeState = nullptr;
    QPushButton *btnFreshBoard = nullptr;
    QPushButton *btnNextBoard = nullptr; // shown once OfferNextBoard gave it something to do
    QButtonGroup *grpFault = nullptr;
    QCheckBox *ckxFaultOnce = nullptr;
    QPushButton *btnReconnect = nullptr;
    QPlainTextEdit *txtFrames = nullptr;

    // Shows the Next board button, which puts the next board of a line on the simulator: swap
    // does it and says what was drawn (the console's 'next', so that --seed holds for both).
    void OfferNextBoard(std::function<QString()> swap);

    // Adds the instruments' panel; the rack's meter follows the product picked for the meter.
    void ShowInstruments(InstrumentRack &rack);

    // The radio button of a fault.
    QAbstractButton *FaultButton(BoardFault fault) const;

public Q_SLOTS:
    // Everything shown, from the board as it stands.
    void Refresh();
    // A frame arrived (one FormatFrame line).
    void ShowFrame(const QString &line);
    void ShowLineLost();
    void ShowDevicePath(const QString &path);

    void btnPowerCycleClick();
    void btnFreshBoardClick();
    void btnNextBoardClick();
    void btnReconnectClick();

private:
    QWidget *CreatePortRow();
    QWidget *CreateMeterGroup();
    QWidget *CreateImperfectionGroup();
    QWidget *CreateRegisterGroup();
    QWidget *CreateBoardGroup();
    QWidget *CreateLogGroup();
    void ApplyProduct(int index);
    void ApplyImperfections();
    void ApplyFault();
    void ShowPort();
    void ShowRegisters();
    void ShowMeter();
    void ShowFault();

    SimulatedBoard &board;
    PtyBoardServer *server;
    QString unit;
    std::vector<MeterProduct> products;
    QString devicePath;
    bool lineLost = false;
    std::function<QString()> nextBoard;
};
