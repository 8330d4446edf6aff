/*
 * Decides whether a board may be burned by testing the conditions in turn and returning the first
 * that fails, with the reason and the text for the operator.
 */
#include "LineGate.h"

#include "ChipMap.h"
#include "LineNumbers.h"

// Any rule other than GuardedWorst gets the second name; RefuseBurn asks only under a guarded
// rule.
QString GuardName(DecisionRule rule)
{
    return rule == DecisionRule::GuardedWorst ? QStringLiteral("worst-case guard") : QStringLiteral("uncertainty");
}

// The order matters: the second refusal's text says the error is within tolerance, which the first
// test has established. With a tolerance of 0.5, an error of 0.4 and a guard of 0.2, the guarded
// error of 0.6 is refused as NotProvable, while the Simple rule goes on to the bank.
std::optional<GateRefusal> RefuseBurn(const GateInput &in)
{
    // The same test as the verdict's, so that no board the gate lets through is told out of
    // tolerance afterwards.
    if (!WithinTolerance(in.errorPct, in.tolerancePct))
        return GateRefusal{FailReason::OutOfTolerance,
            QStringLiteral("The output is %1 % of span off, outside the tolerance of %2 %: the board was not "
                           "burned. Set it aside as failed.")
                .arg(PercentText(in.errorPct))
                .arg(LineNumbers::Plain(in.tolerancePct))};
    // NaN compares false: an unknown uncertainty proves nothing.
    if (in.rule != DecisionRule::Simple && !(in.guardedErrorPct <= in.tolerancePct))
        return GateRefusal{FailReason::NotProvable,
            QStringLiteral("The output is %1 % of span off, within the tolerance of %2 %, but not by more than the "
                           "measurement's %3 of %4 % (%5 decision rule): the board was not burned. Set it aside as "
                           "failed.")
                .arg(PercentText(in.errorPct))
                .arg(LineNumbers::Plain(in.tolerancePct))
                .arg(GuardName(in.rule), PercentText(in.uncertaintyPct), RecordNames::Of(in.rule))};
    // Covers the 0 and -1 that stand for no bank as well as a number past the last one.
    if (!in.boardValid || in.freeBank < 1 || in.freeBank > Chip::BankCount)
        return GateRefusal{FailReason::NoFreeBank,
            QStringLiteral("The board has no free memory bank left: it was not burned. Set it aside as failed.")};
    if (!in.recordWritable)
        return GateRefusal{FailReason::RecordNotWritable,
            QStringLiteral("The board's record could not be written to the history, so it was not burned "
                           "(no record, no burn): the board is not judged. Call the engineer.")};
    return std::nullopt;
}
