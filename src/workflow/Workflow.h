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
#include "RecordSpool.h"
#include "RecordStore.h"
#include "RegisterImage.h"
#include "StepButtons.h"
#include "StepOutcome.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class RegisterLink;
class StepRecorder;

// What an operator action tells the window that drives it: a message to show and an edit to
// focus. The core has applied the step's event to the step buttons itself.
struct StepResult {
    QString message;
    std::optional<EditField> focus;
    StepOutcome::Kind kind = StepOutcome::Kind::Finished;
    std::optional<ScanResult> scan; // validation only
};

// The texts of the edits a step reads, as the operator typed them, for the step's record; empty
// when nothing was typed (the line passes the product's own values).
using TypedTexts = QList<std::pair<QString, QString>>;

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

    // The product the steps work for. Save: its Model is written to config.ini as well (a refused
    // write throws FileWriteError after the product was taken); ThisRun: for this run only.
    enum class Remember { Save, ThisRun };
    void ChooseProduct(const TProduct &product, Remember remember = Remember::Save);
    const TProduct &Product() const { return product; }

    // A desired output as typed, saved when it parses as a number. nullopt: not a number, nothing
    // written; empty: saved; otherwise the refusal's text.
    std::optional<QString> SaveDesiredOutput(bool high, const QString &text);

    // The editor changed a product in the catalogue (before: none when added; after: none when
    // removed): each changed value goes into the history's audit trail. Empty when recorded;
    // otherwise the cause, to be told: the catalogue's change stands.
    QString RecordProductChange(const std::optional<TProduct> &before, const std::optional<TProduct> &after);

    // The serial number recorded with the sessions that the next openings start; none when empty.
    void SetSerialNumber(const QString &serial);
    // The operator signed in by name and the customer's order, recorded the same way; none when empty.
    void SetPersonAndOrder(const QString &person, const QString &order);

    // Empty when the port opened; otherwise the reason and what to do.
    QString OpenPort(const QString &name);
    void ClosePort();
    bool PortOpen() const { return portOpen; }

    // How a front end shows a step's message and focus. The core calls it at the moment the
    // step's rules say: Initialize opens Calibrate before its message, the other steps after.
    using Teller = std::function<void(const StepResult &)>;
    void SetTeller(Teller teller) { tell = std::move(teller); }

    // Each step applies its own event to the step buttons, unless the port was lost or closed
    // while it ran (the loss has won).
    StepResult Validate();
    StepResult Initialize(const InitializeInput &input, const TypedTexts &typed = {});
    // The measured pair is the readings Measure took since the last register change when the
    // values are theirs; otherwise it is typed and recorded as such. The very pair the previous
    // Calibrate used is refused: the board has changed since.
    StepResult Calibrate(const CalibrateInput &input, const TypedTexts &typed = {});
    static QString SamePairMessage();

    // A pair typed for the board after its last Calibrate (the bench's group 4 when Program is
    // pressed): recorded as the measurement of the final correction. Nothing when either value
    // is not a number or the pair is the one the last Calibrate used.
    void TakeTypedPair(std::optional<double> noLoad, std::optional<double> loaded);

    // Why Program cannot start now (no validated board on an open port); nullopt when it can.
    std::optional<QString> ProgramRefusal() const;
    // Runs the programming the confirmation asked for; refuses over a closed port, and when its
    // record cannot be written to the board history first (nothing is sent then). A programming
    // that was attempted has spent the bank: the board must be validated again.
    ProgramOutcome Program();
    // The line's decision before a burn, recorded as a Gate step: let through, or refused with
    // the reason. A refusal is in the history even though nothing was burned. rule: the decision
    // rule it applied, recorded with it; nullopt for a refusal before any judging (a stop).
    void RecordGate(FailReason refusal, const QString &text, std::optional<DecisionRule> rule = std::nullopt);
    // The check standard measured in the current session: within its limits or not, what was
    // found, and the figures it rests on (reference, measured, deviation, limit).
    void RecordCheck(bool within, const QString &text, const QVariantMap &figures);
    // Writes are handed to the port, not confirmed: reads the zero register back, whose reply
    // comes after every frame sent before it. Nullopt once the board holds what the last step
    // wrote; otherwise the reason, recorded.
    std::optional<QString> ConfirmWrites();

    // The pairs and the verdict of the current session (of the last one once it ended), from
    // what was recorded or tried to be.
    RecordStore::FoundAndLeft Pairs() const;
    Verdict SessionVerdict() const;
    // A port lost since the port was last opened: its name and what the system said of it.
    struct LostPort {
        QString port, cause;
    };
    std::optional<LostPort> PortLoss() const { return lostPort; }
    // The current session is in the history and no write of it has failed since.
    bool RecordsHealthy() const;
    // How often the history says this serial number was burned; -1 when it cannot be read.
    int BurnCount(const QString &serial);
    // The same, saying whether only this station's own sessions could be counted: a line's history
    // on a server that does not answer within a second or so is not waited for.
    RecordSpool::Burns Burns(const QString &serial);
    // Sessions this station has recorded that have not reached the line's history on its server
    // yet (see SessionsWaitingChanged); always 0 with a history file.
    int SessionsWaiting() const;
    // "N sessions waiting to reach the line's history"; empty for 0.
    static QString SessionsWaitingText(int count);
    // A session's number in the line's history. With a history file it is the session number;
    // with one on a server, the station's spool numbers its sessions until they are forwarded:
    // this waits (in an event loop, at most limitMs) for the session to arrive and gives its
    // number there, or -1 when it has not arrived yet.
    qint64 LineHistorySession(qint64 session, int limitMs);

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

    // The product's no-load or loaded point, recorded as a Measure step with its reading: from the
    // instruments of tovrin.ini (the source set to the point's input, the meter's settled reading
    // in the product's unit), or, without a meter, typed by the operator through ask (nullopt:
    // cancelled).
    using Point = LoadPoint;
    using AskReading = std::function<std::optional<double>(Point point, const QString &unit)>;
    MeasureOutcome Measure(Point point, const AskReading &ask = {});
    bool HasMeter();
    bool HasSource();
    // A fixture's socket: its readings come from the fixture's instruments, which measure for all
    // its sockets at once (meter identity given back with each), and socket is recorded with them.
    using FixtureMeasure = std::function<MeasureOutcome(const QString &unit, double sensorMvPerV, QString &meter)>;
    void MeasureInFixture(int socket, FixtureMeasure measure);
    // Lets go of the meter and the source (a station check reaches them on its own); the next
    // measurement connects again.
    void ReleaseInstruments();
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
    // The count of SessionsWaiting changed.
    void SessionsWaitingChanged(int count);

