/*
 * Builds the window that shows a simulated board and lets the user change it. The board holds the
 * state: handlers that change it then call Refresh, which reads port, meter, registers and fault
 * back into the widgets. Frames and line changes come from the server's signals and end in the
 * same Refresh; without a server there is no line to reconnect. The constructor has to create
 * every group before the first Refresh, because the Show methods use widgets from several groups.
 * The display unit is kept in the window, not taken from the board, and follows the chosen
 * product.
 */
#include "SimulatorWindow.h"

#include "ChipMap.h"
#include "InstrumentPanel.h"
#include "InstrumentRack.h"
#include "PtyBoardServer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One radio button: its fault doubles as the button's id in grpFault, and name is the object name.
struct FaultChoice {
    BoardFault fault;
    const char *text;
    const char *name;
};
// The order sets the place in a grid of three columns: late reply, index 4, lands in row 1, column
// 1.
constexpr FaultChoice FaultChoices[] = {
    {BoardFault::None, "none", "rbnFaultNone"},
    {BoardFault::NoReply, "no reply", "rbnFaultNoReply"},
    {BoardFault::Split, "split reply", "rbnFaultSplit"},
    {BoardFault::Extra, "extra bytes", "rbnFaultExtra"},
    {BoardFault::Late, "late reply", "rbnFaultLate"},
    {BoardFault::Disconnect, "disconnect", "rbnFaultDisconnect"},
};

// One entry of the life-state box; programmings goes to SetLifeState along with the state.
struct LifeChoice {
    const char *text;
    LifeState state;
    int programmings;
};
// The combo box is filled in this order and its index looks up the entry here again, so the two
// must stay aligned: index 3 is "programmed 3".
constexpr LifeChoice LifeChoices[] = {
    {"new", LifeState::New, 0},
    {"programmed 1", LifeState::Programmed, 1},
    {"programmed 2", LifeState::Programmed, 2},
    {"programmed 3", LifeState::Programmed, 3},
    {"programmed 4", LifeState::Programmed, 4},
    {"full", LifeState::Full, 0},
    {"wrong marker", LifeState::WrongMarker, 0},
    {"cut-off", LifeState::CutOff, 0},
};

QString hex4(std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// The box rounds a value it is given to its decimals, so what it returns may differ slightly from
// what was set. It has no parent until a layout takes it.
QDoubleSpinBox *spinBox(const char *name, double low, double high, int decimals, double step, const QString &suffix)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false); // apply on Enter or arrows, not on every half-typed digit
    return box;
}

} // namespace

SimulatorWindow::SimulatorWindow(
    SimulatedBoard &b, PtyBoardServer *s, QString meterUnit, std::vector<MeterProduct> catalogue, QWidget *parent)
    : QWidget(parent), board(b), server(s), unit(std::move(meterUnit)), products(std::move(catalogue))
{
    setObjectName(QStringLiteral("frmSimulator"));
    setWindowTitle(QStringLiteral("Tovrin board simulator"));

    // The setup the simulator started with comes first, so choosing it again restores it.
    const AnalogSetup &analog = board.Analog();
    // Has to happen before CreateMeterGroup, which fills the product box from this list; index 0
    // is then the box's first choice and matches the board as it stands.
    products.insert(products.begin(),
        MeterProduct{QStringLiteral("(as started)"), unit, analog.excitation, analog.timesFactor, analog.plusFactor});

    auto *left = new QVBoxLayout;
    left->addWidget(CreateMeterGroup());
    left->addWidget(CreateImperfectionGroup());
    left->addWidget(CreateBoardGroup());
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(CreateRegisterGroup());
    right->addWidget(CreateLogGroup(), 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CreatePortRow());
    layout->addLayout(columns, 1);

    if (server) {
        // The path is fetched once here; later ones come with DevicePathChanged. Without a server
        // it stays empty and ShowPort writes "(in-process)".
        devicePath = server->DevicePath();
        connect(server, &PtyBoardServer::FrameReceived, this, &SimulatorWindow::ShowFrame);
        connect(server, &PtyBoardServer::LineLost, this, &SimulatorWindow::ShowLineLost);
        connect(server, &PtyBoardServer::DevicePathChanged, this, &SimulatorWindow::ShowDevicePath);
    }
    Refresh();
}

QStringList SimulatorWindow::LifeStateNames()
{
    QStringList names;
    for (const auto &c : LifeChoices)
        names << QString::fromLatin1(c.text);
    return names;
}

