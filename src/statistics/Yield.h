#pragma once
#include <QMap>
#include <QString>

#include <vector>

namespace Statistics {

// One judged run of a board, in the order the runs happened. Runs the station could not judge
// (station errors, sessions left unfinished) are not runs here: they never count for or against
// a line.
struct Run {
    QString serial;
    bool passed = false;
    // The period, station or product the run belongs to; a serial counts in the group of its
    // first run.
    QString group;
};

struct YieldFigures {
    int serials = 0;
    int runs = 0;
    int passedFirstTime = 0; // first runs that passed
    int endedPassed = 0; // serials whose last run passed

    // Fractions 0..1; nullopt-free: 0 serials give 0.
    double FirstPassYield() const;
    double FinalYield() const;
    // Runs beyond the first, per serial.
    double RetestRate() const;
};

// Figures over all runs, and per group (a serial's runs all count in its first run's group).
YieldFigures Yield(const std::vector<Run> &runs);
QMap<QString, YieldFigures> YieldByGroup(const std::vector<Run> &runs);

struct ParetoBar {
    QString reason;
    int count = 0;
    double cumulativePct = 0; // share of all failures up to and including this bar
};

// Failure reasons, most frequent first (ties in name order), with the running share.
std::vector<ParetoBar> Pareto(const std::vector<QString> &reasons);

} // namespace Statistics
