// The supervisor's figures on small series whose answers were worked out by hand.
#include "Capability.h"
#include "ControlChart.h"
#include "Yield.h"

#include <gtest/gtest.h>

using namespace Statistics;

namespace {

Run R(const char *serial, bool passed, const char *group = "")
{
    return {QString::fromLatin1(serial), passed, QString::fromLatin1(group)};
}

} // namespace

// A passes; B fails then passes; C fails twice; D passes: four serials, six runs.
TEST(Yield, FirstPassFinalAndRetests)
{
    const YieldFigures f =
        Yield({R("A", true), R("B", false), R("C", false), R("B", true), R("C", false), R("D", true)});
    EXPECT_EQ(f.serials, 4);
    EXPECT_EQ(f.runs, 6);
    EXPECT_DOUBLE_EQ(f.FirstPassYield(), 0.5);
    EXPECT_DOUBLE_EQ(f.FinalYield(), 0.75);
    EXPECT_DOUBLE_EQ(f.RetestRate(), 0.5);
    EXPECT_DOUBLE_EQ(Yield({}).FirstPassYield(), 0.0);
}

// B's retest falls on the second day but B counts on the day of its first run.
TEST(Yield, ASerialCountsInTheGroupOfItsFirstRun)
{
    const auto days = YieldByGroup({R("A", true, "d1"), R("B", false, "d1"), R("B", true, "d2"), R("C", true, "d2")});
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days["d1"].serials, 2);
    EXPECT_EQ(days["d1"].runs, 3);
    EXPECT_DOUBLE_EQ(days["d1"].FirstPassYield(), 0.5);
    EXPECT_DOUBLE_EQ(days["d1"].FinalYield(), 1.0);
    EXPECT_EQ(days["d2"].serials, 1);
    EXPECT_DOUBLE_EQ(days["d2"].RetestRate(), 0.0);
}

TEST(Pareto, MostFrequentFirstTiesByNameWithRunningShare)
{
    const auto bars = Pareto({"OutOfTolerance", "NoFreeBank", "OutOfTolerance", "BeyondChip", "OutOfTolerance"});
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].reason, "OutOfTolerance");
    EXPECT_EQ(bars[0].count, 3);
    EXPECT_DOUBLE_EQ(bars[0].cumulativePct, 60.0);
    EXPECT_EQ(bars[1].reason, "BeyondChip");
    EXPECT_DOUBLE_EQ(bars[1].cumulativePct, 80.0);
    EXPECT_EQ(bars[2].reason, "NoFreeBank");
    EXPECT_DOUBLE_EQ(bars[2].cumulativePct, 100.0);
    EXPECT_TRUE(Pareto({}).empty());
}

// Errors 0.01, 0.03, 0.02, 0.04 % against ±0.1 %: mean 0.025, moving ranges 0.02, 0.01, 0.02.
TEST(Capability, WithinAndOverallSigma)
{
    const CapabilityFigures f = Capability({0.01, 0.03, 0.02, 0.04}, 0.1);
    EXPECT_EQ(f.n, 4);
    EXPECT_NEAR(f.mean, 0.025, 1e-15);
    EXPECT_NEAR(f.sigmaWithin, 0.0147754137, 1e-10);
    EXPECT_NEAR(f.sigmaOverall, 0.0129099445, 1e-10);
    ASSERT_TRUE(f.cp && f.cpk && f.ppk);
    EXPECT_NEAR(*f.cp, 2.256, 1e-9);
    EXPECT_NEAR(*f.cpk, 1.692, 1e-9);
    EXPECT_NEAR(*f.ppk, 1.9364916731, 1e-9);
}

TEST(Capability, NoIndexWithoutSpread)
{
    for (const std::vector<double> &errors : {std::vector<double>{}, {0.02}, {0.02, 0.02, 0.02}}) {
        const CapabilityFigures f = Capability(errors, 0.1);
        EXPECT_EQ(f.n, static_cast<int>(errors.size()));
        EXPECT_FALSE(f.cp || f.cpk || f.ppk);
    }
}

