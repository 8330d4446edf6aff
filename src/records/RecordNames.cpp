/*
 * Translates the history's enums to their stored and displayed texts and back. Reasons and results
 * are found by searching a table for the enum value, while step kinds and audit actions use the
 * enum's number as the array index, so those arrays must keep the enum's order. On the way back a
 * stored name must match exactly, except that decision rules ignore case and surrounding blanks.
 * An unknown name gives nullopt, or None for a reason, and the caller chooses what that means.
 */
#include "RecordNames.h"

namespace RecordNames {
namespace {

struct ReasonName {
    FailReason reason;
    const char *stored;
    const char *described;
};

// The None row must stay first, because Entry falls back to it. The size is written out: with
// fewer rows than 14 the code still compiles and the rest of the array holds null texts.
constexpr std::array<ReasonName, 14> Reasons{{
    {FailReason::None, "", ""},
    {FailReason::OutOfTolerance, "OutOfTolerance", "out of tolerance"},
    {FailReason::BeyondChip, "BeyondChip", "correction beyond the chip"},
    {FailReason::NoFreeBank, "NoFreeBank", "no free bank"},
    {FailReason::WrongMarker, "WrongMarker", "wrong marker"},
    {FailReason::NoAnswer, "NoAnswer", "no answer"},
    {FailReason::PortLost, "PortLost", "port lost"},
    {FailReason::InstrumentFault, "InstrumentFault", "instrument fault"},
    {FailReason::RecordNotWritable, "RecordNotWritable", "record not writable"},
    {FailReason::BurnNotReadBack, "BurnNotReadBack", "burn not read back"},
    {FailReason::Cancelled, "Cancelled", "cancelled"},
    {FailReason::BurnInterrupted, "BurnInterrupted",
        "interrupted during the burn: outcome unknown — validate the board to see its banks"},
    {FailReason::NotProvable, "NotProvable", "within tolerance but not by more than the measurement's uncertainty"},
    {FailReason::NotSettled, "NotSettled", "output did not settle in time"},
}};

struct ResultName {
    VerdictResult result;
    const char *stored;
    const char *headline;
};

constexpr std::array<ResultName, 4> Results{{
    {VerdictResult::Passed, "Passed", "PASS"},
    {VerdictResult::Failed, "Failed", "FAIL"},
    {VerdictResult::NotVerified, "NotVerified", "NOT VERIFIED"},
    {VerdictResult::Unfinished, "Unfinished", "UNFINISHED"},
}};

const ReasonName &Entry(FailReason reason)
{
    for (const ReasonName &r : Reasons)
        if (r.reason == reason)
            return r;
    return Reasons[0];
}

// The fallback is by position, so Unfinished has to remain the fourth row; moving it would give an
// unlisted value another result's texts.
const ResultName &Entry(VerdictResult result)
{
    for (const ResultName &r : Results)
        if (r.result == result)
            return r;
    return Results[3];
}

// One text per StepKind, in the enum's order: Gate has the value 4 and Kinds[4] is "Gate". A kind
// inserted in only one of the two places shifts the names after it, and steps would then be stored
// and read as the wrong kind.
constexpr std::array<const char *, 11> Kinds{"Validate", "Initialize", "Measure", "Calibrate", "Gate", "Program",
    "Burning", "Programmed", "Close", "PortLost", "Check"};

// Indexed by AuditAction in the same way, so a new action goes to the same position here and in
// the enum.
constexpr std::array<const char *, 5> Actions{
    "ProductAdded", "ProductEdited", "ProductRemoved", "ChangedOutside", "FirstSeen"};

} // namespace

QString Of(AuditAction action) { return QLatin1String(Actions[static_cast<std::size_t>(action)]); }

std::optional<AuditAction> ActionFrom(const QString &name)
{
    for (std::size_t i = 0; i < Actions.size(); ++i)
        if (name == QLatin1String(Actions[i]))
            return static_cast<AuditAction>(i);
    return std::nullopt;
}

QString Of(DecisionRule rule)
{
    switch (rule) {
    case DecisionRule::Guarded:
        return QStringLiteral("guarded");
    case DecisionRule::GuardedWorst:
        return QStringLiteral("guarded-worst");
    case DecisionRule::Simple:
        // Simple leaves the switch and shares the final return with a value outside the enum.
        break;
    }
    return QStringLiteral("simple");
}

std::optional<DecisionRule> RuleFrom(const QString &name)
{
    // Comparing with Of(rule) keeps each text in one place. The whole text has to match: " Guarded
    // " gives Guarded, while "guarded-worst" does not stop at Guarded.
    for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded, DecisionRule::GuardedWorst})
        if (name.trimmed().compare(Of(rule), Qt::CaseInsensitive) == 0)
            return rule;
    return std::nullopt;
}

QString Of(StepKind kind) { return QLatin1String(Kinds[static_cast<std::size_t>(kind)]); }

std::optional<StepKind> KindFrom(const QString &name)
{
    for (std::size_t i = 0; i < Kinds.size(); ++i)
        if (name == QLatin1String(Kinds[i]))
            return static_cast<StepKind>(i);
    return std::nullopt;
}

QString Of(LoadPoint point) { return point == LoadPoint::Loaded ? QStringLiteral("Loaded") : QStringLiteral("NoLoad"); }

QString Of(VerdictResult result) { return QLatin1String(Entry(result).stored); }

QString Of(FailReason reason) { return QLatin1String(Entry(reason).stored); }

std::optional<LoadPoint> PointFrom(const QString &name)
{
    if (name == QLatin1String("NoLoad"))
        return LoadPoint::NoLoad;
    if (name == QLatin1String("Loaded"))
        return LoadPoint::Loaded;
    return std::nullopt;
}

std::optional<VerdictResult> ResultFrom(const QString &name)
{
    for (const ResultName &r : Results)
        if (name == QLatin1String(r.stored))
            return r.result;
    return std::nullopt;
}

// An empty name already matches the None row, whose stored text is empty.
FailReason ReasonFrom(const QString &name)
{
    for (const ReasonName &r : Reasons)
        if (name == QLatin1String(r.stored))
            return r.reason;
    return FailReason::None;
}

// The descriptions are UTF-8 (a dash among them).
QString Describe(FailReason reason) { return QString::fromUtf8(Entry(reason).described); }

bool IsBoardFault(FailReason reason)
{
    switch (reason) {
    case FailReason::OutOfTolerance:
    case FailReason::BeyondChip:
    case FailReason::NoFreeBank:
    case FailReason::WrongMarker:
    case FailReason::BurnNotReadBack:
    case FailReason::NotProvable:
    case FailReason::NotSettled:
        return true;
    // A newly added reason lands here and does not count against the board until it is listed
    // above.
    default:
        return false;
    }
}

QString Headline(VerdictResult result) { return QLatin1String(Entry(result).headline); }

} // namespace RecordNames