QWidget *SimulatorWindow::CreatePortRow()
{
    lblPort = new QLabel;
    lblPort->setObjectName(QStringLiteral("lblPort"));
    lblPort->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return lblPort;
}

QWidget *SimulatorWindow::CreateMeterGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Meter on the board's output"));
    cbbProduct = new QComboBox;
    cbbProduct->setObjectName(QStringLiteral("cbbProduct"));
    for (const MeterProduct &p : products)
        cbbProduct->addItem(p.model);
    cbbProduct->setToolTip(QStringLiteral("Unit, excitation and output scaling of the meter"));
    // Connected after the items are in: adding the first one selects it, and ApplyProduct would
    // then refresh widgets that do not exist yet.
    connect(cbbProduct, &QComboBox::currentIndexChanged, this, &SimulatorWindow::ApplyProduct);

    spnInputZero = spinBox("spnInputZero", -100, 100, 4, 0.1, QStringLiteral(" mV/V"));
    spnInputSpan = spinBox("spnInputSpan", -100, 100, 4, 0.1, QStringLiteral(" mV/V"));
    // Set before the connections below, since ShowMeter writes to labels that are created further
    // down.
    spnInputZero->setValue(0.0);
    spnInputSpan->setValue(2.0);
    // No setting of the board is written here: the two inputs are only passed to MeterReadings.
    connect(spnInputZero, &QDoubleSpinBox::valueChanged, this, &SimulatorWindow::ShowMeter);
    connect(spnInputSpan, &QDoubleSpinBox::valueChanged, this, &SimulatorWindow::ShowMeter);

    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblMeterNoLoad = new QLabel;
    lblMeterNoLoad->setObjectName(QStringLiteral("lblMeterNoLoad"));
    lblMeterLoaded = new QLabel;
    lblMeterLoaded->setObjectName(QStringLiteral("lblMeterLoaded"));
    for (QLabel *l : {lblMeterNoLoad, lblMeterLoaded}) {
        l->setFont(big);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("Product"), cbbProduct);
    form->addRow(QStringLiteral("Sensor no load"), spnInputZero);
    form->addRow(QStringLiteral("Sensor loaded"), spnInputSpan);
    form->addRow(QStringLiteral("No load reads"), lblMeterNoLoad);
    form->addRow(QStringLiteral("Loaded reads"), lblMeterLoaded);
    auto *hint = new QLabel(QStringLiteral("Type these readings into Tovrin's step 4."));
    hint->setWordWrap(true);
    form->addRow(hint);
    return group;
}

QWidget *SimulatorWindow::CreateImperfectionGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Imperfections"));
    const AnalogSetup &analog = board.Analog();
    spnGainError = spinBox("spnGainError", -50, 50, 3, 0.1, QStringLiteral(" %"));
    spnOffsetMv = spinBox("spnOffsetMv", -1000, 1000, 3, 1, QStringLiteral(" mV"));
    spnSensorError = spinBox("spnSensorError", -50, 50, 3, 0.1, QStringLiteral(" %"));
    // The board keeps gain errors as fractions and the boxes show percent, 0.02 being 2 %. They
    // are filled before connecting, because the first change would make ApplyImperfections write
    // the other boxes' zeros to the board.
    spnGainError->setValue(analog.gainError * 100.0);
    spnOffsetMv->setValue(analog.offsetMv);
    spnSensorError->setValue(analog.sensorGainError * 100.0);
    for (QDoubleSpinBox *box : {spnGainError, spnOffsetMv, spnSensorError})
        connect(box, &QDoubleSpinBox::valueChanged, this, &SimulatorWindow::ApplyImperfections);

    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("Chip gain error"), spnGainError);
    form->addRow(QStringLiteral("Output offset"), spnOffsetMv);
    form->addRow(QStringLiteral("Sensor error"), spnSensorError);
    auto *note = new QLabel(QStringLiteral("Started with --gui, a board has gain error %1 %, offset %2 mV and "
                                           "sensor error %3 % unless given otherwise, so that Calibrate has "
                                           "something to correct.")
                                .arg(TrainingGainErrorPct)
                                .arg(TrainingOffsetMv)
                                .arg(TrainingSensorErrorPct));
    note->setWordWrap(true);
    form->addRow(note);
    return group;
}

