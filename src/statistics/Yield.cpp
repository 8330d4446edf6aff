/*
 * Counts runs into yields per board and ranks failure reasons. YieldTally keeps one record for
 * each serial with its first and last outcome and, from its first run, a group id in each
 * grouping; All and ByGroup add these records up through Count. Yield and YieldByGroup are the
 * same tally with no grouping and with one. Runs must be added in the order they happened, because
 * first and last are decided by the order of the calls.
 */
#include "Yield.h"

#include <QHash>

#include <algorithm>

namespace Statistics {

namespace {

double Share(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }

// Adds one board with its whole history, so it must be called once per serial and not once per
// run.
void Count(YieldFigures &f, int runs, bool firstPassed, bool lastPassed)
{
    ++f.serials;
    f.runs += runs;
    f.passedFirstTime += firstPassed ? 1 : 0;
    f.endedPassed += lastPassed ? 1 : 0;
}

} // namespace

double YieldFigures::FirstPassYield() const { return Share(passedFirstTime, serials); }
double YieldFigures::FinalYield() const { return Share(endedPassed, serials); }
// Thirteen runs of ten serials give 0.3. The rate passes 1 when boards average more than one
// retest.
double YieldFigures::RetestRate() const { return Share(runs - serials, serials); }

// A serial that fails and then passes ends as two runs, firstPassed false and lastPassed true: it
// counts towards the final yield but not the first-pass yield.
void YieldTally::Add(const QString &serial, bool passed, const std::vector<QString> &groups)
{
    auto found = index.constFind(serial);
    if (found == index.constEnd()) {
        found = index.insert(serial, static_cast<int>(serials.size()));
        // Starts at 0 runs because the shared lines at the end count this run too.
        serials.push_back({0, passed, passed});
        for (std::size_t g = 0; g < groupings; ++g) {
            const QString &name = g < groups.size() ? groups[g] : QString();
            // An id of -1 means no group was found yet. Without that test an empty first name
            // would match the empty lastName and store -1 as its group.
            if (lastId[g] < 0 || name != lastName[g]) {
                auto id = ids[g].constFind(name);
                if (id == ids[g].constEnd()) {
                    // The id is the name's place in names, so it must be taken before the
                    // push_back.
                    id = ids[g].insert(name, static_cast<int>(names[g].size()));
                    names[g].push_back(name);
                }
                lastName[g] = name;
                lastId[g] = *id;
            }
            // Runs once per grouping for a new serial, which keeps the layout regular: with three
            // groupings, serial 2 in grouping 1 is at 2 * 3 + 1 = 7.
            groupOf.push_back(lastId[g]);
        }
    }
    // Taken only after the push_back above, which may move the records.
    Serial &s = serials[static_cast<std::size_t>(*found)];
    ++s.runs;
    s.lastPassed = passed;
}

void YieldTally::Reserve(qsizetype count)
{
    index.reserve(count);
    serials.reserve(static_cast<std::size_t>(count));
    groupOf.reserve(static_cast<std::size_t>(count) * groupings);
}

YieldFigures YieldTally::All() const
{
    YieldFigures f;
    for (const Serial &s : serials)
        Count(f, s.runs, s.firstPassed, s.lastPassed);
    return f;
}

// grouping must be below the number given to the constructor; it is not checked. Counting by id
// first leaves one map insertion per group instead of a lookup per serial.
QMap<QString, YieldFigures> YieldTally::ByGroup(std::size_t grouping) const
{
    std::vector<YieldFigures> byId(names[grouping].size());
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const Serial &s = serials[i];
        Count(byId[static_cast<std::size_t>(groupOf[i * groupings + grouping])], s.runs, s.firstPassed, s.lastPassed);
    }
    QMap<QString, YieldFigures> groups;
    for (std::size_t id = 0; id < byId.size(); ++id)
        groups.insert(names[grouping][id], byId[id]);
    return groups;
}

YieldFigures Yield(const std::vector<Run> &runs)
{
    YieldTally tally(0);
    for (const Run &r : runs)
        tally.Add(r.serial, r.passed, {});
    return tally.All();
}

QMap<QString, YieldFigures> YieldByGroup(const std::vector<Run> &runs)
{
    YieldTally tally(1);
    for (const Run &r : runs)
        tally.Add(r.serial, r.passed, {r.group});
    return tally.ByGroup(0);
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
    // Counts of 5, 3 and 2 give 50, 80 and 100 %. Without reasons there are no bars, so the
    // division by zero is never reached.
    for (ParetoBar &b : bars) {
        running += b.count;
        b.cumulativePct = 100.0 * running / static_cast<double>(reasons.size());
    }
    return bars;
}

} // namespace Statistics
