#include "LineGate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct GateCase {
    const char *name;
    GateInput input;
    const char *refusal; // a word of the reason; nullptr: the board may be burned
    FailReason reason = FailReason::None;
};

class GateTable : public testing::TestWithParam<GateCase> { };

TEST_P(GateTable, burnsOnlyWhenEveryConditionHolds)
{
    const GateCase &c = GetParam();
    const std::optional<GateRefusal> refusal = RefuseBurn(c.input);
    if (!c.refusal) {
        EXPECT_FALSE(refusal) << refusal->text.toStdString();
        return;
    }
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->text.contains(QLatin1String(c.refusal))) << refusal->text.toStdString();
    EXPECT_EQ(refusal->reason, c.reason);
}

// errorPct, tolerancePct, boardValid, freeBank, recordWritable
INSTANTIATE_TEST_SUITE_P(Gate, GateTable,
    testing::Values(GateCase{"allHold", {0.05, 0.1, true, 1, true}, nullptr},
        GateCase{"errorOnTheLimit", {0.1, 0.1, true, 7, true}, nullptr},
        GateCase{"negativeErrorWithin", {-0.05, 0.1, true, 1, true}, nullptr},
        GateCase{"justOutside", {0.1000001, 0.1, true, 1, true}, "outside the tolerance", FailReason::OutOfTolerance},
        GateCase{
            "negativeErrorOutside", {-0.2, 0.1, true, 1, true}, "outside the tolerance", FailReason::OutOfTolerance},
        GateCase{"notANumber", {std::nan(""), 0.1, true, 1, true}, "outside the tolerance", FailReason::OutOfTolerance},
        GateCase{"noFreeBank", {0.01, 0.1, true, -1, true}, "no free memory bank", FailReason::NoFreeBank},
        GateCase{"bankZero", {0.01, 0.1, true, 0, true}, "no free memory bank", FailReason::NoFreeBank},
        GateCase{"bankPastTheLast", {0.01, 0.1, true, 8, true}, "no free memory bank", FailReason::NoFreeBank},
        GateCase{"notValidated", {0.01, 0.1, false, 1, true}, "no free memory bank", FailReason::NoFreeBank},
        GateCase{"recordNotWritable", {0.01, 0.1, true, 1, false}, "no record, no burn", FailReason::RecordNotWritable},
        GateCase{
            "outsideAndNoRecord", {0.5, 0.1, true, 1, false}, "outside the tolerance", FailReason::OutOfTolerance}),
    [](const testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

} // namespace
