#include "RegisterLink.h"

#include <QEventLoop>

RegisterLink::RegisterLink(bool hasMcu, QObject *parent) : QObject(parent), hasMcu_(hasMcu)
{
    readTimer_.setSingleShot(true);
    readTimer_.setTimerType(Qt::PreciseTimer);
    readTimer_.setInterval(ReadTimeout);
    connect(&readTimer_, &QTimer::timeout, this, &RegisterLink::HandleReadTimeout);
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
    receiveConnection_ = connect(transport, &Transport::OnReceiveData, this, &RegisterLink::HandleBlock);
    // No reply can come over a lost port: the read in progress fails now, not at its time-out.
    lostConnection_ = connect(transport, &Transport::PortLost, this, [this] {
        if (busy_)
            HandleReadTimeout();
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
    return transport_->SendBytes(QByteArray(reinterpret_cast<const char *>(frame_.data()), length));
}

bool RegisterLink::WriteRegister(std::uint8_t address, std::uint16_t value)
{
    if (busy_)
        return false;
    frame_[1] = address & Protocol::AddressMask;
    frame_[2] = static_cast<std::uint8_t>(value & 0xFF);
    frame_[3] = static_cast<std::uint8_t>(value >> 8);
    return Send(Protocol::WriteFrameLength);
}

bool RegisterLink::WaitSent() { return transport_ && transport_->WaitSent(); }

bool RegisterLink::ReadRegister(std::uint8_t address, std::uint16_t &value)
{
    if (busy_)
        return false;
    SetBusy(true);
    frame_[1] = address | Protocol::ReadFlag;
    replyReceived_ = false;
    replyTimedOut_ = false;
    // Started before the send, so the time-out also covers queueing and sending.
    readTimer_.start();
    Send(Protocol::ReadFrameLength); // no port: the read ends by time-out

    // Sleep until the reply or the time-out wakes us; events keep flowing meanwhile.
    QEventLoop loop;
    QPointer<RegisterLink> self(this);
    wait_ = &loop;
    while (!replyReceived_ && !replyTimedOut_) {
        // -1: the application is quitting and no loop will run again (nor our timer fire).
        const bool quitting = loop.exec() < 0;
        if (!self)
            return false; // the link went away while we waited
        if (quitting)
            replyTimedOut_ = true;
    }
    wait_ = nullptr;
    readTimer_.stop();

    const bool ok = replyReceived_ && !replyTimedOut_;
    if (ok)
        value = static_cast<std::uint16_t>(reply_[1] * 256 + reply_[0]);
    SetBusy(false);
    return ok;
}

void RegisterLink::HandleBlock(const QByteArray &block)
{
    // Only the length is judged: neither the content nor whether a read waits.
    if (block.size() != ExpectedReplyLength())
        return;
    for (int i = 0; i < block.size(); ++i)
        reply_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block[i]);
    if (!hasMcu_) {
        reply_[0] = reply_[2];
        reply_[1] = reply_[3];
    }
    replyReceived_ = true;
    readTimer_.stop();
    if (wait_)
        wait_->quit();
}

void RegisterLink::HandleReadTimeout()
{
    replyTimedOut_ = true;
    readTimer_.stop();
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
