#pragma once
// Frames, register addresses and line timing of the board, shared by the link and the simulator.
#include <cstdint>

namespace Protocol {

inline constexpr std::uint8_t FrameStart = 0x55;
inline constexpr std::uint8_t AddressMask = 0x7F;
inline constexpr std::uint8_t ReadFlag = 0x80;
inline constexpr int WriteFrameLength = 4;
inline constexpr int ReadFrameLength = 2;
inline constexpr int ReplyLengthWithMcu = 2;
inline constexpr int ReplyLengthWithoutMcu = 4;
inline constexpr int RegisterCount = 128;

// Working calibration registers.
inline constexpr std::uint8_t RegZeroDac = 0;
inline constexpr std::uint8_t RegGainDac = 1;
inline constexpr std::uint8_t RegGainConfig = 2;
inline constexpr std::uint8_t RegConfig3 = 3;
inline constexpr std::uint8_t RegRefConfig = 4;
inline constexpr std::uint8_t RegInitMode = 7; // receives InitModeValue at every Initialize
inline constexpr std::uint16_t InitModeValue = 0x0050;
inline constexpr std::uint8_t RegProgramEnable = 10;
inline constexpr std::uint16_t ProgramEnableOn = 0x8000;
inline constexpr std::uint16_t ProgramEnableOff = 0x0000;
inline constexpr std::uint8_t RegOemMarker = 64;
inline constexpr std::uint8_t RegFirstCount = 68; // count registers 68..71
inline constexpr int CountRegisters = 4;
inline constexpr std::uint8_t RegFirstBank = 72; // banks 72..127
inline constexpr int BankCount = 7;
inline constexpr int BankWords = 8;
inline constexpr int MaxProgrammings = 4;
inline constexpr std::uint8_t RegFirstOtp = RegFirstCount; // 68..127 are one-time programmable

constexpr std::uint8_t BankBase(int bank) { return static_cast<std::uint8_t>(RegFirstBank + BankWords * (bank - 1)); }

// Line timing at 9600 baud, 8N1: ten bit times a byte.
inline constexpr int BaudRate = 9600;
inline constexpr double ByteMilliseconds = 10.0 * 1000.0 / BaudRate;
inline constexpr int BlockSilenceMs = 28; // a pause longer than this ends a received block
inline constexpr int MaxBlockBytes = 2048;
inline constexpr int QueueBytes = 4096;
inline constexpr int ReadTimeoutMs = 1000;
inline constexpr int OtpPauseMs = 10; // pause after each bank and count write

} // namespace Protocol
