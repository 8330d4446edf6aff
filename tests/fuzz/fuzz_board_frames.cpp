// The simulated board's frame parser fed arbitrary bytes at arbitrary moments, checked against
// the line protocol read independently: a read frame (0x55, address | 0x80) gets exactly one
// reply, which echoes it without a microcontroller; a write frame takes four bytes; bytes before
// a frame start are skipped; a frame left half-way longer than the idle limit is forgotten. The
// marker never changes and permanent words only gain bits.
//
// Input: [flags: bit 0 MCU] then chunks [pause ms (bit 7: power cycle first)][length][bytes].
#include "FuzzFailure.h"
#include "ChipMap.h"
#include "Protocol.h"
#include "SimulatedBoard.h"

#include <array>

namespace {

[[noreturn]] void fail(const char *what) { FuzzFailure("board frames", what); }

// The frames a receiver following the protocol sees in one chunk: the read addresses in order,
// and how many frames in all.
class ReferenceReceiver {
public:
    void Feed(const std::uint8_t *bytes, std::size_t size, double timeMs, std::vector<int> &reads, int &frames)
    {
        if (!pending.empty() && timeMs - since > SimulatedBoard::FrameIdleMs)
            pending.clear();
        for (std::size_t i = 0; i < size; ++i) {
            if (pending.empty() && bytes[i] != Protocol::FrameStart)
                continue;
            if (pending.empty())
                since = timeMs;
            pending.push_back(bytes[i]);
            const bool read = pending.size() >= 2 && (pending[1] & Protocol::ReadFlag);
            if (read || pending.size() == std::size_t(Protocol::WriteFrameLength)) {
                if (read)
                    reads.push_back(pending[1] & Protocol::AddressMask);
                ++frames;
                pending.clear();
            }
        }
    }
    void Forget() { pending.clear(); }

private:
    std::vector<std::uint8_t> pending;
    double since = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool mcu = data[0] & 1;
    SimulatedBoard board(mcu);
    ReferenceReceiver reference;
    double now = 0;
    std::uint64_t frames = 0;
    std::size_t pos = 1;
    while (pos + 2 <= size) {
        const std::uint8_t pause = data[pos];
        const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
        const std::uint8_t *bytes = data + pos + 2;
        pos += 2 + length;
        now += pause & 0x7F;
        if (pause & 0x80) {
            board.PowerCycle();
            reference.Forget();
        }

        std::array<std::uint16_t, Chip::RegisterCount> before{};
        for (int a = 0; a < Chip::RegisterCount; ++a)
            before[std::size_t(a)] = board.Reg(a);

        std::vector<int> reads;
        int chunkFrames = 0;
        reference.Feed(bytes, length, now, reads, chunkFrames);
        const std::vector<BoardReply> replies =
            board.Feed(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length)), now);
        frames += std::uint64_t(chunkFrames);

        if (board.FramesReceived() != frames)
            fail("the board counted other frames than the protocol gives");
        if (replies.size() != reads.size())
            fail("not exactly one reply for each read frame");
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const QByteArray &reply = replies[i].bytes;
            if (replies[i].delivery != ReplyDelivery::Prompt)
                fail("a reply without a fault was not prompt");
            if (reply.size() != (mcu ? Protocol::ReplyLengthWithMcu : Protocol::ReplyLengthWithoutMcu))
                fail("a reply of the wrong length");
            if (!mcu && (std::uint8_t(reply[0]) != Protocol::FrameStart ||
                            std::uint8_t(reply[1]) != (reads[i] | Protocol::ReadFlag)))
                fail("a reply that does not echo its read frame");
        }
        if (board.Reg(Chip::RegOemMarker) != board.Marker())
            fail("the marker changed");
        for (int a = Chip::RegFirstOtp; a < Chip::RegisterCount; ++a)
            if ((board.Reg(a) & before[std::size_t(a)]) != before[std::size_t(a)])
                fail("a permanent word lost a bit");
    }
    return 0;
}
