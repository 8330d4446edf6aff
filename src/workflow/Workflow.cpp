/*
 * Runs the board's steps and ties together the port, the register link, the button rules and the
 * recorder. Validate and RunStep exchange registers through a RecordingAccess while BusyScope
 * holds the buttons off; the exchange goes into the step's record, then Conclude tells the result
 * and applies the button event. NewOpening raises the counter opening whenever the port opens,
 * closes or is lost, and a step compares it with the value it started on, so one that outlives its
 * port changes no button. Validate fills boardInfo, which Program burns by and an attempted burn
 * makes invalid.
 */
#include "Workflow.h"

#include "AppError.h"
#include "Judge.h"
#include "AppPaths.h"
#include "LocalSettings.h"
#include "ChipMap.h"
#include "NumberText.h"
#include "RecordingAccess.h"
#include "RegisterLink.h"
#include "ScanBoard.h"
#include "SerialTransport.h"
#include "Settings.h"
#include "StepRecorder.h"

#include <QDir>

namespace {

// What the burn is about to write: the bank's words, its checksum and the count mark.
RecordStore::Programming Intent(const RegisterImage &image, const BoardInfo &info)
{
    RecordStore::Programming p;
    p.bank = info.FreeBank;
    p.count = info.ProgramCount + 1;
    p.checksum = BankChecksum(image);
    const std::uint8_t base = Chip::BankBase(info.FreeBank);
    // The order here is the address order in the bank: ZeroDac goes to base, GainDac to base + 1,
    // GainConfig to base + 2. ReadBackOf later finds the words by these addresses.
    const std::uint16_t words[] = {image.ZeroDac, image.GainDac, image.GainConfig, image.Config3, image.RefConfig};
    for (int i = 0; i < Chip::CalibrationWords; ++i)
        p.words.append({static_cast<std::uint8_t>(base + i), words[i]});
    p.words.append({static_cast<std::uint8_t>(base + Chip::BankChecksumWord), p.checksum});
    // The mark lies at the offset of the old count while p.count is the new one: with 2
    // programmings spent, this is the third, and its mark goes to RegFirstCount + 2 and holds the
    // bank's number.
    p.words.append({static_cast<std::uint8_t>(Chip::RegFirstCount + info.ProgramCount),
        static_cast<std::uint16_t>(info.FreeBank)});
    return p;
}

// Each word of the burn against what was read back at its address (the last read wins).
QList<RecordStore::ReadBack> ReadBackOf(const RecordStore::Programming &intent, const RecordingAccess &access)
{
    QList<RecordStore::ReadBack> back;
    for (const RecordStore::Word &w : intent.words) {
        // An address that was not read back keeps nullopt, which differs from one that read back a
        // wrong value.
        RecordStore::ReadBack r{w.address, w.value, std::nullopt};
        for (const RecordStore::Word &read : access.read)
            if (read.address == w.address)
                r.read = read.value;
        back.append(r);
    }
    return back;
}

// A burn that was attempted and failed may have left part of the bank written.
StepOutcome::Kind BurnOutcome(const ProgramOutcome &outcome)
{
    if (outcome.ok)
        return StepOutcome::Kind::Finished;
    return outcome.attempted ? StepOutcome::Kind::ConnectionFailure : StepOutcome::Kind::Refused;
}

// Compares the five words that Intent lists for the bank.
bool SameWords(const RegisterImage &a, const RegisterImage &b)
{
    return a.ZeroDac == b.ZeroDac && a.GainDac == b.GainDac && a.GainConfig == b.GainConfig && a.Config3 == b.Config3 &&
        a.RefConfig == b.RefConfig;
}

// Validate asks BoardReason about a failed read instead, because only that can tell a lost port
// from a silent board.
FailReason ScanReason(ScanResult scan)
{
    switch (scan) {
    case ScanResult::Valid:
        return FailReason::None;
    case ScanResult::WrongMarker:
        return FailReason::WrongMarker;
    case ScanResult::CountsExhausted:
    case ScanResult::NoEmptyBank:
        return FailReason::NoFreeBank;
    default:
        return FailReason::NoAnswer;
    }
}

} // namespace

