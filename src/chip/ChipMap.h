#pragma once
// The chip as its registers show it: addresses, the permanent banks, the fields of the two
// configuration words and the marker a genuine board carries. The serial framing is the link's.
#include <array>
#include <cstdint>

namespace Chip {

inline constexpr int RegisterCount = 128;

// Working calibration registers 0..4; a bank holds them in the same order.
inline constexpr std::uint8_t RegZeroDac = 0;
inline constexpr std::uint8_t RegGainDac = 1;
inline constexpr std::uint8_t RegGainConfig = 2;
inline constexpr std::uint8_t RegConfig3 = 3;
inline constexpr std::uint8_t RegRefConfig = 4;
inline constexpr int CalibrationWords = 5;

inline constexpr std::uint8_t RegInitMode = 7; // receives InitModeValue at every Initialize
inline constexpr std::uint16_t InitModeValue = 0x0050;
inline constexpr std::uint8_t RegProgramEnable = 10;
inline constexpr std::uint16_t ProgramEnableOn = 0x8000;
inline constexpr std::uint16_t ProgramEnableOff = 0x0000;

inline constexpr std::uint8_t RegOemMarker = 64;
// Overridable per installation; the simulator's boards carry it unless told otherwise.
inline constexpr std::uint16_t DefaultOemMarker = 0x5AA5;

// Permanent memory: count registers 68..71, then seven banks of eight words up to 127.
inline constexpr std::uint8_t RegFirstCount = 68;
inline constexpr int CountRegisters = 4;
inline constexpr int MaxProgrammings = CountRegisters;
inline constexpr std::uint8_t RegFirstBank = 72;
inline constexpr int BankCount = 7;
inline constexpr int BankWords = 8;
inline constexpr int BankChecksumWord = CalibrationWords; // follows the calibration words
inline constexpr std::uint8_t RegFirstOtp = RegFirstCount;

constexpr std::uint8_t BankBase(int bank) { return static_cast<std::uint8_t>(RegFirstBank + BankWords * (bank - 1)); }

// Ones'-complement sum of the calibration words, complemented; never 0 for a bank of zeros, so a
// programmed bank never reads as empty.
constexpr std::uint16_t BankChecksum(const std::array<std::uint16_t, CalibrationWords> &words)
{
    std::uint32_t sum = 0;
    for (std::uint16_t word : words) {
        sum += word;
        sum = (sum & 0xFFFFu) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xFFFFu);
}

// Register 2: output gain index, input polarity, front-end gain index, coarse offset code.
inline constexpr int OutputGainShift = 13;
inline constexpr std::uint16_t OutputGainMask = 0xE000;
inline constexpr std::uint16_t ReverseInputBit = 0x1000;
inline constexpr int FrontEndGainShift = 8;
inline constexpr std::uint16_t FrontEndGainMask = 0x0F00;
inline constexpr std::uint16_t CoarseCodeMask = 0x00FF;

// Register 4: excitation range, output pin mode, and one bit that is always set.
inline constexpr int ExcitationRangeShift = 10;
inline constexpr std::uint16_t ExcitationRangeMask = 0x0C00;
inline constexpr std::uint16_t RefConfigFixedBit = 0x0080;
inline constexpr std::uint16_t VclampBit = 0x0100;

constexpr std::uint16_t GainConfigWord(
    int outputGainIndex, bool reverseInput, int frontEndGainIndex, std::int8_t coarseCode)
{
    unsigned word = (static_cast<unsigned>(outputGainIndex) << OutputGainShift) & OutputGainMask;
    if (reverseInput)
        word |= ReverseInputBit;
    word |= (static_cast<unsigned>(frontEndGainIndex) << FrontEndGainShift) & FrontEndGainMask;
    // Two's complement in the low byte only; a negative code must not spill into bits 15-8.
    word |= static_cast<std::uint8_t>(coarseCode) & CoarseCodeMask;
    return static_cast<std::uint16_t>(word);
}

constexpr std::size_t OutputGainIndexOf(std::uint16_t gainConfig)
{
    return (gainConfig & OutputGainMask) >> OutputGainShift;
}
constexpr bool InputReversedIn(std::uint16_t gainConfig) { return (gainConfig & ReverseInputBit) != 0; }
constexpr std::size_t FrontEndGainIndexOf(std::uint16_t gainConfig)
{
    return (gainConfig & FrontEndGainMask) >> FrontEndGainShift;
}
constexpr std::int8_t CoarseCodeOf(std::uint16_t gainConfig)
{
    return static_cast<std::int8_t>(gainConfig & CoarseCodeMask);
}

constexpr std::uint16_t RefConfigWord(int excitationRange, bool vclamp)
{
    unsigned word = (static_cast<unsigned>(excitationRange) << ExcitationRangeShift) & ExcitationRangeMask;
    word |= RefConfigFixedBit;
    if (vclamp)
        word |= VclampBit;
    return static_cast<std::uint16_t>(word);
}

constexpr std::size_t ExcitationRangeOf(std::uint16_t refConfig)
{
    return (refConfig & ExcitationRangeMask) >> ExcitationRangeShift;
}

} // namespace Chip
