// The one verdict: a session's steps as the history holds them, and what every report says of them.
#include "Judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Step = RecordStore::Step;

Step Make(const char *kind, const char *outcome = "Finished", FailReason reason = FailReason::None)
{
    Step s;
    s.kind = QLatin1String(kind);
    s.outcome = QLatin1String(outcome);
    s.reason = reason;
    s.productModel = QStringLiteral("LC-5V");
    s.product = {{QStringLiteral("Tolerance"), 0.1}};
    return s;
}

RecordStore::Reading Reading(LoadPoint point, double value, const char *source = "read")
{
    RecordStore::Reading r;
    r.point = point;
    r.value = value;
    r.desired = point == LoadPoint::Loaded ? 5 : 0;
    r.source = QLatin1String(source);
    return r;
}

// A step that changed the board's registers.
Step Writing(const char *kind)
{
    Step s = Make(kind);
    s.written = {{0, 0x1234}};
    return s;
}

// A Measure pair: no load and loaded, `pct` of span off at the loaded point.
QList<Step> Measured(double pct, const char *source = "read")
{
    Step noLoad = Make("Measure");
    noLoad.readings = {Reading(LoadPoint::NoLoad, 0, source)};
    Step loaded = Make("Measure");
    loaded.readings = {Reading(LoadPoint::Loaded, 5 + pct / 100 * 5, source)};
    return {noLoad, loaded};
}

Step Burn(int bank = 2)
{
    Step s = Make("Program");
    s.programming = RecordStore::Programming{bank, 1, 0, {}};
    return s;
}

QList<Step> Road(const QList<QList<Step>> &parts)
{
    QList<Step> steps{Make("Validate"), Writing("Initialize")};
    for (const QList<Step> &part : parts)
        steps += part;
    return steps;
}

struct JudgeCase {
    const char *name;
    std::function<QList<Step>()> steps;
    VerdictResult result;
    FailReason reason = FailReason::None;
    int bank = -1;
};

void PrintTo(const JudgeCase &c, std::ostream *os) { *os << c.name; }

class JudgeTable : public testing::TestWithParam<JudgeCase> { };

TEST_P(JudgeTable, givesTheVerdictOfTheRecord)
{
    const JudgeCase &c = GetParam();
    const Verdict v = Judge::Of(c.steps());
    EXPECT_EQ(RecordNames::Of(v.result).toStdString(), RecordNames::Of(c.result).toStdString());
    EXPECT_EQ(RecordNames::Of(v.reason).toStdString(), RecordNames::Of(c.reason).toStdString());
    EXPECT_EQ(v.bank, c.bank);
}

// The end of a session names no product.
const Step Close = [] {
    Step s = Make("Close");
    s.productModel.clear();
    s.product.clear();
    return s;
}();
const Step ReadBackWhole = Make("Programmed");
const Step ReadBackWrong = Make("Programmed", "ConnectionFailure", FailReason::BurnNotReadBack);

INSTANTIATE_TEST_SUITE_P(Judge, JudgeTable,
    testing::Values(JudgeCase{"burnedAndWithin",
                        [] {
                            return Road({Measured(0.5), {Writing("Calibrate")}, Measured(0.05),
                                {Make("Gate"), Burn(), ReadBackWhole, Close}});
                        },
                        VerdictResult::Passed, FailReason::None, 2},
        JudgeCase{"asLeftBeyondTheTolerance",
            [] {
                return Road({Measured(0.5), {Writing("Calibrate")}, Measured(0.2), {Burn(), ReadBackWhole, Close}});
            },
            VerdictResult::Failed, FailReason::OutOfTolerance, 2},
        // The bench: Program pressed right after Calibrate, no reading of the correction.
        JudgeCase{"notMeasuredAfterTheFinalCorrection",
            [] {
                Step calibrate = Writing("Calibrate");
                calibrate.readings = {
                    Reading(LoadPoint::NoLoad, 0, "typed"), Reading(LoadPoint::Loaded, 5.02, "typed")};
                return Road({{calibrate, Burn(), ReadBackWhole, Close}});
            },
            VerdictResult::NotVerified, FailReason::None, 2},
        JudgeCase{"readingsOnlyBeforeAnEarlierCorrection",
            [] {
                return Road({Measured(0.01), {Writing("Calibrate"), Burn(), ReadBackWhole, Close}});
            },
            VerdictResult::NotVerified, FailReason::None, 2},
        JudgeCase{"aCalibrateThatWroteNothingChangesNothing",
            [] {
                return Road({Measured(0.01), {Make("Calibrate", "InvalidInput"), Burn(), ReadBackWhole, Close}});
            },
            VerdictResult::Passed, FailReason::None, 2},
        JudgeCase{"burnNotReadBack",
            [] {
                return Road({Measured(0.01), {Burn(3), ReadBackWrong, Close}});
            },
            VerdictResult::Failed, FailReason::BurnNotReadBack, 3},
        // Refused: the port went before the first frame; nothing reached the board.
        JudgeCase{"burnRefusedBeforeTheFirstFrame",
            [] {
                return Road({Measured(0.01),
                    {Burn(), Make("Programmed", "Refused", FailReason::PortLost),
                        Make("PortLost", "Finished", FailReason::PortLost)}});
            },
            VerdictResult::Failed, FailReason::PortLost},
        // Killed, or the record lost, between the first word and the outcome: nobody knows what the
        // bank holds.
        JudgeCase{"burnBegunAndNeverToldHowItEnded",
            [] { return Road({Measured(0.01), {Burn(4), Make("Burning")}}); }, VerdictResult::Failed,
            FailReason::BurnInterrupted, 4},
        // Recorded, and stopped before the first word went out: the board is as it was.
        JudgeCase{"burnRecordedAndNothingSent",
            [] { return Road({Measured(0.01), {Burn(), Close}}); }, VerdictResult::Unfinished},
        JudgeCase{"refusedAtTheGate",
            [] {
                return Road({Measured(0.5), {Make("Gate", "Refused", FailReason::OutOfTolerance), Close}});
            },
            VerdictResult::Failed, FailReason::OutOfTolerance},
        JudgeCase{"stillOpen",
            [] {
                return Road({Measured(0.5), {Make("Gate", "Refused", FailReason::NoFreeBank)}});
            },
            VerdictResult::Unfinished},
        JudgeCase{"aFailedStepPutRightLater",
            [] {
                return QList<Step>{
                    Make("Validate", "ConnectionFailure", FailReason::NoAnswer), Make("Validate"), Close};
            },
            VerdictResult::Unfinished},
        JudgeCase{"closedWithoutABurn",
            [] {
                return Road({Measured(0.01), {Close}});
            },
            VerdictResult::Unfinished},
        JudgeCase{"wrongMarker",
            [] {
                return QList<Step>{Make("Validate", "Refused", FailReason::WrongMarker), Close};
            },
            VerdictResult::Failed, FailReason::WrongMarker},
        JudgeCase{"portLostMidRun",
            [] {
                return Road({{Make("Measure", "ConnectionFailure", FailReason::PortLost),
                    Make("PortLost", "Finished", FailReason::PortLost)}});
            },
            VerdictResult::Failed, FailReason::PortLost},
        // Histories written before steps carried their reason.
        JudgeCase{"olderGateRefusal",
            [] {
                Step gate = Make("Gate", "Refused");
                gate.message = QStringLiteral("After 3 passes: The output is 0.0005 % of span off, outside the "
                                              "tolerance of 1e-08 %: the board was not burned.");
                return Road({Measured(0.5), {gate, Close}});
            },
            VerdictResult::Failed, FailReason::OutOfTolerance},
        JudgeCase{"olderValidationOfAFullBoard",
            [] {
                Step validate = Make("Validate", "Refused");
                validate.message = QStringLiteral("No remaining programmable sector!");
                return QList<Step>{validate, Close};
            },
            VerdictResult::Failed, FailReason::NoFreeBank}),
    [](const testing::TestParamInfo<JudgeCase> &info) { return std::string(info.param.name); });

