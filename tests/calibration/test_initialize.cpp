/*
 * Runs Initialize against a FakeBoard and checks the outcome, the session, the register image and
 * the recorded writes. Initialize takes a product and the entered numbers, works out gains and
 * offsets, packs them into a RegisterImage and sends that to the board. The tests cover four
 * endings: finished, invalid input, refused and connection failure. Apart from the repeat test,
 * they start from EarlierSession and EarlierImage, so a value wrongly kept or wrongly replaced
 * shows up. Invalid or refused input must leave image and board untouched, while a failed write
 * leaves the image already replaced.
 */
#include "AmplifierModel.h"
#include "FakeBoard.h"
#include "Initialize.h"
#include "StepMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using TestSupport::FakeBoard;

namespace am = AmplifierModel;
using Writes = std::vector<FakeBoard::Write>;

namespace {

// What the previous run left: Initialize must replace its own fields and keep the others.
CalibrationSession EarlierSession()
{
    CalibrationSession s;
    // None of these values is an expected result in the tables below, so a field that Initialize
    // forgets to set fails its comparison instead of matching by luck.
    s.Excitation = 3.3;
    s.TotalGain = 123;
    s.FrontEndGain = 600;
    s.OutputGain = 2.4;
    s.FineGain = 0.7;
    s.PreviousFineGain = 0.71;
    s.InputOffset = 9;
    s.CoarseCode = 9;
    s.ZeroOffset = 99;
    s.SensorLoaded = 7;
    s.SensorSpan = 7;
    s.MeasuredHigh = 4.9;
    s.MeasuredLow = 0.1;
    return s;
}

// Five different words, none of them a computed result, so a single register changed by a stopped
// run is enough to break the comparison with this image.
const RegisterImage EarlierImage{0x1111, 0x2222, 0x3333, 0x4444, 0x5555};

// The traffic of a complete run as {register, word} pairs: 0x0050 to register 7 first, then the
// five image words to registers 0 to 4. The first write is not part of the image, so a run makes
// six writes, not five.
Writes WritesOf(const RegisterImage &r)
{
    return {{7, 0x0050}, {0, r.ZeroDac}, {1, r.GainDac}, {2, r.GainConfig}, {3, r.Config3}, {4, r.RefConfig}};
}

// The session fields a computed set leaves; a stopped run must leave them as they were.
bool SameDerivedFields(const CalibrationSession &a, const CalibrationSession &b)
{
    // Excitation, the desired outputs, the targets and the sensor readings are left out because
    // they are stored while the run advances and may have changed before it stops. Exact
    // comparison is right here, since untouched doubles stay identical.
    return a.TotalGain == b.TotalGain && a.FrontEndGain == b.FrontEndGain && a.OutputGain == b.OutputGain &&
        a.FineGain == b.FineGain && a.InputOffset == b.InputOffset && a.CoarseCode == b.CoarseCode &&
        a.ZeroOffset == b.ZeroOffset;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Worked examples, bit for bit

struct InitCase {
    // The table fills this struct with designated initializers, which must follow the declaration
    // order, so moving a field here means moving it in the rows too.
    const char *name;
    TProduct product;
    InitializeTexts in;
    double targetHigh, targetLow, sensorSpan;
    std::optional<double> totalGain;
    double frontEnd, output;
    // Empty in rows that don't state the fine gain. The GainDac word of the image still depends on
    // it, so the value is not left wholly unchecked.
    std::optional<double> fineGain;
    double inputOffset;
    int coarse;
    double zeroOffset;
    RegisterImage image;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InitCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const InitCase &c, std::ostream *os) { *os << c.name; }

class InitializeExample : public testing::TestWithParam<InitCase> { };

TEST_P(InitializeExample, computesEveryFieldAndWritesTheRegistersInOrder)
{
    const InitCase &c = GetParam();
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;

    const StepOutcome outcome = Initialize(c.product, Parsed(c.in), session, image, board);

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::Finished);
    EXPECT_EQ(outcome.message, StepMessages::InitializeFinished);
    EXPECT_EQ(outcome.focus, EditField::MeasuredOutLow);

    EXPECT_EQ(session.Excitation, c.product.ExcitedVoltage);
    // The expected inputs come from the same text that Parsed receives, so the comparison can be
    // exact.
    EXPECT_EQ(session.DesiredHigh, c.in.DesireOutHigh.toDouble());
    EXPECT_EQ(session.DesiredLow, c.in.DesireOutLow.toDouble());
    EXPECT_EQ(session.SensorZero, c.in.InputZero.toDouble());
    // InputSpan is the reading under load, not a difference. SensorSpan is what remains after
    // subtracting the zero: 2.05 - 0.05 gives 1.9999999999999998.
    EXPECT_EQ(session.SensorLoaded, c.in.InputSpan.toDouble());
    // These comparisons are exact, so the rows hold the rounding of the arithmetic, such as
    // 400.00000000000006. Reordering a formula in Initialize can fail here even if it is equal on
    // paper.
    EXPECT_EQ(session.TargetHigh, c.targetHigh);
    EXPECT_EQ(session.TargetLow, c.targetLow);
    EXPECT_EQ(session.SensorSpan, c.sensorSpan);
    if (c.totalGain) {
        EXPECT_EQ(session.TotalGain, *c.totalGain);
    }
    EXPECT_EQ(session.FrontEndGain, c.frontEnd);
    EXPECT_EQ(session.OutputGain, c.output);
    if (c.fineGain) {
        EXPECT_EQ(session.FineGain, *c.fineGain);
    }
    EXPECT_EQ(session.InputOffset, c.inputOffset);
    EXPECT_EQ(session.CoarseCode, c.coarse);
    EXPECT_EQ(session.ZeroOffset, c.zeroOffset);
    // Not Initialize's fields.
    EXPECT_EQ(session.PreviousFineGain, 0.71);
    EXPECT_EQ(session.MeasuredHigh, 4.9);
    EXPECT_EQ(session.MeasuredLow, 0.1);

    EXPECT_EQ(image, c.image);
    // The image handed back and the words sent must agree, since both are compared with the same
    // expected set.
    EXPECT_EQ(board.Writes(), WritesOf(c.image));
}

// Second row traced at 5 V excitation: the span of 2 mV/V gives 10 mV, so the total gain is 4 V /
// 10 mV = 400 and the fine gain 400 / (200 * 3.0) = 0.6667. The input offset is 1 V / 400 - 0.05 *
// 5 mV = 2.25 mV; code 2 takes 2 mV of it, and the remaining 0.25 mV times 200 is the zero offset
// of 50 mV. A coarse code of -2 becomes the low byte 0xFE, and its sign must not spill into the
// gain bits above.
INSTANTIATE_TEST_SUITE_P(Examples, InitializeExample,
    testing::Values(InitCase{.name = "desired0to5sensor0to2",
                        .product = ExampleProduct(),
                        .in = {"5", "0", "0", "2"},
                        .targetHigh = 5,
                        .targetLow = 0,
                        .sensorSpan = 2,
                        .totalGain = 500,
                        .frontEnd = 200,
                        .output = 3.6,
                        .fineGain = 0.6944444444444444,
                        .inputOffset = 0,
                        .coarse = 0,
                        .zeroOffset = 0,
                        .image = {0x8000, 0x8AAA, 0x6800, 0x0000, 0x0D80}},
        InitCase{.name = "desired1to5sensor005to205",
            .product = ExampleProduct(),
            .in = {"5", "1", "0.05", "2.05"},
            .targetHigh = 5,
            .targetLow = 1,
            .sensorSpan = 1.9999999999999998,
            .totalGain = 400.00000000000006,
            .frontEnd = 200,
            .output = 3.0,
            .fineGain = 0.6666666666666667,
            .inputOffset = 2.2499999999999996,
            .coarse = 2,
            .zeroOffset = 49.999999999999915,
            .image = {32113, 32767, 0x4802, 0x0000, 0x0D80}},
        InitCase{.name = "totalWithinToleranceOfRow39",
            .product = ExampleProduct(),
            .in = {"4.80024", "0", "0", "2"},
            .targetHigh = 4.80024,
            .targetLow = 0,
            .sensorSpan = 2,
            .totalGain = 480.02399999999994,
            .frontEnd = 200,
            .output = 3.6,
            .fineGain = 0.6667,
            .inputOffset = 0,
            .coarse = 0,
            .zeroOffset = 0,
            .image = {0x8000, 32770, 0x6800, 0x0000, 0x0D80}},
        InitCase{.name = "negativeCoarseCodeOnlyInLowByte",
            .product = ExampleProduct(),
            .in = {"5", "-1", "0.1", "2.1"},
            .targetHigh = 5,
            .targetLow = -1,
            .sensorSpan = 2,
            .totalGain = 600,
            .frontEnd = 200,
            .output = 4.5,
            .fineGain = std::nullopt,
            .inputOffset = -2.166666666666667,
            .coarse = -2,
            .zeroOffset = -33.33333333333339,
            .image = {0x81B5, 32767, 0xA8FE, 0x0000, 0x0D80}},
        InitCase{.name = "outputFactorsScaleTheTargets",
            .product = ExampleProduct(5, 0.25, -1),
            .in = {"20", "4", "0", "2"},
            .targetHigh = 4,
            .targetLow = 0,
            .sensorSpan = 2,
            .totalGain = 400,
            .frontEnd = 200,
            .output = 3.0,
            .fineGain = std::nullopt,
            .inputOffset = 0,
            .coarse = 0,
            .zeroOffset = 0,
            .image = {32768, 32767, 0x4800, 0x0000, 0x0D80}},
        InitCase{.name = "reversedPolarityAndDoutPin",
            .product = ExampleProduct(5, 1, 0, 1),
            .in = {"5", "0", "0", "2", true},
            .targetHigh = 5,
            .targetLow = 0,
            .sensorSpan = 2,
            .totalGain = 500,
            .frontEnd = 200,
            .output = 3.6,
            .fineGain = 0.6944444444444444,
            .inputOffset = 0,
            .coarse = 0,
            .zeroOffset = 0,
            .image = {0x8000, 0x8AAA, 0x7800, 0x0000, 0x0C80}},
        InitCase{.name = "fineGainExactlyOne",
            .product = ExampleProduct(),
            .in = {"12", "0", "0", "0.25"},
            .targetHigh = 12,
            .targetLow = 0,
            .sensorSpan = 0.25,
            .totalGain = 9600,
            .frontEnd = 1600,
            .output = 6.0,
            .fineGain = 1.0,
            .inputOffset = 0,
            .coarse = 0,
            .zeroOffset = 0,
            .image = {0x8000, 65534, 0xCF00, 0x0000, 0x0D80}}),
    [](const auto &info) { return std::string(info.param.name); });

// The line station hands over numbers that no 15-digit text could carry.
TEST(InitializeExample, takesTheNumbersGivenBitForBit)
{
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;
    // The closest doubles above 5 and 2. Rounding either through text would give back the plain 5
    // or 2 and fail the checks below.
    const double high = std::nextafter(5.0, 6.0), loaded = std::nextafter(2.0, 3.0);

    // The numbers are passed directly, without Parsed, so no text conversion takes part.
    const StepOutcome outcome = Initialize(ExampleProduct(), {high, 0.0, 0.0, loaded}, session, image, board);

    EXPECT_TRUE(outcome.Finished()) << outcome.message.toStdString();
    EXPECT_EQ(session.DesiredHigh, high);
    // The target and the span can equal the inputs bit for bit because the output is left unscaled
    // and the sensor zero is 0.
    EXPECT_EQ(session.TargetHigh, high);
    EXPECT_EQ(session.SensorLoaded, loaded);
    EXPECT_EQ(session.SensorSpan, loaded);
}

// ---------------------------------------------------------------------------------------------
// "Invalid input!"

struct InvalidCase {
    const char *name;
    InitializeTexts in;
    EditField focus;
};

void PrintTo(const InvalidCase &c, std::ostream *os) { *os << c.name; }

class InitializeInvalidInput : public testing::TestWithParam<InvalidCase> { };

// Feeds unreadable texts and expects the focus on the first bad one, with neither the image nor
// the board touched.
TEST_P(InitializeInvalidInput, stopsAtTheFirstBadEditInStepOrderWritingNothing)
{
    const InvalidCase &c = GetParam();
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;

    const StepOutcome outcome = Initialize(ExampleProduct(), Parsed(c.in), session, image, board);

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::InvalidInput);
    EXPECT_EQ(outcome.message, StepMessages::InvalidInput);
    EXPECT_EQ(outcome.focus, c.focus);
    EXPECT_EQ(image, EarlierImage);
    EXPECT_TRUE(board.Writes().empty());
    // Excitation is taken before any edit is read.
    EXPECT_EQ(session.Excitation, 5.0);
    // The gains and offsets are still those of the earlier run, so no part of a new set was stored
    // before the input was known to be complete.
    EXPECT_TRUE(SameDerivedFields(session, EarlierSession()));
}

