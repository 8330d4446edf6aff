// When readings since a step count as settled: the tail they still show is told and within the
// band, and their noise has been averaged down to it or the readings' limit is reached.
#include "Settling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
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

// A step to 1 that creeps in with a time constant of tauMs, read every StepMs.
std::vector<double> Creep(double tauMs, int n)
{
    std::vector<double> r;
    for (int i = 1; i <= n; ++i)
        r.push_back(1 - 0.01 * std::exp(-StepMs * i / tauMs));
    return r;
}

class SettlingRule : public testing::TestWithParam<SettlingCase> { };

TEST_P(SettlingRule, settlesOnceTheTailIsToldAndSmall)
{
    const SettlingCase &c = GetParam();
    // No slowest tail beyond the readings' own span: these cases are about the shapes.
    Settling rule(c.count, c.band, Settling::DefaultLimit, 0);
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
    testing::Values(SettlingCase{"steadyNeedsThreeWindows", 4, 0.001, std::vector<double>(12, 1.0), 11, 1.0},
        SettlingCase{"tooFewReadings", 4, 0.001, std::vector<double>(11, 1.0), std::nullopt},
        SettlingCase{"countBelowThreeMeansThree", 1, 0.001, std::vector<double>(9, 2.5), 8, 2.5},
        SettlingCase{"negativeValues", 3, 0.001, std::vector<double>(9, -1.0), 8, -1.0},
        // Noise within the band is averaged: the windows see no slope beyond it.
        SettlingCase{"noiseInsideTheBand", 4, 0.001, Alternating(1.0, 1.0001, 12), 11, 1.00005, 1e-4},
        // A straight drift never slows down: there is no tail to tell, and no value.
        SettlingCase{"steadyDriftNeverSettles", 4, 0.001, Ramp(1.0, 0.0001, 400), std::nullopt},
        // A 100 ms creep by 1 % is told at once and waited for until what is left is in the band.
        SettlingCase{"creepIsWaitedFor", 4, 1e-6, Creep(100, 400), 85, 1.0, 1e-6},
        // A creep slower than the readings' limit can follow never settles.
        SettlingCase{"creepTooSlowForTheLimit", 4, 1e-6, Creep(100000, 600), std::nullopt}),
    [](const testing::TestParamInfo<SettlingCase> &info) { return std::string(info.param.name); });

// A noisy meter takes more readings rather than failing the band on its raw spread, and states
// the larger standard error once its limit is reached.
TEST(SettlingNoise, aNoisyMeterAveragesUpToItsLimit)
{
    const double sd = 4e-6; // 40 ppm of a 0.1 A range
    const double band = 1e-6; // 0.001 % of it
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, sd);
    Settling rule(12, band, 300);
    std::optional<double> value;
    int taken = 0;
    while (!value && taken < 2000)
        value = rule.Add(0.02 + noise(random), StepMs * taken++);
    ASSERT_TRUE(value);
    EXPECT_EQ(taken, 300); // the limit, not the raw spread, ends it
    EXPECT_EQ(rule.Count(), 100); // the last third
    EXPECT_TRUE(std::isnan(rule.TimeConstantMs()));
    // What a tail as slow as the readings could hide under their noise is stated, not dropped.
    EXPECT_GT(rule.Tail(), band);
    EXPECT_NEAR(rule.StdDev(), sd, sd * 0.15);
    // The line's end over 100 readings: about 2 sd / sqrt(100), stated rather than hidden.
    EXPECT_NEAR(rule.StandardError(), 2 * sd / 10, sd * 0.05);
    EXPECT_GT(2 * rule.StandardError(), band);
    EXPECT_NEAR(*value, 0.02, 4 * rule.StandardError());
}

// A small tail slower than the readings so far hides under their noise early on: flat readings
// settle only once even a tail as slow as the slowest looked for, as steep as their noise allows,
// is within the band. Without that floor such a tail was taken for flat, its whole size off.
TEST(SettlingNoise, aSmallSlowTailIsNotTakenForFlat)
{
    const double band = 2e-4, tauMs = 5000, part = 0.001; // 1 mV left to creep in, 20 uV of noise
    for (const double slowest : {0.0, tauMs}) {
        int off = 0;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 random(seed);
            std::normal_distribution<double> noise(0, 20e-6);
            Settling rule(12, band, Settling::DefaultLimit, slowest);
            std::optional<double> value;
            double t = 0;
            while (!value && t < 30000) {
                t += StepMs;
                value = rule.Add(1 - part * std::exp(-t / tauMs) + noise(random), t);
            }
            ASSERT_TRUE(value);
            off += std::fabs(*value - 1) > band + 3 * rule.StandardError();
        }
        if (slowest > 0)
            EXPECT_LE(off, 2) << "with the slowest tail looked for";
        else
            EXPECT_GE(off, 30) << "without it";
    }
}

// Noise enters U once: flat readings leave no tail beside the value's standard error.
TEST(SettlingNoise, flatReadingsLeaveNoTail)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 20e-6);
    for (int run = 0; run < 20; ++run) {
        Settling rule(12, 1e-4);
        std::optional<double> value;
        for (int i = 0; !value && i < 500; ++i)
            value = rule.Add(5 + noise(random), StepMs * i);
        ASSERT_TRUE(value);
        EXPECT_EQ(rule.Tail(), 0);
        EXPECT_LE(2 * rule.StandardError(), 1e-4);
    }
}

// A confirmation of an output already settled: two readings against the known noise, unless they
// trend.
TEST(SettlingConfirm, twoReadingsConfirmAgainstTheKnownNoise)
{
    const Settling::Noise known{12 * 20e-6 * 20e-6, 12};
    Settling quiet = Settling::Confirming(Settling::ConfirmCount, 1e-4, known);
    EXPECT_FALSE(quiet.Add(5.00001, 0));
    EXPECT_TRUE(quiet.Add(4.99999, StepMs));
    Settling moving = Settling::Confirming(Settling::ConfirmCount, 1e-4, known);
    EXPECT_FALSE(moving.Add(5.0, 0));
    EXPECT_FALSE(moving.Add(5.01, StepMs));
}

} // namespace
