/*
 * Turns a verdict's result, reason and figures into the pass test, the printed text and the
 * outcome that runs are counted by. Text and RunOutcomeOf both ask RecordNames::IsBoardFault
 * whether a failure is the board's or the station's.
 */
#include "Verdict.h"

#include <cmath>

bool WithinTolerance(double worstErrorPct, double tolerancePct)
{
    return std::isfinite(worstErrorPct) && std::fabs(worstErrorPct) <= tolerancePct;
}

QString PercentText(double pct) { return std::isfinite(pct) ? QString::number(pct, 'f', 4) : QStringLiteral("—"); }

std::optional<double> Verdict::TestUncertaintyRatio() const
{
    // Written as a negation so that NaN is refused along with zero and negatives. A tolerance of
    // 0.1 with U 0.025 gives 4.
    if (!asLeftUPct || !(*asLeftUPct > 0))
        return std::nullopt;
    return tolerancePct / *asLeftUPct;
}

QString Verdict::Text() const
{
    const QString headline = RecordNames::Headline(result);
    // A station that could not judge the board says so; it never tells anyone the board failed.
    if (result == VerdictResult::Failed && reason != FailReason::None && !RecordNames::IsBoardFault(reason))
        return QStringLiteral("STATION ERROR: %1; the board was not judged").arg(RecordNames::Describe(reason));
    if (result == VerdictResult::Failed && reason != FailReason::None)
        return headline + QStringLiteral(": ") + RecordNames::Describe(reason);
    if (result == VerdictResult::NotVerified)
        return headline + QStringLiteral(": not measured after the final correction");
    return headline;
}

RunOutcome RunOutcomeOf(VerdictResult result, FailReason reason)
{
    if (result == VerdictResult::Passed)
        return RunOutcome::Passed;
    if (result == VerdictResult::Failed && RecordNames::IsBoardFault(reason))
        return RunOutcome::Failed;
    // Unfinished and unverified sessions also end here, so they don't count as judged.
    return reason == FailReason::Cancelled ? RunOutcome::Stopped : RunOutcome::StationError;
}
