#pragma once
#include <QString>

#include <cstddef>
#include <vector>

namespace Statistics {

// The run rules that flag drift on an individuals chart.
enum class RunRule {
    BeyondThreeSigma, // one point beyond centre ± 3σ
    NineOnOneSide, // nine in a row on one side of the centre
    SixTrending, // six in a row, each above (or each below) the one before
    TwoOfThreeBeyondTwoSigma, // two of three beyond 2σ on the same side
};

// Where a rule holds: the points first..last (indices into the values), a longer run being one
// break, not one per point.
struct RuleBreak {
    RunRule rule;
    std::size_t first = 0;
    std::size_t last = 0;

    bool operator==(const RuleBreak &) const = default;
};

// An individuals and moving-range chart: centre and limits ± 3σ (σ from the moving range), the
// moving-range chart's upper limit (3.267 × mean range), and the rules broken, in order of
// their first point.
struct IndividualsChart {
    double centre = 0;
    double sigma = 0;
    double upper = 0;
    double lower = 0;
    std::vector<double> movingRanges; // one fewer than the values
    double meanRange = 0;
    double rangeUpper = 0;
    std::vector<RuleBreak> breaks;
};

IndividualsChart Individuals(const std::vector<double> &values);

// The run rule for people: "one point beyond 3σ", ...
QString Describe(RunRule rule);

} // namespace Statistics
