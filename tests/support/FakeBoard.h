#pragma once
// A register file behind RegisterAccess that records every access in order and fails on request.
#include "ChipMap.h"
#include "RegisterAccess.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace TestSupport {

class FakeBoard : public RegisterAccess {
public:
    enum class Op { Read, Write, Sent, Pause };
    struct Access {
        Op op;
        int address; // the pause length for Op::Pause
        std::uint16_t value;
        bool operator==(const Access &) const = default;
    };
    using Write = std::pair<int, std::uint16_t>;

    std::array<std::uint16_t, Chip::RegisterCount> registers{};
    std::vector<Access> log; // every access tried, refused ones too; pauses can be logged here
    std::set<int> unreadable; // reads of these registers time out
    std::set<int> ignoresWrites; // registers that keep their value when written
    std::optional<int> refusedWrite; // the port refuses this one write (numbered from 0)
    std::optional<int> writesBeforeLoss; // the port takes this many writes, then refuses every later one
    std::function<void(int address)> onRead;

    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override
    {
        log.push_back({Op::Read, address, 0});
        if (onRead)
            onRead(address);
        if (unreadable.contains(address))
            return false;
        value = registers.at(address);
        return true;
    }

    bool WriteRegister(std::uint8_t address, std::uint16_t value) override
    {
        const int number = tried++;
        log.push_back({Op::Write, address, value});
        if (refusedWrite == number || (writesBeforeLoss && number >= *writesBeforeLoss))
            return false;
        taken.emplace_back(address, value);
        if (!ignoresWrites.contains(address))
            registers.at(address) = value;
        return true;
    }

    bool WaitSent() override
    {
        log.push_back({Op::Sent, 0, 0});
        return true;
    }

    std::function<void(int)> recordingPause()
    {
        return [this](int ms) { log.push_back({Op::Pause, ms, 0}); };
    }

    // The writes the port took, in order.
    const std::vector<Write> &Writes() const { return taken; }

    std::vector<int> Reads() const
    {
        std::vector<int> out;
        for (const Access &a : log)
            if (a.op == Op::Read)
                out.push_back(a.address);
        return out;
    }

    bool WroteAnything() const { return tried > 0; }

    // Starts the record and the numbering of writes afresh; registers and faults stay.
    void ForgetAccesses()
    {
        log.clear();
        taken.clear();
        tried = 0;
    }

private:
    int tried = 0;
    std::vector<Write> taken;
};

inline FakeBoard::Access R(int address) { return {FakeBoard::Op::Read, address, 0}; }
inline FakeBoard::Access W(int address, std::uint16_t value) { return {FakeBoard::Op::Write, address, value}; }
inline FakeBoard::Access S() { return {FakeBoard::Op::Sent, 0, 0}; }
inline FakeBoard::Access P(int ms) { return {FakeBoard::Op::Pause, ms, 0}; }

} // namespace TestSupport
