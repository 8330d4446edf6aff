#pragma once
#include "BoardInfo.h"
#include "CalibrationSession.h"
#include "Calibrate.h"
#include "Initialize.h"
#include "PointMeasurer.h"
#include "Port.h"
#include "Product.h"
#include "ProfileFile.h"
#include "ProgramBank.h"
#include "RecordStore.h"
#include "RegisterImage.h"
#include "StepButtons.h"
#include "StepOutcome.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class RegisterLink;
class StepRecorder;

// What an operator action asks of the window that drives it: a message to show, an edit to
// focus, and the step event, applied through Workflow::Finish so that a port loss in between wins.
struct StepResult {
    QString message;
    std::optional<EditField> focus;
    std::optional<StepEvent> event;
    // Initialize opens Calibrate before its message; the other steps after theirs.
    bool eventBeforeMessage = false;
    // The port's opening the action ran on.
    quint64 opening = 0;
    // What a record of the step needs.
    StepOutcome::Kind kind = StepOutcome::Kind::Finished;
    int scanResult = -1; // validation only
};

// One station's workflow without a window: the settings files, the port and its register link,
// the register image, the calibration session, the board's validation, the step buttons and the
// chosen product, with one method per operator action. Every window drives the board through it.
class Workflow : public QObject {
    Q_OBJECT
public:
    // settingsFolder holds config.ini, Products.dbs and tovrin.ini. port is the board's line; a
    // serial port when none is given.
    explicit Workflow(const QString &settingsFolder, std::unique_ptr<Port> port = {}, QObject *parent = nullptr);
    ~Workflow() override;

    // Start-up: each reads its key of config.ini once; the values are kept for the whole run.
    // Port also becomes the port name, until the operator picks another.
    QString LoadPort();
    QString SavedModel() const;
    int LoadRunMode();
    // Also sets the reply framing of the register link.
    bool LoadHasMcu();
    int RunMode() const { return runMode; }
    bool HasMcu() const { return hasMcu; }

    // The operator picked a port in the list: saved at once. Throws FileWriteError on refusal.
    void PickPort(const QString &name);
    QString PortName() const { return portName; }

    // The product list's Select: the product counts for this run and its Model is saved; a
    // refused write throws FileWriteError after the product was taken.
    void ChooseProduct(const TProduct &product);
    const TProduct &Product() const { return product; }
    // The product as it stands, without saving anything (start-up knows only its Model at first).
    void SetProduct(const TProduct &value) { product = value; }

    // A desired output as typed, saved when it parses as a number. nullopt: not a number, nothing
    // written; empty: saved; otherwise the refusal's text.
    std::optional<QString> SaveDesiredOutput(bool high, const QString &text);

    // The serial number recorded with the sessions that the next openings start; none when empty.
    void SetSerialNumber(const QString &serial);

    // Empty when the port opened; otherwise the reason and what to do.
    QString OpenPort(const QString &name);
    void ClosePort();
    bool PortOpen() const { return portOpen; }

    StepResult Validate();
    StepResult Initialize(const InitializeInput &input);
    StepResult Calibrate(const CalibrateInput &input);
    // Applies the step's event unless the port was lost or closed since the step began.
    void Finish(const StepResult &result);

    // Why Program cannot start now (no validated board on an open port); nullopt when it can.
    std::optional<QString> ProgramRefusal() const;
    // Runs the programming the confirmation asked for; refuses over a closed port, and when its
    // record cannot be written to the board history first (nothing is sent then).
    ProgramOutcome Program();
    // The confirmation closed; used: a programming was attempted, so the bank is spent.
    void ProgrammingEnded(bool used, quint64 opening);
    // The line's decision before a burn, recorded as a Gate step: let through, or refused with
    // the reason. A refusal is in the history even though nothing was burned.
    void RecordGate(bool letThrough, const QString &reason);
    // Writes are handed to the port, not confirmed: reads the zero register back, whose reply
    // comes after every frame sent before it. Nullopt once the board holds what the last step
    // wrote; otherwise the reason.
    std::optional<QString> ConfirmWrites();

    quint64 Opening() const { return opening; }
    const StepButtons &Steps() const { return steps; }
    bool Busy() const { return steps.Busy(); }

    ProfileFile &SettingsFile() { return settings; }
    ProfileFile &CatalogueFile() { return catalogue; }
    ProfileFile &LocalSettingsFile() { return localSettings; }
    RegisterLink &Link() { return *link; }
    const RegisterImage &Image() const { return image; }
    const CalibrationSession &Session() const { return session; }
    const BoardInfo &Board() const { return boardInfo; }

    static QString PortClosedMessage();

    // The product's no-load or loaded point, from the instruments of tovrin.ini: the source set to
    // the point's input, the meter's settled reading in the product's unit, recorded as a step. A
    // Calibrate whose measured texts carry values read here records its pair as read.
    enum class Point { NoLoad, Loaded };
    MeasureOutcome Measure(Point point);
    bool HasMeter();
    // The history's session of the current opening; -1 when none could be recorded.
    qint64 RecordSession() const;

Q_SIGNALS:
    // The port went away while open: every step is off; the text names the port and the cause.
    void PortLost(const QString &message);
    // A step talks to the board (true) or has ended (false).
    void BusyChanged(bool busy);
    void StepsChanged();
    // A write to the board history failed: told once until a write succeeds again. The text
    // names the cause and what to do.
    void RecordsFailed(const QString &message);

private:
    class BusyScope;

    void Apply(StepEvent event);
    // The port opened, closed or was lost: the board validated before is no longer known.
    void NewOpening(bool open, StepEvent event);
    void HandlePortLost(const QString &reason);
    // Runs a calibration step while busy; its event is `finished` when it finished. The step
    // talks to the board through the access it is given, and is recorded in `record`.
    template <class Step> StepResult RunStep(StepEvent finished, RecordStore::Step &record, Step &&step);
    // Appends a step to the history of the session it started in.
    void Record(qint64 session, RecordStore::Step &record);
    void TellRecordFailure();
    PointMeasurer &Measurer();
    // "read" when both measured values came from Measure, else "typed".
    QString MeasuredSource(const CalibrateInput &input) const;

    ProfileFile settings;
    ProfileFile catalogue;
    ProfileFile localSettings;
    std::unique_ptr<Port> port;
    std::unique_ptr<RegisterLink> link;
    std::unique_ptr<StepRecorder> recorder;
    std::unique_ptr<PointMeasurer> measurer;
    QList<double> readValues;
    quint64 readOpening = 0;

    StepButtons steps;
    RegisterImage image;
    CalibrationSession session;
    BoardInfo boardInfo;
    std::uint16_t bankChecksum = 0;
    TProduct product;

    int runMode = 0;
    bool hasMcu = false;
    QString portName;
    bool portOpen = false;
    // Counts the port's openings, closes and losses: a step remembers it at its start.
    quint64 opening = 0;
};
