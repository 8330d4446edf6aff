// When a run of readings counts as settled: within the band and without a trend beyond the noise.
#include "Settling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr double StepMs = 20; // one reading every 20 ms

struct SettlingCase {
    const char *name;
    int count;
    double band;
    std::vector<double> readings;
    std::optional<std::size_t> settlesAt; // index of the reading that completes the rule
    double value = 0;
    double near = 1e-12;
};

std::vector<double> Alternating(double low, double high, int n)
{
    std::vector<double> r;
    for (int i = 0; i < n; ++i)
        r.push_back(i % 2 ? high : low);
    return r;
}

std::vector<double> Ramp(double from, double step, int n)
{
    std::vector<double> r;
    for (int i = 0; i < n; ++i)
        r.push_back(from + step * i);
    return r;
}

class SettlingRule : public testing::TestWithParam<SettlingCase> { };

TEST_P(SettlingRule, settlesOnTheFirstWindowWithoutTrend)
{
    const SettlingCase &c = GetParam();
    Settling rule(c.count, c.band);
    std::optional<std::size_t> settledAt;
    double value = 0;
    for (std::size_t i = 0; i < c.readings.size() && !settledAt; ++i) {
        if (const auto v = rule.Add(c.readings[i], StepMs * static_cast<double>(i))) {
            settledAt = i;
            value = *v;
        }
    }
    EXPECT_EQ(settledAt, c.settlesAt);
    if (c.settlesAt) {
        EXPECT_NEAR(value, c.value, c.near);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SettlingRule,
    testing::Values(SettlingCase{"steadyFromTheStart", 5, 0.001, {1.0, 1.0, 1.0, 1.0, 1.0}, 4, 1.0},
        SettlingCase{"tooFewReadings", 5, 0.001, {1.0, 1.0, 1.0, 1.0}, std::nullopt},
        SettlingCase{"noiseInsideTheBand", 6, 0.001, Alternating(1.0, 1.0004, 6), 5, 1.0002, 3e-4},
        SettlingCase{"noiseWiderThanTheBandNeverSettles", 5, 0.001, Alternating(1.0, 1.002, 12), std::nullopt},
        // Every reading within the band of the others, and still on its way: never taken.
        SettlingCase{"steadyDriftInsideTheBandNeverSettles", 5, 0.001, Ramp(1.0, 0.0001, 20), std::nullopt},
        SettlingCase{"approachThenSteady", 4, 0.001, {0.5, 0.9, 0.99, 1.0, 1.0, 1.0, 1.0}, 6, 1.0},
        SettlingCase{"oneOutlierRestartsTheWindow", 3, 0.001, {1.0, 1.0, 1.1, 1.0, 1.0, 1.0}, 5, 1.0},
        SettlingCase{"countBelowThreeMeansThree", 1, 0.001, {2.5, 2.5, 2.5}, 2, 2.5},
        SettlingCase{"negativeValues", 3, 0.001, {-1.0, -1.0, -1.0}, 2, -1.0}),
    [](const testing::TestParamInfo<SettlingCase> &info) { return std::string(info.param.name); });

// The tail of an exponential with a 300 ms time constant, read every 20 ms: three readings agree
// within the band long before the tail is over. The rule waits until the fitted drift is within a
// fiftieth of the band, and what is left is the order of its residual.
TEST(SettlingTail, waitsForTheTailToFlatten)
{
    const double band = 0.0005; // 0.005 % of a 10 V range
    Settling rule(12, band);
    std::optional<double> value;
    double t = 0;
    for (int i = 0; i < 500 && !value; ++i, t += StepMs)
        value = rule.Add(5.0 - 5.0 * std::exp(-t / 300), t);
    ASSERT_TRUE(value);
    const double left = 5.0 - *value;
    EXPECT_GT(t, 2200); // three readings within the band came at 2.2 s, 4 mV short
    EXPECT_LE(std::fabs(left), 3 * rule.Residual()) << left;
    EXPECT_LE(std::fabs(left), 50e-6) << left; // 0.001 % of a 5 V span
}

TEST(SettlingFit, reportsTheNoiseAndTheDrift)
{
    Settling rule(6, 0.01);
    std::optional<double> value;
    const std::vector<double> readings = Alternating(1.0, 1.002, 6);
    for (std::size_t i = 0; i < readings.size(); ++i)
        value = rule.Add(readings[i], StepMs * static_cast<double>(i));
    ASSERT_TRUE(value);
    EXPECT_EQ(rule.Count(), 6);
    EXPECT_GT(rule.StdDev(), 0.0009);
    EXPECT_LT(rule.StdDev(), 0.0013);
    EXPECT_GE(rule.StandardError(), rule.StdDev() / std::sqrt(6.0)); // the line's end, not the mean
    EXPECT_GE(rule.Residual(), rule.NoiseDrift());
    EXPECT_NEAR(rule.Spread(), 0.002, 1e-12);
}

} // namespace