QWidget *SimulatorWindow::CreateRegisterGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Registers (hex)"));
    tblRegisters = new QTableWidget(RowCount, Chip::BankWords);
    tblRegisters->setObjectName(QStringLiteral("tblRegisters"));
    tblRegisters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRegisters->setSelectionMode(QAbstractItemView::NoSelection);
    tblRegisters->setFocusPolicy(Qt::NoFocus);
    // The row labels have to follow the Row constants that ShowRegisters uses, with bank n at
    // RowFirstBank + n - 1.
    QStringList rows{QStringLiteral("0-4"), QStringLiteral("7, 10, 64"), QStringLiteral("68-71")};
    for (int bank = 1; bank <= Chip::BankCount; ++bank)
        rows << QStringLiteral("bank %1 (%2)").arg(bank).arg(Chip::BankBase(bank));
    tblRegisters->setVerticalHeaderLabels(rows);
    QStringList columns;
    for (int w = 0; w < Chip::BankWords; ++w)
        columns << QStringLiteral("+%1").arg(w);
    tblRegisters->setHorizontalHeaderLabels(columns);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    tblRegisters->setFont(mono);
    // Each cell needs its item now: item() returns null for a cell without one, and ShowRegisters
    // calls setText on it unchecked.
    for (int r = 0; r < RowCount; ++r)
        for (int c = 0; c < Chip::BankWords; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            tblRegisters->setItem(r, c, item);
        }
    tblRegisters->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblRegisters->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // With both scroll bars off the table has to take the size of its contents, or cells would be
    // out of reach.
    tblRegisters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblRegisters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblRegisters->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto *legend = new QLabel(QStringLiteral("Row 7, 10, 64: register 7, program enable (10), OEM marker (64)."));
    legend->setWordWrap(true);
    auto *box = new QVBoxLayout(group);
    box->addWidget(tblRegisters);
    box->addWidget(legend);
    return group;
}

QWidget *SimulatorWindow::CreateBoardGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Board"));
    btnPowerCycle = new QPushButton(QStringLiteral("Power cycle"));
    btnPowerCycle->setObjectName(QStringLiteral("btnPowerCycle"));
    btnPowerCycle->setToolTip(QStringLiteral("Working registers reload from the bank the count registers name"));
    connect(btnPowerCycle, &QPushButton::clicked, this, &SimulatorWindow::btnPowerCycleClick);

    cbbLifeState = new QComboBox;
    cbbLifeState->setObjectName(QStringLiteral("cbbLifeState"));
    cbbLifeState->addItems(LifeStateNames());
    btnFreshBoard = new QPushButton(QStringLiteral("Fresh board"));
    btnFreshBoard->setObjectName(QStringLiteral("btnFreshBoard"));
    btnFreshBoard->setToolTip(QStringLiteral("Swap in a new chip in the chosen life state"));
    connect(btnFreshBoard, &QPushButton::clicked, this, &SimulatorWindow::btnFreshBoardClick);
    btnNextBoard = new QPushButton(QStringLiteral("Next board"));
    btnNextBoard->setObjectName(QStringLiteral("btnNextBoard"));
    btnNextBoard->setToolTip(
        QStringLiteral("The next board of a line: a new chip with its own random gain error, offset and sensor error"));
    // Hidden until OfferNextBoard supplies a function that swaps the board.
    btnNextBoard->setVisible(false);
    connect(btnNextBoard, &QPushButton::clicked, this, &SimulatorWindow::btnNextBoardClick);

    grpFault = new QButtonGroup(this);
    auto *faults = new QGridLayout;
    int i = 0;
    for (const auto &c : FaultChoices) {
        auto *radio = new QRadioButton(QString::fromLatin1(c.text));
        radio->setObjectName(QString::fromLatin1(c.name));
        grpFault->addButton(radio, static_cast<int>(c.fault));
        faults->addWidget(radio, i / 3, i % 3);
        ++i;
    }
    // idClicked fires for the user's clicks and not for setChecked, so ShowFault can move the mark
    // without setting the fault again.
    connect(grpFault, &QButtonGroup::idClicked, this, &SimulatorWindow::ApplyFault);
    // Read when a fault is clicked; ticking it alone changes nothing on the board.
    ckxFaultOnce = new QCheckBox(QStringLiteral("only the next reply"));
    ckxFaultOnce->setObjectName(QStringLiteral("ckxFaultOnce"));
    btnReconnect = new QPushButton(QStringLiteral("Reconnect"));
    btnReconnect->setObjectName(QStringLiteral("btnReconnect"));
    connect(btnReconnect, &QPushButton::clicked, this, &SimulatorWindow::btnReconnectClick);

    auto *grid = new QGridLayout(group);
    grid->addWidget(btnPowerCycle, 0, 0, 1, 2);
    grid->addWidget(btnNextBoard, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Life state")), 1, 0);
    grid->addWidget(cbbLifeState, 1, 1);
    grid->addWidget(btnFreshBoard, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Fault")), 2, 0, 1, 3);
    grid->addLayout(faults, 3, 0, 1, 3);
    grid->addWidget(ckxFaultOnce, 4, 0, 1, 2);
    grid->addWidget(btnReconnect, 4, 2);
    return group;
}

QWidget *SimulatorWindow::CreateLogGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Last frames received"));
    txtFrames = new QPlainTextEdit;
    txtFrames->setObjectName(QStringLiteral("txtFrames"));
    txtFrames->setReadOnly(true);
    txtFrames->setMaximumBlockCount(LogLines);
    txtFrames->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    txtFrames->setFont(mono);
    auto *box = new QVBoxLayout(group);
    box->addWidget(txtFrames);
    return group;
}

