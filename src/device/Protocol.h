#pragma once
// The serial line's framing and timing, shared by the link and the simulator. What the
// addresses and words mean is the chip map's (ChipMap.h).
#include <cstdint>

namespace Protocol {

inline constexpr std::uint8_t FrameStart = 0x55;
inline constexpr std::uint8_t AddressMask = 0x7F;
inline constexpr std::uint8_t ReadFlag = 0x80;
inline constexpr int WriteFrameLength = 4;
inline constexpr int ReadFrameLength = 2;
inline constexpr int ReplyLengthWithMcu = 2;
inline constexpr int ReplyLengthWithoutMcu = 4;

// Line timing at 9600 baud, 8N1: ten bit times a byte.
inline constexpr int BaudRate = 9600;
inline constexpr double ByteMilliseconds = 10.0 * 1000.0 / BaudRate;
inline constexpr int BlockSilenceMs = 28; // a pause longer than this ends a received block
inline constexpr int MaxBlockBytes = 2048;
inline constexpr int QueueBytes = 4096;
inline constexpr int ReadTimeoutMs = 1000;
inline constexpr int OtpPauseMs = 10; // pause after each bank and count write

} // namespace Protocol
