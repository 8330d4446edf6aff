/*
 * Models the board as a register array driven by serial frames. Feed gathers bytes into frames and
 * passes them to HandleRead or HandleWrite, which log them, apply a waiting fault and, for reads,
 * build the reply. Store holds the rules for permanent words. SetLifeState fills the permanent
 * memory and ends in PowerCycle, which copies the chosen bank into the working registers; OutputMv
 * computes the output voltage from those. There is no clock here: frame idle and burn time compare
 * the caller's times, so these must not run backwards.
 */
#include "SimulatedBoard.h"

#include "ChipMap.h"
#include "GainTables.h"
#include "Protocol.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t MaxLogFrames = 200000;

bool isOtp(std::uint8_t address) { return address >= Chip::RegFirstOtp; }

} // namespace

QString FormatFrame(const FrameRecord &frame)
{
    QString line = QStringLiteral("rx %1 %2 reg=%3")
                       .arg(frame.timeMs, 0, 'f', 3)
                       .arg(frame.write ? QLatin1Char('W') : QLatin1Char('R'))
                       .arg(frame.reg);
    if (frame.write)
        line += QStringLiteral(" val=0x%1").arg(frame.value, 4, 16, QLatin1Char('0'));
    // A smaller value would print as 0.000 at three decimals, so it is left out.
    if (frame.lateMs >= 0.0005)
        line += QStringLiteral(" late=%1").arg(frame.lateMs, 0, 'f', 3);
    switch (frame.effect) {
    case FrameEffect::ReadOnly:
        line += QStringLiteral(" (read-only, ignored)");
        break;
    case FrameEffect::OtpLocked:
        line += QStringLiteral(" (OTP locked, ignored)");
        break;
    case FrameEffect::OtpBurning:
        line += QStringLiteral(" (OTP still burning, lost)");
        break;
    case FrameEffect::Replied:
    case FrameEffect::Stored:
        break;
    }
    return line;
}

SimulatedBoard::SimulatedBoard(bool hasMcu, std::uint16_t marker) : mcu(hasMcu), oemMarker(marker) { ClearChip(); }

void SimulatedBoard::SetMarker(std::uint16_t value)
{
    oemMarker = value;
    regs[Chip::RegOemMarker] = value;
}

std::vector<BoardReply> SimulatedBoard::Feed(const QByteArray &bytes, double timeMs, double lateMs)
{
    std::vector<BoardReply> out;
    // A real receiver forgets a frame that stopped half-way; otherwise one stray byte shifts all later frames.
    if (!pending.isEmpty() && timeMs - pendingSince > FrameIdleMs)
        pending.clear();
    for (char c : bytes) {
        if (pending.isEmpty()) {
            if (static_cast<std::uint8_t>(c) != Protocol::FrameStart)
                continue; // resynchronise: skip until a frame start
            // The idle time counts from this first byte, not the latest one, so bytes fed one at a
            // time must complete the frame within 50 ms of it.
            pendingSince = timeMs;
        }
        pending.append(c);
        if (pending.size() < Protocol::ReadFrameLength)
            continue;
        const auto second = static_cast<std::uint8_t>(pending[1]);
        const auto address = static_cast<std::uint8_t>(second & Protocol::AddressMask);
        if (second & Protocol::ReadFlag) {
            pending.clear();
            HandleRead(address, timeMs, lateMs, out);
            PassFrameBeforeFault();
        } else if (pending.size() == Protocol::WriteFrameLength) {
            // Low byte first: 0x34 then 0x12 gives 0x1234.
            const auto value = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(pending[2]) | (static_cast<std::uint8_t>(pending[3]) << 8));
            pending.clear();
            HandleWrite(address, value, timeMs, lateMs, out);
            PassFrameBeforeFault();
        }
    }
    return out;
}

void SimulatedBoard::HandleRead(std::uint8_t asked, double timeMs, double lateMs, std::vector<BoardReply> &out)
{
    // Logged before any fault acts, so an unanswered read still counts; under Stale the log shows
    // the register asked for, not the one sent.
    Record({timeMs, lateMs, asked, regs[asked], false, FrameEffect::Replied});
    const std::uint8_t previous = std::exchange(lastRead, asked);
    // This must come before TakeReplyFault, which would use up a one-shot Disconnect without
    // dropping the line.
    if (TakeDisconnect(out))
        return;
    const BoardFault fault = TakeReplyFault();
    if (fault == BoardFault::NoReply)
        return;
    const std::uint8_t address = fault == BoardFault::Stale ? previous : asked;
    const std::uint16_t value = regs[address];

    BoardReply reply;
    if (fault == BoardFault::Noise)
        for (auto b : NoiseBytes)
            reply.bytes.append(static_cast<char>(b));
    if (!mcu) {
        // Without a microcontroller the chip echoes the request before the value.
        reply.bytes.append(static_cast<char>(Protocol::FrameStart));
        // Under Stale the echo carries the previous address, so the client can tell when the two
        // differ; with a microcontroller the reply has no address to compare.
        reply.bytes.append(static_cast<char>(address | Protocol::ReadFlag));
    }
    reply.bytes.append(static_cast<char>(value & 0xFF));
    reply.bytes.append(static_cast<char>(value >> 8));
    if (fault == BoardFault::Extra)
        for (auto b : ExtraBytes)
            reply.bytes.append(static_cast<char>(b));
    if (fault == BoardFault::Split)
        reply.delivery = ReplyDelivery::Split;
    else if (fault == BoardFault::Late)
        reply.delivery = ReplyDelivery::Late;
    out.push_back(reply);
}

