#pragma once
// "The next board on the line": a fresh chip whose analog imperfections are drawn at random
// within what real boards show, from a seed so that a test sees the same boards every time.
#include "SimulatedBoard.h"

#include <QString>
#include <cstdint>
#include <random>

class NextBoard {
public:
    // Half-widths of the uniform ranges: chip gain, output offset, sensor sensitivity.
    static constexpr double GainErrorPct = 2.5;
    static constexpr double OffsetMv = 10.0;
    static constexpr double SensorErrorPct = 1.5;

    explicit NextBoard(std::uint64_t seed = std::random_device{}()) : random(seed) { }
    void Seed(std::uint64_t seed) { random.seed(seed); }

    // Keeps base's excitation and output scaling; draws the three errors.
    AnalogSetup Draw(const AnalogSetup &base);
    // Puts a new chip with drawn errors on board; returns what was drawn, for the operator.
    QString Swap(SimulatedBoard &board);

private:
    std::mt19937_64 random;
};
