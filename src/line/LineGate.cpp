#include "LineGate.h"

#include "ChipMap.h"
#include "LineNumbers.h"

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
    if (!in.boardValid || in.freeBank < 1 || in.freeBank > Chip::BankCount)
        return GateRefusal{FailReason::NoFreeBank,
            QStringLiteral("The board has no free memory bank left: it was not burned. Set it aside as failed.")};
    if (!in.recordWritable)
        return GateRefusal{FailReason::RecordNotWritable,
            QStringLiteral("The board's record could not be written to the history, so it was not burned "
                           "(no record, no burn): the board is not judged. Call the engineer.")};
    return std::nullopt;
}