// While a step talks to the board: nothing else can start a register access or change the port.
// Ends also when the step ends by an error.
class Workflow::BusyScope {
public:
    explicit BusyScope(Workflow &flow) : flow(flow)
    {
        // Counted before the signals, so a listener that reads the buttons on StepsChanged already
        // finds them off.
        flow.steps.BeginBusy();
        Q_EMIT flow.StepsChanged();
        Q_EMIT flow.BusyChanged(true);
    }
    ~BusyScope()
    {
        // The reverse order of the constructor: listeners of BusyChanged still find the buttons
        // off, and StepsChanged comes last, when the flags show again unless an outer scope is
        // open.
        Q_EMIT flow.BusyChanged(false);
        flow.steps.EndBusy();
        Q_EMIT flow.StepsChanged();
    }
    // A copy would end the busy period twice.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Workflow &flow;
};

Workflow::Workflow(const QString &settingsFolder, std::unique_ptr<Port> boardPort, QObject *parent)
    : QObject(parent), settings(QDir(settingsFolder).filePath(QLatin1String(AppPaths::ConfigFileName))),
      catalogue(QDir(settingsFolder).filePath(QLatin1String(AppPaths::CatalogueFileName))),
      localSettings(LocalSettings::PathIn(settingsFolder)),
      port(boardPort ? std::move(boardPort) : std::make_unique<SerialTransport>()),
      recorder(std::make_unique<StepRecorder>(settingsFolder))
{
    recorder->SetWaitingListener([this](int count) { Q_EMIT SessionsWaitingChanged(count); });
    // Before the link's own handler: the loss is told before a read in progress fails by it.
    connect(port.get(), &Transport::PortLost, this, &Workflow::HandlePortLost);
    // Replies are framed by HasMCU, known only at start-up; until then the four-byte framing.
    link = std::make_unique<RegisterLink>(false);
    link->SetTransport(port.get());
    // Applied to steps directly, since nobody can be connected to StepsChanged during
    // construction.
    steps.Apply(StepEvent::ProgramStart);
}

Workflow::~Workflow()
{
    if (portOpen)
        recorder->EndSession(StepKind::Close, QString());
    // The link goes first: it listens to the port.
    link.reset();
}

QString Workflow::LoadPort()
{
    portName = Settings::ReadText(settings, Settings::Port);
    return portName;
}

QString Workflow::SavedModel() const { return Settings::ReadText(settings, Settings::Model); }

int Workflow::LoadRunMode()
{
    runMode = Settings::ReadInteger(settings, Settings::RunMode);
    return runMode;
}

bool Workflow::LoadHasMcu()
{
    hasMcu = Settings::ReadBool(settings, Settings::HasMCU);
    // The framing is given to the link when it is built, so another value needs a new link on the
    // same port. This must not happen during a step, which works on the link it started with.
    if (hasMcu != link->HasMcu()) {
        link = std::make_unique<RegisterLink>(hasMcu);
        link->SetTransport(port.get());
    }
    // Set on each load, because a link just built does not have it yet.
    link->ForceSilence(ReadSetting(localSettings.Read(), LocalSettings::Board::RepliesEndAtSilence));
    return hasMcu;
}

void Workflow::PickPort(const QString &name)
{
    portName = name;
    Settings::WriteText(settings, Settings::Port, name);
}

void Workflow::ChooseProduct(const TProduct &chosen, Remember remember)
{
    // Set before the setting is written, so a write that throws leaves the choice in effect for
    // this run.
    product = chosen;
    if (remember == Remember::Save)
        Settings::WriteText(settings, Settings::Model, chosen.Model);
}

// Three results: nullopt when the text is not a number and nothing was saved, an empty string when
// it was saved, and otherwise the message of the failed write.
std::optional<QString> Workflow::SaveDesiredOutput(bool high, const QString &text)
{
    if (!NumberText::ParseNumber(text))
        return std::nullopt;
    try {
        Settings::WriteText(settings, high ? Settings::DesireOutHigh : Settings::DesireOutLow, text);
    } catch (const FileWriteError &e) {
        return e.Message();
    }
    return QString();
}

