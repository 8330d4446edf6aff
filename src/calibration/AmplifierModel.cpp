/*
 * Converts gains and offsets to register codes and back, picks gain rows, and writes three
 * configuration registers. The conversions run in extended precision and come back to double or
 * integer only at the end, so regrouping a formula can change a code. The integer results are not
 * narrowed here; the caller must check that they fit the register.
 */
#include "AmplifierModel.h"

#include "ChipMap.h"
#include "RegisterAccess.h"

namespace AmplifierModel {

using ext::Extended;
using X = Extended;
using Chip::CoarseFactor;
using Chip::FrontEndGains;
using Chip::GainRows;
using Chip::OutputGains;

// Every operation below is one extended-precision step, in the order the formulas are written.

std::int64_t GainToCode(double fineGain)
{
    // Fine gain 1/3 maps to 0 and 1 to the top of the 16-bit range. For 0.5 the scaled value is
    // 16383.75, which truncates to 16383.
    const X scaled = (((X(fineGain) - ext::OneThird()) * X(65535)) * X(3)) / X(2);
    return ext::ToInt64(ext::Trunc(scaled)); // truncation, not rounding
}

double CodeToGain(std::uint16_t code)
{
    // Undoes GainToCode except for the truncated part: 16383 gives about 0.49999, not 0.5.
    const X twice = X(2 * static_cast<std::int64_t>(code));
    return ext::ToDouble(((twice / X(3)) / X(65535)) + ext::OneThird());
}

std::int64_t OffsetToZeroCode(double zeroOffsetMv, double V)
{
    const X v = X(V);
    // The code falls as the offset rises. At 5 V, 2500 mV gives 0, 0 mV gives 32768, and -2500 mV
    // gives 65536, one past 16 bits.
    const X fraction = ((v * X(500)) - X(zeroOffsetMv)) / (v * X(1000));
    return ext::ToInt64(ext::RoundHalfEven(fraction * X(65536)));
}

double ZeroCodeToOffset(std::uint16_t code, double V)
{
    const X v = X(V);
    return ext::ToDouble((v * X(500)) - ((X(code) / X(65536)) * (v * X(1000))));
}

std::int64_t OffsetToCoarseCode(double inputOffsetMv, double V)
{
    // One code step is 1000 * V * factor / 128 mV, with the factor chosen by the excitation range.
    const X divisor = (X(1000) * X(V)) * X(CoarseFactor[static_cast<std::size_t>(ExcitationRange(V))]);
    return ext::ToInt64(ext::RoundHalfEven((X(inputOffsetMv) * X(128)) / divisor));
}

double CoarseCodeToOffset(std::int8_t code, double V)
{
    const X steps = X(static_cast<int>(code) * 1000) / X(128);
    return ext::ToDouble((steps * X(V)) * X(CoarseFactor[static_cast<std::size_t>(ExcitationRange(V))]));
}

// Also the index into CoarseFactor. A voltage below 2.4, above 5.5 or NaN gives range 0.
int ExcitationRange(double V)
{
    // First match wins, so the shared boundaries 3.6 and 4.5 take the higher range.
    if (4.5 <= V && V <= 5.5)
        return 3;
    if (3.6 <= V && V <= 4.5)
        return 2;
    if (2.4 <= V && V <= 3.6)
        return 1;
    return 0;
}

// Clamps totals beyond either end, then looks for a row within the tolerance, then decides between
// two neighbours. The search relies on the rows being in ascending order of NominalTotal.
int NearestGainRow(double totalGain)
{
    const X x = X(totalGain);
    const X e = ext::Tolerance();
    const auto total = [](std::size_t i) { return X(GainRows[i].NominalTotal); };
    constexpr std::size_t last = GainRows.size() - 1;

    if (x < total(0) - e)
        return 0;
    if (x > total(last) + e)
        return static_cast<int>(last);
    for (std::size_t i = 0; i <= last; ++i) {
        if (total(i) - e <= x && x <= total(i) + e)
            return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < last; ++i) {
        if (total(i) + e < x && x < total(i + 1) - e) {
            // The midpoint is stored before it is compared.
            const double midpoint = ext::ToDouble((total(i) + total(i + 1)) / X(2));
            // A total at the midpoint, or below it by no more than the tolerance, takes the higher
            // row: between totals of 100 and 110, 105 gives the row of 110.
            return static_cast<int>(x >= X(midpoint) - e ? i + 1 : i);
        }
    }
    return 0; // only a NaN gets here; callers refuse non-finite totals first
}

// The comparison is exact, so a gain has to be a table entry itself, not a value computed close to
// one.
template <std::size_t N> static int FirstIndexOf(const std::array<double, N> &table, double gain)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == gain)
            return static_cast<int>(i);
    }
    return -1;
}

int OutputGainIndex(double gain) { return FirstIndexOf(OutputGains, gain); }
int FrontEndGainIndex(double gain) { return FirstIndexOf(FrontEndGains, gain); }

std::uint16_t ComposeRefConfig(double V, std::uint8_t doutMode)
{
    return Chip::RefConfigWord(ExcitationRange(V), doutMode == 0);
}

bool WriteGainConfig(const CalibrationSession &session, RegisterImage &image, bool reverseInput, RegisterAccess &board)
{
    // Both session gains must be table entries, because an index of -1 would be passed on as it
    // is. The image keeps the new word even when the write fails.
    image.GainConfig = Chip::GainConfigWord(
        OutputGainIndex(session.OutputGain), reverseInput, FrontEndGainIndex(session.FrontEndGain), session.CoarseCode);
    return board.WriteRegister(Chip::RegGainConfig, image.GainConfig);
}

bool WriteConfig3(RegisterImage &image, RegisterAccess &board)
{
    image.Config3 = 0;
    return board.WriteRegister(Chip::RegConfig3, image.Config3);
}

bool WriteRefConfig(
    const CalibrationSession &session, RegisterImage &image, std::uint8_t doutMode, RegisterAccess &board)
{
    image.RefConfig = ComposeRefConfig(session.Excitation, doutMode);
    return board.WriteRegister(Chip::RegRefConfig, image.RefConfig);
}

} // namespace AmplifierModel
