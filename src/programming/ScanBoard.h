#pragma once
#include "BoardInfo.h"

#include <QString>
#include <cstdint>

class RegisterAccess;

// Result codes of a board scan, numbered as the operator's messages have always been.
enum class ScanResult : std::uint8_t {
    Valid = 0,
    WrongMarker = 1,
    CountsExhausted = 2,
    NoEmptyBank = 3,
    ReadFailed = 4,
};

// Reads the marker, the banks up to the first empty one and the count registers; stops at the
// first failed read. Only reads, never writes.
ScanResult ScanBoard(
    RegisterAccess &board, std::uint16_t oemMarker, int &ProgramCount, int &FreeBank, QString &markerText);

// Runs ScanBoard into info; info.Valid is true only when the scan finished with result 0.
ScanResult ValidateBoard(RegisterAccess &board, std::uint16_t oemMarker, BoardInfo &info, QString &markerText);

// The operator's message for a scan result.
QString ValidationMessage(ScanResult result, int ProgramCount, const QString &markerText);