QString Workflow::OpenPort(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("No port is selected. Choose the board's port in the list.");
    QString reason; // names the port, what went wrong and what to do
    if (!port->OpenPort(name, &reason))
        return reason;
    // Reached only once the port has opened; a failed attempt does not touch the counter, the
    // buttons or the session here.
    NewOpening(true, StepEvent::PortOpened);
    lostPort.reset();
    // A session that cannot be recorded does not undo the opening: the failure is told, and
    // AppendBeforeBurn tries for a session again before a burn.
    recorder->StartSession(name);
    TellRecordFailure();
    return {};
}

void Workflow::SetSerialNumber(const QString &serial) { recorder->SetSerialNumber(serial); }

void Workflow::SetPersonAndOrder(const QString &person, const QString &order)
{
    recorder->SetPersonAndOrder(person, order);
}

void Workflow::ClosePort()
{
    port->ClosePort();
    NewOpening(false, StepEvent::PortClosed);
    recorder->EndSession(StepKind::Close, QString());
    TellRecordFailure();
}

// RunStep and Validate pass the session number they took before the step, so a step that outlives
// its session is still filed under it.
bool Workflow::Record(qint64 session, RecordStore::Step &record)
{
    const bool recorded = recorder->Append(session, record);
    TellRecordFailure();
    return recorded;
}

void Workflow::TellRecordFailure()
{
    if (recorder->TakeUntold())
        Q_EMIT RecordsFailed(recorder->Error());
}

void Workflow::HandlePortLost(const QString &reason)
{
    // A loss reported twice, or after ClosePort, ends here and does not end the session a second
    // time.
    if (!portOpen)
        return;
    // Read before the port is closed, as the message and lostPort need it afterwards.
    const QString name = port->PortName();
    port->ClosePort();
    NewOpening(false, StepEvent::PortLost);
    // Both texts go in by one arg call, so a %2 inside the port name is not taken for the place of
    // the reason.
    const QString message = QStringLiteral("The connection on port %1 was lost: %2. Check the cable and the board's "
                                           "power, then press Open and validate the board again.")
                                .arg(name, reason);
    lostPort = LostPort{name, reason};
    recorder->EndSession(StepKind::PortLost, message, FailReason::PortLost);
    Q_EMIT PortLost(message);
    TellRecordFailure();
}

void Workflow::NewOpening(bool open, StepEvent event)
{
    ++opening;
    // Another board may be connected by now, so the validation, the readings and the last
    // calibrated pair all lose their meaning.
    boardInfo.Valid = false;
    portOpen = open;
    freshReadings.clear();
    lastCalibratedPair.reset();
    // Applied last, so listeners of StepsChanged find the rest of the state already reset.
    Apply(event);
}

void Workflow::Apply(StepEvent event)
{
    steps.Apply(event);
    Q_EMIT StepsChanged();
}

void Workflow::Conclude(const StepResult &result, std::optional<StepEvent> event, quint64 startedOn, bool eventFirst)
{
    // A step that ends after its port was lost or closed changes nothing: the loss has won.
    const auto apply = [&] {
        // Compared when apply runs, not when Conclude starts: a port lost while tell is still
        // running also drops the event.
        if (event && startedOn == opening)
            Apply(*event);
    };
    if (eventFirst)
        apply();
    if (tell)
        tell(result);
    if (!eventFirst)
        apply();
}

FailReason Workflow::BoardReason(StepOutcome::Kind kind, quint64 startedOn) const
{
    switch (kind) {
    case StepOutcome::Kind::ConnectionFailure:
        // A step that started on opening 4 and failed when the counter stood at 5 lost its port;
        // with the counter still at 4, the board did not answer.
        return startedOn != opening ? FailReason::PortLost : FailReason::NoAnswer;
    case StepOutcome::Kind::CalculationFailure:
        return FailReason::BeyondChip;
    default:
        return FailReason::None;
    }
}

