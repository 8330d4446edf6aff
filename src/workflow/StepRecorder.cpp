#include "StepRecorder.h"

#include "Judge.h"
#include "NumberText.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

QString OperatorName()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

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
    head.operatorName = OperatorName();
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
    return true;
}

void StepRecorder::EndSession(const QString &kind, const QString &message, FailReason reason)
{
    RecordStore::Step step = NewStep(kind, {});
    step.outcome = OutcomeName(StepOutcome::Kind::Finished);
    step.message = message;
    step.reason = reason;
    step.verdict = VerdictWith(step);
    Append(session, step);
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

RecordStore::Step StepRecorder::NewStep(const QString &kind, const TProduct &product)
{
    RecordStore::Step step;
    step.kind = kind;
    step.at = QDateTime::currentDateTimeUtc();
    step.productModel = product.Model;
    if (!product.Model.isEmpty())
        step.product = ProductValues(product);
    return step;
}

RecordStore::Step StepRecorder::NewStep(
    const QString &kind, const TProduct &product, const QList<std::pair<QString, QString>> &edits, bool reverseInput)
{
    RecordStore::Step step = NewStep(kind, product);
    for (const auto &[name, text] : edits) {
        step.inputsTyped.insert(name, text);
        const std::optional<double> number = NumberText::ParseNumber(text);
        step.inputsRead.insert(name, number ? QVariant(*number) : QVariant());
    }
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
    if (sessionId == session) {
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
        if (!EnsureSession() || !Write(session, step))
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

QString StepRecorder::Error() const { return failure; }

bool StepRecorder::TakeUntold()
{
    if (!failing || told)
        return false;
    told = true;
    return true;
}
