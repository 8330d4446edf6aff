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
    transport->SetSilenceFraming(!EndsAtEcho());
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

void RegisterLink::ForceSilence(bool forced)
{
    silenceForced_ = forced;
    if (transport_)
        transport_->SetSilenceFraming(!EndsAtEcho());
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
    received_.clear();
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
        value = reply_;
    received_.clear();
    SetBusy(false);
    return ok;
}

void RegisterLink::HandleBlock(const QByteArray &block)
{
    if (EndsAtEcho()) {
        TakeEcho(block);
        return;
    }
    // Only the length is judged: neither the content nor whether a read waits.
    if (block.size() != ExpectedReplyLength())
        return;
    const int low = hasMcu_ ? 0 : 2;
    TakeReply(static_cast<std::uint8_t>(block[low]), static_cast<std::uint8_t>(block[low + 1]));
}

void RegisterLink::TakeEcho(const QByteArray &bytes)
{
    // Bytes while no read waits, or after its reply, belong to no request.
    if (!busy_ || replyReceived_)
        return;
    received_ += bytes;
    const char header[] = {static_cast<char>(frame_[0]), static_cast<char>(frame_[1])};
    const qsizetype at = received_.indexOf(QByteArrayView(header, 2));
    if (at < 0) {
        // Keep a frame start that may be the first half of the echo.
        received_ = received_.endsWith(header[0]) ? QByteArray(1, header[0]) : QByteArray();
        return;
    }
    received_.remove(0, at);
    if (received_.size() < Protocol::ReplyLengthWithoutMcu)
        return;
    TakeReply(static_cast<std::uint8_t>(received_[2]), static_cast<std::uint8_t>(received_[3]));
}

void RegisterLink::TakeReply(std::uint8_t low, std::uint8_t high)
{
    reply_ = static_cast<std::uint16_t>(high << 8 | low);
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
