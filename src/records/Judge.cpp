#include "Judge.h"

#include <algorithm>
#include <cmath>

namespace Judge {
namespace {

bool Is(const RecordStore::Step &step, StepKind kind) { return step.kind == RecordNames::Of(kind); }

// A step that changed what the board's output depends on: it wrote a register to a value other
// than the one the latest reading was taken on (any write, when that is not known).
bool ChangesRegisters(const RecordStore::Step &step, const RecordStore::Reading *latest)
{
    if (!(Is(step, StepKind::Initialize) || Is(step, StepKind::Calibrate)) || step.written.isEmpty())
        return false;
    if (!latest || latest->registers.isEmpty())
        return true;
    return std::any_of(step.written.cbegin(), step.written.cend(), [latest](const RecordStore::Word &w) {
        return std::none_of(latest->registers.cbegin(), latest->registers.cend(),
            [&w](const RecordStore::Word &r) { return r.address == w.address && r.value == w.value; });
    });
}

bool IsBurnIntent(const RecordStore::Step &step) { return Is(step, StepKind::Program) && step.programming.has_value(); }

double ToleranceOf(const QList<RecordStore::Step> &steps)
{
    for (auto s = steps.crbegin(); s != steps.crend(); ++s) {
        if (s->productModel.isEmpty())
            continue;
        bool ok = false;
        const double value = s->product.value(QStringLiteral("Tolerance")).toDouble(&ok);
        return ok && std::isfinite(value) && value > 0 ? value : DefaultTolerancePct;
    }
    return DefaultTolerancePct;
}

// Histories written before steps carried their reason: the step's kind, outcome and message
// tell it.
FailReason ReasonOf(const RecordStore::Step &step)
{
    if (step.reason != FailReason::None)
        return step.reason;
    if (step.outcome == QLatin1String("Finished") || step.outcome == QLatin1String("InvalidInput"))
        return FailReason::None;
    const auto says = [&step](const char *text) { return step.message.contains(QLatin1String(text)); };
    if (Is(step, StepKind::Gate)) {
        if (says("outside the tolerance"))
            return FailReason::OutOfTolerance;
        if (says("no free memory bank"))
            return FailReason::NoFreeBank;
        if (says("record could not be written"))
            return FailReason::RecordNotWritable;
        return FailReason::None;
    }
    if (Is(step, StepKind::Validate)) {
        if (says("Invalid OEM flag"))
            return FailReason::WrongMarker;
        if (says("No remaining programmable sector"))
            return FailReason::NoFreeBank;
        return step.outcome == QLatin1String("ConnectionFailure") ? FailReason::NoAnswer : FailReason::None;
    }
    if (Is(step, StepKind::Calibrate) && step.outcome == QLatin1String("CalculationFailure"))
        return FailReason::BeyondChip;
    if (Is(step, StepKind::Measure))
        return FailReason::InstrumentFault;
    if (step.outcome == QLatin1String("ConnectionFailure"))
        return FailReason::NoAnswer;
    return FailReason::None;
}

} // namespace

RecordStore::Measurement PairOf(const RecordStore::Reading &noLoad, const RecordStore::Reading &loaded)
{
    RecordStore::Measurement m;
    m.desiredHigh = loaded.desired;
    m.desiredLow = noLoad.desired;
    m.measuredHigh = loaded.value;
    m.measuredLow = noLoad.value;
    const double span = m.desiredHigh - m.desiredLow;
    m.errorHighPct = (m.measuredHigh - m.desiredHigh) / span * 100.0;
    m.errorLowPct = (m.measuredLow - m.desiredLow) / span * 100.0;
    const bool read = noLoad.source == QLatin1String("read") && loaded.source == QLatin1String("read");
    m.source = read ? QStringLiteral("read") : QStringLiteral("typed");
    m.noLoadReading = noLoad.id;
    m.loadedReading = loaded.id;
    m.instrument = !loaded.instrument.isEmpty() ? loaded.instrument : noLoad.instrument;
    m.uncertaintyHighPct = loaded.uncertainty / std::fabs(span) * 100.0;
    m.uncertaintyLowPct = noLoad.uncertainty / std::fabs(span) * 100.0;
    m.worstHighPct = loaded.worstCase / std::fabs(span) * 100.0;
    m.worstLowPct = noLoad.worstCase / std::fabs(span) * 100.0;
    return m;
}

double ProductSpan(const QVariantMap &product)
{
    bool high = false, low = false;
    const double span = product.value(QStringLiteral("OutputHigh")).toDouble(&high) -
        product.value(QStringLiteral("OutputLow")).toDouble(&low);
    return high && low ? span : std::nan("");
}

DecisionRule RuleOf(const QList<RecordStore::Step> &steps)
{
    for (auto s = steps.crbegin(); s != steps.crend(); ++s)
        if (Is(*s, StepKind::Gate))
            if (const auto rule = RecordNames::RuleFrom(s->inputsRead.value(QStringLiteral("DecisionRule")).toString()))
                return *rule;
    return DecisionRule::Simple;
}

FailReason Acceptance(const RecordStore::Measurement &pair, double tolerancePct, DecisionRule rule)
{
    if (!WithinTolerance(pair.WorstErrorPct(), tolerancePct))
        return FailReason::OutOfTolerance;
    // NaN when a U is unknown, which compares false.
    if (rule != DecisionRule::Simple && !(pair.GuardedErrorPct(rule) <= tolerancePct))
        return FailReason::NotProvable;
    return FailReason::None;
}

QList<RecordStore::Reference> References(const QList<RecordStore::Step> &steps)
{
    QList<RecordStore::Reference> found;
    for (const RecordStore::Step &step : steps)
        for (const RecordStore::Reading &r : step.readings)
            for (const RecordStore::Reference &ref : r.references)
                if (std::none_of(found.cbegin(), found.cend(),
                        [&ref](const auto &f) { return f.role == ref.role && f.serial == ref.serial; }))
                    found << ref;
    return found;
}

RecordStore::FoundAndLeft Pairs(const QList<RecordStore::Step> &steps)
{
    RecordStore::FoundAndLeft pairs;
    // The latest reading of each point since the last register change.
    const RecordStore::Reading *noLoad = nullptr;
    const RecordStore::Reading *loaded = nullptr;
    const RecordStore::Reading *newest = nullptr;
    // A pair read by the meter on the board as it stands is its as-left: reading it again without
    // an adjustment in between would only give the noise another chance. Typed pairs may be typed
    // again, as a typing slip is put right that way; sessions recorded before the rule (their
    // readings carry no parts of U) keep their last pair, as they were judged.
    const auto decides = [](const RecordStore::Reading &r) {
        return r.source == QLatin1String("read") && r.terms.has_value();
    };
    bool readPairTaken = false;
    for (const RecordStore::Step &step : steps) {
        if (IsBurnIntent(step))
            break;
        for (const RecordStore::Reading &r : step.readings) {
            newest = &r;
            if (readPairTaken && decides(r))
                continue;
            (r.point == LoadPoint::NoLoad ? noLoad : loaded) = &r;
            if (noLoad && loaded) {
                if (!pairs.asFound)
                    pairs.asFound = PairOf(*noLoad, *loaded);
                ++pairs.passes;
                readPairTaken = decides(*noLoad) && decides(*loaded);
            }
        }
        // A Calibrate's own readings were taken before its writes.
        if (ChangesRegisters(step, newest)) {
            noLoad = loaded = nullptr;
            readPairTaken = false;
        }
    }
    if (noLoad && loaded)
        pairs.asLeft = PairOf(*noLoad, *loaded);
    return pairs;
}

Verdict Of(const QList<RecordStore::Step> &steps)
{
    Verdict v;
    v.tolerancePct = ToleranceOf(steps);
    v.rule = RuleOf(steps);
    const RecordStore::FoundAndLeft pairs = Pairs(steps);
    const auto known = [](double pct) { return std::isfinite(pct) ? std::optional<double>(pct) : std::nullopt; };
    for (const RecordStore::Step &s : steps)
        if (!s.productModel.isEmpty())
            v.productModel = s.productModel;
    if (pairs.asFound) {
        v.asFoundPct = pairs.asFound->WorstErrorPct();
        v.foundErrorPct = pairs.asFound->WorstSignedErrorPct();
        v.foundNoLoad = pairs.asFound->noLoadReading;
        v.foundLoaded = pairs.asFound->loadedReading;
        v.asFoundUPct = known(pairs.asFound->WorstUncertaintyPct());
    }
    v.passes = pairs.passes;
    if (pairs.asLeft) {
        v.asLeftPct = pairs.asLeft->WorstErrorPct();
        v.leftErrorPct = pairs.asLeft->WorstSignedErrorPct();
        v.leftNoLoad = pairs.asLeft->noLoadReading;
        v.leftLoaded = pairs.asLeft->loadedReading;
        v.asLeftUPct = known(pairs.asLeft->WorstUncertaintyPct());
    }
    const auto failed = [&v](FailReason reason) {
        v.result = VerdictResult::Failed;
        v.reason = reason;
        return v;
    };

    // The first burn decides: what it wrote is what the board keeps.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!IsBurnIntent(steps[i]))
            continue;
        bool begun = false;
        for (qsizetype j = i + 1; j < steps.size(); ++j) {
            const RecordStore::Step &outcome = steps[j];
            begun = begun || Is(outcome, StepKind::Burning);
            if (!Is(outcome, StepKind::Programmed))
                continue;
            // Refused: the port went before the first frame, nothing reached the board.
            if (outcome.outcome == QLatin1String("Refused"))
                break;
            v.bank = steps[i].programming->bank;
            // Cut off by the port: what reached the bank is unknown, which is no fault of the board.
            if (outcome.outcome != QLatin1String("Finished"))
                return failed(outcome.reason == FailReason::BurnInterrupted ? FailReason::BurnInterrupted
                                                                             : FailReason::BurnNotReadBack);
            if (!pairs.asLeft) {
                v.result = VerdictResult::NotVerified;
                return v;
            }
            if (const FailReason refused = Acceptance(*pairs.asLeft, v.tolerancePct, v.rule);
                refused != FailReason::None)
                return failed(refused);
            v.result = VerdictResult::Passed;
            return v;
        }
        // Begun and never told how it ended: the board may hold any part of the bank.
        if (begun) {
            v.bank = steps[i].programming->bank;
            return failed(FailReason::BurnInterrupted);
        }
        break;
    }

    // Not burned: a finished session failed when the last thing that happened failed the board.
    const bool ended = std::any_of(steps.cbegin(), steps.cend(),
        [](const auto &s) { return Is(s, StepKind::Close) || Is(s, StepKind::PortLost); });
    if (!ended)
        return v;
    for (auto s = steps.crbegin(); s != steps.crend(); ++s) {
        if (Is(*s, StepKind::Close))
            continue;
        if (Is(*s, StepKind::PortLost))
            return failed(FailReason::PortLost);
        if (const FailReason reason = ReasonOf(*s); reason != FailReason::None)
            return failed(reason);
        break;
    }
    return v;
}

} // namespace Judge
