#pragma once
#include "Protocol.h"
#include "RegisterAccess.h"
#include "Transport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>

class QEventLoop;

// Framed register reads and writes over whatever transport is set. One access at a time:
// a read waits for its reply (2 bytes with an MCU, 4 without) or for the 1000 ms time-out in
// an event loop, so the window keeps handling events meanwhile.
// The 4-byte reply echoes its request: it is taken the moment it is complete, bytes before it
// skipped and bytes after it dropped. The 2-byte reply has nothing to check and is taken as a
// block of its length ended by the line's silence; ForceSilence puts both variants on that rule.
class RegisterLink : public QObject, public RegisterAccess {
    Q_OBJECT
public:
    static constexpr int ReadTimeout = Protocol::ReadTimeoutMs;

    explicit RegisterLink(bool hasMcu, QObject *parent = nullptr);
    ~RegisterLink() override;

    // nullptr means no port: writes fail at once and reads by time-out.
    void SetTransport(Transport *transport);
    Transport *CurrentTransport() const { return transport_; }

    bool WriteRegister(std::uint8_t address, std::uint16_t value) override;
    bool ReadRegister(std::uint8_t address, std::uint16_t &value) override;
    bool WaitSent() override;

    bool HasMcu() const { return hasMcu_; }
    int ExpectedReplyLength() const;
    void ForceSilence(bool forced);
    // True when a read ends at the echo of its request rather than at the line's silence.
    bool EndsAtEcho() const { return !hasMcu_ && !silenceForced_; }
    // True while a read waits; any access started then is refused at once.
    bool Busy() const { return busy_; }

Q_SIGNALS:
    void BusyChanged(bool busy);

public Q_SLOTS:
    // Handler of the transport's received blocks.
    void HandleBlock(const QByteArray &block);

private:
    void HandleReadTimeout();
    void TakeEcho(const QByteArray &bytes);
    void TakeReply(std::uint8_t low, std::uint8_t high);
    void SetBusy(bool busy);
    bool Send(int length);

    const bool hasMcu_;
    bool silenceForced_ = false;
    QPointer<Transport> transport_;
    QMetaObject::Connection receiveConnection_;
    QMetaObject::Connection lostConnection_;

    std::array<std::uint8_t, 4> frame_{Protocol::FrameStart, 0, 0, 0};
    std::uint16_t reply_ = 0;
    QByteArray received_; // what has come since the request, while the echo is looked for
    bool replyReceived_ = false;
    bool replyTimedOut_ = false;
    QTimer readTimer_;

    QEventLoop *wait_ = nullptr;
    bool busy_ = false;
};
