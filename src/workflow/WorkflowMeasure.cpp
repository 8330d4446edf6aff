#include "Workflow.h"

#include "NumberText.h"
#include "StepRecorder.h"

#include <cmath>

namespace {
// A value written to an edit and parsed back may lose its last digits.
bool SameValue(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }
} // namespace

PointMeasurer &Workflow::Measurer()
{
    // tovrin.ini is read at the first measurement, so a station set up before it counts.
    if (!measurer)
        measurer = std::make_unique<PointMeasurer>(InstrumentSettings::Read(localSettings));
    return *measurer;
}

bool Workflow::HasMeter() { return Measurer().HasMeter(); }

qint64 Workflow::RecordSession() const { return recorder->Session(); }

MeasureOutcome Workflow::Measure(Point point)
{
    const bool loaded = point == Point::Loaded;
    const double input = product.InputZero + (loaded ? product.InputSpan : 0.0);
    const qint64 sessionId = recorder->Session();
    // Only this board's readings can be the ones its Calibrate takes.
    if (readOpening != opening) {
        readValues.clear();
        readOpening = opening;
    }
    MeasureOutcome outcome = Measurer().Measure(product.MeasureUnit, input);
    RecordStore::Step record = StepRecorder::NewStep(QStringLiteral("Measure"), product);
    record.inputsRead.insert(QStringLiteral("Point"), loaded ? QStringLiteral("Loaded") : QStringLiteral("NoLoad"));
    record.inputsRead.insert(QStringLiteral("SensorMvPerV"), input);
    if (outcome.value) {
        readValues.append(outcome.value->value);
        record.inputsRead.insert(QStringLiteral("Value"), outcome.value->value);
        record.inputsRead.insert(QStringLiteral("Unit"), outcome.value->unit);
        record.inputsRead.insert(QStringLiteral("Source"), QStringLiteral("read"));
        record.inputsRead.insert(QStringLiteral("Meter"), Measurer().MeterIdentity());
    }
    record.outcome =
        StepRecorder::OutcomeName(outcome.value ? StepOutcome::Kind::Finished : StepOutcome::Kind::ConnectionFailure);
    record.message = outcome.message;
    Record(sessionId, record);
    return outcome;
}

QString Workflow::MeasuredSource(const CalibrateInput &input) const
{
    const auto wasRead = [this](const QString &text) {
        const std::optional<double> value = NumberText::ParseNumber(text);
        if (!value)
            return false;
        for (double read : readValues)
            if (SameValue(read, *value))
                return true;
        return false;
    };
    if (readOpening != opening)
        return QStringLiteral("typed");
    return wasRead(input.MeasuredOutHigh) && wasRead(input.MeasuredOutLow) ? QStringLiteral("read")
                                                                           : QStringLiteral("typed");
}