// The order is high, low, sensor zero, sensor span. Rows with several bad texts prove the order;
// the others show that an empty text, a comma, an unfinished exponent and a trailing unit are each
// rejected.
INSTANTIATE_TEST_SUITE_P(FocusOrder, InitializeInvalidInput,
    testing::Values(InvalidCase{"emptyHigh", {"", "0", "0", "2"}, EditField::DesireOutHigh},
        InvalidCase{"allBad", {"x", "y", "z", "w"}, EditField::DesireOutHigh},
        InvalidCase{"lowBeforeSensors", {"5", "0,5", "?", "?"}, EditField::DesireOutLow},
        InvalidCase{"sensorZero", {"5", "0", "1e", "2"}, EditField::InputZero},
        InvalidCase{"sensorSpan", {"5", "0", "0", "2 mV"}, EditField::InputSpan}),
    [](const auto &info) { return std::string(info.param.name); });

// Fields are stored step by step and not rolled back. Here 20 * 0.25 - 1 = 4 and 4 * 0.25 - 1 = 0
// are kept as targets and the zero of 0.5 is kept too, while the unreadable span leaves
// SensorLoaded and SensorSpan at the earlier 7.
TEST(InitializeInvalidInput, keepsTheFieldsOfTheStepsItReached)
{
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;
    Initialize(ExampleProduct(5, 0.25, -1), Parsed(InitializeTexts{"20", "4", "0.5", "abc"}), session, image, board);
    EXPECT_EQ(session.DesiredHigh, 20);
    EXPECT_EQ(session.DesiredLow, 4);
    EXPECT_EQ(session.TargetHigh, 4);
    EXPECT_EQ(session.TargetLow, 0);
    EXPECT_EQ(session.SensorZero, 0.5);
    EXPECT_EQ(session.SensorLoaded, 7);
    EXPECT_EQ(session.SensorSpan, 7);
}

