#include "StepRecorder.h"

#include "Judge.h"
#include "SystemUser.h"

#include <QSysInfo>

namespace {

QVariantMap ProductValues(const TProduct &p)
{
    return {{QStringLiteral("Model"), p.Model}, {QStringLiteral("Name"), p.Name},
        {QStringLiteral("MeasureUnit"), p.MeasureUnit}, {QStringLiteral("OutputHigh"), p.OutputHigh},
        {QStringLiteral("OutputLow"), p.OutputLow}, {QStringLiteral("ExcitedVoltage"), p.ExcitedVoltage},
        {QStringLiteral("InputSpan"), p.InputSpan}, {QStringLiteral("InputZero"), p.InputZero},
        {QStringLiteral("PlusFactor"), p.PlusFactor}, {QStringLiteral("TimesFactor"), p.TimesFactor},
        {QStringLiteral("InputPolarity"), int{p.InputPolarity}}, {QStringLiteral("DoutMode"), int{p.DoutMode}},
        {QStringLiteral("Tolerance"), p.Tolerance}};
}

} // namespace

StepRecorder::StepRecorder(QString folder) : settingsFolder(std::move(folder)) { }

StepRecorder::~StepRecorder() = default;

bool StepRecorder::Opened()
{
    if (store && store->IsOpen())
        return true;
    store = std::make_unique<RecordStore>();
    if (store->Open(settingsFolder, RecordStore::ConfiguredDatabase(settingsFolder)))
        return true;
    Failed();
    return false;
}

void StepRecorder::Failed()
{
    if (store)
        failure = store->Error();
    failing = true;
    sessionWriteFailed = true;
}

void StepRecorder::StartSession(const QString &portName)
{
    port = portName;
    session = -1;
    ended = -1;
    steps.clear();
    recorded.clear();
    sessionWriteFailed = false;
    EnsureSession();
}

bool StepRecorder::EnsureSession()
{
    if (session >= 0)
        return true;
    if (!Opened())
        return false;
    RecordStore::Session head;
    head.station = QSysInfo::machineHostName();
    head.operatorName = SystemUser();
    head.programVersion = QStringLiteral(TOVRIN_VERSION);
    head.started = QDateTime::currentDateTimeUtc();
    head.port = port;
    head.serial = serialNumber;
    if (!store->StartSession(head)) {
        Failed();
        return false;
    }
    failing = told = false;
    session = head.id;
    sessionHistory = store->Identity();
    return true;
}

void StepRecorder::EndSession(StepKind kind, const QString &message, FailReason reason)
{
    RecordStore::Step step = NewStep(kind, {});
    step.outcome = OutcomeName(StepOutcome::Kind::Finished);
    step.message = message;
    step.reason = reason;
    step.verdict = VerdictWith(step);
    Append(session, step);
    ended = session;
    session = -1;
}

Verdict StepRecorder::VerdictWith(const RecordStore::Step &step) const
{
    QList<RecordStore::Step> held = recorded;
    held.append(step);
    return Judge::Of(held);
}

int StepRecorder::BurnCount(const QString &serial)
{
    if (serial.isEmpty())
        return 0;
    if (!Opened())
        return -1;
    return store->BurnCount(serial);
}

RecordStore::Step StepRecorder::NewStep(StepKind kind, const TProduct &product)
{
    RecordStore::Step step;
    step.kind = RecordNames::Of(kind);
    step.at = QDateTime::currentDateTimeUtc();
    step.productModel = product.Model;
    if (!product.Model.isEmpty())
        step.product = ProductValues(product);
    return step;
}

RecordStore::Step StepRecorder::NewStep(StepKind kind, const TProduct &product,
    const QList<std::pair<QString, QString>> &typed, const Numbers &numbers, bool reverseInput)
{
    RecordStore::Step step = NewStep(kind, product);
    for (const auto &[name, text] : typed)
        step.inputsTyped.insert(name, text);
    for (const auto &[name, number] : numbers)
        step.inputsRead.insert(name, number ? QVariant(*number) : QVariant());
    step.inputsTyped.insert(QStringLiteral("ReverseInput"), reverseInput);
    step.inputsRead.insert(QStringLiteral("ReverseInput"), reverseInput);
    return step;
}

QString StepRecorder::OutcomeName(StepOutcome::Kind kind)
{
    switch (kind) {
    case StepOutcome::Kind::Finished:
        return QStringLiteral("Finished");
    case StepOutcome::Kind::InvalidInput:
        return QStringLiteral("InvalidInput");
    case StepOutcome::Kind::Refused:
        return QStringLiteral("Refused");
    case StepOutcome::Kind::ConnectionFailure:
        return QStringLiteral("ConnectionFailure");
    case StepOutcome::Kind::CalculationFailure:
        return QStringLiteral("CalculationFailure");
    }
    return QString();
}

bool StepRecorder::Append(qint64 sessionId, RecordStore::Step &step)
{
    const bool written = Write(sessionId, step);
    // A step that ends after its session did (a burn under a lost port) still belongs to it.
    if (sessionId == session || (session < 0 && sessionId == ended)) {
        steps.append(step);
        if (written)
            recorded.append(step);
    }
    return written;
}

bool StepRecorder::Write(qint64 sessionId, RecordStore::Step &step)
{
    // Without a session the failure has been told already.
    if (sessionId < 0 || !Opened())
        return false;
    if (!store->AppendStep(sessionId, step)) {
        Failed();
        return false;
    }
    failing = told = false;
    return true;
}

bool StepRecorder::AppendBeforeBurn(RecordStore::Step &step)
{
    const auto write = [&] {
        if (!EnsureSession() || !Opened() || !StillTheSameHistory() || !Write(session, step))
            return false;
        steps.append(step);
        recorded.append(step);
        return true;
    };
    if (write())
        return true;
    store.reset();
    return write();
}

bool StepRecorder::StillTheSameHistory()
{
    // Written into a file deleted or replaced since it was opened, a record would reach no one.
    if (store->StillAtItsPath() && store->Identity() == sessionHistory)
        return true;
    failure = QStringLiteral("The board history file was deleted or replaced while the station ran, so nothing "
                             "recorded now would be kept; nothing is programmed. Restore the file or point [Records] "
                             "Database in tovrin.ini to the history, then start the station again.");
    failing = sessionWriteFailed = true;
    return false;
}

QString StepRecorder::Error() const { return failure; }

bool StepRecorder::TakeUntold()
{
    if (!failing || told)
        return false;
    told = true;
    return true;
}
