// The register link fed arbitrary block streams by a transport that answers each read with a
// scripted series of blocks. Framed by silence (with an MCU, or forced), a read returns a value
// only from a reply of the right length that arrived while it waited, the last such one. Framed
// by the echo, it returns a value only from the first echo of its own request in the bytes that
// arrived while it waited. A read without one fails. Each script ends in a lost port, which ends
// the wait as the time-out does, so no run waits for the real timer (the time-out under a flood
// of blocks is tested in real time in tests/faults).
//
// Input: [flags: bit 0 MCU, bit 1 silence forced] then operations:
//   0 stray block now: [length][bytes]
//   1 write:           [address][low][high]
//   2 read:            [address][block count] {[length][bytes]}...
#include "FuzzFailure.h"
#include "Protocol.h"
#include "RegisterLink.h"

#include <QCoreApplication>

#include <optional>

namespace {

[[noreturn]] void fail(const char *what) { FuzzFailure("register link", what); }

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data(data), size(size) { }
    bool AtEnd() const { return pos >= size; }
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    QByteArray Block()
    {
        const std::size_t length = std::min<std::size_t>(Byte() % 8, size - std::min(pos, size));
        const QByteArray block(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
        return block;
    }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos = 0;
};

// Sends go nowhere; what a send is answered with is set before it and arrives queued, as a
// port's blocks do, followed by the loss of the port.
class ScriptedTransport : public Transport {
public:
    explicit ScriptedTransport(const RegisterLink &link) : link(link) { }

    bool SendBytes(const QByteArray &bytes) override
    {
        sent.append(bytes);
        for (const QByteArray &block : std::exchange(script, {}))
            QMetaObject::invokeMethod(this, [this, block] { Deliver(block); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, [this] { Q_EMIT PortLost(QStringLiteral("scripted")); }, Qt::QueuedConnection);
        return true;
    }
    bool IsOpen() const override { return true; }

    void Deliver(const QByteArray &block)
    {
        if (link.EndsAtEcho()) {
            if (link.Busy())
                sinceRequest += block;
        } else if (block.size() == link.ExpectedReplyLength()) {
            const int low = link.HasMcu() ? 0 : 2;
            lastReply = std::uint16_t(std::uint8_t(block[low]) | std::uint8_t(block[low + 1]) << 8);
            replyWhileReading = replyWhileReading || link.Busy();
        }
        Q_EMIT OnReceiveData(block);
    }

    QList<QByteArray> script;
    QList<QByteArray> sent;
    std::optional<std::uint16_t> lastReply;
    bool replyWhileReading = false;
    QByteArray sinceRequest;

    // The value of the first complete echo of the request in what came while the read waited.
    std::optional<std::uint16_t> FirstEcho(std::uint8_t request) const
    {
        const char header[] = {char(Protocol::FrameStart), char(request)};
        const qsizetype at = sinceRequest.indexOf(QByteArrayView(header, 2));
        if (at < 0 || sinceRequest.size() < at + Protocol::ReplyLengthWithoutMcu)
            return std::nullopt;
        return std::uint16_t(std::uint8_t(sinceRequest[at + 2]) | std::uint8_t(sinceRequest[at + 3]) << 8);
    }

private:
    const RegisterLink &link;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t flags = in.Byte();
    RegisterLink link(flags & 1);
    link.ForceSilence(flags & 2);
    ScriptedTransport transport(link);
    link.SetTransport(&transport);

    while (!in.AtEnd()) {
        const std::uint8_t op = in.Byte();
        switch (op % 3) {
        case 0:
            transport.Deliver(in.Block());
            break;
        case 1: {
            const std::uint8_t address = in.Byte();
            const std::uint8_t low = in.Byte();
            const std::uint8_t high = in.Byte();
            transport.sent.clear();
            link.WriteRegister(address, std::uint16_t(low | high << 8));
            if (transport.sent != QList<QByteArray>{bytes({Protocol::FrameStart, address & 0x7F, low, high})})
                fail("a write sent other bytes than its frame");
            break;
        }
        default: {
            const std::uint8_t address = in.Byte();
            for (int n = in.Byte() % 6; n > 0; --n)
                transport.script.append(in.Block());
            transport.sent.clear();
            transport.replyWhileReading = false;
            transport.sinceRequest.clear();

            std::uint16_t value = 0xDEAD;
            const bool ok = link.ReadRegister(address, value);
            if (transport.sent != QList<QByteArray>{bytes({Protocol::FrameStart, address | Protocol::ReadFlag})})
                fail("a read sent other bytes than its frame");
            if (link.EndsAtEcho()) {
                const auto echo = transport.FirstEcho(address | Protocol::ReadFlag);
                if (ok && !echo)
                    fail("a read succeeded without an echo of its request while it waited");
                if (ok && value != *echo)
                    fail("a read returned a value other than its first echo's");
            } else {
                if (ok && !transport.replyWhileReading)
                    fail("a read succeeded without a reply of the right length while it waited");
                if (ok && value != transport.lastReply)
                    fail("a read returned a value other than the last reply");
            }
            if (link.Busy())
                fail("the link stays busy after a read");
        }
        }
    }
    // Blocks still queued go to this link, not to the next input's.
    QCoreApplication::processEvents();
    link.SetTransport(nullptr);
    QCoreApplication::processEvents();
    return 0;
}