// A write gets no answer, so Disconnect is the one fault taken here and the others wait for a
// read. Store runs first, so a word it accepts is kept even when the line then drops.
void SimulatedBoard::HandleWrite(
    std::uint8_t address, std::uint16_t value, double timeMs, double lateMs, std::vector<BoardReply> &out)
{
    const FrameEffect effect = Store(address, value, timeMs, lateMs);
    Record({timeMs, lateMs, address, value, true, effect});
    TakeDisconnect(out);
}

FrameEffect SimulatedBoard::Store(std::uint8_t address, std::uint16_t value, double timeMs, double lateMs)
{
    if (address == Chip::RegOemMarker)
        return FrameEffect::ReadOnly;
    if (!isOtp(address)) {
        regs[address] = value;
        return FrameEffect::Stored;
    }
    if (regs[Chip::RegProgramEnable] != Chip::ProgramEnableOn)
        return FrameEffect::OtpLocked;
    // Only an accepted word burns; a lost one does not restart the burn.
    if (lastBurn && timeMs - *lastBurn < OtpBurnMs)
        return FrameEffect::OtpBurning;
    // Backdating by lateMs ends the burn sooner for the next word: one taken at 100 ms with lateMs
    // 3 counts from 97, so the next is accepted from 102. With lateMs 0, a word at 104.2 is lost
    // and one at 105 is accepted.
    lastBurn = timeMs - lateMs;
    regs[address] = static_cast<std::uint16_t>(regs[address] | value); // fuses only blow, never mend
    return FrameEffect::Stored;
}

// Runs after the frame is handled, for reads and writes alike: with afterFrames 1 the first frame
// still sees a delay of 1 and goes untouched, and the second sees 0 and gets the fault.
void SimulatedBoard::PassFrameBeforeFault()
{
    if (faultDelay > 0)
        --faultDelay;
}

bool SimulatedBoard::TakeDisconnect(std::vector<BoardReply> &out)
{
    if (currentFault != BoardFault::Disconnect || faultDelay > 0)
        return false;
    if (!sticky)
        currentFault = BoardFault::None;
    out.push_back({QByteArray(), ReplyDelivery::Disconnect});
    return true;
}

BoardFault SimulatedBoard::TakeReplyFault()
{
    if (faultDelay > 0)
        return BoardFault::None;
    const BoardFault fault = currentFault;
    if (!sticky)
        currentFault = BoardFault::None;
    return fault;
}

void SimulatedBoard::Record(const FrameRecord &frame)
{
    // Dropping the oldest record bounds the log while frameCount goes on rising; PtyBoardServer
    // takes the difference of that count to find the new records at the log's end.
    if (log.size() >= MaxLogFrames)
        log.pop_front();
    log.push_back(frame);
    ++frameCount;
}

void SimulatedBoard::SetFault(BoardFault fault, bool isSticky, int afterFrames)
{
    currentFault = fault;
    sticky = fault != BoardFault::None && isSticky;
    faultDelay = fault == BoardFault::None ? 0 : std::max(afterFrames, 0);
}

// Permanent words, the marker, the frame log and a waiting fault survive. The burn time is
// forgotten, so the first word after power-up is not measured against an earlier one.
void SimulatedBoard::PowerCycle()
{
    for (int a = 0; a < Chip::RegFirstOtp; ++a)
        if (a != Chip::RegOemMarker)
            regs[static_cast<std::size_t>(a)] = 0;
    pending.clear();
    lastBurn.reset();
    // Scanned from the top, skipping empty registers: after counts 5, 6 and 7 the 7 is met first,
    // so bank 7 is loaded. Its checksum word is not copied.
    for (int i = Chip::CountRegisters - 1; i >= 0; --i) {
        const std::uint16_t bank = regs[static_cast<std::size_t>(Chip::RegFirstCount + i)];
        if (bank == 0)
            continue;
        if (bank >= 1 && bank <= Chip::BankCount)
            for (int w = 0; w < Chip::CalibrationWords; ++w)
                regs[static_cast<std::size_t>(w)] = regs[static_cast<std::size_t>(Chip::BankBase(bank) + w)];
        break; // only the highest count register in use decides, even when it names no bank
    }
}

