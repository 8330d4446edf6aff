/*
 * Runs Calibrate against a fake board that a real Initialize has prepared, and checks the outcome,
 * the session, the register image and the board accesses together. A successful run reads
 * registers 1, 0 and 2, corrects fine gain and zero offset from the desired and measured outputs,
 * and writes registers 0, 1 and 2. The table of stopped runs shows how far a run got by which
 * words of the image were replaced, and requires that nothing was written. The last test lets the
 * port fail at each of the three writes. Bench carries the state from Initialize into Calibrate,
 * so these tests also depend on Initialize being right.
 */
#include "AmplifierModel.h"
#include "Calibrate.h"
#include "FakeBoard.h"
#include "Initialize.h"
#include "StepMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using TestSupport::FakeBoard;

namespace am = AmplifierModel;
using Writes = std::vector<FakeBoard::Write>;

namespace {

// A board and session as a finished Initialize left them, with a RegisterImage that differs from
// the board so that every word Calibrate reads back can be seen.
struct Bench {
    TProduct product;
    CalibrationSession session;
    RegisterImage image;
    FakeBoard board;
    RegisterImage initialized;

    Bench(const TProduct &p, const InitializeTexts &in) : product(p)
    {
        // Initialize must finish before anything else is meaningful, since Calibrate takes
        // excitation, front-end gain, coarse code and zero offset from the session it fills. The
        // check is an EXPECT because googletest's fatal assertions cannot be used in a
        // constructor.
        const StepOutcome outcome = Initialize(product, Parsed(in), session, image, board);
        EXPECT_TRUE(outcome.Finished()) << outcome.message.toStdString();
        // Kept before the markers overwrite it, for the test that needs the image as Initialize
        // left it.
        initialized = image;
        // Five distinct markers that match no word on the board. A word that Calibrate reads back
        // or writes therefore stands out, and one it should leave alone can be recognised.
        image = RegisterImage{0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
        // Drops the accesses made by Initialize, so that the recorded lists cover the Calibrate
        // run alone.
        board.ForgetAccesses();
    }

    // Session, image and board persist between calls, so a second Run continues from what the
    // first one left.
    StepOutcome Run(const CalibrateTexts &in) { return Calibrate(product, Parsed(in), session, image, board); }
};

// The second Initialize example: the board holds ZeroDac 32113, GainDac 32767, GainConfig 0x4802.
Bench SecondExample() { return Bench(ExampleProduct(), {"5", "1", "0.05", "2.05"}); }

// The output-factor example: desired 4 and 20 give amplifier targets 0 V and 4 V.
Bench FactorExample() { return Bench(ExampleProduct(5, 0.25, -1), {"20", "4", "0", "2"}); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Worked examples, bit for bit

struct CalCase {
    const char *name;
    // A factory rather than a Bench, so that each case starts from its own fresh Initialize and no
    // case sees another's board.
    std::function<Bench()> bench;
    std::function<void(FakeBoard &)> tweakBoard;
    CalibrateTexts in;
    double outputGain;
    double previousFineGain;
    double fineGain;
    // Left empty in cases that check the offset only through zeroDac.
    std::optional<double> zeroOffset;
    std::uint16_t zeroDac, gainDac, gainConfig;
};

// Without this, googletest would print the parameter as raw bytes in a failure.
void PrintTo(const CalCase &c, std::ostream *os) { *os << c.name; }

class CalibrateExample : public testing::TestWithParam<CalCase> { };

TEST_P(CalibrateExample, correctsGainAndZeroAndWritesRegisters0Then1Then2)
{
    const CalCase &c = GetParam();
    Bench bench = c.bench();
    // Calling an empty std::function throws, and most cases have no tweak.
    if (c.tweakBoard)
        c.tweakBoard(bench.board);

    const StepOutcome outcome = bench.Run(c.in);

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::Finished) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, StepMessages::CalibrateFinished);
    EXPECT_EQ(outcome.focus, std::nullopt);
    // The order matters to the stop cases, which infer from it which words were already replaced
    // when a read failed.
    EXPECT_EQ(bench.board.Reads(), (std::vector<int>{1, 0, 2}));

