#pragma once
#include "RecordStore.h"
#include "RegisterAccess.h"

#include <QList>

// Passes a step's register accesses to the board and keeps the words written and read, in the
// order sent, for the board's history.
class RecordingAccess : public RegisterAccess {
public:
    explicit RecordingAccess(RegisterAccess &board) : board(board) { }

    bool WriteRegister(std::uint8_t address, std::uint16_t value) override
    {
        const bool handed = board.WriteRegister(address, value);
        if (handed)
            written.append({address, value});
        return handed;
    }
    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override
    {
        const bool answered = board.ReadRegister(address, value);
        if (answered)
            read.append({address, value});
        return answered;
    }
    bool WaitSent() override { return board.WaitSent(); }

    QList<RecordStore::Word> written;
    QList<RecordStore::Word> read;

private:
    RegisterAccess &board;
};
