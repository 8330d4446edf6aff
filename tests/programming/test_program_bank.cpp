/*
 * Checks the programming of one bank against a recorded register file, without hardware. The
 * checksum is tested first on its own, because the later tests use it to build the sequences they
 * expect. The rest run the programming call on a fresh board and compare the complete access list,
 * the outcome flags and the message. They cover a full run, refusal before any access, a write
 * refused at different places, and a readback that differs or gets no answer.
 */
#include "FakeBoard.h"
#include "ProgramBank.h"
#include "RegisterImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestSupport;

namespace {

struct ChecksumCase {
    RegisterImage image;
    std::uint16_t checksum;
};

class BankChecksumTest : public testing::TestWithParam<ChecksumCase> { };

// The words are added in 16 bits with each carry added back at the low end, then all bits are
// inverted. For 1, 2, 3, 0 and 0x80 the sum is 0x86 and the result 0xFF79. For 0xFFFF and 1 the
// sum 0x10000 folds to 1, which gives 0xFFFE.
TEST_P(BankChecksumTest, isComplementedOnesComplementSum)
{
    EXPECT_EQ(BankChecksum(GetParam().image), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(Words, BankChecksumTest,
    testing::Values(ChecksumCase{{0, 0, 0, 0, 0}, 0xFFFF},
        ChecksumCase{{0xFFFF, 1, 0, 0, 0}, 0xFFFE}, // carry folded back
        ChecksumCase{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x0000}, ChecksumCase{{1, 2, 3, 0, 0x80}, 0xFF79}));

// All five words differ, so a word sent to the wrong register of the bank shows up in the log.
const RegisterImage Image{0x1234, 0xBEEF, 0x0A05, 0x4000, 0x0123};
const QString Finished = QStringLiteral("Program finished. re-power up and check the output accuracy");

// The registers are written out as plain numbers instead of being computed, so the test does not
// repeat the address arithmetic it checks.
struct BankCase {
    std::string name;
    int programCount;
    int freeBank;
    int firstRegister;
    int countRegister;
};

class ProgramBankTest : public testing::TestWithParam<BankCase> { };

// The order is part of the contract: register 10 opens programming, five image words and their
// checksum follow, then the count register receives the bank number, and register 10 is cleared
// before anything is read back. The count comes after the bank words, so a run that breaks off
// among them leaves the count register as it was.
TEST_P(ProgramBankTest, writesBankAndCountPacedThenChecksThem)
{
    const BankCase &c = GetParam();
    FakeBoard board;
    const std::uint16_t sum = BankChecksum(Image);
    std::uint16_t bankChecksum = 0;

    const ProgramOutcome outcome =
        ProgramBank(board, Image, BoardInfo{c.programCount, c.freeBank, true}, bankChecksum, board.recordingPause());

    const int b = c.firstRegister;
    const auto bank = static_cast<std::uint16_t>(c.freeBank);
    // Every word of the bank and the count must be sent and followed by a 10 ms pause before the
    // next write. The writes to register 10 have no such pause after them.
    const std::vector<FakeBoard::Access> expected{
        W(10, 0x8000),
        W(b, Image.ZeroDac),
        S(),
        P(10),
        W(b + 1, Image.GainDac),
        S(),
        P(10),
        W(b + 2, Image.GainConfig),
        S(),
        P(10),
        W(b + 3, Image.Config3),
        S(),
        P(10),
        W(b + 4, Image.RefConfig),
        S(),
        P(10),
        W(b + 5, sum),
        S(),
        P(10),
        W(c.countRegister, bank),
        S(),
        P(10),
        W(10, 0),
        R(b),
        R(b + 1),
        R(b + 2),
        R(b + 3),
        R(b + 4),
        R(b + 5),
        R(c.countRegister),
    };
    // Comparing whole lists also catches an extra, missing or misplaced access, not just a wrong
    // value.
    EXPECT_EQ(board.log, expected);
    EXPECT_EQ(bankChecksum, sum);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.attempted);
    EXPECT_EQ(outcome.message, Finished);
}

// Banks are 8 registers apart from 72, so bank 7 starts at 72 + 6 * 8 = 120. The count register is
// 68 plus the programmings already done: 68 + 3 = 71 for the last one.
INSTANTIATE_TEST_SUITE_P(Banks, ProgramBankTest,
    testing::Values(
        BankCase{"firstProgrammingOnNewBoard", 0, 1, 72, 68}, BankCase{"lastCountIntoLastBank", 3, 7, 120, 71}),
    [](const testing::TestParamInfo<BankCase> &info) { return info.param.name; });

struct RefusalCase {
    std::string name;
    BoardInfo info;
};

class ProgramRefusalTest : public testing::TestWithParam<RefusalCase> { };

// A refusal must come before the first access, so the log stays empty: not even register 10 may be
// touched.
TEST_P(ProgramRefusalTest, writesNothingWithoutValidation)
{
    FakeBoard board;
    std::uint16_t bankChecksum = 0x5555;

    const ProgramOutcome outcome = ProgramBank(board, Image, GetParam().info, bankChecksum, board.recordingPause());

    EXPECT_TRUE(board.log.empty());
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.attempted);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Validate the board before programming.")));
}

// The limits matter for the addresses: a count of 4 would give register 68 + 4 = 72, the first
// word of bank 1, and bank 8 would start at 128, past the last bank's end at 127.
INSTANTIATE_TEST_SUITE_P(Infos, ProgramRefusalTest,
    testing::Values(RefusalCase{"neverScanned", {-1, -1, false}}, RefusalCase{"failedOrUnfinishedScan", {5, 0, false}},
        RefusalCase{"notValidatedThoughValuesFit", {1, 2, false}}, RefusalCase{"noFreeBank", {0, 0, true}},
        RefusalCase{"bankPastTheLast", {0, 8, true}}, RefusalCase{"allProgrammingsUsed", {4, 5, true}},
        RefusalCase{"countsExhausted", {5, 5, true}}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

struct FailureCase {
    std::string name;
    // Counted from 0 over all writes: 0 is the enabling of register 10, 1 to 6 are the bank words,
    // 7 is the count register and 8 is the disabling.
    int failWriteNumber;
    std::vector<FakeBoard::Access> log;
    QString register_;
    bool attempted; // false: nothing reached the board
    QString advice;
    bool cutOff; // what the bank holds is unknown
};

class ProgramWriteFailureTest : public testing::TestWithParam<FailureCase> { };

TEST_P(ProgramWriteFailureTest, stopsDisablesProgrammingAndSaysSo)
{
    const FailureCase &c = GetParam();
    FakeBoard board;
    board.refusedWrite = c.failWriteNumber;
    std::uint16_t bankChecksum = 0;

    const ProgramOutcome outcome =
        ProgramBank(board, Image, BoardInfo{0, 1, true}, bankChecksum, board.recordingPause());

    EXPECT_EQ(board.log, c.log);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.attempted, c.attempted);
    EXPECT_EQ(outcome.cutOff, c.cutOff);
    EXPECT_TRUE(
        outcome.message.contains(QStringLiteral("register ") + c.register_ + QStringLiteral(" could not be sent")))
        << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(c.advice)) << outcome.message.toStdString();
}

// After a refused write no further word goes out, but register 10 is still cleared, even when
// enabling it was what failed. A refused word has no sent or pause entry after it. None of the
// lists contains a read, since a run that broke off is not checked. In the third case write 3 is
// register 72 + 2 = 74, with two words already gone, hence the different advice.
INSTANTIATE_TEST_SUITE_P(Writes, ProgramWriteFailureTest,
    testing::Values(FailureCase{"enableRefused", 0, {W(10, 0x8000), W(10, 0)}, "10", false,
                        "Nothing was written: the bank is untouched.", false},
        // Enabling alone writes nothing: a bank whose first word never left is untouched.
        FailureCase{"firstBankWordRefused", 1, {W(10, 0x8000), W(72, Image.ZeroDac), W(10, 0)}, "72", false,
            "Nothing was written: the bank is untouched.", false},
        FailureCase{"bankWordRefused", 3,
            {W(10, 0x8000), W(72, Image.ZeroDac), S(), P(10), W(73, Image.GainDac), S(), P(10), W(74, Image.GainConfig),
                W(10, 0)},
            "74", true, "may be partly written. Re-power the board and validate it again.", true},
        FailureCase{"disableRefused", 8,
            {W(10, 0x8000), W(72, Image.ZeroDac), S(), P(10), W(73, Image.GainDac), S(), P(10), W(74, Image.GainConfig),
                S(), P(10), W(75, Image.Config3), S(), P(10), W(76, Image.RefConfig), S(), P(10),
                W(77, BankChecksum(Image)), S(), P(10), W(68, 1), S(), P(10), W(10, 0)},
            "10", true, "may be partly written. Re-power the board and validate it again.", true}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// The port accepts this write, so only the readback can find the difference. Register 75 is 72 +
// 3, the place of the image's fourth word, 0x4000.
TEST(ProgramBankCheck, registerThatKeptItsValueIsNamed)
{
    FakeBoard board;
    board.ignoresWrites = {75};
    board.registers[75] = 0x0040;
    std::uint16_t bankChecksum = 0;

    const ProgramOutcome outcome =
        ProgramBank(board, Image, BoardInfo{0, 1, true}, bankChecksum, board.recordingPause());

    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.attempted);
    EXPECT_EQ(outcome.message,
        QStringLiteral("Program check failed: register 75 reads 0x0040, expected 0x4000. The bank "
                       "may be partly written. Re-power the board and validate it again."));
}

// Register 68 is the last one read back, so everything before it has already matched when it stays
// silent.
TEST(ProgramBankCheck, silentCountRegisterIsNamedAndNothingIsRewritten)
{
    FakeBoard board;
    board.unreadable = {68};
    std::uint16_t bankChecksum = 0;

    const ProgramOutcome outcome =
        ProgramBank(board, Image, BoardInfo{0, 1, true}, bankChecksum, board.recordingPause());

    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Program check failed: register 68 did not answer.")))
        << outcome.message.toStdString();
    EXPECT_EQ(board.log.back(), R(68));
    // Searching from the back finds the latest write. It must be the clearing of register 10,
    // which shows that the failed check caused no second attempt.
    const auto lastWrite = std::find_if(
        board.log.rbegin(), board.log.rend(), [](const FakeBoard::Access &a) { return a.op == FakeBoard::Op::Write; });
    EXPECT_EQ(*lastWrite, W(10, 0));
}

} // namespace