    const CalibrationSession &s = bench.session;
    EXPECT_EQ(s.OutputGain, c.outputGain);
    EXPECT_EQ(s.PreviousFineGain, c.previousFineGain);
    EXPECT_EQ(s.FineGain, c.fineGain);
    if (c.zeroOffset) {
        EXPECT_EQ(s.ZeroOffset, *c.zeroOffset);
    }
    // The session keeps the numbers as entered, before the output factors are applied: in the
    // factor example DesiredHigh is 20, not the 4 V target.
    EXPECT_EQ(s.DesiredHigh, c.in.DesireOutHigh.toDouble());
    EXPECT_EQ(s.DesiredLow, c.in.DesireOutLow.toDouble());
    EXPECT_EQ(s.MeasuredHigh, c.in.MeasuredOutHigh.toDouble());
    EXPECT_EQ(s.MeasuredLow, c.in.MeasuredOutLow.toDouble());

    // Config3 and RefConfig are neither read nor written: the image keeps what it had.
    EXPECT_EQ(bench.image, (RegisterImage{c.zeroDac, c.gainDac, c.gainConfig, 0x4444, 0x5555}));
    EXPECT_EQ(bench.board.Writes(), (Writes{{0, c.zeroDac}, {1, c.gainDac}, {2, c.gainConfig}}));
}

// For measured102and501 the fine gain is 0.66666158 * (5 - 1) / (5.01 - 1.02) = 0.66833241, giving
// code 32931 = 0x80A3. The zero offset is 1000 / (3 * 0.66833241) - 1020 / (3 * 0.66666158) +
// 49.97253 = 38.7224, giving code 32260 = 0x7E04. In the factor case both factors cancel in the
// gain ratio 16 / 15.8, but the measured low of 4.1 becomes 0.025 V and moves the offset by -12.5.
// Word 0x5FFF differs from the session in direction, front-end gain and coarse code; the result
// 0x5802 shows that those come from the input and the session.
INSTANTIATE_TEST_SUITE_P(Examples, CalibrateExample,
    testing::Values(CalCase{.name = "measured102and501",
                        .bench = SecondExample,
                        .tweakBoard = {},
                        .in = {"5", "1", "5.01", "1.02"},
                        .outputGain = 3.0,
                        .previousFineGain = 0.6666615803260344,
                        .fineGain = 0.6683324113544205,
                        .zeroOffset = 38.722448347034565,
                        .zeroDac = 0x7E04,
                        .gainDac = 0x80A3,
                        .gainConfig = 0x4802},
        CalCase{.name = "measuredEqualsDesiredStillTruncatesTheGainCode",
            .bench = SecondExample,
            .tweakBoard = {},
            .in = {"5", "1", "5", "1"},
            .outputGain = 3.0,
            .previousFineGain = 0.6666615803260344,
            .fineGain = 0.6666615803260344,
            .zeroOffset = std::nullopt,
            .zeroDac = 32113,
            .gainDac = 32766,
            .gainConfig = 0x4802},
        CalCase{.name = "fineGainJustAboveTheLowerBound",
            .bench = SecondExample,
            .tweakBoard = {},
            .in = {"5", "1", "8.49", "0.5"},
            .outputGain = 3.0,
            .previousFineGain = 0.6666615803260344,
            .fineGain = 0.3337479751319321,
            .zeroOffset = std::nullopt,
            .zeroDac = 22299,
            .gainDac = 40,
            .gainConfig = 0x4802},
        CalCase{.name = "outputFactorsEnterOnlyTheZeroCorrection",
            .bench = FactorExample,
            .tweakBoard = {},
            .in = {"20", "4", "19.9", "4.1"},
            .outputGain = 3.0,
            .previousFineGain = 0.6666615803260344,
            .fineGain = 0.6751003345073766,
            .zeroOffset = -12.500095369614314,
            .zeroDac = 0x80A4,
            .gainDac = 0x833C,
            .gainConfig = 0x4800},
        CalCase{.name = "fineGainExactlyOneIsAccepted",
            .bench = SecondExample,
            .tweakBoard = [](FakeBoard &b) { b.registers[1] = 65535; },
            .in = {"5", "1", "5", "1"},
            .outputGain = 3.0,
            .previousFineGain = 1.0,
            .fineGain = 1.0,
            .zeroOffset = std::nullopt,
            .zeroDac = 32113,
            .gainDac = 65534,
            .gainConfig = 0x4802},
        CalCase{.name = "registerTwoTakesOnlyTheOutputGainFromTheBoard",
            .bench = SecondExample,
            .tweakBoard = [](FakeBoard &b) { b.registers[2] = 0x5FFF; },
            .in = {"5", "1", "5.01", "1.02", true},
            .outputGain = 3.0,
            .previousFineGain = 0.6666615803260344,
            .fineGain = 0.6683324113544205,
            .zeroOffset = 38.722448347034565,
            .zeroDac = 0x7E04,
            .gainDac = 0x80A3,
            .gainConfig = 0x5802},
        CalCase{.name = "outputGainReadBackReplacesInitializesChoice",
            .bench = SecondExample,
            .tweakBoard = [](FakeBoard &b) { b.registers[2] = 0x6802; },
            .in = {"5", "1", "5", "1"},
            .outputGain = 3.6,
            .previousFineGain = 0.6666615803260344,
            .fineGain = 0.6666615803260344,
            .zeroOffset = std::nullopt,
            .zeroDac = 32113,
            .gainDac = 32766,
            .gainConfig = 0x6802}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CalibrateRepeated, secondRunStartsFromWhatTheFirstWrote)
{
    Bench bench = SecondExample();
    ASSERT_TRUE(bench.Run({"5", "1", "5.01", "1.02"}).Finished());
    // Measuring exactly the desired outputs now changes nothing but the truncated gain code.
    ASSERT_TRUE(bench.Run({"5", "1", "5", "1"}).Finished());
    // The starting gain is the one decoded from the register, which is slightly below the
    // unrounded 0.66833241 left in the session by the first run.
    EXPECT_EQ(bench.session.PreviousFineGain, am::CodeToGain(0x80A3));
    // The gain ratio is 1 here, but converting the code to a gain and back truncates, which costs
    // one code. The zero code is rounded to nearest and stays put.
    EXPECT_EQ(bench.image.GainDac, 0x80A3 - 1);
    EXPECT_EQ(bench.image.ZeroDac, 0x7E04);
}

// The line station hands over numbers that no 15-digit text could carry.
TEST(CalibrateExample, takesTheNumbersGivenBitForBit)
{
    Bench bench = SecondExample();
    // Each value is one double away from the usual input, a difference that would vanish if the
    // numbers passed through text of 15 digits. That is why Calibrate is called directly instead
    // of through Run, which parses text.
    const double measuredHigh = std::nextafter(5.01, 6.0), measuredLow = std::nextafter(1.02, 0.0);

    const StepOutcome outcome =
        Calibrate(bench.product, {5.0, 1.0, measuredHigh, measuredLow}, bench.session, bench.image, bench.board);

    EXPECT_TRUE(outcome.Finished()) << outcome.message.toStdString();
    EXPECT_EQ(bench.session.MeasuredHigh, measuredHigh);
    EXPECT_EQ(bench.session.MeasuredLow, measuredLow);
}

// ---------------------------------------------------------------------------------------------
// Runs that stop: nothing written, RegisterImage holds at most the words read back

enum class ImageAfter { Untouched, GainDacRead, GainAndZeroRead, AllRead };

struct StopCase {
    const char *name;
    std::function<void(Bench &)> arrange;
    CalibrateTexts in;
    StepOutcome::Kind kind;
    std::optional<EditField> focus;
    const char *message; // exact for the fixed texts, a part naming the value for refusals
    // The enumerators follow the order of the reads, so a later one implies the words of the
    // earlier ones; the test relies on this when it compares with >=.
    ImageAfter image;
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class CalibrateStops : public testing::TestWithParam<StopCase> { };

TEST_P(CalibrateStops, writesNothingAndKeepsOnlyTheWordsReadBack)
{
    const StopCase &c = GetParam();
    Bench bench = SecondExample();
    if (c.arrange)
        c.arrange(bench);
    // Both copies are taken after arrange, so a change made by the case itself is not mistaken for
    // an effect of Calibrate.
    const RegisterImage before = bench.image;
    const std::array<std::uint16_t, 128> registers = bench.board.registers;

    const StepOutcome outcome = bench.Run(c.in);

    EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
    EXPECT_EQ(outcome.focus, c.focus);
    // Refusals contain formatted numbers, so only a telling part is compared; the other kinds have
    // fixed texts that must match in full.
    if (c.kind == StepOutcome::Kind::Refused) {
        EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.message))) << outcome.message.toStdString();
    } else {
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
    }

