#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QSerialPort;
class QTimer;

// Lives on the transport's worker thread and owns the QSerialPort there.
class SerialPortWorker : public QObject {
    Q_OBJECT
public:
    SerialPortWorker(quint64 generation, std::shared_ptr<std::atomic_bool> open, bool silenceFraming);
    ~SerialPortWorker() override;

    // All of these run on the worker thread.
    bool Open(const QString &name, QString *errorText);
    void Close();
    void Write(const QByteArray &bytes);
    // Blocks this thread until everything written so far has left the port: the driver's queue is
    // empty and the line has had time to carry it at 9600 baud.
    void Drain();
    void SetSilenceFraming(bool atSilence);

Q_SIGNALS:
    void BlockReceived(quint64 generation, const QByteArray &block);
    void Lost(quint64 generation, const QString &reason);

private:
    void ReadAvailable();
    void FlushBlock();
    void HandleError(int error);

    const quint64 generation_;
    std::shared_ptr<std::atomic_bool> open_;
    QSerialPort *port_ = nullptr;
    QTimer *silence_ = nullptr;
    QByteArray pending_;
    bool silenceFraming_;
    // When the line is done carrying what was written. A USB adapter or a pseudo-terminal reports
    // its queue drained as soon as the bytes are handed on, long before they are on the line.
    QElapsedTimer clock_;
    double lineFreeMs_ = 0;
};
