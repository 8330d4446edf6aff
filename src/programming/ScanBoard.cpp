/*
 * Finds out, by reading registers alone, whether a board can be programmed and where.
 * ValidateBoard() runs ScanBoard() into a BoardInfo, whose bank and count ProgramBank() later uses
 * as write addresses. The scan goes from the marker to the banks to the count registers and
 * returns at the first obstacle, so later outputs may still hold their starting values.
 * ValidationMessage() turns the result into the operator's text.
 */
#include "ScanBoard.h"

#include "ChipMap.h"
#include "RegisterAccess.h"

namespace {

// ReadFailed is kept apart so that a board that stops answering is not mistaken for one with an
// empty or a used bank.
enum class BankState { Empty, Used, ReadFailed };

// All eight words are read even after a non-zero one, so the read order never depends on content.
BankState ReadBank(RegisterAccess &board, int bank)
{
    const std::uint8_t base = Chip::BankBase(bank);
    int zeroWords = 0;
    for (int word = 0; word < Chip::BankWords; ++word) {
        std::uint16_t value = 0;
        if (!board.ReadRegister(static_cast<std::uint8_t>(base + word), value))
            return BankState::ReadFailed;
        if (value == 0)
            ++zeroWords;
    }
    return zeroWords == Chip::BankWords ? BankState::Empty : BankState::Used;
}

} // namespace

ScanResult ScanBoard(
    RegisterAccess &board, std::uint16_t oemMarker, int &ProgramCount, int &FreeBank, QString &markerText)
{
    markerText.clear();
    ProgramCount = 5;
    // Bank 0 does not exist, so an early return leaves a value that ProgramBank()'s range test
    // rejects.
    FreeBank = 0;

    std::uint16_t marker = 0;
    if (!board.ReadRegister(Chip::RegOemMarker, marker))
        return ScanResult::ReadFailed;
    // Set before the comparison so that a wrong marker can be shown. It is padded to four hex
    // digits: 0x1A2 gives "01A2".
    markerText = QStringLiteral("%1").arg(marker, 4, 16, QLatin1Char('0')).toUpper();
    if (marker != oemMarker)
        return ScanResult::WrongMarker;

    // The breaks below leave only the switch; it is the FreeBank test here that ends the search.
    for (int bank = 1; bank <= Chip::BankCount && FreeBank == 0; ++bank) {
        switch (ReadBank(board, bank)) {
        case BankState::ReadFailed:
            return ScanResult::ReadFailed;
        case BankState::Empty:
            FreeBank = bank;
            break;
        case BankState::Used:
            break;
        }
    }
    if (FreeBank == 0)
        return ScanResult::NoEmptyBank;

    std::uint16_t counts[Chip::CountRegisters] = {};
    for (int i = 0; i < Chip::CountRegisters; ++i) {
        if (!board.ReadRegister(static_cast<std::uint8_t>(Chip::RegFirstCount + i), counts[i]))
            return ScanResult::ReadFailed;
    }

    // Only the highest register in use counts; the lower ones are not checked against it.
    if (counts[Chip::CountRegisters - 1] != 0) {
        ProgramCount = 5;
        return ScanResult::CountsExhausted;
    }
    ProgramCount = 0;
    // Searches downwards for the highest register in use. If that is index 1, the count is 2 and
    // the next mark goes to index 2; with all at zero the count stays 0.
    for (int i = Chip::CountRegisters - 2; i >= 0; --i) {
        if (counts[i] != 0) {
            ProgramCount = i + 1;
            break;
        }
    }
    return ScanResult::Valid;
}

ScanResult ValidateBoard(RegisterAccess &board, std::uint16_t oemMarker, BoardInfo &info, QString &markerText)
{
    // Cleared before the first read: a scan that is still waiting for a reply must not look valid.
    info.Valid = false;
    const ScanResult result = ScanBoard(board, oemMarker, info.ProgramCount, info.FreeBank, markerText);
    info.Valid = result == ScanResult::Valid;
    return result;
}

// Two different results share one text, and ProgramCount matters only for Valid.
QString ValidationMessage(ScanResult result, int ProgramCount, const QString &markerText)
{
    switch (result) {
    case ScanResult::Valid:
        return QStringLiteral("Validate OK! Program remain: ") + QString::number(Chip::MaxProgrammings - ProgramCount) +
            QStringLiteral(" time(s)");
    case ScanResult::WrongMarker:
        return QStringLiteral("Invalid OEM flag! [") + markerText + QStringLiteral("]");
    case ScanResult::CountsExhausted:
    case ScanResult::NoEmptyBank:
        return QStringLiteral("No remaining programmable sector!");
    default:
        return QStringLiteral("Timeout! Check connection and Power up!");
    }
}
