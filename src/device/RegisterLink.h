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
// a read waits for its reply block (2 bytes with an MCU, 4 without) or for the 1000 ms
// time-out in an event loop, so the window keeps handling events meanwhile.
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
    // True while a read waits; any access started then is refused at once.
    bool Busy() const { return busy_; }

Q_SIGNALS:
    void BusyChanged(bool busy);

public Q_SLOTS:
    // Handler of the transport's received blocks.
    void HandleBlock(const QByteArray &block);

private:
    void HandleReadTimeout();
    void SetBusy(bool busy);
    bool Send(int length);

    const bool hasMcu_;
    QPointer<Transport> transport_;
    QMetaObject::Connection receiveConnection_;
    QMetaObject::Connection lostConnection_;

    std::array<std::uint8_t, 4> frame_{Protocol::FrameStart, 0, 0, 0};
    std::array<std::uint8_t, 4> reply_{};
    bool replyReceived_ = false;
    bool replyTimedOut_ = false;
    QTimer readTimer_;

    QEventLoop *wait_ = nullptr;
    bool busy_ = false;
};
