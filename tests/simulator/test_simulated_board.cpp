/*
 * Feeds byte frames with chosen times straight into SimulatedBoard, without a port or a clock, and
 * checks replies, registers and the frame log. The helpers build frames and read registers as a
 * client would, and scan uses them to judge a board's life state from outside. Time is an
 * argument, so burn times and idle gaps are tested exactly and without waiting. Poke sets a start
 * state directly, past the rules for frames. The last tests drive the same kind of board through
 * the text commands of BoardConsole.
 */
#include "BoardConsole.h"
#include "ChipMap.h"
#include "SimulatedBoard.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(static_cast<char>(b));
    return out;
}

// A write is the start byte 0x55, the address with bit 7 clear, then the value low byte first:
// writeFrame(10, 0x8000) gives 55 0A 00 80.
QByteArray writeFrame(int address, std::uint16_t value)
{
    return bytes({0x55, address & 0x7F, value & 0xFF, value >> 8});
}

QByteArray readFrame(int address) { return bytes({0x55, address | 0x80}); }

// A read as the link sees it: the value from the reply's last two bytes, or nothing.
std::optional<std::uint16_t> readValue(SimulatedBoard &board, int address, double timeMs = 0)
{
    const auto replies = board.Feed(readFrame(address), timeMs);
    // More or fewer replies than one count as nothing, which compares unequal to any number: in
    // scan a missing marker is a wrong one and a missing word is not zero.
    if (replies.size() != 1 || replies[0].bytes.size() < 2)
        return std::nullopt;
    const QByteArray &r = replies[0].bytes;
    // Without the MCU the reply opens with the two request bytes, so the value starts at index 2.
    const int at = board.HasMcu() ? 0 : 2;
    // Each byte goes through uint8_t first: char may be signed, and 0xA5 would then widen to a
    // negative number and spoil the high byte.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(r[at]) | (static_cast<std::uint8_t>(r[at + 1]) << 8));
}

// result is 0 for a usable board, 1 for a wrong marker, 2 when the last count register is used and
// 3 when no bank is free. programCount is 5 with the results other than 0, and freeBank 0 means
// that none was found or looked for.
struct Scan {
    int result;
    int programCount;
    int freeBank;
    bool operator==(const Scan &) const = default;
};

// The validation scan of the app, through frames, as the oracle for life states.
Scan scan(SimulatedBoard &board)
{
    Scan s{0, 5, 0};
    if (readValue(board, Chip::RegOemMarker) != Chip::DefaultOemMarker)
        return {1, 5, 0};
    // Stops at the first bank whose words are all zero; one nonzero word makes a bank used, even
    // if its programming was never finished.
    for (int bank = 1; bank <= Chip::BankCount && s.freeBank == 0; ++bank) {
        int zeros = 0;
        for (int w = 0; w < Chip::BankWords; ++w)
            zeros += readValue(board, Chip::BankBase(bank) + w) == 0;
        if (zeros == Chip::BankWords)
            s.freeBank = bank;
    }
    if (s.freeBank == 0)
        return {3, 5, 0};
    // From the highest count register down, the first nonzero one gives the number: with just the
    // first two set, i is 1 and the count 2. A set fourth register means that no further
    // programming can be recorded.
    for (int i = Chip::CountRegisters - 1; i >= 0; --i)
        if (readValue(board, Chip::RegFirstCount + i) != 0)
            return i == 3 ? Scan{2, 5, s.freeBank} : Scan{0, i + 1, s.freeBank};
    return {0, 0, s.freeBank};
}

void setWorking(SimulatedBoard &board, std::array<std::uint16_t, 5> words)
{
    for (int i = 0; i < 5; ++i)
        board.Poke(i, words[static_cast<std::size_t>(i)]);
}

} // namespace

// ---- frames and the register file -------------------------------------------------------------

struct ReplyCase {
    bool hasMcu;
    QByteArray expected;
};

class ReplyVariant : public ::testing::TestWithParam<ReplyCase> { };

