#include "Workflow.h"

#include "AppError.h"
#include "AppPaths.h"
#include "LocalSettings.h"
#include "NumberText.h"
#include "RegisterLink.h"
#include "ScanBoard.h"
#include "SerialTransport.h"
#include "Settings.h"

#include <QDir>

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
      port(boardPort ? std::move(boardPort) : std::make_unique<SerialTransport>())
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
        return e.message();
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
    return {};
}

void Workflow::ClosePort()
{
    port->ClosePort();
    NewOpening(false, StepEvent::PortClosed);
}

void Workflow::HandlePortLost(const QString &reason)
{
    if (!portOpen)
        return;
    const QString name = port->PortName();
    port->ClosePort();
    NewOpening(false, StepEvent::PortLost);
    Q_EMIT PortLost(QStringLiteral("The connection on port %1 was lost: %2. Check the cable and the board's power, "
                                   "then press Open and validate the board again.")
                        .arg(name, reason));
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

template <class Step> StepResult Workflow::RunStep(StepEvent finished, Step &&step)
{
    const quint64 startedOn = opening;
    StepOutcome outcome;
    {
        BusyScope busy(*this);
        outcome = step();
    }
    StepResult result;
    result.message = outcome.message;
    result.focus = outcome.focus;
    result.kind = outcome.kind;
    result.opening = startedOn;
    if (outcome.finished())
        result.event = finished;
    return result;
}

StepResult Workflow::Validate()
{
    const std::uint16_t marker = LocalSettings::OemMarker(localSettings);
    const quint64 startedOn = opening;
    QString markerText;
    std::uint8_t scan;
    {
        BusyScope busy(*this);
        scan = ValidateBoard(*link, marker, boardInfo, markerText);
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
    return result;
}

StepResult Workflow::Initialize(const InitializeInput &input)
{
    StepResult result =
        RunStep(StepEvent::InitializeFinished, [&] { return ::Initialize(product, input, session, image, *link); });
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
    return RunStep(StepEvent::CalibrateFinished, [&] { return ::Calibrate(product, input, session, image, *link); });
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
    return ProgramBank(*link, image, boardInfo, bankChecksum);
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
