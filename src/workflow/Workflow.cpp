#include "Workflow.h"

#include "AppError.h"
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

// The measured pair as the step read it, when all four values are numbers.
std::optional<RecordStore::Measurement> MeasuredPair(const QVariantMap &read)
{
    const QVariant values[] = {read.value(QStringLiteral("DesireOutHigh")), read.value(QStringLiteral("DesireOutLow")),
        read.value(QStringLiteral("MeasuredOutHigh")), read.value(QStringLiteral("MeasuredOutLow"))};
    for (const QVariant &v : values)
        if (!v.isValid() || v.isNull())
            return std::nullopt;
    RecordStore::Measurement m;
    m.desiredHigh = values[0].toDouble();
    m.desiredLow = values[1].toDouble();
    m.measuredHigh = values[2].toDouble();
    m.measuredLow = values[3].toDouble();
    const double span = m.desiredHigh - m.desiredLow;
    m.errorHighPct = (m.measuredHigh - m.desiredHigh) / span * 100.0;
    m.errorLowPct = (m.measuredLow - m.desiredLow) / span * 100.0;
    return m;
}

// What the burn is about to write: the bank's words, its checksum and the count mark.
RecordStore::Programming Intent(const RegisterImage &image, const BoardInfo &info)
{
    RecordStore::Programming p;
    p.bank = info.FreeBank;
    p.count = info.ProgramCount + 1;
    p.checksum = BankChecksum(image);
    const std::uint8_t base = Chip::BankBase(info.FreeBank);
    const std::uint16_t words[] = {image.ZeroDac, image.GainDac, image.GainConfig, image.Config3, image.RefConfig};
    for (int i = 0; i < Chip::CalibrationWords; ++i)
        p.words.append({static_cast<std::uint8_t>(base + i), words[i]});
    p.words.append({static_cast<std::uint8_t>(base + Chip::BankChecksumWord), p.checksum});
    p.words.append({static_cast<std::uint8_t>(Chip::RegFirstCount + info.ProgramCount),
        static_cast<std::uint16_t>(info.FreeBank)});
    return p;
}