TEST_P(ReplyVariant, readOfMarkerAnswersInTheBoardsVariant)
{
    SimulatedBoard board(GetParam().hasMcu, 0x1234);
    const auto replies = board.Feed(readFrame(64), 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, GetParam().expected);
    EXPECT_EQ(replies[0].delivery, ReplyDelivery::Prompt);
}

INSTANTIATE_TEST_SUITE_P(Variants, ReplyVariant,
    ::testing::Values(ReplyCase{true, bytes({0x34, 0x12})}, ReplyCase{false, bytes({0x55, 0xC0, 0x34, 0x12})}));

TEST(SimulatedBoard, garbageBeforeFrameStartIsSkipped)
{
    SimulatedBoard board(true, 0x1234);
    const auto replies = board.Feed(bytes({0x00, 0xFF, 0x13, 0xC0, 0x55, 0xC0}), 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, bytes({0x34, 0x12}));
}

TEST(SimulatedBoard, writeArrivingInPiecesIsStoredAndReadBack)
{
    SimulatedBoard board(true);
    const QByteArray frame = writeFrame(Chip::RegInitMode, Chip::InitModeValue);
    // The frame is cut after the start byte and inside the value, with pieces 1 ms apart, which is
    // shorter than the idle time that would drop a begun frame.
    EXPECT_TRUE(board.Feed(frame.left(1), 0).empty());
    EXPECT_TRUE(board.Feed(frame.mid(1, 2), 1).empty());
    EXPECT_TRUE(board.Feed(frame.mid(3), 2).empty());
    EXPECT_EQ(readValue(board, Chip::RegInitMode, 3), Chip::InitModeValue);
}

TEST(SimulatedBoard, severalFramesInOneChunkAreAllServed)
{
    SimulatedBoard board(true);
    const auto replies = board.Feed(writeFrame(0, 0xBEEF) + readFrame(0) + readFrame(64), 0);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, bytes({0xEF, 0xBE}));
    EXPECT_EQ(replies[1].bytes, bytes({0xA5, 0x5A}));
}

TEST(SimulatedBoard, strandedFrameStartIsForgottenAfterLineIdles)
{
    SimulatedBoard board(true);
    EXPECT_TRUE(board.Feed(bytes({0x55}), 0).empty());
    // Without the idle rule these bytes would complete a write to register 0x55.
    EXPECT_EQ(readValue(board, 64, SimulatedBoard::FrameIdleMs + 10), Chip::DefaultOemMarker);
}

TEST(SimulatedBoard, markerIsReadOnly)
{
    SimulatedBoard board(false);
    board.Feed(writeFrame(64, 0x0000), 0);
    EXPECT_EQ(readValue(board, 64), Chip::DefaultOemMarker);
    EXPECT_EQ(board.FrameLog().front().effect, FrameEffect::ReadOnly);
}

// ---- one-time-programmable registers ----------------------------------------------------------

TEST(SimulatedBoard, otpWriteWithoutProgramEnableIsIgnored)
{
    SimulatedBoard board(false);
    // The writes are 10 ms apart, so a word still burning cannot be the reason for the loss; the
    // lock is.
    board.Feed(writeFrame(72, 0x1234), 0);
    board.Feed(writeFrame(Chip::RegProgramEnable, 0x4000), 10); // not the enable value
    board.Feed(writeFrame(73, 0x1234), 20);
    EXPECT_EQ(board.Reg(72), 0);
    EXPECT_EQ(board.Reg(73), 0);
    EXPECT_EQ(board.FrameLog().back().effect, FrameEffect::OtpLocked);
}

TEST(SimulatedBoard, otpBitsCanOnlyBeSet)
{
    SimulatedBoard board(false);
    board.Feed(writeFrame(Chip::RegProgramEnable, Chip::ProgramEnableOn), 0);
    // 0x00F0 and 0x0F00 add up to 0x0FF0, and writing 0 clears nothing. Steps of 10 ms keep the
    // burn time out of the result.
    board.Feed(writeFrame(100, 0x00F0), 10);
    board.Feed(writeFrame(100, 0x0F00), 20);
    board.Feed(writeFrame(100, 0x0000), 30);
    EXPECT_EQ(board.Reg(100), 0x0FF0);
}

