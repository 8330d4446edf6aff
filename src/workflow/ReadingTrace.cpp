/*
 * Copies the origin of a measured value into its stored reading: instruments, references,
 * uncertainty terms and worst case. It also works out the slope that relates a product's output to
 * its input.
 */
#include "ReadingTrace.h"

#include "InstrumentIdentity.h"

#include <cmath>

namespace {

// Role, identity and serial are filled in even without a register entry; the certificate, due date
// and accuracy then keep their defaults.
RecordStore::Reference ReferenceOf(
    const QString &role, const InstrumentIdentity &identity, const std::optional<ReferenceEntry> &entry)
{
    RecordStore::Reference r;
    r.role = role;
    r.identity = identity.text;
    r.serial = identity.serial;
    if (entry) {
        r.certificate = entry->certificate;
        r.due = entry->due;
        r.readingPct = entry->readingPct;
        r.rangePct = entry->rangePct;
        r.range = entry->range;
    }
    return r;
}

} // namespace

void AddTrace(RecordStore::Reading &reading, const MeasuredValue &value)
{
    // A value that was not read from an instrument leaves the record untouched.
    if (value.origin != MeasuredValue::Origin::Read)
        return;
    const InstrumentIdentity meter = InstrumentIdentity::Parse(value.meterIdentity);
    reading.meterSerial = meter.serial;
    // Assigning the list drops earlier references and puts the meter first; the source is appended
    // only if its identity is known.
    reading.references = {ReferenceOf(QStringLiteral("meter"), meter, value.meterReference)};
    if (!value.sourceIdentity.isEmpty()) {
        const InstrumentIdentity source = InstrumentIdentity::Parse(value.sourceIdentity);
        reading.sourceInstrument = value.sourceIdentity;
        reading.sourceSerial = source.serial;
        reading.references << ReferenceOf(QStringLiteral("source"), source, value.sourceReference);
    }
    reading.uncertainty = value.expandedU;
    const Uncertainty::Budget &b = value.budget;
    RecordStore::UncertaintyTerms terms;
    terms.meterHalfWidth = b.meterHalfWidth;
    terms.sourceHalfWidth = b.sourceHalfWidth;
    terms.readingsError = b.readingsError;
    terms.settlingTail = b.settlingTail;
    terms.coverage = b.coverage;
    terms.meterRange = b.meterRange;
    terms.readings = b.readings;
    terms.timeConstantMs = b.timeConstantMs;
    reading.terms = terms;
    reading.worstCase = b.WorstCase();
}

// An output from 0.5 to 4.5 over a span of 2 gives 2. An infinite or NaN span gives 0, as a zero
// span does.
double OutputPerMvPerV(double outputLow, double outputHigh, double inputSpan)
{
    return inputSpan != 0 && std::isfinite(inputSpan) ? (outputHigh - outputLow) / inputSpan : 0;
}
