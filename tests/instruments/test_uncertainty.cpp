// The uncertainty of one point, against a budget worked out by hand, and what an unknown part does.
#include "Uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 0 to 5 V board at its loaded point (5 V, 2 mV/V in, so 2.5 V per mV/V):
//   meter 0.0035 % of reading + 0.0005 % of its 10 V range:   a = 175 uV + 50 uV = 225 uV
//   source 0.002 % of reading + 0.0005 % of 10 mV/V:          a = 0.00009 mV/V -> 225 uV at the output
//   readings: s = 56.5685 uV over 8 of them                   u = 20 uV
//   settling tail                                             r = 30 uV
//   u_c^2 = 2 * 225^2 / 3 + 20^2 + 30^2 / 3 = 33750 + 400 + 300 = 34450 uV^2; u_c = 185.607 uV
//   U = 2 u_c = 371.214 uV = 0.0074243 % of the 5 V span.
//   Worst case: 225 + 225 + 2 sqrt(20^2 + 30^2 / 3) = 450 + 52.9150 = 502.9150 uV = 0.0100583 %.
TEST(UncertaintyBudget, matchesTheWorkedExample)
{
    const Uncertainty::Accuracy meter{0.0035, 0.0005, 10};
    const Uncertainty::Accuracy source{0.002, 0.0005, 10};
    EXPECT_NEAR(meter.HalfWidth(5.0), 225e-6, 1e-15);
    EXPECT_NEAR(source.HalfWidth(2.0) * 2.5, 225e-6, 1e-15);

    Uncertainty::Budget budget;
    budget.meterHalfWidth = meter.HalfWidth(5.0);
    budget.sourceHalfWidth = source.HalfWidth(2.0) * 2.5;
    budget.readingsError = 56.5685424949238e-6 / std::sqrt(8.0);
    budget.settlingTail = 30e-6;
    EXPECT_NEAR(budget.Combined(), std::sqrt(34450e-12), 1e-12);
    EXPECT_NEAR(budget.Expanded(), 371.214e-6, 1e-9);
    EXPECT_NEAR(Uncertainty::PercentOfSpan(budget.Expanded(), 5.0), 0.0074243, 1e-7);
    EXPECT_NEAR(budget.WorstCase(), 502.9150e-6, 1e-10);
    EXPECT_NEAR(Uncertainty::PercentOfSpan(budget.WorstCase(), 5.0), 0.0100583, 1e-7);
}

TEST(UncertaintyBudget, aReadingBelowZeroCountsByItsSize)
{
    const Uncertainty::Accuracy meter{0.01, 0, Uncertainty::Unknown};
    EXPECT_DOUBLE_EQ(meter.HalfWidth(-2.0), 2e-4); // no range part: the unknown range does not matter
}

TEST(UncertaintyBudget, anUnknownPartLeavesTheTotalUnknown)
{
    Uncertainty::Budget budget;
    budget.readingsError = 1e-6;
    EXPECT_TRUE(std::isnan(budget.Expanded())); // the meter's accuracy is not stated
    EXPECT_TRUE(std::isnan(budget.WorstCase()));
    budget.meterHalfWidth = 1e-4;
    EXPECT_FALSE(std::isnan(budget.Expanded()));
    budget.sourceHalfWidth = Uncertainty::Unknown; // a source that is not registered
    EXPECT_TRUE(std::isnan(budget.Expanded()));
    EXPECT_TRUE(std::isnan(Uncertainty::PercentOfSpan(1e-4, 0)));
}

} // namespace
