/*
 * Counts a session by its outcome: station errors and stops only raise their own counter, while
 * passes and fails also move the failure streak and reach the tally.
 */
#include "RunCounts.h"

#include <cmath>

namespace Statistics {

void RunCounts::Add(const QString &serial, RunOutcome outcome, std::optional<double> asLeftPctOfTolerance)
{
    switch (outcome) {
    case RunOutcome::StationError:
        ++stationErrors;
        return;
    case RunOutcome::Stopped:
        ++stops;
        return;
    case RunOutcome::Passed:
        failsInARow = 0;
        // A pass without a finite figure still counts as a run.
        if (asLeftPctOfTolerance && std::isfinite(*asLeftPctOfTolerance))
            passedPct << *asLeftPctOfTolerance;
        break;
    case RunOutcome::Failed:
        ++failsInARow;
        break;
    }
    tally.Add(serial, outcome == RunOutcome::Passed, {});
}

} // namespace Statistics
