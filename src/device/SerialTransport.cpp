/*
 * Keeps a serial port on a thread of its own and hands it work as queued lambdas that run there in
 * call order. Opening, closing and waiting for sent bytes block the caller until the worker has
 * run its part, while sending returns at once. The shared open_ flag tells both threads whether
 * the port is up, and generation_ marks which worker a loss notice belongs to. StopWorker is the
 * common way down for closing, a failed open, a lost port and destruction.
 */
#include "SerialTransport.h"

#include "SerialPortWorker.h"

#include <QThread>

SerialTransport::SerialTransport(QObject *parent) : Port(parent), open_(std::make_shared<std::atomic_bool>(false))
{
}

SerialTransport::~SerialTransport() { StopWorker(); }

bool SerialTransport::OpenPort(const QString &name, QString *errorText)
{
    ClosePort();
    portName_ = name;
    if (name.trimmed().isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("No serial port chosen");
        return false;
    }

    ++generation_;
    open_ = std::make_shared<std::atomic_bool>(false);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("serial port"));
    worker_ = new SerialPortWorker(generation_, open_, silenceFraming_);
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &SerialPortWorker::BlockReceived, this, &SerialTransport::DeliverBlock, Qt::QueuedConnection);
    connect(worker_, &SerialPortWorker::Lost, this, &SerialTransport::HandleLost, Qt::QueuedConnection);
    // The line must be served even while the window thread is busy.
    thread_->start(QThread::TimeCriticalPriority);

    bool opened = false;
    QString reason;
    SerialPortWorker *worker = worker_;
    // The lambda may hold references to these locals only because the call blocks until Open has
    // returned.
    QMetaObject::invokeMethod(
        worker_, [worker, &name, &opened, &reason] { opened = worker->Open(name, &reason); },
        Qt::BlockingQueuedConnection);
    if (!opened) {
        StopWorker();
        if (errorText)
            *errorText = reason;
        return false;
    }
    return true;
}

void SerialTransport::ClosePort() { StopWorker(); }

bool SerialTransport::SendBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !IsOpen())
        return false;
    // Queued calls to one receiver run in call order, so frames leave in call order.
    SerialPortWorker *worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, bytes] { worker->Write(bytes); }, Qt::QueuedConnection);
    return true;
}

bool SerialTransport::WaitSent()
{
    if (!IsOpen())
        return false;
    // Queued calls run in call order: when this one has run, every earlier Write has too.
    SerialPortWorker *worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker] { worker->Drain(); }, Qt::BlockingQueuedConnection);
    // Asked again, since the worker clears the flag if the port was lost before the drain ran.
    return IsOpen();
}

void SerialTransport::SetSilenceFraming(bool atSilence)
{
    silenceFraming_ = atSilence;
    // Without a worker the setting is only stored; OpenPort gives it to the next one.
    if (!thread_)
        return;
    SerialPortWorker *worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, atSilence] { worker->SetSilenceFraming(atSilence); }, Qt::QueuedConnection);
}

bool SerialTransport::IsOpen() const { return thread_ && open_->load(); }

void SerialTransport::DeliverBlock(quint64, const QByteArray &block) { Q_EMIT OnReceiveData(block); }

void SerialTransport::HandleLost(quint64 generation, const QString &reason)
{
    // A notice from a port closed or replaced since is stale.
    if (generation != generation_ || !thread_)
        return;
    // Stopped before the signal, so a slot finds the port closed and can open it again.
    StopWorker();
    Q_EMIT PortLost(reason);
}

void SerialTransport::StopWorker()
{
    if (!thread_)
        return;
    open_->store(false);
    SerialPortWorker *worker = worker_;
    // Writes queued earlier still run before Close, and blocking here releases the port before the
    // thread quits.
    QMetaObject::invokeMethod(
        worker_, [worker] { worker->Close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_; // the worker went with the thread's finish
    thread_ = nullptr;
    worker_ = nullptr;
}
