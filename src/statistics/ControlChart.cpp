#include "ControlChart.h"

#include "Capability.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace Statistics {

namespace {

constexpr double RangeFactor = 3.267; // D4 for moving ranges of two

// Adds the window first..last to the breaks of a rule, joining it to the last one when the two
// overlap (or, for single points, touch): two runs side by side, one below the centre and one
// above, stay two.
void Flag(std::vector<RuleBreak> &breaks, RunRule rule, std::size_t first, std::size_t last)
{
    const std::size_t reach = first == last ? 1 : 0;
    if (!breaks.empty() && breaks.back().rule == rule && first <= breaks.back().last + reach) {
        breaks.back().last = std::max(breaks.back().last, last);
        return;
    }
    breaks.push_back({rule, first, last});
}

// Flags every window of `length` points in which `holds` is true for each point; a side of +1 or
// -1 is passed so that a run must keep to one side (or one direction).
void Runs(std::vector<RuleBreak> &breaks, RunRule rule, std::size_t count, std::size_t length,
    const std::function<int(std::size_t)> &sideOf)
{
    std::size_t runStart = 0;
    int runSide = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int side = sideOf(i);
        if (side == 0 || side != runSide) {
            runStart = i;
            runSide = side;
        }
        if (side != 0 && i + 1 - runStart >= length)
            Flag(breaks, rule, i + 1 - length, i);
    }
}

} // namespace

IndividualsChart Individuals(const std::vector<double> &values)
{
    IndividualsChart c;
    if (values.empty())
        return c;
    c.centre = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    for (std::size_t i = 1; i < values.size(); ++i)
        c.movingRanges.push_back(std::abs(values[i] - values[i - 1]));
    if (!c.movingRanges.empty())
        c.meanRange = std::accumulate(c.movingRanges.begin(), c.movingRanges.end(), 0.0) /
            static_cast<double>(c.movingRanges.size());
    c.sigma = SigmaWithin(values);
    c.upper = c.centre + 3 * c.sigma;
    c.lower = c.centre - 3 * c.sigma;
    c.rangeUpper = RangeFactor * c.meanRange;

    const std::size_t n = values.size();
    const auto sideOf = [&](std::size_t i) { return values[i] > c.centre ? 1 : values[i] < c.centre ? -1 : 0; };
    // How many sigmas out a point lies, signed; 0 when within `k` sigmas.
    const auto beyond = [&](std::size_t i, double k) {
        return c.sigma > 0 && std::abs(values[i] - c.centre) > k * c.sigma ? sideOf(i) : 0;
    };
    std::vector<RuleBreak> all;
    std::vector<RuleBreak> rule;
    for (std::size_t i = 0; i < n; ++i)
        if (beyond(i, 3) != 0)
            Flag(rule, RunRule::BeyondThreeSigma, i, i);
    all.insert(all.end(), rule.begin(), rule.end());

    rule.clear();
    Runs(rule, RunRule::NineOnOneSide, n, 9, sideOf);
    all.insert(all.end(), rule.begin(), rule.end());

    // A step's direction belongs to the later point; the first point of six starts the run.
    rule.clear();
    Runs(rule, RunRule::SixTrending, n, 5, [&](std::size_t i) {
        if (i == 0)
            return 0;
        return values[i] > values[i - 1] ? 1 : values[i] < values[i - 1] ? -1 : 0;
    });
    for (RuleBreak &b : rule)
        b.first -= 1;
    all.insert(all.end(), rule.begin(), rule.end());

    rule.clear();
    for (std::size_t i = 2; i < n; ++i)
        for (int side : {1, -1}) {
            int out = 0;
            for (std::size_t j = i - 2; j <= i; ++j)
                out += beyond(j, 2) == side ? 1 : 0;
            if (out >= 2)
                Flag(rule, RunRule::TwoOfThreeBeyondTwoSigma, i - 2, i);
        }
    all.insert(all.end(), rule.begin(), rule.end());

    std::stable_sort(all.begin(), all.end(), [](const RuleBreak &a, const RuleBreak &b) { return a.first < b.first; });
    c.breaks = std::move(all);
    return c;
}

QString Describe(RunRule rule)
{
    switch (rule) {
    case RunRule::BeyondThreeSigma:
        return QStringLiteral("one point beyond 3σ");
    case RunRule::NineOnOneSide:
        return QStringLiteral("9 in a row on one side");
    case RunRule::SixTrending:
        return QStringLiteral("6 in a row rising or falling");
    case RunRule::TwoOfThreeBeyondTwoSigma:
        return QStringLiteral("2 of 3 beyond 2σ");
    }
    return {};
}

} // namespace Statistics