    EXPECT_TRUE(bench.board.Writes().empty());
    EXPECT_EQ(bench.board.registers, registers);
    RegisterImage expected = before;
    // Expected words come from the board's registers, not from the session, because a stopped run
    // may keep what it read but must not leave a corrected word in the image.
    if (c.image >= ImageAfter::GainDacRead)
        expected.GainDac = registers[1];
    if (c.image >= ImageAfter::GainAndZeroRead)
        expected.ZeroDac = registers[0];
    if (c.image >= ImageAfter::AllRead)
        expected.GainConfig = registers[2];
    EXPECT_EQ(bench.image, expected);
}

// The texts are spelled out here and compared letter for letter, so a change of wording in the
// step messages shows up as a failure.
const char *const Invalid = "Invalid input!";
const char *const CalcFailure = "Caculation failure! Check settings or input values";
const char *const NoConnection = "Connection failure!";
using K = StepOutcome::Kind;

// Missing excitation or front-end gain stops the run before the first read, while bad edits are
// reported after all three reads. A desired span of 4 over a measured span of 8 gives 0.66666158 /
// 2 = 0.33333079, just under 0.3333333. With equal spans of 4 the gain stays, and a measured low
// of -4 needs an offset near 2550, beyond the 2500 of code 0; a measured low of 7 needs about
// -2950, a code of about 71435. In the overflow case the gain comes to about 0.45, within its
// limits, so it is the offset that fails.
INSTANTIATE_TEST_SUITE_P(Table, CalibrateStops,
    testing::Values(
        // Reads, in the order 1, 0, 2.
        StopCase{"readOfGainDacFails", [](Bench &b) { b.board.unreadable = {1}; }, {"5", "1", "5.01", "1.02"},
            K::ConnectionFailure, std::nullopt, NoConnection, ImageAfter::Untouched},
        StopCase{"readOfZeroDacFails", [](Bench &b) { b.board.unreadable = {0}; }, {"5", "1", "5.01", "1.02"},
            K::ConnectionFailure, std::nullopt, NoConnection, ImageAfter::GainDacRead},
        StopCase{"readOfGainConfigFails", [](Bench &b) { b.board.unreadable = {2}; }, {"5", "1", "5.01", "1.02"},
            K::ConnectionFailure, std::nullopt, NoConnection, ImageAfter::GainAndZeroRead},
        // "Invalid input!" at the first bad edit in the order high, low, measured high, measured low.
        StopCase{"desiredHighEmpty", {}, {"", "x", "x", "x"}, K::InvalidInput, EditField::DesireOutHigh, Invalid,
            ImageAfter::AllRead},
        StopCase{"desiredLowBad", {}, {"5", "one", "x", "x"}, K::InvalidInput, EditField::DesireOutLow, Invalid,
            ImageAfter::AllRead},
        StopCase{"measuredHighBad", {}, {"5", "1", "5.01mA", "x"}, K::InvalidInput, EditField::MeasuredOutHigh, Invalid,
            ImageAfter::AllRead},
        StopCase{"measuredLowBad", {}, {"5", "1", "5.01", ""}, K::InvalidInput, EditField::MeasuredOutLow, Invalid,
            ImageAfter::AllRead},
        // Corrected fine gain outside 0.3333333..1.
        StopCase{"fineGainJustBelowTheLowerBound", {}, {"5", "1", "8.5", "0.5"}, K::CalculationFailure,
            EditField::MeasuredOutHigh, CalcFailure, ImageAfter::AllRead},
        StopCase{"equalDesiredOutputsGiveFineGainZero", {}, {"5", "5", "5.01", "1.02"}, K::CalculationFailure,
            EditField::MeasuredOutHigh, CalcFailure, ImageAfter::AllRead},
        StopCase{"measuredInTheOppositeOrder", {}, {"5", "1", "1.02", "5.01"}, K::CalculationFailure,
            EditField::MeasuredOutHigh, CalcFailure, ImageAfter::AllRead},
        StopCase{"fineGainAboveOne", {}, {"5", "1", "3", "1"}, K::CalculationFailure, EditField::MeasuredOutHigh,
            CalcFailure, ImageAfter::AllRead},
        // Refusals that name the value.
        StopCase{"equalMeasuredOutputs", {}, {"5", "1", "3", "3"}, K::Refused, EditField::MeasuredOutHigh, "both 3",
            ImageAfter::AllRead},
        StopCase{"zeroCodeBelowZero", {}, {"5", "1", "0", "-4"}, K::Refused, EditField::MeasuredOutHigh, "zero code -",
            ImageAfter::AllRead},
        StopCase{"zeroCodeAbove65535", {}, {"5", "1", "11", "7"}, K::Refused, EditField::MeasuredOutHigh,
            "outside 0 to 65535", ImageAfter::AllRead},
        StopCase{"zeroOffsetOverflowsADouble", {}, {"1.7e308", "-0.6e308", "1.7e308", "-1.7e308"}, K::Refused,
            EditField::MeasuredOutHigh, "finite", ImageAfter::AllRead},
        StopCase{"outputGainIndex7ReadBack", [](Bench &b) { b.board.registers[2] = 0xE802; },
            {"5", "1", "5.01", "1.02"}, K::Refused, std::nullopt, "index 7", ImageAfter::AllRead},
        StopCase{"zeroExcitationLeftByAStoppedInitialize", [](Bench &b) { b.session.Excitation = 0; },
            {"5", "1", "5.01", "1.02"}, K::Refused, std::nullopt, "0 V", ImageAfter::Untouched},
        StopCase{"noInitializeYet",
            [](Bench &b) {
                // Excitation is set again after the reset. Left at 0, the session would have two
                // reasons for a refusal and the case could not single out the front-end gain.
                b.session = CalibrationSession{};
                b.session.Excitation = 5;
            },
            {"5", "1", "5.01", "1.02"}, K::Refused, std::nullopt, "front-end gain 0", ImageAfter::Untouched}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CalibrateStops, refusedFineGainStaysInTheSessionWithTheGainReadBack)
{
    Bench bench = SecondExample();
    const StepOutcome outcome = bench.Run({"5", "1", "8.5", "0.5"});
    EXPECT_EQ(outcome.kind, StepOutcome::Kind::CalculationFailure);
    // The rejected value is stored before the range check stops the run, so the session's FineGain
    // need not match the board after a failure. The next run decodes the gain from register 1
    // again.
    EXPECT_EQ(bench.session.FineGain, 0.3333307901630172);
    EXPECT_EQ(bench.session.PreviousFineGain, 0.6666615803260344);
    // What Calibrate relies on from Initialize is untouched.
    EXPECT_EQ(bench.session.Excitation, 5);
    // These come from Initialize alone. If a failed Calibrate altered them, a retry with better
    // measurements would compute from wrong settings.
    EXPECT_EQ(bench.session.FrontEndGain, 200);
    EXPECT_EQ(bench.session.CoarseCode, 2);
}

TEST(CalibrateStops, initializeStoppedByBadInputLeavesTheBoardAndImageForCalibrate)
{
    Bench bench = SecondExample();
    // Replaces the markers with the real words, so the comparison below shows that the stopped
    // Initialize left a usable image.
    bench.image = bench.initialized;
    const StepOutcome stopped = Initialize(bench.product, Parsed(InitializeTexts{"5", "1", "0.05", "not a number"}),
        bench.session, bench.image, bench.board);
    EXPECT_EQ(stopped.kind, StepOutcome::Kind::InvalidInput);
    EXPECT_EQ(bench.image, bench.initialized);
    EXPECT_TRUE(bench.board.Writes().empty());
    // The same input as the first worked example must give the same zero code, which shows that
    // the stopped Initialize did not disturb the session values Calibrate depends on.
    EXPECT_TRUE(bench.Run({"5", "1", "5.01", "1.02"}).Finished());
    EXPECT_EQ(bench.image.ZeroDac, 0x7E04);
}

// ---------------------------------------------------------------------------------------------
// Writes the port did not take

class CalibrateWriteFailure : public testing::TestWithParam<std::size_t> { };

// The parameter is the number of writes accepted before the port starts refusing.
TEST_P(CalibrateWriteFailure, reportsConnectionFailureAndKeepsTheCorrectedWords)
{
    Bench bench = SecondExample();
    bench.board.writesBeforeLoss = static_cast<int>(GetParam());

    const StepOutcome outcome = bench.Run({"5", "1", "5.01", "1.02"});

    EXPECT_EQ(outcome.kind, StepOutcome::Kind::ConnectionFailure);
    EXPECT_EQ(outcome.message, StepMessages::ConnectionFailure);
    // The image holds the three corrected words even when none reached the board. After such a
    // failure image and board can differ, so the image is no proof of what the chip contains.
    EXPECT_EQ(bench.image, (RegisterImage{0x7E04, 0x80A3, 0x4802, 0x4444, 0x5555}));
    const Writes all{{0, 0x7E04}, {1, 0x80A3}, {2, 0x4802}};
    // The accepted writes must be a prefix of the normal sequence: with 1, the board has the new
    // zero code but still the old gain code. Nothing is retried, skipped or rolled back.
    EXPECT_EQ(bench.board.Writes(), Writes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(GetParam())));
}

// A value of 3 would let the whole sequence through and the run would finish.
INSTANTIATE_TEST_SUITE_P(AtEachWrite, CalibrateWriteFailure, testing::Values(0, 1, 2));
