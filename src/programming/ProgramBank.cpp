#include "ProgramBank.h"

#include "ChipMap.h"
#include "Protocol.h"
#include "RegisterAccess.h"
#include "RegisterImage.h"

#include <QThread>
#include <array>

namespace {

struct Write {
    std::uint8_t address;
    std::uint16_t value;
};

QString Hex(std::uint16_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString PartlyWritten()
{
    return QStringLiteral("The bank may be partly written. Re-power the board and validate it again.");
}

bool ProgrammableInfo(const BoardInfo &info)
{
    return info.Valid && info.FreeBank >= 1 && info.FreeBank <= Chip::BankCount && info.ProgramCount >= 0 &&
        info.ProgramCount < Chip::MaxProgrammings;
}

// The six bank words and the count mark, in the order they are written.
std::array<Write, 7> PacedWrites(const RegisterImage &image, const BoardInfo &info, std::uint16_t checksum)
{
    const std::uint8_t base = Chip::BankBase(info.FreeBank);
    auto at = [base](int word) { return static_cast<std::uint8_t>(base + word); };
    return {{{at(0), image.ZeroDac}, {at(1), image.GainDac}, {at(2), image.GainConfig}, {at(3), image.Config3},
        {at(4), image.RefConfig}, {at(Chip::BankChecksumWord), checksum},
        {static_cast<std::uint8_t>(Chip::RegFirstCount + info.ProgramCount),
            static_cast<std::uint16_t>(info.FreeBank)}}};
}

// Reads only; a programmed word is never written a second time.
ProgramOutcome Verify(RegisterAccess &board, const std::array<Write, 7> &writes)
{
    for (const Write &w : writes) {
        std::uint16_t read = 0;
        if (!board.ReadRegister(w.address, read))
            return {false,
                QStringLiteral("Program check failed: register %1 did not answer. %2")
                    .arg(int{w.address})
                    .arg(PartlyWritten()),
                true};
        if (read != w.value)
            return {false,
                QStringLiteral("Program check failed: register %1 reads %2, expected %3. %4")
                    .arg(int{w.address})
                    .arg(Hex(read), Hex(w.value), PartlyWritten()),
                true};
    }
    return {true, ProgramFinishedMessage(), true};
}

} // namespace

std::uint16_t BankChecksum(const RegisterImage &image)
{
    return Chip::BankChecksum({image.ZeroDac, image.GainDac, image.GainConfig, image.Config3, image.RefConfig});
}

void BlockingPause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

ProgramOutcome ProgramBank(RegisterAccess &board, const RegisterImage &image, const BoardInfo &info,
    std::uint16_t &bankChecksum, const std::function<void(int ms)> &pause, const std::function<bool()> &beforeFirstWord)
{
    // A wrong bank would land on the marker or the count registers, a wrong count inside bank 1.
    if (!ProgrammableInfo(info))
        return {false, NotValidatedMessage(), false};

    bankChecksum = BankChecksum(image);
    const std::array<Write, 7> writes = PacedWrites(image, info, bankChecksum);

    // Stop at the first write the port refused: the rest would only add to a broken bank.
    const bool enabled = board.WriteRegister(Chip::RegProgramEnable, Chip::ProgramEnableOn);
    const Write enable{Chip::RegProgramEnable, Chip::ProgramEnableOn};
    const Write *refused = enabled ? nullptr : &enable;
    // Enabling alone writes nothing into a bank: up to here the board is untouched.
    const bool go = enabled && (!beforeFirstWord || beforeFirstWord());
    for (auto w = writes.begin(); go && w != writes.end(); ++w) {
        if (!board.WriteRegister(w->address, w->value)) {
            refused = &*w;
            break;
        }
        // The pause counts from the moment the frame left for the line, not from the hand-over.
        board.WaitSent();
        pause(Protocol::OtpPauseMs);
    }
    // Always try to leave programming disabled.
    const bool disabled = board.WriteRegister(Chip::RegProgramEnable, Chip::ProgramEnableOff);

    if (enabled && !go)
        return {false, QStringLiteral("Nothing was written: the bank is untouched."), false};
    // The port refused the very first frame, or the bank's first word: no word reached the bank
    // (enabling alone writes nothing into one).
    if (refused == &enable || refused == &writes.front())
        return {false,
            QStringLiteral("Program failed: the write to register %1 could not be sent. Nothing was written: the "
                           "bank is untouched.")
                .arg(int{refused->address}),
            false};
    if (refused || !disabled) {
        ProgramOutcome cut{false,
            QStringLiteral("Program failed: the write to register %1 could not be sent. %2")
                .arg(int{refused ? refused->address : Chip::RegProgramEnable})
                .arg(PartlyWritten()),
            true};
        cut.cutOff = true;
        return cut;
    }
    return Verify(board, writes);
}

QString NotValidatedMessage() { return QStringLiteral("Validate the board before programming. Nothing was written."); }

QString ProgramFinishedMessage()
{
    return QStringLiteral("Program finished. re-power up and check the output accuracy");
}