// ---------------------------------------------------------------------------------------------
// Refusals: input that would divide by zero, overflow or not fit its register

struct RefusalCase {
    const char *name;
    TProduct product;
    InitializeTexts in;
    // Matched as a substring of the message. The trailing blank in texts such as "total gain 2 "
    // stops a longer number like 20 or 2.5 from matching.
    const char *named; // the value the message must name
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class InitializeRefusal : public testing::TestWithParam<RefusalCase> { };

// The input is readable here but unusable, so the outcome is Refused rather than InvalidInput and
// the message has to tell the operator which value is to blame.
TEST_P(InitializeRefusal, refusesNamingTheValueAndWritesNothing)
{
    const RefusalCase &c = GetParam();
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;

    const StepOutcome outcome = Initialize(c.product, Parsed(c.in), session, image, board);

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::Refused) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.named))) << outcome.message.toStdString();
    EXPECT_EQ(image, EarlierImage);
    EXPECT_TRUE(board.Writes().empty());
    EXPECT_TRUE(SameDerivedFields(session, EarlierSession()));
}

// The limits come from the arithmetic: 0.02 V / 10 mV is a gain of 2, below 8/3, and 5 V / 0.05 mV
// is 100000, above 9600. Outputs of 20 to 21 V give a gain of 100, so the offset is 20 V / 100 =
// 200 mV and code 200, too large for a signed byte. A times factor of 0 turns both targets into
// the plus factor, 1 V.
INSTANTIATE_TEST_SUITE_P(Table, InitializeRefusal,
    testing::Values(RefusalCase{"zeroExcitation", ExampleProduct(0), {"5", "0", "0", "2"}, "0 V"},
        RefusalCase{"equalSensorInputs", ExampleProduct(), {"5", "0", "1.5", "1.5"}, "1.5 mV/V"},
        RefusalCase{"equalDesiredOutputs", ExampleProduct(), {"4", "4", "0", "2"}, "both 4"},
        RefusalCase{"zeroTimesFactor", ExampleProduct(5, 0, 1), {"5", "0", "0", "2"}, "1 V"},
        RefusalCase{"totalGainBelowEightThirds", ExampleProduct(), {"0.02", "0", "0", "2"}, "total gain 2 "},
        RefusalCase{"totalGainAbove9600", ExampleProduct(), {"5", "0", "0", "0.01"}, "total gain 100000 "},
        RefusalCase{"negativeTotalGain", ExampleProduct(), {"0", "5", "0", "2"}, "total gain -500 "},
        RefusalCase{"coarseCodeAbove127", ExampleProduct(), {"21", "20", "0", "2"}, "coarse offset code 200"},
        RefusalCase{"coarseCodeBelowMinus128", ExampleProduct(), {"-20", "-21", "0", "2"}, "code -210"},
        RefusalCase{"totalGainOverflows", ExampleProduct(), {"1e308", "-1e308", "0", "2"}, "total gain"},
        RefusalCase{"targetOverflows", ExampleProduct(5, 10), {"1e308", "0", "0", "2"}, "targets"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Writes the port did not take

class InitializeWriteFailure : public testing::TestWithParam<std::size_t> { };

TEST_P(InitializeWriteFailure, reportsConnectionFailureAndKeepsTheComputedSet)
{
    CalibrationSession session = EarlierSession();
    RegisterImage image = EarlierImage;
    FakeBoard board;
    // The number of writes the board takes before the connection is lost; 0 makes the very first
    // one fail.
    board.writesBeforeLoss = static_cast<int>(GetParam());

    const StepOutcome outcome =
        Initialize(ExampleProduct(), Parsed(InitializeTexts{"5", "1", "0.05", "2.05"}), session, image, board);

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::ConnectionFailure);
    EXPECT_EQ(outcome.message, StepMessages::ConnectionFailure);
    EXPECT_FALSE(outcome.Finished());
    // The words of the second worked example. The image holds the computed set even though the
    // board got only part of it, so after this outcome it doesn't describe the board.
    const RegisterImage computed{32113, 32767, 0x4802, 0x0000, 0x0D80};
    EXPECT_EQ(image, computed);
    const Writes all = WritesOf(computed);
    // Only the writes before the loss are recorded, in their usual order. Nothing may be sent
    // after the failing one.
    EXPECT_EQ(board.Writes(), Writes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(GetParam())));
}

// A run makes six writes, so 0 to 5 lets each of them be the one that fails. A longer write
// sequence needs more values here.
INSTANTIATE_TEST_SUITE_P(AtEachWrite, InitializeWriteFailure, testing::Values(0, 1, 2, 3, 4, 5));

TEST(InitializeRepeated, secondRunReplacesTheFirstRunsWords)
{
    CalibrationSession session;
    RegisterImage image;
    FakeBoard board;
    const InitializeTexts first{"5", "0", "0", "2"}, second{"5", "1", "0.05", "2.05"};
    ASSERT_TRUE(Initialize(ExampleProduct(), Parsed(first), session, image, board).Finished());
    ASSERT_TRUE(Initialize(ExampleProduct(), Parsed(second), session, image, board).Finished());
    // The second run must build its words afresh: merging 0x4802 into the first run's 0x6800 would
    // give 0x6802.
    EXPECT_EQ(image, (RegisterImage{32113, 32767, 0x4802, 0x0000, 0x0D80}));
    // The board keeps the writes of both runs, six each.
    EXPECT_EQ(board.Writes().size(), 12u);
}
