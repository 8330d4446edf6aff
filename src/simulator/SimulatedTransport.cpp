/*
 * Carries bytes between a caller and the simulated board without a real port. SendBytes feeds the
 * board at once and schedules its replies on timers, so OnReceiveData is emitted from the event
 * loop and not inside the call. Opening and closing change the session number, and a timer from
 * another session does nothing.
 */
#include "SimulatedTransport.h"

#include <QTimer>

SimulatedTransport::SimulatedTransport(SimulatedBoard &board, QObject *parent) : Port(parent), target(board)
{
    clock.start();
}

bool SimulatedTransport::Open()
{
    if (!open) {
        open = true;
        ++session;
    }
    return true;
}

bool SimulatedTransport::OpenPort(const QString &portName, QString *)
{
    name = portName;
    return Open();
}

void SimulatedTransport::Close()
{
    if (open) {
        open = false;
        ++session;
    }
}

bool SimulatedTransport::SendBytes(const QByteArray &bytes)
{
    if (!open || bytes.isEmpty())
        return false;
    const double nowMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    for (const BoardReply &reply : target.Feed(bytes, nowMs)) {
        switch (reply.delivery) {
        case ReplyDelivery::Prompt:
            Deliver(reply.bytes, 0);
            break;
        case ReplyDelivery::Split: {
            // Nine bytes arrive as four at once and five after SplitPauseMs.
            const auto half = reply.bytes.size() / 2;
            Deliver(reply.bytes.left(half), 0);
            Deliver(reply.bytes.mid(half), SplitPauseMs);
            break;
        }
        case ReplyDelivery::Late:
            Deliver(reply.bytes, LateReplyMs);
            break;
        case ReplyDelivery::Disconnect:
            // Never inside SendBytes: the caller must not see the port vanish under its feet.
            QTimer::singleShot(0, this, [this, s = session] {
                if (s == session)
                    LoseLine();
            });
            return true;
        }
    }
    return true;
}

void SimulatedTransport::Deliver(const QByteArray &block, int delayMs)
{
    // The session check is needed besides open: after a close and reopen the port is open again,
    // but the old block must not arrive.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, block, s = session] {
        if (s == session && open)
            Q_EMIT OnReceiveData(block);
    });
}

void SimulatedTransport::LoseLine()
{
    if (!open)
        return;
    // Closed first, so that a receiver of PortLost finds IsOpen() false and may open again.
    Close();
    Q_EMIT PortLost(QStringLiteral("the simulated board was disconnected"));
}
