#pragma once
#include "BoardInfo.h"

#include <QString>
#include <cstdint>
#include <functional>

class RegisterAccess;
struct RegisterImage;

struct ProgramOutcome {
    // True only when every write was handed to the port and every register read back as written.
    bool ok = false;
    // The text to show the operator.
    QString message;
    // False when the programming was refused before any write: the board is unchanged.
    bool attempted = false;
    // Attempted, but its outcome could not be recorded: the history does not say what was burned.
    bool unrecorded = false;
    // Attempted, and the port failed before the burn was through: a word handed to the port may
    // or may not have reached the board, so what the bank holds is unknown (not a wrong read-back).
    bool cutOff = false;
};

// Ones'-complement sum of the five words, complemented; never 0 for a bank of zeros.
std::uint16_t BankChecksum(const RegisterImage &image);

// Holds the calling thread without processing events.
void BlockingPause(int ms);

// Writes the image and its checksum into info.FreeBank, marks count register 68 + ProgramCount,
// then reads the six bank words and the count register back. Refuses, writing nothing, unless info
// holds a finished successful validation. beforeFirstWord, when given, runs once programming is
// enabled and before the first word of the bank is sent; when it returns false, programming is
// disabled again and nothing is burned (the outcome is not attempted).
ProgramOutcome ProgramBank(RegisterAccess &board, const RegisterImage &image, const BoardInfo &info,
    std::uint16_t &bankChecksum, const std::function<void(int ms)> &pause = BlockingPause,
    const std::function<bool()> &beforeFirstWord = {});

// Text of a programming refused because the board was not validated.
QString NotValidatedMessage();

// Text of the finished programming.
QString ProgramFinishedMessage();
