/*
 * Takes a board's no-load and loaded readings and keeps them so that a later step can tell a
 * measured pair from a typed one. Measure picks one source, the fixture's function first, then the
 * station's own meter, then the operator's typed value, and records the attempt whether or not it
 * gave a value. Successful readings are appended to freshReadings, which ReadPair searches. The
 * instruments are set up on first use and can be disconnected between measurements.
 */
#include "Workflow.h"

#include "ChipMap.h"
#include "ReadingTrace.h"
#include "StepRecorder.h"

PointMeasurer &Workflow::Measurer()
{
    // tovrin.ini is read at the first measurement, so a station set up before it counts.
    if (!measurer)
        measurer = std::make_unique<PointMeasurer>(InstrumentSettings::Read(localSettings));
    return *measurer;
}

bool Workflow::HasMeter() { return Measurer().HasMeter(); }

bool Workflow::HasSource() { return Measurer().HasSource(); }

// Stays in force for later measurements until replaced; an empty function hands measuring back to
// the station's own meter or the operator. A socket of 0 or less is left out of the record.
void Workflow::MeasureInFixture(int socket, FixtureMeasure measure)
{
    fixtureSocket = socket;
    fixtureMeasure = std::move(measure);
}

void Workflow::ReleaseInstruments()
{
    // Tests the pointer instead of calling Measurer(), which would read the settings and build the
    // instruments only to disconnect them.
    if (measurer)
        measurer->Disconnect();
}

qint64 Workflow::RecordSession() const { return recorder->Session(); }

RecordStore::Reading Workflow::NewReading(Point point, double value) const
{
    RecordStore::Reading r;
    r.point = point;
    r.value = value;
    r.unit = product.MeasureUnit;
    r.desired = point == Point::Loaded ? product.OutputHigh : product.OutputLow;
    r.at = QDateTime::currentDateTimeUtc();
    // The register values are copied from the image now, so the reading keeps the settings it was
    // taken under when a later step changes them.
    r.registers = {{Chip::RegZeroDac, image.ZeroDac}, {Chip::RegGainDac, image.GainDac},
        {Chip::RegGainConfig, image.GainConfig}, {Chip::RegConfig3, image.Config3},
        {Chip::RegRefConfig, image.RefConfig}};
    return r;
}

// Only the newest reading of each point counts. After no-load 0.50, no-load 0.52 and loaded 4.90,
// the pair 0.52 and 4.90 matches, while 0.50 and 4.90 gives nullopt.
std::optional<std::pair<RecordStore::Reading, RecordStore::Reading>> Workflow::ReadPair(
    double noLoad, double loaded) const
{
    const auto latest = [this](Point point) -> const RecordStore::Reading * {
        for (auto r = freshReadings.crbegin(); r != freshReadings.crend(); ++r)
            if (r->point == point)
                return &*r;
        return nullptr;
    };
    const RecordStore::Reading *n = latest(Point::NoLoad);
    const RecordStore::Reading *l = latest(Point::Loaded);
    // Numbers reach the core exactly: a value equal to the reading is the reading.
    if (n && l && n->value == noLoad && l->value == loaded)
        return std::pair(*n, *l);
    return std::nullopt;
}

MeasureOutcome Workflow::Measure(Point point, const AskReading &ask)
{
    const bool loaded = point == Point::Loaded;
    const double input = product.InputZero + (loaded ? product.InputSpan : 0.0);
    // Taken before measuring, so the step is filed under the session it started in.
    const qint64 sessionId = recorder->Session();
    RecordStore::Step record = StepRecorder::NewStep(StepKind::Measure, product);
    record.inputsRead.insert(QStringLiteral("Point"), RecordNames::Of(point));
    record.inputsRead.insert(QStringLiteral("SensorMvPerV"), input);
    if (fixtureSocket > 0)
        record.inputsRead.insert(QStringLiteral("Socket"), fixtureSocket);
    MeasureOutcome outcome;
    QString meter;
    // With a fixture function set, the short circuit leaves the station's own instruments
    // untouched. The flag later separates an instrument failure from a missing typed value.
    const bool hasMeter = fixtureMeasure || HasMeter();
    if (fixtureMeasure) {
        outcome = fixtureMeasure(product.MeasureUnit, input, meter);
    } else if (HasMeter()) {
        outcome = Measurer().Measure(
            product.MeasureUnit, input, {}, OutputPerMvPerV(product.OutputLow, product.OutputHigh, product.InputSpan));
    } else if (const std::optional<double> typed = ask ? ask(point, product.MeasureUnit) : std::nullopt) {
        outcome.value = MeasuredValue{*typed, product.MeasureUnit, MeasuredValue::Origin::Typed};
    } else {
        outcome.message = QStringLiteral("No meter is configured and no reading was entered: the board was not "
                                         "burned. Run it again and type both readings, or set up the meter in "
                                         "tovrin.ini.");
    }
    if (outcome.value) {
        RecordStore::Reading reading = NewReading(point, outcome.value->value);
        reading.unit = outcome.value->unit;
        if (outcome.value->origin == MeasuredValue::Origin::Read) {
            reading.source = QStringLiteral("read");
            AddTrace(reading, *outcome.value);
            reading.instrument = fixtureMeasure ? meter : Measurer().MeterIdentity();
        }
        record.readings = {reading};
        record.outcome = StepRecorder::OutcomeName(StepOutcome::Kind::Finished);
    } else {
        // Without a meter, no value means Refused and Cancelled; with one, it means
        // ConnectionFailure, with NotSettled kept apart from other instrument faults.
        record.outcome =
            StepRecorder::OutcomeName(hasMeter ? StepOutcome::Kind::ConnectionFailure : StepOutcome::Kind::Refused);
        record.reason = !hasMeter                                    ? FailReason::Cancelled
            : outcome.failure == MeasureOutcome::Failure::NotSettled ? FailReason::NotSettled
                                                                     : FailReason::InstrumentFault;
    }
    record.message = outcome.message;
    // The result is not checked: a reading that could not be written to the history still counts
    // as fresh for ReadPair.
    Record(sessionId, record);
    if (outcome.value)
        freshReadings.append(record.readings);
    return outcome;
}
