#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

// A byte pipe to the board: a real serial port, or the simulated board in-process.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    // Queues a copy of the bytes; false when no port is open or bytes is empty.
    virtual bool SendBytes(const QByteArray &bytes) = 0;
    virtual bool IsOpen() const = 0;
    // Returns once the bytes queued so far have left the port; false when not open.
    virtual bool WaitSent() { return IsOpen(); }
    // True (the default): received bytes are held until more than 28 ms of silence ends the block.
    // False: they are handed on as they come, for a reader that finds the end of its reply itself.
    // A transport that delivers whole replies anyway ignores this.
    virtual void SetSilenceFraming(bool atSilence) { Q_UNUSED(atSilence) }

Q_SIGNALS:
    // One received block (bytes ended by more than 28 ms of silence, or 2048 bytes; or, without
    // silence framing, whatever has arrived), on the window thread.
    void OnReceiveData(const QByteArray &block);
    // The port went away while open (adapter pulled); emitted once, after which IsOpen() is false.
    // The reason is the cause alone ("the device was removed or hung up"), without the port's name.
    void PortLost(const QString &reason);
};
