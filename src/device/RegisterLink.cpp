#include "RegisterLink.h"

#include <QEventLoop>

RegisterLink::RegisterLink(bool hasMcu, QObject *parent) : QObject(parent), hasMcu_(hasMcu)
{
    tmrReadWait.setSingleShot(true);
    tmrReadWait.setTimerType(Qt::PreciseTimer);
    tmrReadWait.setInterval(ReadTimeout);
    connect(&tmrReadWait, &QTimer::timeout, this, &RegisterLink::tmrReadWaitTimer);
}

RegisterLink::~RegisterLink()
{
    // Destroyed from inside a wait (say, the window closes): end that wait.
    if (wait_)
        wait_->quit();
}

void RegisterLink::SetTransport(Transport *transport)
{
    if (receiveConnection_)
        disconnect(receiveConnection_);
    if (lostConnection_)
        disconnect(lostConnection_);
    transport_ = transport;
    if (!transport)
        return;
    receiveConnection_ = connect(transport, &Transport::OnReceiveData, this, &RegisterLink::Comm1ReceiveData);
    // No reply can come over a lost port: the read in progress fails now, not at its time-out.
    lostConnection_ = connect(transport, &Transport::PortLost, this, [this] {
        if (busy_)
            tmrReadWaitTimer();
    });
}

int RegisterLink::ExpectedReplyLength() const
{
    return hasMcu_ ? Protocol::ReplyLengthWithMcu : Protocol::ReplyLengthWithoutMcu;
}

bool RegisterLink::Send(int length)
{
    if (!transport_)
        return false;
    return transport_->SendBytes(QByteArray(reinterpret_cast<const char *>(FrameBuffer.data()), length));
}

bool RegisterLink::WriteRegister(std::uint8_t address, std::uint16_t value)
{
    if (busy_)
        return false;
    FrameBuffer[1] = address & Protocol::AddressMask;
    FrameBuffer[2] = static_cast<std::uint8_t>(value & 0xFF);
    FrameBuffer[3] = static_cast<std::uint8_t>(value >> 8);
    return Send(Protocol::WriteFrameLength);
}

bool RegisterLink::WaitSent() { return transport_ && transport_->WaitSent(); }

bool RegisterLink::ReadRegister(std::uint8_t address, std::uint16_t &value)
{
    if (busy_)
        return false;
    SetBusy(true);
    FrameBuffer[1] = address | Protocol::ReadFlag;
    ReplyReceived = false;
    ReplyTimedOut = false;
    // Started before the send, so the time-out also covers queueing and sending.
    tmrReadWait.start();
    Send(Protocol::ReadFrameLength); // no port: the read ends by time-out

    // Sleep until the reply or the time-out wakes us; events keep flowing meanwhile.
    QEventLoop loop;
    QPointer<RegisterLink> self(this);
    wait_ = &loop;
    while (!ReplyReceived && !ReplyTimedOut) {
        // -1: the application is quitting and no loop will run again (nor our timer fire).
        const bool quitting = loop.exec() < 0;
        if (!self)
            return false; // the link went away while we waited
        if (quitting)
            ReplyTimedOut = true;
    }
    wait_ = nullptr;
    tmrReadWait.stop();

    const bool ok = ReplyReceived && !ReplyTimedOut;
    if (ok)
        value = static_cast<std::uint16_t>(ReplyBuffer[1] * 256 + ReplyBuffer[0]);
    SetBusy(false);
    return ok;
}

void RegisterLink::Comm1ReceiveData(const QByteArray &block)
{
    // Only the length is judged: neither the content nor whether a read waits.
    if (block.size() != ExpectedReplyLength())
        return;
    for (int i = 0; i < block.size(); ++i)
        ReplyBuffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block[i]);
    if (!hasMcu_) {
        ReplyBuffer[0] = ReplyBuffer[2];
        ReplyBuffer[1] = ReplyBuffer[3];
    }
    ReplyReceived = true;
    tmrReadWait.stop();
    if (wait_)
        wait_->quit();
}

void RegisterLink::tmrReadWaitTimer()
{
    ReplyTimedOut = true;
    tmrReadWait.stop();
    if (wait_)
        wait_->quit();
}

void RegisterLink::SetBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT BusyChanged(busy);
}