TEST(Capability, Bands)
{
    const std::pair<double, CapabilityBand> cases[] = {{2.0, CapabilityBand::Capable}, {1.33, CapabilityBand::Capable},
        {1.329, CapabilityBand::Marginal}, {1.0, CapabilityBand::Marginal}, {0.999, CapabilityBand::NotCapable},
        {-0.5, CapabilityBand::NotCapable}};
    for (const auto &[index, band] : cases)
        EXPECT_EQ(BandOf(index), band) << index;
}

struct ChartCase {
    const char *name;
    std::vector<double> values;
    std::vector<RuleBreak> breaks;
};

namespace Statistics {
void PrintTo(const RuleBreak &b, std::ostream *os)
{
    *os << "rule " << static_cast<int>(b.rule) << " at " << b.first << ".." << b.last;
}
} // namespace Statistics

std::vector<double> Alternating(int count, double amplitude)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(i % 2 == 0 ? amplitude : -amplitude);
    return v;
}

std::vector<double> Shifted(std::vector<double> v, double by)
{
    for (double &x : v)
        x += by;
    return v;
}

std::vector<double> Then(std::vector<double> v, const std::vector<double> &more)
{
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

TEST(ControlChart, RunRulesMarkWhereTheyBegin)
{
    const ChartCase cases[] = {
        {"steady noise", Alternating(30, 0.01), {}},
        // A shift from board 20 on: nine and more above the centre from there.
        {"shift at board 20", Then(Alternating(20, 0.01), std::vector<double>(10, 0.02)),
            {{RunRule::NineOnOneSide, 20, 29}}},
        // Ten boards below the centre, then ten above: two runs, not one.
        {"below then above", Then(Shifted(Alternating(10, 0.008), -0.01), Shifted(Alternating(10, 0.008), 0.01)),
            {{RunRule::NineOnOneSide, 0, 9}, {RunRule::NineOnOneSide, 10, 19}}},
        // One wild board among steady ones.
        {"one outlier", Then(Then(Alternating(10, 0.01), {0.2}), Alternating(10, 0.01)),
            {{RunRule::BeyondThreeSigma, 10, 10}}},
        // Six boards each above the one before, from board 4.
        {"a rise of six",
            Then(Then(Alternating(4, 0.01), {-0.012, -0.006, 0, 0.006, 0.012, 0.018}), Alternating(6, 0.01)),
            {{RunRule::SixTrending, 4, 9}}},
        // Boards 20 and 22 lie 2.3 sigma above the centre, board 21 between.
        {"two of three high", Then(Then(Alternating(20, 0.01), {0.055, 0, 0.055}), Alternating(7, 0.01)),
            {{RunRule::TwoOfThreeBeyondTwoSigma, 20, 22}}},
    };
    for (const ChartCase &c : cases) {
        const IndividualsChart chart = Individuals(c.values);
        EXPECT_EQ(chart.breaks, c.breaks) << c.name;
    }
}

// Moving ranges of 0.02 around a centre of 0: sigma 0.02 / 1.128, range limit 3.267 × 0.02.
TEST(ControlChart, LimitsFromTheMovingRange)
{
    const IndividualsChart chart = Individuals(Alternating(10, 0.01));
    EXPECT_NEAR(chart.centre, 0.0, 1e-15);
    EXPECT_NEAR(chart.sigma, 0.02 / 1.128, 1e-12);
    EXPECT_NEAR(chart.upper, 3 * 0.02 / 1.128, 1e-12);
    EXPECT_NEAR(chart.lower, -3 * 0.02 / 1.128, 1e-12);
    EXPECT_EQ(chart.movingRanges.size(), 9u);
    EXPECT_NEAR(chart.rangeUpper, 3.267 * 0.02, 1e-12);
    EXPECT_TRUE(Individuals({}).breaks.empty());
}
