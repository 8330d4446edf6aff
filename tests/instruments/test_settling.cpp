// When a run of readings counts as settled.
#include "Settling.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
struct SettlingCase {
    const char *name;
    int count;
    double band;
    std::vector<double> readings;
    std::optional<std::size_t> settlesAt; // index of the reading that completes the rule
    double value = 0;
};

class SettlingRule : public testing::TestWithParam<SettlingCase> { };

TEST_P(SettlingRule, settlesOnTheFirstRunInsideTheBand)
{
    const SettlingCase &c = GetParam();
    Settling rule(c.count, c.band);
    std::optional<std::size_t> settledAt;
    double value = 0;
    for (std::size_t i = 0; i < c.readings.size() && !settledAt; ++i) {
        if (const auto v = rule.Add(c.readings[i])) {
            settledAt = i;
            value = *v;
        }
    }
    EXPECT_EQ(settledAt, c.settlesAt);
    if (c.settlesAt) {
        EXPECT_DOUBLE_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SettlingRule,
    testing::Values(SettlingCase{"steadyFromTheStart", 3, 0.001, {1.0, 1.0005, 1.0002}, 2, 1.00023333333333333},
        SettlingCase{"tooFewReadings", 3, 0.001, {1.0, 1.0}, std::nullopt},
        SettlingCase{"approachFromBelow", 3, 0.001, {0.5, 0.9, 0.99, 0.9995, 1.0, 1.0002}, 5, 0.99990},
        SettlingCase{"spreadExactlyTheBandCounts", 2, 0.5, {1.0, 1.5}, 1, 1.25},
        SettlingCase{"oneOutlierRestartsTheRun", 3, 0.001, {1.0, 1.0, 1.1, 1.0, 1.0, 1.0}, 5, 1.0},
        SettlingCase{"noiseWiderThanTheBandNeverSettles", 3, 0.001, {1.0, 1.002, 1.0, 1.002, 1.0, 1.002}, std::nullopt},
        SettlingCase{"driftInsideEachPairButNotTheRun", 3, 0.001, {1.0, 1.0006, 1.0012, 1.0018}, std::nullopt},
        SettlingCase{"singleReadingRule", 1, 0.0, {2.5}, 0, 2.5},
        SettlingCase{"countBelowOneMeansOne", 0, 0.0, {-3.0}, 0, -3.0},
        SettlingCase{"negativeValues", 3, 0.001, {-1.0, -1.0004, -1.0008}, 2, -1.0004}),
    [](const testing::TestParamInfo<SettlingCase> &info) { return std::string(info.param.name); });

TEST(SettlingSpread, isLargestMinusSmallestOfTheKeptReadings)
{
    Settling rule(3, 0.001);
    EXPECT_EQ(rule.Spread(), 0.0);
    for (double r : {5.0, 1.0, 1.2, 1.1})
        rule.Add(r);
    EXPECT_NEAR(rule.Spread(), 0.2, 1e-12); // 5.0 has left the window
}
} // namespace