// Runs step on the board, completes the caller's record from what was exchanged and concludes it.
// finished is applied only when the outcome is Finished. The record stays with the caller, so
// Calibrate can look at record.written afterwards.
template <class Step>
StepResult Workflow::RunStep(StepEvent finished, bool eventFirst, RecordStore::Step &record, Step &&step)
{
    const quint64 startedOn = opening;
    // Taken before the step, because a port lost during it sets the recorder's session to -1.
    const qint64 session = recorder->Session();
    RecordingAccess access(*link);
    StepOutcome outcome;
    {
        // The scope closes before the record is written and the result told, so the buttons are no
        // longer held off by this step then.
        BusyScope busy(*this);
        outcome = step(access);
    }
    record.written = access.written;
    record.read = access.read;
    record.outcome = StepRecorder::OutcomeName(outcome.kind);
    record.message = outcome.message;
    record.reason = BoardReason(outcome.kind, startedOn);
    Record(session, record);
    // The board's output now depends on what was written: earlier readings describe it no more.
    if (!access.written.isEmpty())
        freshReadings.clear();
    StepResult result;
    result.message = outcome.message;
    result.focus = outcome.focus;
    result.kind = outcome.kind;
    Conclude(result, outcome.Finished() ? std::optional(finished) : std::nullopt, startedOn, eventFirst);
    return result;
}

StepResult Workflow::Validate()
{
    const std::uint16_t marker = LocalSettings::OemMarker(localSettings);
    const quint64 startedOn = opening;
    const qint64 session = recorder->Session();
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Validate, product);
    // The marker comes from the local settings and can change, so the record keeps the one this
    // board was compared with.
    record.inputsRead.insert(QStringLiteral("OemMarker"), int{marker});
    RecordingAccess access(*link);
    QString markerText;
    ScanResult scan;
    {
        BusyScope busy(*this);
        scan = ValidateBoard(access, marker, boardInfo, markerText);
    }
    if (startedOn != opening)
        boardInfo.Valid = false; // the answers came from a port that has gone since
    StepResult result;
    result.message = ValidationMessage(scan, boardInfo.ProgramCount, markerText);
    result.scan = scan;
    result.kind = scan == ScanResult::Valid ? StepOutcome::Kind::Finished
        : scan == ScanResult::ReadFailed    ? StepOutcome::Kind::ConnectionFailure
                                            : StepOutcome::Kind::Refused;
    record.written = access.written;
    record.read = access.read;
    record.outcome = StepRecorder::OutcomeName(result.kind);
    record.message = result.message;
    record.reason = scan == ScanResult::ReadFailed ? BoardReason(result.kind, startedOn) : ScanReason(scan);
    Record(session, record);
    // Every scan result has an event, failures too: a failed read gives ValidationTimeout, which
    // turns off the three steps after validation. RunStep, by contrast, applies an event only on
    // success.
    Conclude(result, StepButtons::ValidationEvent(scan), startedOn, false);
    return result;
}

StepResult Workflow::Initialize(const InitializeInput &input, const TypedTexts &typed)
{
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Initialize, product, typed,
        {{QStringLiteral("DesireOutHigh"), input.DesireOutHigh}, {QStringLiteral("DesireOutLow"), input.DesireOutLow},
            {QStringLiteral("InputZero"), input.InputZero}, {QStringLiteral("InputSpan"), input.InputSpan}},
        input.ReverseInput);
    // Reset before the step and whatever its outcome: after new starting words, the same two
    // readings may rightly be used again.
    lastCalibratedPair.reset();
    // Calibrate opens before the message; the focus then waits in the first measured edit.
    StepResult result = RunStep(StepEvent::InitializeFinished, true, record, [&](RegisterAccess &board) {
        // The leading colons pick the free function, not this method. Here session is a member of
        // Workflow, not the history session number that RunStep takes from the recorder.
        StepOutcome outcome = ::Initialize(product, input, session, image, board);
        // A focus chosen by the step itself is kept.
        if (outcome.Finished() && !outcome.focus)
            outcome.focus = EditField::MeasuredOutLow;
        return outcome;
    });
    return result;
}

QString Workflow::SamePairMessage()
{
    return QStringLiteral("Nothing was written (these readings were used by the last Calibrate: measure again).");
}

