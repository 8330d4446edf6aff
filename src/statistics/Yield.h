#pragma once
#include <QHash>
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

// The same over runs given one at a time, by several groupings at once (day, station, product):
// each serial is looked up once, which over years of a line is most of the work.
class YieldTally {
public:
    explicit YieldTally(std::size_t groupings)
        : groupings(groupings), names(groupings), ids(groupings), lastName(groupings), lastId(groupings, -1)
    {
    }
    // Room for this many serials, so that years of a line are not rehashed as they are read.
    void Reserve(qsizetype serials);

    // groups: the run's group in each grouping, in order; only a serial's first run's are kept.
    void Add(const QString &serial, bool passed, const std::vector<QString> &groups);
    YieldFigures All() const;
    QMap<QString, YieldFigures> ByGroup(std::size_t grouping) const;

private:
    struct Serial {
        int runs = 0;
        bool firstPassed = false;
        bool lastPassed = false;
    };
    std::size_t groupings;
    std::vector<Serial> serials; // in first-seen order
    std::vector<int> groupOf; // serial i's group in grouping g at i * groupings + g
    QHash<QString, int> index; // serial number to its place in serials
    std::vector<std::vector<QString>> names; // per grouping, the group names by id
    std::vector<QHash<QString, int>> ids;
    // Runs come in long stretches of one day, station or product: the last group found is kept.
    std::vector<QString> lastName;
    std::vector<int> lastId;
};

struct ParetoBar {
    QString reason;
    int count = 0;
    double cumulativePct = 0; // share of all failures up to and including this bar
};

// Failure reasons, most frequent first (ties in name order), with the running share.
std::vector<ParetoBar> Pareto(const std::vector<QString> &reasons);

} // namespace Statistics
