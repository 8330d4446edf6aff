// The line's drift rule: its false alarms on an in-control line, how soon it finds a 1 σ shift,
// and its alarms on short series worked out by hand.
#include "DriftRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Statistics {

void PrintTo(const CusumAlarm &a, std::ostream *out)
{
    *out << "{first " << a.first << ", raised " << a.raised << ", last " << a.last << ", direction " << a.direction
         << "}";
}

} // namespace Statistics

using namespace Statistics;

namespace {

// Runs of one value each: {{5, 0.0}, {6, 3.0}} is five 0s then six 3s.
std::vector<double> Steps(std::initializer_list<std::pair<int, double>> runs)
{
    std::vector<double> values;
    for (const auto &[count, value] : runs)
        values.insert(values.end(), static_cast<std::size_t>(count), value);
    return values;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Five million boards scattering about a known level: false alarms at most one in 20 000, and
// not so rare that the scheme is slower to find a shift than it claims.
TEST(Cusum, InControlLineFalseAlarmsAtMostOneIn20000Points)
{
    constexpr std::size_t points = 5'000'000;
    constexpr double centre = 0.3;
    constexpr double sigma = 1.3;
    std::mt19937 random(20261103);
    std::normal_distribution<double> scatter(centre, sigma);
    std::vector<double> values(points);
    for (double &v : values)
        v = scatter(random);

    const std::vector<CusumAlarm> alarms = Cusum(values, centre, sigma);
    std::size_t up = 0;
    for (const CusumAlarm &a : alarms)
        up += a.direction > 0 ? 1 : 0;
    ASSERT_GT(alarms.size(), 0u);
    const double runLength = static_cast<double>(points) / static_cast<double>(alarms.size());
    std::printf("in control: %zu false alarms (%zu up, %zu down) in %zu points: one in %.0f\n", alarms.size(), up,
        alarms.size() - up, points, runLength);
    RecordProperty("FalseAlarms", static_cast<int>(alarms.size()));
    RecordProperty("InControlRunLength", std::to_string(runLength));
    EXPECT_GE(runLength, 20000);
    EXPECT_LE(runLength, 32000);
}

// A level 1 σ above (or below) the centre from the first point: the first alarm is on that side,
// after some 18 points on average.
TEST(Cusum, SustainedOneSigmaShiftFoundWithinAFewDozenPoints)
{
    constexpr int replications = 4000;
    std::mt19937 random(7);
    std::normal_distribution<double> scatter;
    double points = 0;
    for (int r = 0; r < replications; ++r) {
        const int direction = r % 2 == 0 ? 1 : -1;
        std::vector<double> values(400);
        for (double &v : values)
            v = direction + scatter(random);
        const std::vector<CusumAlarm> alarms = Cusum(values, 0, 1);
        ASSERT_FALSE(alarms.empty()) << "replication " << r;
        ASSERT_EQ(alarms.front().direction, direction) << "replication " << r;
        points += static_cast<double>(alarms.front().raised + 1);
    }
    const double runLength = points / replications;
    std::printf("1 sigma shift: alarm after %.1f points on average over %d runs\n", runLength, replications);
    RecordProperty("ShiftedRunLength", std::to_string(runLength));
    EXPECT_LT(runLength, 25);
}

// z - k per point: 3 σ adds 2.5, 2 σ adds 1.5, the centre takes 0.5 off; h is 9.
TEST(Cusum, AlarmsOnSeriesWorkedOutByHand)
{
    struct Case {
        const char *name;
        std::vector<double> values;
        double centre;
        double sigma;
        std::vector<CusumAlarm> alarms;
    };
    const std::vector<Case> cases{
        {"a step up, then held while it lasts", Steps({{5, 0.0}, {6, 3.0}}), 0, 1, {{5, 8, 10, +1}}},
        // Six points bring the sum to h itself, which is not past it.
        {"a step down", Steps({{4, 0.0}, {8, -2.0}}), 0, 1, {{4, 10, 11, -1}}},
        {"in the values' own units", Steps({{2, 10.0}, {4, 16.0}}), 10, 2, {{2, 5, 5, +1}}},
        {"the shift starts where the sum last left 0", {0.8, -1, 1, 1, 3, 3, 3, 3}, 0, 1, {{2, 7, 7, +1}}},
        // Held at 9 however long the step, the sum is spent after 18 points at the centre; the
        // next step is a new alarm.
        {"the level back, then a new step", Steps({{6, 3.0}, {18, 0.0}, {4, 3.0}}), 0, 1,
            {{0, 3, 22, +1}, {24, 27, 27, +1}}},
        {"scatter about the centre", {2.5, -2.5, 2.5, -2.5, 0.5, 0.5, 0.5, 0.5, -1, 1.4, -1, 1.4}, 0, 1, {}},
        {"a value not finite is passed over", {3, 3, NaN, 3, 3}, 0, 1, {{0, 4, 4, +1}}},
        {"sigma 0", Steps({{4, 0.0}, {10, 3.0}}), 0, 0, {}},
        {"sigma not a number", Steps({{4, 0.0}, {10, 3.0}}), 0, NaN, {}},
        {"sigma infinite", Steps({{4, 0.0}, {10, 3.0}}), 0, std::numeric_limits<double>::infinity(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cusum(c.values, c.centre, c.sigma), c.alarms);
    }
}