struct BurnCase {
    double gapMs;
    bool kept;
    double firstLateMs = 0; // how much earlier each word may have come, its carrier held off
    double secondLateMs = 0;
};

class OtpBurn : public ::testing::TestWithParam<BurnCase> { };

TEST_P(OtpBurn, secondOtpWriteIsLostWhileFirstStillBurns)
{
    SimulatedBoard board(false);
    board.Feed(writeFrame(Chip::RegProgramEnable, Chip::ProgramEnableOn), 0);
    board.Feed(writeFrame(72, 0x1111), 100, GetParam().firstLateMs);
    // The second word is lost while gapMs + firstLateMs is below 5: 3.0 + 1.9 = 4.9 loses it, 3.0
    // + 2.0 = 5.0 keeps it. secondLateMs does not enter, so a gap of 0 with 8 ms there is still a
    // loss.
    board.Feed(writeFrame(73, 0x2222), 100 + GetParam().gapMs, GetParam().secondLateMs);
    EXPECT_EQ(board.Reg(72), 0x1111);
    EXPECT_EQ(board.Reg(73), GetParam().kept ? 0x2222 : 0);
}

INSTANTIATE_TEST_SUITE_P(Gaps, OtpBurn,
    ::testing::Values(BurnCase{0.0, false}, BurnCase{3.0, false}, BurnCase{4.9, false}, BurnCase{5.0, true},
        BurnCase{6.0, true}, BurnCase{10.0, true},
        // Lost only if surely within the burn time: the first word may have come early enough.
        BurnCase{3.0, true, 2.0}, BurnCase{3.0, false, 1.9},
        // Both read together after a stall: nothing tells how far apart they came.
        BurnCase{0.0, true, 12.0, 12.0},
        // A second word that may have come earlier only came closer.
        BurnCase{0.0, false, 0.0, 8.0}));

TEST(SimulatedBoard, lostOtpWriteDoesNotRestartTheBurn)
{
    SimulatedBoard board(false);
    board.Feed(writeFrame(Chip::RegProgramEnable, Chip::ProgramEnableOn), 0);
    board.Feed(writeFrame(72, 1), 10);
    // Had the lost word restarted the burn, the third would come 3 ms after it and be lost as
    // well.
    board.Feed(writeFrame(73, 2), 13); // lost
    board.Feed(writeFrame(74, 3), 16); // 6 ms after the word that burns
    EXPECT_EQ(board.Reg(73), 0);
    EXPECT_EQ(board.Reg(74), 3);
}

// ---- power cycle and life ---------------------------------------------------------------------

struct PowerCase {
    std::array<std::uint16_t, 4> counts;
    int bankLoaded; // 0: working registers start at 0
};

class PowerCycle : public ::testing::TestWithParam<PowerCase> { };

TEST_P(PowerCycle, workingRegistersReloadFromBankOfHighestCountRegister)
{
    SimulatedBoard board(false);
    // Bank and word are both in the value, such as 0x302 for bank 3, word 2, so a reload from the
    // wrong bank or in the wrong order shows.
    for (int bank = 1; bank <= 7; ++bank)
        for (int w = 0; w < 5; ++w)
            board.Poke(Chip::BankBase(bank) + w, static_cast<std::uint16_t>(bank * 0x100 + w));
    for (int i = 0; i < 4; ++i)
        board.Poke(Chip::RegFirstCount + i, GetParam().counts[static_cast<std::size_t>(i)]);
    setWorking(board, {9, 9, 9, 9, 9});
    board.Poke(Chip::RegProgramEnable, Chip::ProgramEnableOn);
    board.Poke(Chip::RegInitMode, Chip::InitModeValue);

    board.PowerCycle();

    for (int w = 0; w < 5; ++w)
        EXPECT_EQ(board.Reg(w), GetParam().bankLoaded ? GetParam().bankLoaded * 0x100 + w : 0) << "word " << w;
    EXPECT_EQ(board.Reg(Chip::RegProgramEnable), 0);
    EXPECT_EQ(board.Reg(Chip::RegInitMode), 0);
    EXPECT_EQ(board.Reg(Chip::RegOemMarker), Chip::DefaultOemMarker);
}

