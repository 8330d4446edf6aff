#include "LineGate.h"

#include "ChipMap.h"

#include <cmath>

std::optional<QString> GateRefusal(const GateInput &in)
{
    // A NaN error compares false both ways: it must not slip through as "not above".
    if (!std::isfinite(in.errorPct) || !(std::fabs(in.errorPct) <= in.tolerancePct))
        return QStringLiteral("The output is %1 % of span off, outside the tolerance of %2 %: the board was not "
                              "burned. Set it aside as failed.")
            .arg(in.errorPct, 0, 'f', 4)
            .arg(in.tolerancePct, 0, 'g', 6);
    if (!in.boardValid || in.freeBank < 1 || in.freeBank > Chip::BankCount)
        return QStringLiteral("The board has no free memory bank left: it was not burned. Set it aside as failed.");
    if (!in.recordWritable)
        return QStringLiteral("The board's record could not be written to the history, so it was not burned "
                              "(no record, no burn). Check the history's database, then run the board again.");
    return std::nullopt;
}
