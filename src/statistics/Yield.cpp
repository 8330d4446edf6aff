#include "Yield.h"

#include <QHash>

#include <algorithm>

namespace Statistics {

namespace {

double Share(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }

struct SerialRuns {
    QString group;
    int runs = 0;
    bool firstPassed = false;
    bool lastPassed = false;
};

// The runs of each serial in first-seen order.
std::vector<SerialRuns> BySerial(const std::vector<Run> &runs)
{
    std::vector<SerialRuns> serials;
    QHash<QString, std::size_t> index;
    for (const Run &r : runs) {
        auto found = index.constFind(r.serial);
        if (found == index.constEnd()) {
            index.insert(r.serial, serials.size());
            serials.push_back({r.group, 0, r.passed, r.passed});
            found = index.constFind(r.serial);
        }
        SerialRuns &s = serials[*found];
        ++s.runs;
        s.lastPassed = r.passed;
    }
    return serials;
}

void Count(YieldFigures &f, const SerialRuns &s)
{
    ++f.serials;
    f.runs += s.runs;
    f.passedFirstTime += s.firstPassed ? 1 : 0;
    f.endedPassed += s.lastPassed ? 1 : 0;
}

} // namespace

double YieldFigures::FirstPassYield() const { return Share(passedFirstTime, serials); }
double YieldFigures::FinalYield() const { return Share(endedPassed, serials); }
double YieldFigures::RetestRate() const { return Share(runs - serials, serials); }

YieldFigures Yield(const std::vector<Run> &runs)
{
    YieldFigures f;
    for (const SerialRuns &s : BySerial(runs))
        Count(f, s);
    return f;
}

QMap<QString, YieldFigures> YieldByGroup(const std::vector<Run> &runs)
{
    QMap<QString, YieldFigures> groups;
    for (const SerialRuns &s : BySerial(runs))
        Count(groups[s.group], s);
    return groups;
}

std::vector<ParetoBar> Pareto(const std::vector<QString> &reasons)
{
    QMap<QString, int> counts;
    for (const QString &r : reasons)
        ++counts[r];
    std::vector<ParetoBar> bars;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.push_back({it.key(), it.value(), 0});
    // QMap already holds names in order, so a stable sort keeps ties that way.
    std::stable_sort(
        bars.begin(), bars.end(), [](const ParetoBar &a, const ParetoBar &b) { return a.count > b.count; });
    int running = 0;
    for (ParetoBar &b : bars) {
        running += b.count;
        b.cumulativePct = 100.0 * running / static_cast<double>(reasons.size());
    }
    return bars;
}

} // namespace Statistics