// Null for a fault that has no entry in FaultChoices.
QAbstractButton *SimulatorWindow::FaultButton(BoardFault fault) const
{
    return grpFault->button(static_cast<int>(fault));
}

void SimulatorWindow::Refresh()
{
    ShowPort();
    ShowMeter();
    ShowRegisters();
    ShowFault();
}

// A frame can change registers or use up a one-time fault, so everything is redrawn and not only
// the log.
void SimulatorWindow::ShowFrame(const QString &line)
{
    txtFrames->appendPlainText(line);
    Refresh();
}

// lineLost enables Reconnect and stays set until ShowDevicePath reports a new path.
void SimulatorWindow::ShowLineLost()
{
    lineLost = true;
    txtFrames->appendPlainText(QStringLiteral("-- line disconnected; press Reconnect"));
    Refresh();
}

void SimulatorWindow::ShowDevicePath(const QString &path)
{
    devicePath = path; // a new pseudo-terminal: the board is plugged back in
    lineLost = false;
    Refresh();
}

void SimulatorWindow::ShowPort()
{
    QString text = QStringLiteral("Port: %1").arg(devicePath.isEmpty() ? QStringLiteral("(in-process)") : devicePath);
    if (server && !server->LinkPath().isEmpty())
        text += QStringLiteral("   link: %1").arg(server->LinkPath());
    text += board.HasMcu() ? QStringLiteral("   board with MCU") : QStringLiteral("   board without MCU");
    if (lineLost)
        text += QStringLiteral("   (disconnected)");
    lblPort->setText(text);
    btnReconnect->setEnabled(lineLost && server);
}

void SimulatorWindow::ShowMeter()
{
    const MeterPair m = board.MeterReadings(spnInputZero->value(), spnInputSpan->value());
    lblMeterNoLoad->setText(QStringLiteral("%1 %2").arg(QString::number(m.noLoad, 'f', 4), unit));
    lblMeterLoaded->setText(QStringLiteral("%1 %2").arg(QString::number(m.loaded, 'f', 4), unit));
}

void SimulatorWindow::ShowRegisters()
{
    auto put = [this](int row, int column, int address) {
        tblRegisters->item(row, column)->setText(hex4(board.Reg(address)));
    };
    // The rows above the banks need not fill every column, so their cells are blanked first; the
    // bank rows are written in full below.
    for (int c = 0; c < Chip::BankWords; ++c)
        for (int r = 0; r < RowFirstBank; ++r)
            tblRegisters->item(r, c)->setText(QString());
    // Address and column are the same for the working registers, which start at 0.
    for (int w = 0; w <= Chip::RegRefConfig; ++w)
        put(RowWorking, w, w);
    put(RowControl, 0, Chip::RegInitMode);
    put(RowControl, 1, Chip::RegProgramEnable);
    put(RowControl, 2, Chip::RegOemMarker);
    for (int i = 0; i < Chip::CountRegisters; ++i)
        put(RowCounts, i, Chip::RegFirstCount + i);
    // Banks count from 1 and rows from 0: bank 1 goes to RowFirstBank itself.
    for (int bank = 1; bank <= Chip::BankCount; ++bank)
        for (int w = 0; w < Chip::BankWords; ++w)
            put(RowFirstBank + bank - 1, w, Chip::BankBase(bank) + w);
}

void SimulatorWindow::ShowFault()
{
    // Follows the board, so the mark also moves when the fault was changed elsewhere, as
    // btnReconnectClick does.
    if (QAbstractButton *button = FaultButton(board.Fault()))
        button->setChecked(true);
}