// The position decides which register counts, its content which bank: in {1, 2, 3, 0} the third is
// the highest one in use and names bank 3, while {7, 0, 0, 0} names bank 7. In the last row the
// second register wins but names no bank, and there is no falling back to bank 2.
INSTANTIATE_TEST_SUITE_P(Counts, PowerCycle,
    ::testing::Values(PowerCase{{0, 0, 0, 0}, 0}, PowerCase{{1, 0, 0, 0}, 1}, PowerCase{{1, 2, 3, 0}, 3},
        PowerCase{{0, 0, 6, 0}, 6}, PowerCase{{1, 2, 3, 4}, 4}, PowerCase{{7, 0, 0, 0}, 7},
        PowerCase{{2, 0x0F00, 0, 0}, 0})); // names no bank

struct LifeCase {
    LifeState state;
    int programmings;
    Scan expected;
};

class Life : public ::testing::TestWithParam<LifeCase> { };

TEST_P(Life, scanSeesTheBoardsLifeState)
{
    SimulatedBoard board(false);
    board.SetLifeState(GetParam().state, GetParam().programmings);
    EXPECT_EQ(scan(board), GetParam().expected);
}

// After n programmings banks 1 to n are used, so the scan finds n + 1 free: two give {0, 2, 3}.
// The fourth uses up the count registers though bank 5 is free. CutOff has bank 1 written but no
// count, so the count is 0 and bank 2 is the next.
INSTANTIATE_TEST_SUITE_P(States, Life,
    ::testing::Values(LifeCase{LifeState::New, 0, {0, 0, 1}}, LifeCase{LifeState::Programmed, 1, {0, 1, 2}},
        LifeCase{LifeState::Programmed, 2, {0, 2, 3}}, LifeCase{LifeState::Programmed, 3, {0, 3, 4}},
        LifeCase{LifeState::Programmed, 4, {2, 5, 5}}, LifeCase{LifeState::Full, 0, {3, 5, 0}},
        LifeCase{LifeState::WrongMarker, 0, {1, 5, 0}}, LifeCase{LifeState::CutOff, 0, {0, 0, 2}}));

TEST(SimulatedBoard, programmedBoardStartsWithItsLastBanksCalibration)
{
    SimulatedBoard board(false);
    board.SetLifeState(LifeState::Programmed, 3);
    const auto words = SimulatedBoard::CalibrationForBank(3);
    for (int w = 0; w < 5; ++w)
        EXPECT_EQ(board.Reg(w), words[static_cast<std::size_t>(w)]);
    // The sum is 0x1802A; its carry added to the low 16 bits gives 0x802B, whose inverse is
    // 0x7FD4.
    EXPECT_EQ(SimulatedBoard::CalibrationForBank(1)[5], 0x7FD4); // ~(0x8000+0x8AAA+0x6800+0x0D80) folded
}

// The app's programming sequence at its own pace, then the operator's power cycle.
class Programming : public ::testing::TestWithParam<double> { };

TEST_P(Programming, pacedProgrammingSurvivesPowerCycleAndHurriedOneLosesWords)
{
    const double pauseMs = GetParam();
    SimulatedBoard board(false);
    const std::array<std::uint16_t, 6> bank{0x7D71, 0x7FFF, 0x4802, 0x0000, 0x0D80, 0x3290};
    double t = 0;
    // The enable word and the first bank word share the same time, because enabling starts no
    // burn; the pauses matter from the first bank word on.
    board.Feed(writeFrame(10, 0x8000), t);
    for (int w = 0; w < 6; ++w) {
        board.Feed(writeFrame(72 + w, bank[static_cast<std::size_t>(w)]), t);
        t += pauseMs;
    }
    // Register 68 names bank 1 as the one in use. It follows the bank's words, so a programming
    // cut short before this point leaves no count that names a half-filled bank.
    board.Feed(writeFrame(68, 1), t);
    t += pauseMs;
    board.Feed(writeFrame(10, 0), t);
    board.PowerCycle();

    // In a hurry only the first word burns: the count is lost, the bank is used nonetheless.
    const bool kept = pauseMs >= SimulatedBoard::OtpBurnMs;
    for (int w = 0; w < 5; ++w)
        EXPECT_EQ(board.Reg(w), kept ? bank[static_cast<std::size_t>(w)] : 0) << "word " << w;
    EXPECT_EQ(board.Reg(73), kept ? bank[1] : 0);
    EXPECT_EQ(scan(board), kept ? (Scan{0, 1, 2}) : (Scan{0, 0, 2}));
}

