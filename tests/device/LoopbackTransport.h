#pragma once
#include "Transport.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <functional>

// In-memory transport: records what is sent and lets the test hand back blocks, at once
// or later through the event loop, the way a port would.
class LoopbackTransport : public Transport {
public:
    using Transport::Transport;

    bool SendBytes(const QByteArray &bytes) override
    {
        if (!open || bytes.isEmpty())
            return false;
        sent << bytes;
        if (onSend)
            onSend(bytes);
        return true;
    }
    bool IsOpen() const override { return open; }
    void SetSilenceFraming(bool atSilence) override { silenceFraming = atSilence; }

    void Push(const QByteArray &block) { Q_EMIT OnReceiveData(block); }
    void PushLater(int ms, const QByteArray &block)
    {
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, block] { Push(block); });
    }

    bool open = true;
    bool silenceFraming = true;
    QList<QByteArray> sent;
    std::function<void(const QByteArray &)> onSend;
};
