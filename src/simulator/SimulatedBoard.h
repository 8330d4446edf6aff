#pragma once
// The amplifier board as seen from its serial line: register file, OTP rules, the two reply
// variants, the analog output chain and faults on demand. Pure model: the caller supplies time.
#include "ChipMap.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// What goes wrong with the next reply (or, for Disconnect, with the next frame). Noise comes
// before the reply; Stale answers with the register read before, in place of the one asked for.
enum class BoardFault { None, NoReply, Split, Extra, Late, Disconnect, Noise, Stale };

// Life of a board's permanent memory.
enum class LifeState { New, Programmed, Full, WrongMarker, CutOff };

// How a reply leaves the board; the carrier (transport or pty) turns this into timing.
enum class ReplyDelivery {
    Prompt, // one block
    Split, // two halves with a pause longer than the receiver's block silence
    Late, // one block, later than the reader's time-out
    Disconnect // no bytes: the line goes away
};

struct BoardReply {
    QByteArray bytes;
    ReplyDelivery delivery = ReplyDelivery::Prompt;
};

// What became of a received frame.
enum class FrameEffect { Replied, Stored, ReadOnly, OtpLocked, OtpBurning };

struct FrameRecord {
    double timeMs = 0;
    double lateMs = 0; // the frame may have arrived up to this long before timeMs
    std::uint8_t reg = 0;
    std::uint16_t value = 0; // written value, or the value read
    bool write = false;
    FrameEffect effect = FrameEffect::Stored;
};

// "rx 12.345 W reg=10 val=0x8000" or "rx 12.345 R reg=64"; "late=12.000" follows when the carrier
// could only tell that the frame came up to that long before its time.
QString FormatFrame(const FrameRecord &frame);

// The analog side around the chip: supply, output scaling and the imperfections a calibration removes.
struct AnalogSetup {
    double excitation = 5.0; // V on the sensor
    double timesFactor = 1.0; // output unit -> amplifier volts: volts = unit * times + plus
    double plusFactor = 0.0;
    double gainError = 0.0; // chip gain off nominal, as a fraction (0.015 = +1.5 %)
    double offsetMv = 0.0; // chip output offset
    double sensorGainError = 0.0; // sensor off its nominal sensitivity, as a fraction
};

struct MeterPair {
    double noLoad = 0;
    double loaded = 0;
};

class SimulatedBoard {
public:
    static constexpr double OtpBurnMs = 5.0; // an OTP word needs this long before the next one
    static constexpr double FrameIdleMs = 50.0; // a partial frame older than this is dropped

    explicit SimulatedBoard(bool hasMcu = false, std::uint16_t marker = Chip::DefaultOemMarker);

    // Bytes from the line, time-stamped by the caller; returns the replies of completed read frames.
    // lateMs: the caller was not looking at the line for that long, so the bytes may have come that
    // much earlier. The OTP burn rule then gives the writer the benefit of the doubt: a word is lost
    // only when it surely came within the burn time of the last one.
    std::vector<BoardReply> Feed(const QByteArray &bytes, double timeMs, double lateMs = 0);
    std::vector<BoardReply> Feed(const QByteArray &bytes, std::chrono::duration<double, std::milli> time)
    {
        return Feed(bytes, time.count());
    }

    bool HasMcu() const { return mcu; }
    std::uint16_t Marker() const { return oemMarker; }
    void SetMarker(std::uint16_t value);

    // Direct access for tests, dumps and training; no OTP rule applies.
    std::uint16_t Reg(int address) const { return regs.at(static_cast<std::size_t>(address)); }
    void Poke(int address, std::uint16_t value) { regs.at(static_cast<std::size_t>(address)) = value; }

    // Volatile registers to 0, registers 0-4 from the bank the highest count register names.
    void PowerCycle();

    // A fresh chip in the given life state; k (1..4) counts programmings for Programmed.
    void SetLifeState(LifeState state, int programmings = 0);
    // The five words a programming puts into bank n, and their checksum as the sixth.
    static std::array<std::uint16_t, Chip::CalibrationWords + 1> CalibrationForBank(int bank);

    // Once: the next reply (or frame, for Disconnect) suffers it, then None. Sticky: until cleared.
    // afterFrames aims it: that many frames pass untouched first, so a fault can hit one chosen
    // frame of an operation (the first read-back of a programming, say).
    void SetFault(BoardFault fault, bool sticky = false, int afterFrames = 0);
    int FramesBeforeFault() const { return faultDelay; }
    BoardFault Fault() const { return currentFault; }
    bool FaultSticky() const { return sticky; }

    const std::deque<FrameRecord> &FrameLog() const { return log; }
    void ClearFrameLog() { log.clear(); }
    // Every frame ever received, also those the bounded log has dropped.
    std::uint64_t FramesReceived() const { return frameCount; }

    const AnalogSetup &Analog() const { return setup; }
    void SetAnalog(const AnalogSetup &value) { setup = value; }
    // Amplifier output in mV for a sensor input, from the registers as they stand. The tables and
    // fields are the chip map's; the arithmetic is the simulator's own, so that it and the
    // calibration's amplifier model check each other.
    double OutputMv(double sensorMvPerV) const;
    // What a meter on the board's output reads, in the product's unit.
    double MeterReading(double sensorMvPerV) const;
    MeterPair MeterReadings(double zeroMvPerV, double loadedMvPerV) const;

    // Extra bytes appended by the Extra fault.
    static constexpr std::array<std::uint8_t, 2> ExtraBytes{0xA5, 0x00};
    // Put before the reply by the Noise fault: a frame start among them, as a glitch can give.
    static constexpr std::array<std::uint8_t, 3> NoiseBytes{0x55, 0x00, 0xFF};

private:
    void HandleRead(std::uint8_t address, double timeMs, double lateMs, std::vector<BoardReply> &out);
    void HandleWrite(
        std::uint8_t address, std::uint16_t value, double timeMs, double lateMs, std::vector<BoardReply> &out);
    FrameEffect Store(std::uint8_t address, std::uint16_t value, double timeMs, double lateMs);
    void PassFrameBeforeFault();
    bool TakeDisconnect(std::vector<BoardReply> &out);
    BoardFault TakeReplyFault();
    void Record(const FrameRecord &frame);
    void ClearChip();

    std::array<std::uint16_t, Chip::RegisterCount> regs{};
    bool mcu;
    std::uint16_t oemMarker;
    QByteArray pending;
    double pendingSince = 0;
    std::optional<double> lastBurn; // the earliest the last burned word may have come
    std::uint8_t lastRead = 0;
    BoardFault currentFault = BoardFault::None;
    bool sticky = false;
    int faultDelay = 0;
    std::deque<FrameRecord> log;
    std::uint64_t frameCount = 0;
    AnalogSetup setup;
};