INSTANTIATE_TEST_SUITE_P(Pauses, Programming, ::testing::Values(10.0, 0.0));

// ---- analog chain -----------------------------------------------------------------------------

struct AnalogCase {
    const char *what;
    std::array<std::uint16_t, 5> registers;
    double sensorZero, sensorLoaded, expectedLow, expectedHigh;
};

class AnalogChain : public ::testing::TestWithParam<AnalogCase> { };

TEST_P(AnalogChain, initializedRegistersGiveTheDesiredOutputs)
{
    const AnalogCase &c = GetParam();
    SimulatedBoard board(false);
    setWorking(board, c.registers);
    const MeterPair m = board.MeterReadings(c.sensorZero, c.sensorLoaded);
    const double tolerance = 1e-4 * 5.0; // 0.01 % of the 5 V span
    EXPECT_NEAR(m.noLoad, c.expectedLow, tolerance) << c.what;
    EXPECT_NEAR(m.loaded, c.expectedHigh, tolerance) << c.what;
}

// The reversed row differs from the first in one bit of the third word, 0x7800 against 0x6800, and
// the full output changes sign from 5 to -5 V.
INSTANTIATE_TEST_SUITE_P(Examples, AnalogChain,
    ::testing::Values(AnalogCase{"0..5 V, 2 mV/V", {0x8000, 0x8AAA, 0x6800, 0, 0x0D80}, 0.0, 2.0, 0.0, 5.0},
        AnalogCase{"1..5 V, positive coarse", {0x7D71, 0x7FFF, 0x4802, 0, 0x0D80}, 0.05, 2.05, 1.0, 5.0},
        AnalogCase{"-1..5 V, negative coarse", {0x81B5, 0x7FFF, 0xA8FE, 0, 0x0D80}, 0.1, 2.1, -1.0, 5.0},
        AnalogCase{"reversed polarity", {0x8000, 0x8AAA, 0x7800, 0, 0x0D80}, 0.0, 2.0, 0.0, -5.0}));

TEST(SimulatedBoard, imperfectionsAndOutputStageShapeTheMeterReading)
{
    SimulatedBoard board(false);
    setWorking(board, {0x8000, 0x8AAA, 0x6800, 0, 0x0D80});
    const double ideal = board.MeterReading(2.0);

    AnalogSetup setup;
    setup.gainError = 0.015;
    setup.offsetMv = 5.0;
    board.SetAnalog(setup);
    EXPECT_NEAR(board.MeterReading(0.0), 0.005, 1e-6);
    // The offset is added after the gain: 5 V ideal gives 5 * 1.015 + 0.005 = 5.08 V.
    EXPECT_NEAR(board.MeterReading(2.0), ideal * 1.015 + 0.005, 1e-9);

    setup = AnalogSetup{};
    setup.sensorGainError = 0.01;
    board.SetAnalog(setup);
    EXPECT_NEAR(board.MeterReading(2.0), ideal * 1.01, 1e-9);

    setup = AnalogSetup{};
    setup.timesFactor = 0.25; // 4..20 mA on 1..5 V: volts = mA * 0.25 + 0
    setup.plusFactor = 1.0;
    board.SetAnalog(setup);
    // The reading is (volts - plusFactor) / timesFactor, so 5 V reads as (5 - 1) / 0.25 = 16.
    EXPECT_NEAR(board.MeterReading(2.0), (ideal - 1.0) / 0.25, 1e-9);
}

