#pragma once
// The choice of a gain pair and the conversions between analogue values and register codes, over
// the chip's gain tables. output (mV) = OutputGain * FineGain * (FrontEndGain * (S + C) + Z).
#include "CalibrationSession.h"
#include "Extended.h"
#include "GainTables.h"
#include "RegisterImage.h"

#include <cstdint>

class RegisterAccess;

namespace AmplifierModel {

// Conversions. None checks its argument's range; V is the session's Excitation.
std::int64_t GainToCode(double fineGain);
double CodeToGain(std::uint16_t code);
std::int64_t OffsetToZeroCode(double zeroOffsetMv, double V);
double ZeroCodeToOffset(std::uint16_t code, double V);
std::int64_t OffsetToCoarseCode(double inputOffsetMv, double V);
double CoarseCodeToOffset(std::int8_t code, double V);
int ExcitationRange(double V);

// Row 0..65 of Chip::GainRows for a required total gain (finite).
int NearestGainRow(double totalGain);
// First index whose entry equals the gain exactly; -1 when none does.
int OutputGainIndex(double gain);
int FrontEndGainIndex(double gain);

// Register 4 for an excitation and a product's output pin mode.
std::uint16_t ComposeRefConfig(double V, std::uint8_t doutMode);

// Store the word in the image, then hand it to the port; true when the port took it.
bool WriteGainConfig(const CalibrationSession &session, RegisterImage &image, bool reverseInput, RegisterAccess &board);
bool WriteConfig3(RegisterImage &image, RegisterAccess &board);
bool WriteRefConfig(
    const CalibrationSession &session, RegisterImage &image, std::uint8_t doutMode, RegisterAccess &board);

} // namespace AmplifierModel