// Sorts out where the two measured outputs come from before it corrects: already measured, used by
// the last correction, or newly typed. Only the second case refuses, and does so without touching
// the board.
StepResult Workflow::Calibrate(const CalibrateInput &input, const TypedTexts &typed)
{
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Calibrate, product, typed,
        {{QStringLiteral("DesireOutHigh"), input.DesireOutHigh}, {QStringLiteral("DesireOutLow"), input.DesireOutLow},
            {QStringLiteral("MeasuredOutHigh"), input.MeasuredOutHigh},
            {QStringLiteral("MeasuredOutLow"), input.MeasuredOutLow}},
        input.ReverseInput);
    std::optional<std::pair<double, double>> pair;
    // All four numbers are needed, the desired ones to judge the pair by. With one missing, the
    // step still runs, but its record has no readings or measurement.
    if (input.MeasuredOutLow && input.MeasuredOutHigh && input.DesireOutLow && input.DesireOutHigh)
        pair = std::pair(*input.MeasuredOutLow, *input.MeasuredOutHigh);
    if (pair) {
        RecordStore::Reading noLoad, loaded;
        // Asked before the comparison with lastCalibratedPair, so a pair measured anew is accepted
        // even when it shows the same numbers as the last one.
        const auto read = ReadPair(pair->first, pair->second);
        if (read) {
            std::tie(noLoad, loaded) = *read;
        } else if (pair == lastCalibratedPair) {
            // Correcting again from what the board showed before the last correction would move
            // a good board away.
            record.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Refused);
            record.message = SamePairMessage();
            Record(recorder->Session(), record);
            StepResult refused{SamePairMessage(), EditField::MeasuredOutLow, StepOutcome::Kind::Refused, {}};
            // Without an event this only tells the refusal; the buttons stay as they are.
            Conclude(refused, std::nullopt, opening, false);
            return refused;
        } else {
            noLoad = NewReading(Point::NoLoad, pair->first);
            loaded = NewReading(Point::Loaded, pair->second);
        }
        // Against the desired outputs this Calibrate corrects to.
        noLoad.desired = *input.DesireOutLow;
        loaded.desired = *input.DesireOutHigh;
        if (!read)
            record.readings = {noLoad, loaded}; // typed: readings of this step
        record.measurement = Judge::PairOf(noLoad, loaded);
    }
    // A copy, because the step changes image in place and the words before it are needed below.
    const RegisterImage before = image;
    StepResult result = RunStep(StepEvent::CalibrateFinished, false, record,
        [&](RegisterAccess &board) { return ::Calibrate(product, input, session, image, board); });
    // A correction that left every word as it was leaves the pair true of the board.
    if (pair && !record.written.isEmpty() && !SameWords(before, image))
        lastCalibratedPair = pair;
    return result;
}

void Workflow::TakeTypedPair(std::optional<double> noLoad, std::optional<double> loaded)
{
    // Readings belong to an open port and come in pairs; half a pair is not recorded.
    if (!noLoad || !loaded || !portOpen)
        return;
    const std::pair pair(*noLoad, *loaded);
    // Still in the edits from the last Calibrate, or measured already: nothing new.
    if (pair == lastCalibratedPair || ReadPair(pair.first, pair.second))
        return;
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Measure, product);
    record.readings = {NewReading(Point::NoLoad, *noLoad), NewReading(Point::Loaded, *loaded)};
    record.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    Record(recorder->Session(), record);
    // Kept so the next Calibrate need not record them as its own; a write to the board or a new
    // opening clears them.
    freshReadings.append(record.readings);
}

QString Workflow::PortClosedMessage()
{
    return QStringLiteral("The port is closed. Nothing was written: open the port and validate the board again.");
}

std::optional<QString> Workflow::ProgramRefusal() const
{
    // Only a board validated since the port was last opened: its bank and count are known.
    if (boardInfo.Valid)
        return std::nullopt;
    // Closing or losing the port makes boardInfo invalid too, so the port's state only chooses the
    // message here.
    return port->IsOpen() ? NotValidatedMessage() : PortClosedMessage();
}