void SimulatorWindow::ApplyProduct(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= products.size())
        return;
    const MeterProduct &p = products[static_cast<std::size_t>(index)];
    // Starts from the present setup and replaces only the scaling, so the imperfections stay.
    AnalogSetup analog = board.Analog();
    analog.excitation = p.excitation;
    analog.timesFactor = p.timesFactor;
    analog.plusFactor = p.plusFactor;
    board.SetAnalog(analog);
    // Set before Refresh, since ShowMeter prints it; followUnit in ShowInstruments reads it too.
    unit = p.unit;
    Refresh();
}

// Writes all three boxes whichever one changed. The boxes therefore have to show the board's
// present errors, or an edit of one would bring back old values of the others.
void SimulatorWindow::ApplyImperfections()
{
    AnalogSetup analog = board.Analog();
    analog.gainError = spnGainError->value() / 100.0;
    analog.offsetMv = spnOffsetMv->value();
    analog.sensorGainError = spnSensorError->value() / 100.0;
    board.SetAnalog(analog);
    Refresh();
}

void SimulatorWindow::ApplyFault()
{
    const auto fault = static_cast<BoardFault>(grpFault->checkedId());
    // The second argument says whether the fault stays, so it is the check box inverted.
    board.SetFault(fault, !ckxFaultOnce->isChecked());
    Refresh();
}

void SimulatorWindow::btnPowerCycleClick()
{
    board.PowerCycle();
    txtFrames->appendPlainText(QStringLiteral("-- power cycled"));
    Refresh();
}

void SimulatorWindow::btnFreshBoardClick()
{
    const int index = cbbLifeState->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(LifeChoices)))
        return;
    const LifeChoice &c = LifeChoices[index];
    board.SetLifeState(c.state, c.programmings);
    txtFrames->appendPlainText(QStringLiteral("-- fresh board: %1").arg(QString::fromLatin1(c.text)));
    Refresh();
}

// swap is expected to exchange the board and return the text for the log; an empty function hides
// the button again.
void SimulatorWindow::OfferNextBoard(std::function<QString()> swap)
{
    nextBoard = std::move(swap);
    btnNextBoard->setVisible(static_cast<bool>(nextBoard));
}

void SimulatorWindow::btnNextBoardClick()
{
    if (!nextBoard)
        return;
    // The call itself makes the swap, so the errors must be read from the board after it.
    txtFrames->appendPlainText(QStringLiteral("-- ") + nextBoard());
    // The drawn errors are the board's now: show them without applying them again.
    const AnalogSetup &analog = board.Analog();
    for (auto [box, value] : {std::pair{spnGainError, analog.gainError * 100.0},
             std::pair{spnOffsetMv, analog.offsetMv}, std::pair{spnSensorError, analog.sensorGainError * 100.0}}) {
        // Without the blocker the first setValue would run ApplyImperfections while the other two
        // boxes still hold the old board's errors; the board would also end up with the drawn
        // values rounded to three decimals.
        const QSignalBlocker quiet(box);
        box->setValue(value);
    }
    Refresh();
}

void SimulatorWindow::btnReconnectClick()
{
    if (!server)
        return;
    // A disconnect left switched on would pull the new line at its first frame.
    if (board.Fault() == BoardFault::Disconnect)
        board.SetFault(BoardFault::None);
    // lineLost is not cleared here but in ShowDevicePath; after a failure the reason goes to the
    // log and the button stays enabled for another try.
    if (!server->Reconnect())
        txtFrames->appendPlainText(QStringLiteral("-- cannot open a pseudo-terminal: %1").arg(server->ErrorString()));
    Refresh();
}

// Adds the panel below the columns. The lambda and the panel both keep a reference to the rack, so
// it must outlive them.
void SimulatorWindow::ShowInstruments(InstrumentRack &rack)
{
    auto *panel = new InstrumentPanel(rack, this);
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->addWidget(panel);
    // Changes only the unit, in a copy of the setup. The unit decides what the meter can measure:
    // with mA an output of 12 is read as 0.012 A in current mode, while voltage mode sees 0.
    const auto followUnit = [this, &rack] {
        InstrumentSetup setup = rack.Instruments().Setup();
        setup.unit = unit;
        rack.Instruments().SetSetup(setup);
    };
    // The signal tells only of later changes, so the present unit is passed on once by hand.
    followUnit();
    // Qt calls slots in the order they were connected, so ApplyProduct, connected in
    // CreateMeterGroup, has updated unit before this runs. With the panel as context the
    // connection ends with it.
    connect(cbbProduct, &QComboBox::currentIndexChanged, panel, followUnit);
}
