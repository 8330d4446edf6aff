#pragma once
#include "BoardInfo.h"

#include <QString>
#include <cstdint>

class RegisterAccess;

// Result codes of a board scan.
namespace ScanResult {
inline constexpr std::uint8_t Valid = 0;
inline constexpr std::uint8_t WrongMarker = 1;
inline constexpr std::uint8_t CountsExhausted = 2;
inline constexpr std::uint8_t NoEmptyBank = 3;
inline constexpr std::uint8_t ReadFailed = 4;
} // namespace ScanResult

// Reads the marker, the banks up to the first empty one and the count registers; stops at the
// first failed read. Only reads, never writes.
std::uint8_t ScanBoard(
    RegisterAccess &board, std::uint16_t oemMarker, int &ProgramCount, int &FreeBank, QString &markerText);

// Runs ScanBoard into info; info.Valid is true only when the scan finished with result 0.
std::uint8_t ValidateBoard(RegisterAccess &board, std::uint16_t oemMarker, BoardInfo &info, QString &markerText);

// The operator's message for a scan result.
QString ValidationMessage(std::uint8_t result, int ProgramCount, const QString &markerText);