// ---- faults and the frame log -----------------------------------------------------------------

struct FaultCase {
    BoardFault fault;
    std::size_t replies;
    ReplyDelivery delivery;
    int length; // without MCU
};

class Faults : public ::testing::TestWithParam<FaultCase> { };

TEST_P(Faults, onceFaultHitsOnlyTheNextReplyAndStickyFaultStays)
{
    const FaultCase &c = GetParam();
    for (bool sticky : {false, true}) {
        SimulatedBoard board(false);
        board.SetFault(c.fault, sticky);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto replies = board.Feed(readFrame(64), attempt);
            const bool hit = attempt == 0 || sticky;
            ASSERT_EQ(replies.size(), hit ? c.replies : 1u) << "sticky " << sticky << " attempt " << attempt;
            if (!replies.empty()) {
                EXPECT_EQ(replies[0].delivery, hit ? c.delivery : ReplyDelivery::Prompt);
                EXPECT_EQ(replies[0].bytes.size(), hit ? c.length : 4);
            }
        }
    }
}

// A plain reply has 4 bytes, two of request and two of value; Extra adds two and Noise three.
// Disconnect gives one reply with no bytes that just carries the event. NoReply leaves no reply to
// look at, so its last two fields are not compared.
INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
    ::testing::Values(FaultCase{BoardFault::NoReply, 0, ReplyDelivery::Prompt, 0},
        FaultCase{BoardFault::Split, 1, ReplyDelivery::Split, 4},
        FaultCase{BoardFault::Extra, 1, ReplyDelivery::Prompt, 6},
        FaultCase{BoardFault::Late, 1, ReplyDelivery::Late, 4},
        FaultCase{BoardFault::Disconnect, 1, ReplyDelivery::Disconnect, 0},
        FaultCase{BoardFault::Noise, 1, ReplyDelivery::Prompt, 7},
        FaultCase{BoardFault::Stale, 1, ReplyDelivery::Prompt, 4}));

TEST(SimulatedBoard, noiseComesBeforeTheReplyAndStaleAnswersTheReadBefore)
{
    SimulatedBoard board(false);
    board.Poke(5, 0x1111);
    board.Poke(6, 0x2222);
    // This read is the one Stale repeats: its request bytes 55 85 come back with 0x1111, so a
    // reader can tell them from the 55 86 it sent.
    board.Feed(readFrame(5), 0);
    board.SetFault(BoardFault::Stale);
    auto replies = board.Feed(readFrame(6), 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, QByteArray::fromHex("55851111"));
    board.SetFault(BoardFault::Noise);
    replies = board.Feed(readFrame(6), 2);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, QByteArray::fromHex("5500ff55862222"));
}

TEST(SimulatedBoard, disconnectAlsoHitsWrites)
{
    SimulatedBoard board(false);
    board.SetFault(BoardFault::Disconnect);
    // A write has no reply of its own, so the one that comes back is there to carry the
    // disconnect.
    const auto out = board.Feed(writeFrame(0, 1), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delivery, ReplyDelivery::Disconnect);
}

// An aimed fault lets the given number of frames (reads or writes) pass, then hits the next one.
TEST(SimulatedBoard, aimedFaultHitsOnlyTheChosenFrame)
{
    for (int after : {0, 1, 3}) {
        SimulatedBoard board(false);
        board.SetFault(BoardFault::NoReply, false, after);
        std::vector<std::size_t> replies;
        for (int frame = 0; frame < 5; ++frame) {
            if (frame % 2 == 1) {
                EXPECT_TRUE(board.Feed(writeFrame(0, 1), frame).empty());
                replies.push_back(99); // a write has no reply either way
                continue;
            }
            replies.push_back(board.Feed(readFrame(64), frame).size());
        }
        std::vector<std::size_t> expected{1, 99, 1, 99, 1};
        // With after = 0 the first read is hit. With 1 or 3 the aim falls on a write, which has no
        // reply to hold back, so the read that follows, frame 2 or 4, goes unanswered.
        if (after % 2 == 0)
            expected[static_cast<std::size_t>(after)] = 0;
        else // a reply fault aimed at a write waits for the next read
            expected[static_cast<std::size_t>(after + 1)] = 0;
        EXPECT_EQ(replies, expected) << "after " << after;
    }
}

