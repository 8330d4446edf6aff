#pragma once
// A register file of 128 words that records every write and can refuse reads or writes.
#include "RegisterAccess.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class FakeBoard : public RegisterAccess {
public:
    using Write = std::pair<int, std::uint16_t>;

    std::array<std::uint16_t, 128> registers{};
    std::vector<Write> writes;
    std::vector<int> reads;
    std::set<int> unreadable; // reads of these addresses time out
    std::optional<std::size_t> acceptedWritesLeft; // when set, writes beyond this many are not handed to the port

    bool WriteRegister(std::uint8_t address, std::uint16_t value) override
    {
        if (acceptedWritesLeft) {
            if (*acceptedWritesLeft == 0)
                return false;
            --*acceptedWritesLeft;
        }
        writes.emplace_back(address, value);
        registers.at(address) = value;
        return true;
    }

    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override
    {
        reads.push_back(address);
        if (unreadable.count(address) != 0)
            return false;
        value = registers.at(address);
        return true;
    }
};