// Leaves up to three records: Program with the intended words, Burning just before the first
// write, and Programmed with the result. A history that stops at Program had no write begun, while
// one that stops at Burning has a burn of unknown result. ProgramRefusal is to be asked first, as
// this method itself checks only the port and takes bank and count from boardInfo.
ProgramOutcome Workflow::Program()
{
    // The port may have gone while the confirmation was open.
    if (!port->IsOpen())
        return {false, PortClosedMessage(), false};
    const quint64 startedOn = opening;
    // No record, no burn: what is about to be burned is in the history before the first write.
    RecordStore::Step intent = StepRecorder::NewStep(StepKind::Program, product);
    intent.programming = Intent(image, boardInfo);
    // Finished describes the intent, which is complete once recorded, and says nothing of the
    // burn.
    intent.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    if (!recorder->AppendBeforeBurn(intent)) {
        recorder->TakeUntold(); // told by this refusal
        RecordStore::Step refused = StepRecorder::NewStep(StepKind::Program, product);
        refused.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Refused);
        refused.reason = FailReason::RecordNotWritable;
        // Goes into the session's steps only, so SessionVerdict still sees the refusal that the
        // history could not take.
        recorder->KeepUnrecorded(refused);
        return {false, QStringLiteral("Nothing was written to the board. %1").arg(recorder->Error()), false};
    }
    // From the first word on, the bank may be written: that moment is on the disk before it.
    bool beginUnrecorded = false;
    // Handed to ProgramBank to be called before the first word; false keeps it from writing.
    // beginUnrecorded then tells this refusal from a board that failed before anything was
    // attempted.
    const auto burnBegins = [&] {
        RecordStore::Step burning = StepRecorder::NewStep(StepKind::Burning, product);
        burning.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
        burning.durable = true;
        // Taken before the append, since VerdictWith adds the step itself and would count it twice
        // afterwards. It is the verdict that stands if the program ends during the burn.
        burning.verdict = recorder->VerdictWith(burning);
        if (recorder->AppendBeforeBurn(burning))
            return true;
        recorder->TakeUntold(); // told by the refusal
        beginUnrecorded = true;
        return false;
    };
    // Taken after the intent, which may have had to start the session, and before the burn, during
    // which a lost port can end it.
    const qint64 burnSession = recorder->Session();
    RecordStore::Step burned = StepRecorder::NewStep(StepKind::Programmed, product);
    RecordingAccess access(*link);
    ProgramOutcome outcome = ProgramBank(access, image, boardInfo, bankChecksum, BlockingPause, burnBegins);
    if (beginUnrecorded)
        outcome.message = QStringLiteral("Nothing was written to the board. %1").arg(recorder->Error());
    burned.written = access.written;
    burned.read = access.read;
    burned.outcome = StepRecorder::OutcomeName(BurnOutcome(outcome));
    burned.message = outcome.message;
    // The cases are tried in order. An attempted burn that started on opening 4 and ended on 5 is
    // BurnInterrupted; on the same opening and not cut off it is BurnNotReadBack. Without an
    // attempt, the cause is the history or the board.
    burned.reason = outcome.ok ? FailReason::None
        // The port gone before the read-back confirmed it: what the bank holds is unknown.
        : outcome.attempted && (outcome.cutOff || startedOn != opening) ? FailReason::BurnInterrupted
        : outcome.attempted                                              ? FailReason::BurnNotReadBack
        : beginUnrecorded      ? FailReason::RecordNotWritable
                               : BoardReason(StepOutcome::Kind::ConnectionFailure, startedOn);
    // Ties the result to the recorded intent; read only after AppendBeforeBurn, which takes intent
    // by reference.
    burned.programmingId = intent.programmingId;
    // Without an attempt there is nothing to compare, and readBack stays empty.
    if (outcome.attempted)
        burned.readBack = ReadBackOf(*intent.programming, access);
    burned.verdict = recorder->VerdictWith(burned);
    burned.durable = true;
    // Into the burn's session, even when a lost port ended it meanwhile.
    if (!Record(burnSession, burned) && outcome.attempted) {
        outcome.unrecorded = true;
        outcome.message += QStringLiteral(" The board was burned, but the history could not record how: its record "
                                          "is incomplete. %1")
                               .arg(recorder->Error());
    }
    // An attempted programming has spent the bank, confirmed or not: the board must be validated
    // again before anything else is programmed.
    if (outcome.attempted) {
        boardInfo.Valid = false;
        // The board counts as not validated in either case, but the buttons change only if the
        // port is still the one the burn started on.
        if (startedOn == opening)
            Apply(StepEvent::ProgrammingDone);
    }
    return outcome;
}