TEST(SimulatedBoard, frameLogKeepsEveryFrameWithItsTimeUntilCleared)
{
    SimulatedBoard board(false);
    board.Feed(writeFrame(10, 0x8000), 12.345);
    board.Feed(readFrame(64), 20.0);
    board.Feed(writeFrame(11, 0x0001), 30.0, 4.5);
    ASSERT_EQ(board.FrameLog().size(), 3u);
    EXPECT_EQ(FormatFrame(board.FrameLog()[0]), QStringLiteral("rx 12.345 W reg=10 val=0x8000"));
    EXPECT_EQ(FormatFrame(board.FrameLog()[1]), QStringLiteral("rx 20.000 R reg=64"));
    EXPECT_EQ(FormatFrame(board.FrameLog()[2]), QStringLiteral("rx 30.000 W reg=11 val=0x0001 late=4.500"));
    // The log holds the value a read returned although the printed line leaves it out.
    EXPECT_EQ(board.FrameLog()[1].value, Chip::DefaultOemMarker);
    board.ClearFrameLog();
    EXPECT_TRUE(board.FrameLog().empty());
    EXPECT_EQ(board.FramesReceived(), 3u);
}

// ---- console commands -------------------------------------------------------------------------

TEST(BoardConsole, meterPrintsBothReadingsInTheUnit)
{
    SimulatedBoard board(false);
    board.SetLifeState(LifeState::Programmed, 1);
    BoardConsole console(board, QStringLiteral("V"));
    EXPECT_EQ(
        console.Execute(QStringLiteral("meter 0 2")).text.toStdString(), "no load: 0.000000 V, loaded: 4.999991 V");
    EXPECT_EQ(console.Execute(QStringLiteral("meter")).text, console.MeterText(0, 2));
}

TEST(BoardConsole, commandsChangeTheBoard)
{
    SimulatedBoard board(false);
    BoardConsole console(board);
    console.Execute(QStringLiteral("state programmed 2"));
    EXPECT_EQ(scan(board), (Scan{0, 2, 3}));
    console.Execute(QStringLiteral("fault late once"));
    EXPECT_EQ(board.Fault(), BoardFault::Late);
    EXPECT_FALSE(board.FaultSticky());
    // Changes a working register so that the reload from bank 2 can be seen.
    board.Poke(0, 1);
    console.Execute(QStringLiteral("power"));
    EXPECT_EQ(board.Reg(0), SimulatedBoard::CalibrationForBank(2)[0]);
    // quit and unplug are handed back as actions for the caller, since the console is given the
    // board but neither the program nor the line.
    EXPECT_EQ(console.Execute(QStringLiteral("quit")).action, ConsoleResult::Action::Quit);
    // One more than the four count registers can record, so it is refused with the usage text.
    EXPECT_TRUE(console.Execute(QStringLiteral("state programmed 5")).text.startsWith(QStringLiteral("usage")));
    EXPECT_TRUE(console.Execute(QStringLiteral("fault sometimes")).text.startsWith(QStringLiteral("usage")));
    EXPECT_TRUE(console.Execute(QStringLiteral("fault late after x")).text.startsWith(QStringLiteral("usage")));
    EXPECT_TRUE(console.Execute(QStringLiteral("fault late after -1")).text.startsWith(QStringLiteral("usage")));
    console.Execute(QStringLiteral("fault disconnect once after 9"));
    EXPECT_EQ(board.Fault(), BoardFault::Disconnect);
    EXPECT_FALSE(board.FaultSticky());
    EXPECT_EQ(board.FramesBeforeFault(), 9);
    EXPECT_EQ(console.Execute(QStringLiteral("unplug")).action, ConsoleResult::Action::Unplug);
}
