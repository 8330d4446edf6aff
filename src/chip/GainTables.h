/*
 * Supplies the constant tables that turn the chip's gain and excitation codes into numbers. The
 * two gain arrays follow the index fields that GainConfigWord packs into register 2, so a position
 * is a register code and reordering would change what a stored word means. GainRows pairs the same
 * gains into overall totals but holds values, not positions. CoarseFactor has one entry for each
 * value of the two-bit range field in register 4.
 */
#pragma once
// The gains the chip can select and the coarse-offset factor of each excitation range.
#include <array>

namespace Chip {

// The index field is three bits wide and can hold 7, but the last entry here is 6, so an index
// taken from a register needs a range check first.
inline constexpr std::array<double, 7> OutputGains = {2.0, 2.4, 3.0, 3.6, 4.0, 4.5, 6.0};

// Sixteen entries fill the four-bit field, so every value FrontEndGainIndexOf returns has a gain;
// index 5, for example, is 32.
inline constexpr std::array<double, 16> FrontEndGains = {
    4.0, 6.0, 8.0, 12.0, 16.0, 32.0, 64.0, 100.0, 200.0, 400.0, 480.0, 600.0, 800.0, 960.0, 1200.0, 1600.0};

// Rows are filled by position, so swapping two fields would still compile but exchange their
// values. A product of 24 comes from 4 x 6, 6 x 4, 8 x 3 and 12 x 2; the row kept is 12 x 2, with
// 24 x 0.6667 = 16.0008.
struct GainRow {
    double FrontEndGain;
    double OutputGain;
    double NominalTotal; // overall gain at a fine gain of 0.6667, the double nearest the decimal product
};

// Every distinct front-end x output product once (largest front-end gain on a tie), ascending.
inline constexpr std::array<GainRow, 66> GainRows = {
    GainRow{4.0, 2.0, 5.3336},
    GainRow{4.0, 2.4, 6.40032},
    GainRow{6.0, 2.0, 8.0004},
    GainRow{6.0, 2.4, 9.60048},
    GainRow{8.0, 2.0, 10.6672},
    GainRow{6.0, 3.0, 12.0006},
    GainRow{8.0, 2.4, 12.80064},
    GainRow{6.0, 3.6, 14.40072},
    GainRow{12.0, 2.0, 16.0008},
    GainRow{6.0, 4.5, 18.0009},
    GainRow{12.0, 2.4, 19.20096},
    GainRow{16.0, 2.0, 21.3344},
    GainRow{12.0, 3.0, 24.0012},
    GainRow{16.0, 2.4, 25.60128},
    GainRow{12.0, 3.6, 28.80144},
    GainRow{16.0, 3.0, 32.0016},
    GainRow{12.0, 4.5, 36.0018},
    GainRow{16.0, 3.6, 38.40192},
    GainRow{32.0, 2.0, 42.6688},
    GainRow{16.0, 4.5, 48.0024},
    GainRow{32.0, 2.4, 51.20256},
    GainRow{32.0, 3.0, 64.0032},
    GainRow{32.0, 3.6, 76.80384},
    GainRow{64.0, 2.0, 85.3376},
    GainRow{32.0, 4.5, 96.0048},
    GainRow{64.0, 2.4, 102.40512},
    GainRow{64.0, 3.0, 128.0064},
    GainRow{100.0, 2.0, 133.34},
    GainRow{64.0, 3.6, 153.60768},
    GainRow{100.0, 2.4, 160.008},
    GainRow{64.0, 4.0, 170.6752},
    GainRow{64.0, 4.5, 192.0096},
    GainRow{100.0, 3.0, 200.01},
    GainRow{100.0, 3.6, 240.012},
    GainRow{64.0, 6.0, 256.0128},
    GainRow{200.0, 2.0, 266.68},
    GainRow{100.0, 4.5, 300.015},
    GainRow{200.0, 2.4, 320.016},
    GainRow{200.0, 3.0, 400.02},
    GainRow{200.0, 3.6, 480.024},
    GainRow{400.0, 2.0, 533.36},
    GainRow{200.0, 4.5, 600.03},
    GainRow{480.0, 2.0, 640.032},
    GainRow{480.0, 2.4, 768.0384},
    GainRow{600.0, 2.0, 800.04},
    GainRow{600.0, 2.4, 960.048},
    GainRow{800.0, 2.0, 1066.72},
    GainRow{480.0, 3.6, 1152.0576},
    GainRow{600.0, 3.0, 1200.06},
    GainRow{960.0, 2.0, 1280.064},
    GainRow{600.0, 3.6, 1440.072},
    GainRow{960.0, 2.4, 1536.0768},
    GainRow{1200.0, 2.0, 1600.08},
    GainRow{600.0, 4.5, 1800.09},
    GainRow{1200.0, 2.4, 1920.096},
    GainRow{1600.0, 2.0, 2133.44},
    GainRow{960.0, 3.6, 2304.1152},
    GainRow{1200.0, 3.0, 2400.12},
    GainRow{1600.0, 2.4, 2560.128},
    GainRow{1200.0, 3.6, 2880.144},
    GainRow{1600.0, 3.0, 3200.16},
    GainRow{1200.0, 4.5, 3600.18},
    GainRow{1600.0, 3.6, 3840.192},
    GainRow{1600.0, 4.0, 4266.88},
    GainRow{1600.0, 4.5, 4800.24},
    GainRow{1600.0, 6.0, 6400.32},
};

// Indexed by ExcitationRange: the coarse step is 1000 * V * CoarseFactor / 128 mV.
inline constexpr std::array<double, 4> CoarseFactor = {0.064, 0.0427, 0.032, 0.0256};

} // namespace Chip
