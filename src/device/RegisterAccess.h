#pragma once
#include <cstdint>

// What a step needs of the board: register writes (never confirmed) and reads (reply or time-out).
class RegisterAccess {
public:
    virtual ~RegisterAccess() = default;
    // True when the frame was handed to the port; says nothing about its arrival.
    virtual bool WriteRegister(std::uint8_t address, std::uint16_t value) = 0;
    // True with value set when a reply arrived in time; false leaves value unchanged.
    virtual bool ReadRegister(std::uint8_t address, std::uint16_t &value) = 0;
    // Returns once every frame handed over so far has left the port, so that a pause that
    // follows is a pause on the line; false when no port is open.
    virtual bool WaitSent() { return true; }
};