// Unlike PowerCycle this wipes the permanent words too, and it restores the configured marker,
// which also undoes the inverted one of WrongMarker.
void SimulatedBoard::ClearChip()
{
    regs.fill(0);
    regs[Chip::RegOemMarker] = oemMarker;
    pending.clear();
    lastBurn.reset();
}

// Banks count from 1: the first word is 0x8000 for bank 1 and 0x8060 for bank 7.
std::array<std::uint16_t, Chip::CalibrationWords + 1> SimulatedBoard::CalibrationForBank(int bank)
{
    // A 0..5 V board on a 2 mV/V sensor at 5 V excitation; each later bank's zero moved a little,
    // as recalibrations do, so the banks can be told apart.
    const std::array<std::uint16_t, Chip::CalibrationWords> words{
        static_cast<std::uint16_t>(0x8000 + 0x10 * (bank - 1)), 0x8AAA, 0x6800, 0x0000, 0x0D80};
    return {words[0], words[1], words[2], words[3], words[4], Chip::BankChecksum(words)};
}

void SimulatedBoard::SetLifeState(LifeState state, int programmings)
{
    ClearChip();
    auto writeBank = [this](int bank) {
        const auto words = CalibrationForBank(bank);
        for (std::size_t w = 0; w < words.size(); ++w)
            regs[Chip::BankBase(bank) + w] = words[w];
    };
    switch (state) {
    case LifeState::New:
        break;
    case LifeState::Programmed:
        // With programmings 2, banks 1 and 2 are filled and the counts read 1 and 2, so the
        // power-up below picks bank 2; with 0 the chip stays blank.
        for (int k = 1; k <= programmings && k <= Chip::MaxProgrammings; ++k) {
            writeBank(k);
            regs[static_cast<std::size_t>(Chip::RegFirstCount + k - 1)] = static_cast<std::uint16_t>(k);
        }
        break;
    case LifeState::Full:
        // Seven banks hold data; four of them were cut off before their count write.
        for (int bank = 1; bank <= Chip::BankCount; ++bank)
            writeBank(bank);
        for (int k = 0; k < 3; ++k)
            regs[static_cast<std::size_t>(Chip::RegFirstCount + k)] = static_cast<std::uint16_t>(5 + k);
        break;
    case LifeState::WrongMarker:
        regs[Chip::RegOemMarker] = static_cast<std::uint16_t>(~oemMarker);
        break;
    case LifeState::CutOff:
        // No count register is set, so power-up finds no bank and registers 0-4 stay 0.
        writeBank(1);
        break;
    }
    PowerCycle();
}

double SimulatedBoard::OutputMv(double sensorMvPerV) const
{
    const std::uint16_t gainConfig = regs[Chip::RegGainConfig];
    // Index 7 has no gain of its own; the chip repeats its largest.
    const auto &outputGains = Chip::OutputGains;
    const double outputGain = outputGains[std::min(Chip::OutputGainIndexOf(gainConfig), outputGains.size() - 1)];
    const bool reversed = Chip::InputReversedIn(gainConfig);
    const double frontEndGain = Chip::FrontEndGains[Chip::FrontEndGainIndexOf(gainConfig)];
    const int coarse = Chip::CoarseCodeOf(gainConfig);
    const double coarseFactor = Chip::CoarseFactor[Chip::ExcitationRangeOf(regs[Chip::RegRefConfig])];
    const double v = setup.excitation;

    // Maps the DAC code 0..65535 linearly onto 1/3..1; 0x8AAA gives about 0.694.
    const double fineGain = (2.0 * regs[Chip::RegGainDac] / 3.0) / 65535.0 + 1.0 / 3.0;
    // In mV: mid-scale 0x8000 gives 0, and at 5 V excitation 0x8010 gives about -1.22, before the
    // fine and output gains multiply it.
    const double zero = v * 500.0 - (regs[Chip::RegZeroDac] / 65536.0) * (v * 1000.0);
    const double coarseMv = (coarse * 1000.0 / 128.0) * v * coarseFactor;
    double signal = v * sensorMvPerV * (1.0 + setup.sensorGainError);
    if (reversed)
        signal = -signal;

    const double ideal = outputGain * fineGain * (frontEndGain * (signal + coarseMv) + zero);
    // The offset is added after the gain error and is not scaled by it: 5000 mV with +1.5 % and 10
    // mV gives 5085 mV.
    return ideal * (1.0 + setup.gainError) + setup.offsetMv;
}

double SimulatedBoard::MeterReading(double sensorMvPerV) const
{
    const double volts = OutputMv(sensorMvPerV) / 1000.0;
    // Solves volts = unit * times + plus for the unit, so timesFactor must not be 0: 3.5 V with
    // times 0.5 and plus 1 reads 5.
    return (volts - setup.plusFactor) / setup.timesFactor;
}

MeterPair SimulatedBoard::MeterReadings(double zeroMvPerV, double loadedMvPerV) const
{
    return {MeterReading(zeroMvPerV), MeterReading(loadedMvPerV)};
}