// Each word of the burn against what was read back at its address (the last read wins).
QList<RecordStore::ReadBack> ReadBackOf(const RecordStore::Programming &intent, const RecordingAccess &access)
{
    QList<RecordStore::ReadBack> back;
    for (const RecordStore::Word &w : intent.words) {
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

} // namespace

// While a step talks to the board: nothing else can start a register access or change the port.
// Ends also when the step ends by an error.
class Workflow::BusyScope {
public:
    explicit BusyScope(Workflow &flow) : flow(flow)
    {
        flow.steps.BeginBusy();
        Q_EMIT flow.StepsChanged();
        Q_EMIT flow.BusyChanged(true);
    }
    ~BusyScope()
    {
        Q_EMIT flow.BusyChanged(false);
        flow.steps.EndBusy();
        Q_EMIT flow.StepsChanged();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Workflow &flow;
};

Workflow::Workflow(const QString &settingsFolder, std::unique_ptr<Port> boardPort, QObject *parent)
    : QObject(parent), settings(QDir(settingsFolder).filePath(QLatin1String(AppPaths::ConfigFileName))),
      catalogue(QDir(settingsFolder).filePath(QLatin1String(AppPaths::CatalogueFileName))),
      localSettings(QDir(settingsFolder).filePath(QLatin1String(AppPaths::LocalSettingsFileName))),
      port(boardPort ? std::move(boardPort) : std::make_unique<SerialTransport>()),
      recorder(std::make_unique<StepRecorder>(settingsFolder))
{
    // Before the link's own handler: the loss is told before a read in progress fails by it.
    connect(port.get(), &Transport::PortLost, this, &Workflow::HandlePortLost);
    // Replies are framed by HasMCU, known only at start-up; until then the four-byte framing.
    link = std::make_unique<RegisterLink>(false);
    link->SetTransport(port.get());
    steps.Apply(StepEvent::ProgramStart);
}

Workflow::~Workflow()
{
    if (portOpen)
        recorder->EndSession(QStringLiteral("Close"), QString());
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
    if (hasMcu != link->HasMcu()) {
        link = std::make_unique<RegisterLink>(hasMcu);
        link->SetTransport(port.get());
    }
    return hasMcu;
}

void Workflow::PickPort(const QString &name)
{
    portName = name;
    Settings::WriteText(settings, Settings::Port, name);
}

void Workflow::ChooseProduct(const TProduct &chosen)
{
    product = chosen;
    Settings::WriteText(settings, Settings::Model, chosen.Model);
}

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
    NewOpening(true, StepEvent::PortOpened);
    recorder->StartSession(name);
    TellRecordFailure();
    return {};
}

void Workflow::SetSerialNumber(const QString &serial) { recorder->SetSerialNumber(serial); }

void Workflow::ClosePort()
{
    port->ClosePort();
    NewOpening(false, StepEvent::PortClosed);
    recorder->EndSession(QStringLiteral("Close"), QString());
    TellRecordFailure();
}

void Workflow::Record(qint64 session, RecordStore::Step &record)
{
    recorder->Append(session, record);
    TellRecordFailure();
}

void Workflow::TellRecordFailure()
{
    if (recorder->TakeUntold())
        Q_EMIT RecordsFailed(recorder->Error());
}

void Workflow::HandlePortLost(const QString &reason)
{
    if (!portOpen)
        return;
    const QString name = port->PortName();
    port->ClosePort();
    NewOpening(false, StepEvent::PortLost);
    const QString message = QStringLiteral("The connection on port %1 was lost: %2. Check the cable and the board's "
                                           "power, then press Open and validate the board again.")
                                .arg(name, reason);
    recorder->EndSession(QStringLiteral("PortLost"), message);
    Q_EMIT PortLost(message);
    TellRecordFailure();
}

void Workflow::NewOpening(bool open, StepEvent event)
{
    ++opening;
    boardInfo.Valid = false;
    portOpen = open;
    Apply(event);
}

void Workflow::Apply(StepEvent event)
{
    steps.Apply(event);
    Q_EMIT StepsChanged();
}

template <class Step> StepResult Workflow::RunStep(StepEvent finished, RecordStore::Step &record, Step &&step)
{
    const quint64 startedOn = opening;
    const qint64 session = recorder->Session();
    RecordingAccess access(*link);
    StepOutcome outcome;
    {
        BusyScope busy(*this);
        outcome = step(access);
    }
    record.written = access.written;
    record.read = access.read;
    record.outcome = StepRecorder::OutcomeName(outcome.kind);
    record.message = outcome.message;
    Record(session, record);
    StepResult result;
    result.message = outcome.message;
    result.focus = outcome.focus;
    result.kind = outcome.kind;
    result.opening = startedOn;
    if (outcome.Finished())
        result.event = finished;
    return result;
}

StepResult Workflow::Validate()
{
    const std::uint16_t marker = LocalSettings::OemMarker(localSettings);
    const quint64 startedOn = opening;
    const qint64 session = recorder->Session();
    RecordStore::Step record = StepRecorder::NewStep(QStringLiteral("Validate"), product);
    record.inputsRead.insert(QStringLiteral("OemMarker"), int{marker});
    RecordingAccess access(*link);
    QString markerText;
    std::uint8_t scan;
    {
        BusyScope busy(*this);
        scan = ValidateBoard(access, marker, boardInfo, markerText);
    }
    if (startedOn != opening)
        boardInfo.Valid = false; // the answers came from a port that has gone since
    StepResult result;
    result.message = ValidationMessage(scan, boardInfo.ProgramCount, markerText);
    result.event = StepButtons::ValidationEvent(scan);
    result.opening = startedOn;
    result.scanResult = scan;
    result.kind = scan == ScanResult::Valid ? StepOutcome::Kind::Finished
        : scan == ScanResult::ReadFailed    ? StepOutcome::Kind::ConnectionFailure
                                            : StepOutcome::Kind::Refused;
    record.written = access.written;
    record.read = access.read;
    record.outcome = StepRecorder::OutcomeName(result.kind);
    record.message = result.message;
    Record(session, record);
    return result;
}

StepResult Workflow::Initialize(const InitializeInput &input)
{
    RecordStore::Step record = StepRecorder::NewStep(QStringLiteral("Initialize"), product,
        {{QStringLiteral("DesireOutHigh"), input.DesireOutHigh}, {QStringLiteral("DesireOutLow"), input.DesireOutLow},
            {QStringLiteral("InputZero"), input.InputZero}, {QStringLiteral("InputSpan"), input.InputSpan}},
        input.ReverseInput);
    StepResult result = RunStep(StepEvent::InitializeFinished, record,
        [&](RegisterAccess &board) { return ::Initialize(product, input, session, image, board); });
    // Calibrate opens before the message; the focus then waits in the first measured edit.
    if (result.event) {
        result.eventBeforeMessage = true;
        if (!result.focus)
            result.focus = EditField::MeasuredOutLow;
    }
    return result;
}

StepResult Workflow::Calibrate(const CalibrateInput &input)
{
    RecordStore::Step record = StepRecorder::NewStep(QStringLiteral("Calibrate"), product,
        {{QStringLiteral("DesireOutHigh"), input.DesireOutHigh}, {QStringLiteral("DesireOutLow"), input.DesireOutLow},
            {QStringLiteral("MeasuredOutHigh"), input.MeasuredOutHigh},
            {QStringLiteral("MeasuredOutLow"), input.MeasuredOutLow}},
        input.ReverseInput);
    record.measurement = MeasuredPair(record.inputsRead);
    if (record.measurement)
        record.measurement->source = MeasuredSource(input);
    return RunStep(StepEvent::CalibrateFinished, record,
        [&](RegisterAccess &board) { return ::Calibrate(product, input, session, image, board); });
}

void Workflow::Finish(const StepResult &result)
{
    // A step that ends after its port was lost or closed changes nothing: the loss has won.
    if (result.event && result.opening == opening)
        Apply(*result.event);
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
    return port->IsOpen() ? NotValidatedMessage() : PortClosedMessage();
}

ProgramOutcome Workflow::Program()
{
    // The port may have gone while the confirmation was open.
    if (!port->IsOpen())
        return {false, PortClosedMessage(), false};
    // No record, no burn: what is about to be burned is in the history before the first write.
    RecordStore::Step intent = StepRecorder::NewStep(QStringLiteral("Program"), product);
    intent.programming = Intent(image, boardInfo);
    intent.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    if (!recorder->AppendBeforeBurn(intent)) {
        recorder->TakeUntold(); // told by this refusal
        return {false, QStringLiteral("Nothing was written to the board. %1").arg(recorder->Error()), false};
    }
    RecordStore::Step burned = StepRecorder::NewStep(QStringLiteral("Programmed"), product);
    RecordingAccess access(*link);
    const ProgramOutcome outcome = ProgramBank(access, image, boardInfo, bankChecksum);
    burned.written = access.written;
    burned.read = access.read;
    burned.outcome = StepRecorder::OutcomeName(BurnOutcome(outcome));
    burned.message = outcome.message;
    burned.programmingId = intent.programmingId;
    if (outcome.attempted)
        burned.readBack = ReadBackOf(*intent.programming, access);
    Record(recorder->Session(), burned);
    return outcome;
}

void Workflow::RecordGate(bool letThrough, const QString &reason)
{
    RecordStore::Step record = StepRecorder::NewStep(QStringLiteral("Gate"), product);
    record.outcome = StepRecorder::OutcomeName(letThrough ? StepOutcome::Kind::Finished : StepOutcome::Kind::Refused);
    record.message = reason;
    Record(recorder->Session(), record);
}

std::optional<QString> Workflow::ConfirmWrites()
{
    if (!port->IsOpen())
        return PortClosedMessage();
    std::uint16_t word = 0;
    if (!link->ReadRegister(Chip::RegZeroDac, word))
        return QStringLiteral("The board did not answer after its registers were written. Check the cable and the "
                              "board's power, then run it again.");
    if (word != image.ZeroDac)
        return QStringLiteral("The board holds 0x%1 in its zero register, not the 0x%2 written: it may have been "
                              "reset. Check its power, then run it again.")
            .arg(word, 4, 16, QLatin1Char('0'))
            .arg(image.ZeroDac, 4, 16, QLatin1Char('0'));
    return std::nullopt;
}

void Workflow::ProgrammingEnded(bool used, quint64 startedOn)
{
    // A programming that was attempted but not confirmed has used the bank as well: the board
    // must be validated again before anything else is programmed.
    if (!used)
        return;
    boardInfo.Valid = false;
    if (startedOn == opening)
        Apply(StepEvent::ProgrammingDone);
}