void Workflow::RecordGate(FailReason refusal, const QString &text, std::optional<DecisionRule> rule)
{
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Gate, product);
    if (rule)
        record.inputsRead.insert(QStringLiteral("DecisionRule"), RecordNames::Of(*rule));
    // None means the gate was passed and gives Finished; with another reason the record is Refused
    // and carries it.
    record.outcome = StepRecorder::OutcomeName(
        refusal == FailReason::None ? StepOutcome::Kind::Finished : StepOutcome::Kind::Refused);
    record.message = text;
    record.reason = refusal;
    Record(recorder->Session(), record);
}

void Workflow::RecordCheck(bool within, const QString &text, const QVariantMap &figures)
{
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Check, product);
    record.inputsRead = figures;
    // A check that is not within is Refused but gets no FailReason, unlike a refusal in
    // RecordGate.
    record.outcome =
        StepRecorder::OutcomeName(within ? StepOutcome::Kind::Finished : StepOutcome::Kind::Refused);
    record.message = text;
    Record(recorder->Session(), record);
}

// Reads one register, the zero word, and compares it with image as a sign that the board still
// holds what was written. Returns nullopt when it does; a failure is recorded as a Measure step,
// while success leaves no record.
std::optional<QString> Workflow::ConfirmWrites()
{
    const quint64 startedOn = opening;
    std::optional<QString> failure;
    // Stays for the last case, a board that answers with another word than the one written.
    FailReason reason = FailReason::NoAnswer;
    std::uint16_t word = 0;
    if (!port->IsOpen()) {
        failure = PortClosedMessage();
        reason = FailReason::PortLost;
    } else if (!link->ReadRegister(Chip::RegZeroDac, word)) {
        failure = QStringLiteral("The board did not answer after its registers were written. Check the cable and the "
                                 "board's power, then run it again.");
        // The port can be lost during the read itself; the opening taken at the start tells that
        // from silence.
        reason = BoardReason(StepOutcome::Kind::ConnectionFailure, startedOn);
    } else if (word != image.ZeroDac) {
        // Both words are shown as four hexadecimal digits, so 43 reads 0x002b.
        failure = QStringLiteral("The board holds 0x%1 in its zero register, not the 0x%2 written: it may have been "
                                 "reset. Check its power, then run it again.")
                      .arg(word, 4, 16, QLatin1Char('0'))
                      .arg(image.ZeroDac, 4, 16, QLatin1Char('0'));
    }
    if (failure) {
        RecordStore::Step record = StepRecorder::NewStep(StepKind::Measure, product);
        record.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::ConnectionFailure);
        record.message = *failure;
        record.reason = reason;
        Record(recorder->Session(), record);
    }
    return failure;
}

RecordStore::FoundAndLeft Workflow::Pairs() const { return Judge::Pairs(recorder->SessionSteps()); }

// Judges the steps as tried, recorded or not, while VerdictWith judges those the history holds;
// after a failed write the two can differ.
Verdict Workflow::SessionVerdict() const { return Judge::Of(recorder->SessionSteps()); }

bool Workflow::RecordsHealthy() const { return recorder->Healthy(); }

// Drops the mark that tells a count made from the spool alone; Burns keeps it.
int Workflow::BurnCount(const QString &serial) { return recorder->BurnCount(serial).count; }

RecordSpool::Burns Workflow::Burns(const QString &serial) { return recorder->BurnCount(serial); }

int Workflow::SessionsWaiting() const { return recorder->Waiting(); }

QString Workflow::SessionsWaitingText(int count)
{
    // Empty for zero, so nothing is shown when no session waits.
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 session waiting to reach the line's history")
                      : QStringLiteral("%1 sessions waiting to reach the line's history").arg(count);
}

qint64 Workflow::LineHistorySession(qint64 session, int limitMs)
{
    return recorder->LineHistorySession(session, limitMs);
}
