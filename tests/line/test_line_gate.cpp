/*
 * Table-driven tests of the rules that can stop a board: whether it may be burned, whether a
 * serial and product may start a run, and whether a typed reading is believable. A further table
 * checks how numbers are written for people. Each table row becomes one googletest case, and its
 * body passes the row to static or free functions, so no simulator, port or settings folder is
 * needed. The refusal tables share a convention: the row says whether a refusal is expected, and
 * usually a fragment of its text.
 */
#include "LineGate.h"
#include "LineNumbers.h"
#include "LineRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct GateCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *name;
    GateInput input;
    const char *refusal; // a word of the reason; nullptr: the board may be burned
    // Accepting rows leave this at None, and it is not compared for them: the test returns before
    // the check.
    FailReason reason = FailReason::None;
};

class GateTable : public testing::TestWithParam<GateCase> { };

TEST_P(GateTable, burnsOnlyWhenEveryConditionHolds)
{
    const GateCase &c = GetParam();
    const std::optional<GateRefusal> refusal = RefuseBurn(c.input);
    if (!c.refusal) {
        // The message is evaluated only if the expectation fails, so an empty refusal is not
        // dereferenced here.
        EXPECT_FALSE(refusal) << refusal->text.toStdString();
        return;
    }
    // ASSERT leaves the test at once, which keeps the two checks below from reading an empty
    // optional.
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

namespace {

struct NameCase {
    const char *name;
    QString serial;
    double tolerance;
    const char *problem; // a word of the refusal; nullptr: the board may run
    // Empty sets no pattern: plain serials such as SN1 pass without one.
    QString pattern = {}; // the line's SerialPattern
    QString model = QStringLiteral("LC-5V");
};

class RunRefusals : public testing::TestWithParam<NameCase> { };

// A board is not opened, measured or burned under a serial that is not plain text, nor under a
// tolerance that would pass anything.
TEST_P(RunRefusals, refuseWhatCannotNameOrJudgeABoard)
{
    const NameCase &c = GetParam();
    TProduct product;
    product.Model = c.model;
    product.Tolerance = c.tolerance;
    // Both answers are joined, so an accepting row needs the serial and the product to be free of
    // problems, while a refusing row is met by either one.
    const QString problem = LineRun::SerialProblem(c.serial, c.pattern) + LineRun::ProductProblem(product);
    if (!c.problem) {
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        return;
    }
    EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
}

// The limits sit between neighbouring rows: 64 characters pass and 65 do not, and a tolerance of
// 100 passes while 1e308 and NaN do not. The pattern must cover the whole serial: XLC-2611-04390
// contains LC-2611-0439 and is still refused.
INSTANTIATE_TEST_SUITE_P(Line, RunRefusals,
    testing::Values(NameCase{"plainSerial", QStringLiteral("LC-2611-0439"), 0.1, nullptr},
        NameCase{"accentsAndScripts", QStringLiteral("Wägezelle-称重-7"), 0.1, nullptr},
        NameCase{"empty", QString(), 0.1, "serial number first"},
        NameCase{"lineBreak", QStringLiteral("SN1\nSN2"), 0.1, "not printable"},
        NameCase{"bidiOverride", QStringLiteral("SN\u202E1001"), 0.1, "not printable"},
        NameCase{"bytesThatWereNotText", QStringLiteral("SN\uFFFD1"), 0.1, "not printable"},
        NameCase{"tooLong", QString(65, QLatin1Char('7')), 0.1, "at most 64"},
        NameCase{"longestTaken", QString(64, QLatin1Char('7')), 0.1, nullptr},
        NameCase{"toleranceOfAllTheSpan", QStringLiteral("SN1"), 100, nullptr},
        NameCase{"toleranceBeyondAnyJudgement", QStringLiteral("SN1"), 1e308, "Tolerance"},
        NameCase{"toleranceNotANumber", QStringLiteral("SN1"), std::nan(""), "Tolerance"},
        NameCase{
            "matchesTheLinesPattern", QStringLiteral("LC-2611-0439"), 0.1, nullptr, QStringLiteral("LC-\\d{4}-\\d{4}")},
        NameCase{"digitMissing", QStringLiteral("LC-2611-043"), 0.1, "not one of this line's",
            QStringLiteral("LC-\\d{4}-\\d{4}")},
        NameCase{"patternMatchesOnlyPartOfIt", QStringLiteral("XLC-2611-04390"), 0.1, "not one of this line's",
            QStringLiteral("LC-\\d{4}-\\d{4}")},
        // "WB-5V" on the screen, something else in the record.
        NameCase{"productModelReordered", QStringLiteral("SN1"), 0.1, "Model holds a character that is not printable",
            QString(), QStringLiteral("WB\u202EV5-")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct TypedCase {
    const char *name;
    double low, high; // the product's OutputLow and OutputHigh
    double value;
    bool refused;
};

class TypedReadings : public testing::TestWithParam<TypedCase> { };

// A typed reading further outside the product's outputs than 20 % of their span cannot be the
// board's: it is refused with the range expected.
TEST_P(TypedReadings, refuseWhatCannotBeTheBoardsOutput)
{
    const TypedCase &c = GetParam();
    TProduct product;
    product.Model = QStringLiteral("LC-5V");
    product.MeasureUnit = QStringLiteral("V");
    product.OutputLow = c.low;
    product.OutputHigh = c.high;
    // The 20 is the margin in percent of the output span, allowed beyond either end.
    const QString problem = LineRun::TypedReadingProblem(product, c.value, 20);
    EXPECT_EQ(!problem.isEmpty(), c.refused) << problem.toStdString();
    if (c.refused) {
        EXPECT_TRUE(problem.contains(QLatin1String("expected between"))) << problem.toStdString();
    }
}

// For outputs 0 to 5 the margin is 20 % of 5, or 1, so -1 to 6 is accepted: 6.0 passes, 6.0001 and
// -1.0001 do not. For 4 to 20 it is 3.2, giving 0.8 to 23.2, so 3.5 passes. Outputs written 5 to 0
// must give the same range as 0 to 5, or 5.5 would be refused.
INSTANTIATE_TEST_SUITE_P(Line, TypedReadings,
    testing::Values(TypedCase{"onTheLoadedOutput", 0, 5, 4.999929, false},
        TypedCase{"decimalPointSlipped", 0, 5, 49.99929, true}, TypedCase{"justInsideTheLimit", 0, 5, 6.0, false},
        TypedCase{"justOutsideTheLimit", 0, 5, 6.0001, true}, TypedCase{"belowTheLowEnd", 0, 5, -1.0001, true},
        TypedCase{"fourToTwentyMilliamps", 4, 20, 3.5, false}, TypedCase{"outputsWrittenHighToLow", 5, 0, 5.5, false},
        TypedCase{"notANumber", 0, 5, std::nan(""), true}),
    [](const testing::TestParamInfo<TypedCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct NumberCase {
    const char *name;
    double value;
    const char *output; // five significant digits
    const char *plain;
};

class LineNumberTexts : public testing::TestWithParam<NumberCase> { };

// What the window shows is read by people: no exponent, no fifteen digits.
TEST_P(LineNumberTexts, readAsPeopleWriteThem)
{
    const NumberCase &c = GetParam();
    // Output keeps trailing zeros to show its five digits and Plain drops them: 0.1 gives 0.10000
    // and 0.1. The digits are counted after rounding, so 9.99996 becomes 10.000, not 10.0000.
    EXPECT_EQ(LineNumbers::Output(c.value).toStdString(), c.output);
    EXPECT_EQ(LineNumbers::Plain(c.value).toStdString(), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Line, LineNumberTexts,
    testing::Values(NumberCase{"loadedOutput", 4.999929123, "4.9999", "4.999929123"},
        NumberCase{"tinyOffset", 6.094486858e-5, "0.000060945", "0.0000609449"},
        NumberCase{"currentOutput", 12.0000001, "12.000", "12.0000001"},
        NumberCase{"roundsIntoTheNextDecade", 9.99996, "10.000", "9.99996"},
        NumberCase{"negative", -0.0123456, "-0.012346", "-0.0123456"}, NumberCase{"zero", 0, "0.0000", "0"},
        NumberCase{"tolerance", 0.1, "0.10000", "0.1"},
        NumberCase{"smallTolerance", 0.0000001, "0.00000010000", "0.0000001"}),
    [](const testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.name); });

// A plain test beside the parameterised ones, which run under the Line/ prefix; a filter of
// LineNumberTexts.* selects only this one. Zero takes the plural form.
TEST(LineNumberTexts, countsSayOneBoard)
{
    EXPECT_EQ(LineNumbers::Count(1, QStringLiteral("board"), QStringLiteral("boards")).toStdString(), "1 board");
    EXPECT_EQ(LineNumbers::Count(0, QStringLiteral("board"), QStringLiteral("boards")).toStdString(), "0 boards");
}

} // namespace