// The limit itself passes, the next double above it does not; a reading after the burn is not
// what the board was left at.
TEST(Judge, toleranceIsInclusiveAndOnlyReadingsBeforeTheBurnCount)
{
    const QList<Step> measured = Measured(0.07);
    const RecordStore::Measurement pair = Judge::PairOf(measured[0].readings[0], measured[1].readings[0]);
    const double error = pair.WorstErrorPct();
    for (const auto &[tolerance, result] :
        {std::pair{error, VerdictResult::Passed}, std::pair{std::nextafter(error, 0.0), VerdictResult::Failed}}) {
        QList<Step> steps = Road({measured, {Burn(), ReadBackWhole}, Measured(5.0) /* after the burn */, {Close}});
        for (Step &s : steps)
            if (!s.productModel.isEmpty())
                s.product[QStringLiteral("Tolerance")] = tolerance;
        const Verdict v = Judge::Of(steps);
        EXPECT_EQ(v.result, result) << tolerance;
        ASSERT_TRUE(v.asLeftPct);
        EXPECT_EQ(*v.asLeftPct, error);
        EXPECT_EQ(v.tolerancePct, tolerance);
    }
}

// As found is the first pair of the session, whatever came after; the pair's source is "read"
// only when both of its points were read.
TEST(Judge, asFoundIsTheFirstPairAndAMixedPairCountsAsTyped)
{
    QList<Step> steps = Road({Measured(0.5), {Writing("Calibrate")}, Measured(0.01, "typed")});
    steps.last().readings[0].source = QStringLiteral("read");
    const RecordStore::FoundAndLeft pairs = Judge::Pairs(steps);
    ASSERT_TRUE(pairs.asFound && pairs.asLeft);
    EXPECT_NEAR(pairs.asFound->errorHighPct, 0.5, 1e-12);
    EXPECT_EQ(pairs.asFound->source.toStdString(), "read");
    EXPECT_EQ(pairs.asLeft->source.toStdString(), "typed");
    // A span of zero gives no error: never within a tolerance.
    QList<Step> flat = Measured(0.0);
    flat[0].readings[0].desired = 5;
    flat = Road({flat, {Burn(), ReadBackWhole, Close}});
    EXPECT_EQ(Judge::Of(flat).result, VerdictResult::Failed);
}

// Every stored name reads back as what it names.
TEST(RecordNames, storedNamesReadBack)
{
    for (const VerdictResult r : RecordNames::AllResults)
        EXPECT_EQ(RecordNames::ResultFrom(RecordNames::Of(r)), r);
    for (const FailReason r : RecordNames::AllReasons) {
        EXPECT_EQ(RecordNames::ReasonFrom(RecordNames::Of(r)), r);
        EXPECT_FALSE(RecordNames::Describe(r).isEmpty());
        // Every description is text as written, not its bytes read as Latin-1.
        EXPECT_FALSE(RecordNames::Describe(r).contains(QChar(0xE2))) << RecordNames::Describe(r).toStdString();
    }
    EXPECT_TRUE(
        RecordNames::Describe(FailReason::BurnInterrupted).contains(QStringLiteral("outcome unknown \u2014 validate")));
    EXPECT_EQ(RecordNames::ReasonFrom(QStringLiteral("NoSuchReason")), FailReason::None);
}

} // namespace
