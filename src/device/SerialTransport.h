#pragma once
#include "Port.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class SerialPortWorker;

// A real serial port at 9600 8N1 without flow control. The port lives on a worker
// thread of its own, so sends leave on time while the window thread sleeps, and received
// bytes are cut into blocks there (more than 28 ms of silence, or 2048 bytes) and delivered
// on the thread that owns this object, in arrival order.
class SerialTransport : public Port {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    ~SerialTransport() override;

    // Opens the port (bare name as QSerialPort maps it, or an absolute device path).
    // False with the system's reason when it is missing, busy or the name is empty.
    bool OpenPort(const QString &name, QString *errorText = nullptr) override;
    // Stops the worker and releases the port; nothing when closed. Blocks already handed
    // over may still arrive afterwards.
    void ClosePort() override;

    bool SendBytes(const QByteArray &bytes) override;
    bool IsOpen() const override;
    bool WaitSent() override;
    // Kept across reopening.
    void SetSilenceFraming(bool atSilence) override;
    QString PortName() const override { return portName_; }

private:
    void DeliverBlock(quint64 generation, const QByteArray &block);
    void HandleLost(quint64 generation, const QString &reason);
    void StopWorker();

    QThread *thread_ = nullptr;
    SerialPortWorker *worker_ = nullptr;
    QString portName_;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic_bool> open_;
    bool silenceFraming_ = true;
};