private:
    class BusyScope;

    void Apply(StepEvent event);
    // Applies a step's event (unless the port changed since startedOn) and tells its result, in
    // the order the step's rules say.
    void Conclude(const StepResult &result, std::optional<StepEvent> event, quint64 startedOn, bool eventFirst);
    // Failure reasons of a step's outcome that talked to the board.
    FailReason BoardReason(StepOutcome::Kind kind, quint64 startedOn) const;
    RecordStore::Reading NewReading(Point point, double value) const;
    // The readings of the last Measure steps since the last register change, when they are the
    // pair's values.
    std::optional<std::pair<RecordStore::Reading, RecordStore::Reading>> ReadPair(double noLoad, double loaded) const;
    // The port opened, closed or was lost: the board validated before is no longer known.
    void NewOpening(bool open, StepEvent event);
    void HandlePortLost(const QString &reason);
    // Runs a calibration step while busy; its event is `finished` when it finished. The step
    // talks to the board through the access it is given, and is recorded in `record`.
    template <class Step>
    StepResult RunStep(StepEvent finished, bool eventFirst, RecordStore::Step &record, Step &&step);
    // Appends a step to the history of the session it started in.
    // False when it could not be recorded (the failure is told).
    bool Record(qint64 session, RecordStore::Step &record);
    void TellRecordFailure();
    PointMeasurer &Measurer();

    ProfileFile settings;
    ProfileFile catalogue;
    ProfileFile localSettings;
    std::unique_ptr<Port> port;
    std::unique_ptr<RegisterLink> link;
    std::unique_ptr<StepRecorder> recorder;
    std::unique_ptr<PointMeasurer> measurer;
    FixtureMeasure fixtureMeasure;
    int fixtureSocket = 0;
    Teller tell;
    std::optional<LostPort> lostPort;
    // Readings since the last register change (by Measure or typed at Program), and the pair the
    // last Calibrate used: what a Calibrate and the burn's as-left measurement are checked against.
    QList<RecordStore::Reading> freshReadings;
    std::optional<std::pair<double, double>> lastCalibratedPair;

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
