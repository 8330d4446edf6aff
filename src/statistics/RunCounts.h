#pragma once
#include "Verdict.h"
#include "Yield.h"

#include <QList>
#include <QString>

#include <optional>

namespace Statistics {

// A station's runs counted as the report counts them: boards are the serial numbers judged, runs
// their judged sessions, retests the runs beyond each board's first, the first-pass yield the
// boards whose first run passed. Station errors and stops are counted apart: no run of any board.
class RunCounts {
public:
    // One session, in the order they ran. asLeftPctOfTolerance: a passed board's error, % of its
    // tolerance, for the histogram.
    void Add(const QString &serial, RunOutcome outcome, std::optional<double> asLeftPctOfTolerance = {});
    // The engineer released the station's lock: the failures in a row start afresh.
    void Released() { failsInARow = 0; }

    YieldFigures Figures() const { return tally.All(); }
    int Boards() const { return Figures().serials; }
    int Runs() const { return Figures().runs; }
    int Retests() const { return Runs() - Boards(); }
    // Boards whose last run passed, and whose last run failed.
    int Passed() const { return Figures().endedPassed; }
    int Failed() const { return Boards() - Passed(); }
    int StationErrors() const { return stationErrors; }
    int Stops() const { return stops; }
    // FAILs since the last PASS or release.
    int FailsInARow() const { return failsInARow; }
    const QList<double> &PassedPctOfTolerance() const { return passedPct; }

private:
    YieldTally tally{0};
    int stationErrors = 0;
    int stops = 0;
    int failsInARow = 0;
    QList<double> passedPct;
};

} // namespace Statistics
