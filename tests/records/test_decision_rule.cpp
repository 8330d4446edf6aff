// The decision rule: a board passes by simple acceptance when its error is within tolerance, by
// guarded acceptance only when its error plus the uncertainty is; the verdict keeps the rule, U and
// the test uncertainty ratio.
#include "Judge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Step = RecordStore::Step;

Step Make(const char *kind)
{
    Step s;
    s.kind = QLatin1String(kind);
    s.outcome = QStringLiteral("Finished");
    s.productModel = QStringLiteral("LC-5V");
    s.product = {{QStringLiteral("Tolerance"), 0.1}};
    return s;
}

// A 0 to 5 V board read with U (in V, NaN: not known) at both points, `pct` of span off when loaded.
QList<Step> Measured(double pct, double u)
{
    QList<Step> steps;
    for (const LoadPoint point : {LoadPoint::NoLoad, LoadPoint::Loaded}) {
        RecordStore::Reading r;
        r.point = point;
        r.desired = point == LoadPoint::Loaded ? 5 : 0;
        r.value = r.desired + (point == LoadPoint::Loaded ? pct / 100 * 5 : 0);
        r.source = QStringLiteral("read");
        r.uncertainty = u;
        Step m = Make("Measure");
        m.readings = {r};
        steps << m;
    }
    return steps;
}

// Initialize, the as-left pair, the gate with its rule, the burn read back, the end.
QList<Step> Burned(double pct, double u, std::optional<DecisionRule> rule)
{
    Step init = Make("Initialize");
    init.written = {{0, 0x1234}};
    Step gate = Make("Gate");
    if (rule)
        gate.inputsRead.insert(QStringLiteral("DecisionRule"), RecordNames::Of(*rule));
    Step program = Make("Program");
    program.programming = RecordStore::Programming{2, 1, 0, {}};
    return QList<Step>{Make("Validate"), init} + Measured(pct, u) +
        QList<Step>{gate, program, Make("Burning"), Make("Programmed"), Make("Close")};
}

struct RuleCase {
    const char *name;
    double errorPct;
    double u; // V at each point; 0.0025 V is 0.05 % of the 5 V span
    std::optional<DecisionRule> rule; // as the gate recorded it; none: no gate (the bench)
    VerdictResult result;
    FailReason reason;
};

class RuleTable : public testing::TestWithParam<RuleCase> { };

TEST_P(RuleTable, acceptsWhatTheRuleProves)
{
    const RuleCase &c = GetParam();
    const QList<Step> steps = Burned(c.errorPct, c.u, c.rule);
    const Verdict v = Judge::Of(steps);
    EXPECT_EQ(v.result, c.result) << v.Text().toStdString();
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_EQ(v.rule, c.rule.value_or(DecisionRule::Simple));
    const RecordStore::Measurement left = *Judge::Pairs(steps).asLeft;
    EXPECT_EQ(Judge::Acceptance(left, 0.1, v.rule), c.reason);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTable,
    testing::Values(
        RuleCase{"guardedWellInside", 0.04, 0.0025, DecisionRule::Guarded, VerdictResult::Passed, FailReason::None},
        RuleCase{"guardedJustInsideTheGuardBand", 0.049, 0.0025, DecisionRule::Guarded, VerdictResult::Passed,
            FailReason::None},
        RuleCase{"guardedInsideButNotProvably", 0.06, 0.0025, DecisionRule::Guarded, VerdictResult::Failed,
            FailReason::NotProvable},
        RuleCase{"guardedUnknownUncertaintyProvesNothing", 0.01, std::nan(""), DecisionRule::Guarded,
            VerdictResult::Failed, FailReason::NotProvable},
        RuleCase{
            "guardedOutside", 0.12, 0.0025, DecisionRule::Guarded, VerdictResult::Failed, FailReason::OutOfTolerance},
        RuleCase{
            "simpleInsideTheGuardBand", 0.06, 0.0025, DecisionRule::Simple, VerdictResult::Passed, FailReason::None},
        RuleCase{
            "simpleOutside", 0.12, 0.0025, DecisionRule::Simple, VerdictResult::Failed, FailReason::OutOfTolerance},
        RuleCase{"noGateMeansSimple", 0.06, std::nan(""), std::nullopt, VerdictResult::Passed, FailReason::None}),
    [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST(RuleVerdict, carriesUncertaintyAndRatio)
{
    const Verdict v = Judge::Of(Burned(0.02, 0.0025, DecisionRule::Guarded));
    ASSERT_TRUE(v.asLeftUPct && v.asFoundUPct);
    EXPECT_NEAR(*v.asLeftUPct, 0.05, 1e-12);
    EXPECT_NEAR(*v.TestUncertaintyRatio(), 2.0, 1e-9); // 0.1 % / 0.05 %
    const Verdict unknown = Judge::Of(Burned(0.02, std::nan(""), DecisionRule::Simple));
    EXPECT_FALSE(unknown.asLeftUPct);
    EXPECT_FALSE(unknown.TestUncertaintyRatio());
}

TEST(RuleVerdict, notProvableIsTheBoardsOwnAndSaysWhy)
{
    EXPECT_TRUE(RecordNames::IsBoardFault(FailReason::NotProvable));
    EXPECT_EQ(RecordNames::ReasonFrom(QStringLiteral("NotProvable")), FailReason::NotProvable);
    Verdict v;
    v.result = VerdictResult::Failed;
    v.reason = FailReason::NotProvable;
    EXPECT_EQ(v.Text(), QStringLiteral("FAIL: within tolerance but not by more than the measurement's uncertainty"));
    EXPECT_EQ(RecordNames::RuleFrom(QStringLiteral(" Guarded ")), DecisionRule::Guarded);
    EXPECT_EQ(RecordNames::RuleFrom(QStringLiteral("strict")), std::nullopt);
}

} // namespace
