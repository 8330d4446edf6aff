/*
 * Checks how a board is scanned before programming: which registers are read, in which order, and
 * what is concluded from them. A table of register contents drives most of it, with the expected
 * reads and operator message beside each case. The scan reads the marker in register 64, then
 * whole banks up to the first empty one, then the count registers 68 to 71. The last two tests
 * cover the validity flag, which programming relies on, both after a scan and while one is
 * running.
 */
#include "FakeBoard.h"
#include "ScanBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr std::uint16_t Oem = 0x5A3C;

// Both ends are included, so Span(72, 79) is the eight registers of bank 1. It is empty if last is
// below first.
std::vector<int> Span(int first, int last)
{
    std::vector<int> out;
    for (int a = first; a <= last; ++a)
        out.push_back(a);
    return out;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ScanCase {
    std::string name;
    // A case may list register 64 itself; its value then replaces the marker, as in the two cases
    // with a wrong one.
    std::vector<std::pair<int, std::uint16_t>> registers; // besides register 64 = Oem
    std::optional<int> failReadAt;
    std::uint8_t result;
    int programCount;
    // 0 when the scan ended before finding an empty bank.
    int freeBank;
    QString markerText;
    std::vector<int> reads;
    QString message;
};

// Marks word `word` of banks first..last as used.
std::vector<std::pair<int, std::uint16_t>> UsedBanks(int first, int last, int word = 0)
{
    // The value is 0x1000 plus the bank number, so it is not zero and tells the banks apart: bank
    // 1 with word 7 gives register 79 the value 0x1001.
    std::vector<std::pair<int, std::uint16_t>> out;
    for (int bank = first; bank <= last; ++bank)
        out.push_back({Chip::BankBase(bank) + word, static_cast<std::uint16_t>(0x1000 + bank)});
    return out;
}

// Joins the lists in the order given, so that used banks and count registers can be combined in
// one case.
template <typename... Lists> std::vector<std::pair<int, std::uint16_t>> Regs(Lists... lists)
{
    std::vector<std::pair<int, std::uint16_t>> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

const QString Timeout = QStringLiteral("Timeout! Check connection and Power up!");
const QString NoSector = QStringLiteral("No remaining programmable sector!");

// A bank counts as used if one of its eight words is not zero, and all eight are read even when
// the first already decides. The highest count register in use gives the programmings done: 70
// alone means 3, so 4 - 3 = 1 remains. With 71 in use the count is reported as 5, the same value
// that stands when a scan ends early. Register 98 is 72 + 3 * 8 + 2, the third word of bank 4.
std::vector<ScanCase> Cases()
{
    using V = std::vector<std::pair<int, std::uint16_t>>;
    return {
        {"newBoardReadsMarkerFirstBankAndCounts", {}, {}, 0, 0, 1, "5A3C", Join({{64}, Span(72, 79), Span(68, 71)}),
            "Validate OK! Program remain: 4 time(s)"},
        {"zeroMarkerStopsBeforeAnyBank", {{64, 0}}, {}, 1, 5, 0, "0000", {64}, "Invalid OEM flag! [0000]"},
        {"foreignMarkerShownAsFourUpperHexDigits", {{64, 0x2F}}, {}, 1, 5, 0, "002F", {64}, "Invalid OEM flag! [002F]"},
        {"markerTimeoutEndsScan", {}, 64, 4, 5, 0, "", {64}, Timeout},
        {"firstProgrammingUsedBankOne", Regs(UsedBanks(1, 1), V{{68, 1}}), {}, 0, 1, 2, "5A3C",
            Join({{64}, Span(72, 87), Span(68, 71)}), "Validate OK! Program remain: 3 time(s)"},
        {"emptyBankOneHidesUsedBankTwo", UsedBanks(2, 2), {}, 0, 0, 1, "5A3C", Join({{64}, Span(72, 79), Span(68, 71)}),
            "Validate OK! Program remain: 4 time(s)"},
        {"eighthWordAloneMarksBankUsed", UsedBanks(1, 1, 7), {}, 0, 0, 2, "5A3C",
            Join({{64}, Span(72, 87), Span(68, 71)}), "Validate OK! Program remain: 4 time(s)"},
        {"allBanksUsedSkipsCountRegisters", Regs(UsedBanks(1, 3, 0), UsedBanks(4, 7, 5)), {}, 3, 5, 0, "5A3C",
            Join({{64}, Span(72, 127)}), NoSector},
        {"fourthCountInUseKeepsFreeBank", Regs(UsedBanks(1, 4), V{{68, 1}, {69, 2}, {70, 3}, {71, 4}}), {}, 2, 5, 5,
            "5A3C", Join({{64}, Span(72, 111), Span(68, 71)}), NoSector},
        {"highestCountInUseDecides", V{{70, 3}}, {}, 0, 3, 1, "5A3C", Join({{64}, Span(72, 79), Span(68, 71)}),
            "Validate OK! Program remain: 1 time(s)"},
        {"cutOffProgrammingOffersNextBankWithSameCount", Regs(UsedBanks(1, 2), V{{68, 1}}), {}, 0, 1, 3, "5A3C",
            Join({{64}, Span(72, 95), Span(68, 71)}), "Validate OK! Program remain: 3 time(s)"},
        {"lastBankFreeCostsSixtyOneReads", UsedBanks(1, 6, 3), {}, 0, 0, 7, "5A3C",
            Join({{64}, Span(72, 127), Span(68, 71)}), "Validate OK! Program remain: 4 time(s)"},
        {"timeoutInsideBankFourSkipsTheRest", UsedBanks(1, 3), 98, 4, 5, 0, "5A3C", Join({{64}, Span(72, 98)}),
            Timeout},
        {"timeoutAtCountRegisterKeepsFreeBank", {}, 69, 4, 5, 1, "5A3C", Join({{64}, Span(72, 79), {68, 69}}), Timeout},
    };
}

class ScanBoardTest : public testing::TestWithParam<ScanCase> { };

TEST_P(ScanBoardTest, readsInOrderAndReportsOutcome)
{
    const ScanCase &c = GetParam();
    FakeBoard board;
    board.registers[64] = Oem;
    for (const auto &[address, value] : c.registers)
        board.registers.at(address) = value;
    if (c.failReadAt)
        board.unreadable = {*c.failReadAt};

    // Starting values that no case expects, so an output the scan forgot to set is noticed. On a
    // marker timeout the text must come back empty, not as it was.
    int programCount = -1;
    int freeBank = -1;
    QString marker = QStringLiteral("stale");
    const ScanResult result = ScanBoard(board, Oem, programCount, freeBank, marker);

    // The codes are the ones the operator's messages have always been numbered by.
    EXPECT_EQ(static_cast<int>(result), c.result);
    EXPECT_EQ(programCount, c.programCount);
    EXPECT_EQ(freeBank, c.freeBank);
    EXPECT_EQ(marker, c.markerText);
    EXPECT_EQ(board.Reads(), c.reads);
    EXPECT_FALSE(board.WroteAnything());
    EXPECT_EQ(ValidationMessage(result, programCount, marker), c.message);
}

INSTANTIATE_TEST_SUITE_P(Boards, ScanBoardTest, testing::ValuesIn(Cases()),
    [](const testing::TestParamInfo<ScanCase> &info) { return info.param.name; });

// The third case fails at register 70, after the marker and the first bank were read well, so a
// partly good scan must not count as valid.
TEST(ValidateBoard, validOnlyAfterSuccessfulScan)
{
    struct Case {
        std::uint16_t marker;
        std::optional<int> failReadAt;
        bool valid;
    };
    for (const Case &c : {Case{Oem, {}, true}, Case{0x0000, {}, false}, Case{Oem, 70, false}}) {
        FakeBoard board;
        board.registers[64] = c.marker;
        if (c.failReadAt)
            board.unreadable = {*c.failReadAt};
        // Starts as valid, so a failed scan has to clear the flag and cannot pass by leaving it
        // alone.
        BoardInfo info{0, 1, true};
        QString marker;
        ValidateBoard(board, Oem, info, marker);
        EXPECT_EQ(info.Valid, c.valid) << "marker " << c.marker;
    }
}

// Replies are awaited with events flowing, so a Program click may come in the middle of a scan.
TEST(ValidateBoard, boardInfoIsNotValidWhileScanRuns)
{
    FakeBoard board;
    board.registers[64] = Oem;
    BoardInfo info{0, 1, true};
    std::vector<bool> validDuringReads;
    // Called from inside each read, so it sees the flag as other code would see it in the middle
    // of the scan.
    board.onRead = [&](int) { validDuringReads.push_back(info.Valid); };
    QString marker;

    EXPECT_EQ(ValidateBoard(board, Oem, info, marker), ScanResult::Valid);

    // An empty board takes 13 reads: the marker, 8 words of bank 1 and 4 count registers. The old
    // validity must be gone before the first of them.
    EXPECT_EQ(validDuringReads, std::vector<bool>(13, false));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.ProgramCount, 0);
    EXPECT_EQ(info.FreeBank, 1);
}

} // namespace
