#pragma once
#include <cstdint>

// The five words last computed or read for registers 0 to 4.
struct RegisterImage {
    std::uint16_t ZeroDac = 0;
    std::uint16_t GainDac = 0;
    std::uint16_t GainConfig = 0;
    std::uint16_t Config3 = 0;
    std::uint16_t RefConfig = 0;

    bool operator==(const RegisterImage &) const = default;
};
