#include "SerialPortWorker.h"

#include "PortErrors.h"
#include "Protocol.h"

#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#if defined(Q_OS_UNIX)
#include <sys/file.h>
#include <termios.h>
#endif
#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

SerialPortWorker::SerialPortWorker(quint64 generation, std::shared_ptr<std::atomic_bool> open, bool silenceFraming)
    : generation_(generation), open_(std::move(open)), silenceFraming_(silenceFraming)
{
}

SerialPortWorker::~SerialPortWorker() = default;

bool SerialPortWorker::Open(const QString &name, QString *errorText)
{
    Close();
    auto *port = new QSerialPort(this);
    port->setPortName(name);
    port->setBaudRate(Protocol::BaudRate);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setReadBufferSize(Protocol::QueueBytes);
    // QSerialPort takes a lock file and TIOCEXCL: a port held elsewhere is refused.
    if (!port->open(QIODevice::ReadWrite)) {
        if (errorText)
            *errorText = OpenFailureText(port->error(), name, port->errorString(), CheckPortAccess(name));
        delete port;
        return false;
    }
#if defined(Q_OS_UNIX)
    // Both are keyed by the name and waived for root: through a symlink, or as root, a second
    // station would open the same board. A lock on the device itself is neither.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        if (errorText)
            *errorText = OpenFailureText(QSerialPort::PermissionError, name,
                QStringLiteral("the device is held under this or another name"), {});
        port->close();
        delete port;
        return false;
    }
#endif
    // A pseudo-terminal has no modem lines and refuses these; that is no reason to fail.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
#if defined(Q_OS_LINUX)
    // A USB adapter holds received bytes up to its latency timer (16 ms on common chips) unless
    // told otherwise. Drivers without the setting (and pseudo-terminals) refuse it: no harm.
    serial_struct serial{};
    const int fd = static_cast<int>(port->handle());
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
#endif
    port->clear();
    port->clearError();

    port_ = port;
    clock_.start();
    lineFreeMs_ = 0;
    silence_ = new QTimer(this);
    silence_->setSingleShot(true);
    silence_->setTimerType(Qt::PreciseTimer);
    silence_->setInterval(Protocol::BlockSilenceMs);
    connect(silence_, &QTimer::timeout, this, &SerialPortWorker::FlushBlock);
    connect(port_, &QSerialPort::readyRead, this, &SerialPortWorker::ReadAvailable);
    connect(
        port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) { HandleError(error); });
    open_->store(true);
    return true;
}

void SerialPortWorker::Close()
{
    open_->store(false);
    pending_.clear();
    if (silence_) {
        delete silence_;
        silence_ = nullptr;
    }
    if (!port_)
        return;
    port_->disconnect(this);
    // Frames already handed over still go to the driver; pending input is dropped.
    if (port_->isOpen()) {
        port_->flush();
        port_->clear(QSerialPort::Input);
        port_->close();
    }
    delete port_;
    port_ = nullptr;
}

void SerialPortWorker::Write(const QByteArray &bytes)
{
    if (!port_ || !port_->isOpen())
        return;
    // Straight to the driver, not at the next turn of this thread's loop: frames must leave
    // when they are sent, or the pauses of programming would be lost on the line.
    port_->write(bytes);
    port_->flush();
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    lineFreeMs_ = std::max(now, lineFreeMs_) + static_cast<double>(bytes.size()) * Protocol::ByteMilliseconds;
}

void SerialPortWorker::Drain()
{
    if (!port_ || !port_->isOpen())
        return;
    while (port_->bytesToWrite() > 0 && port_->waitForBytesWritten(Protocol::ReadTimeoutMs)) { }
    // Qt has no drain of its own: wait for the driver's queue to go out on the line.
#if defined(Q_OS_UNIX)
    ::tcdrain(static_cast<int>(port_->handle()));
#elif defined(Q_OS_WIN)
    ::FlushFileBuffers(port_->handle());
#endif
    const double leftMs = lineFreeMs_ - static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    if (leftMs > 0)
        QThread::usleep(static_cast<unsigned long>(std::ceil(leftMs * 1000.0)));
}

void SerialPortWorker::SetSilenceFraming(bool atSilence)
{
    silenceFraming_ = atSilence;
    if (!atSilence && silence_) {
        silence_->stop();
        FlushBlock();
    }
}

void SerialPortWorker::ReadAvailable()
{
    if (!port_)
        return;
    pending_ += port_->readAll();
    while (pending_.size() >= Protocol::MaxBlockBytes) {
        Q_EMIT BlockReceived(generation_, pending_.left(Protocol::MaxBlockBytes));
        pending_.remove(0, Protocol::MaxBlockBytes);
    }
    if (!silenceFraming_)
        FlushBlock();
    if (pending_.isEmpty())
        silence_->stop();
    else
        silence_->start(); // restarted by every chunk: the block ends at the first long pause
}

void SerialPortWorker::FlushBlock()
{
    if (pending_.isEmpty())
        return;
    Q_EMIT BlockReceived(generation_, pending_);
    pending_.clear();
}

void SerialPortWorker::HandleError(int error)
{
    // A hung-up tty (adapter pulled, pty master closed) reads as end of file, which Qt
    // reports as ReadError over and over: any of these means the port is gone.
    if (!port_ ||
        (error != QSerialPort::ResourceError && error != QSerialPort::ReadError && error != QSerialPort::WriteError))
        return;
    // The cause only: the window names the port and says that it was lost.
    const QString reason = error == QSerialPort::ResourceError ? port_->errorString()
                                                               : QStringLiteral("the device was removed or hung up");
    Close();
    Q_EMIT Lost(generation_, reason);
}
