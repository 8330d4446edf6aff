/*
 * Stands in for a board in memory: reads and writes go to an array of registers, and each call
 * leaves an entry in one list in the order it came. Tests set the failure fields first, hand the
 * board to the code under test, then compare the list with one built from the short helpers at the
 * end. Because pauses go into the same list, their place between the writes can be checked too.
 */
#pragma once
#include "ChipMap.h"
#include "RegisterAccess.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// A register file that records every access in order; pauses can be logged into the same list.
class FakeBoard : public RegisterAccess {
public:
    enum class Op { Read, Write, Sent, Pause };
    struct Access {
        Op op;
        int address; // the pause length for Op::Pause
        std::uint16_t value;
        bool operator==(const Access &) const = default;
    };

    std::array<std::uint16_t, Chip::RegisterCount> regs{};
    std::vector<Access> log;
    std::optional<int> failReadAt; // this register never answers
    std::optional<int> failWriteNumber; // the n-th write (from 0) is refused by the port
    std::set<int> ignoresWrites; // registers that keep their value when written
    std::function<void(int address)> onRead;

    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override
    {
        // Logged before the failure check, so an unanswered read still shows in the list. The
        // value is always 0 here, so a read entry matches whatever the register held.
        log.push_back({Op::Read, address, 0});
        if (onRead)
            onRead(address);
        if (failReadAt == address)
            return false;
        value = regs.at(address);
        return true;
    }

    bool WriteRegister(std::uint8_t address, std::uint16_t value) override
    {
        // Counted before the refusal check, so a refused write uses up its number: if number 0 is
        // refused, the next write is number 1.
        const int number = writes++;
        log.push_back({Op::Write, address, value});
        if (failWriteNumber == number)
            return false;
        if (!ignoresWrites.contains(address))
            regs.at(address) = value;
        return true;
    }

    bool WaitSent() override
    {
        log.push_back({Op::Sent, 0, 0});
        return true;
    }

    std::function<void(int)> recordingPause()
    {
        // Nothing sleeps here. The function holds a pointer to this board, so the board must
        // outlive it.
        return [this](int ms) { log.push_back({Op::Pause, ms, 0}); };
    }

    std::vector<int> readAddresses() const
    {
        std::vector<int> out;
        for (const Access &a : log)
            if (a.op == Op::Read)
                out.push_back(a.address);
        return out;
    }

    bool wroteAnything() const
    {
        for (const Access &a : log)
            if (a.op == Op::Write)
                return true;
        return false;
    }

private:
    int writes = 0;
};

inline FakeBoard::Access R(int address) { return {FakeBoard::Op::Read, address, 0}; }
inline FakeBoard::Access W(int address, std::uint16_t value) { return {FakeBoard::Op::Write, address, value}; }
inline FakeBoard::Access S() { return {FakeBoard::Op::Sent, 0, 0}; }
inline FakeBoard::Access P(int ms) { return {FakeBoard::Op::Pause, ms, 0}; }
