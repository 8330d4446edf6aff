#include "PtyBoardServer.h"

#include "Protocol.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyBoardServer::PtyBoardServer(SimulatedBoard &b, bool isPaced, QObject *parent)
    : QObject(parent), board(b), paced(isPaced), timer(new QTimer(this)), watch(new QTimer(this))
{
    clock.start();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &PtyBoardServer::Pump);
    watch->setInterval(1);
    watch->setTimerType(Qt::PreciseTimer);
    connect(watch, &QTimer::timeout, this, &PtyBoardServer::Watch);
    OpenPty();
}

PtyBoardServer::~PtyBoardServer()
{
    ClosePty();
    if (!link.isEmpty())
        QFile::remove(link);
}

bool PtyBoardServer::OpenPty()
{
    const auto fail = [this](const char *what) {
        error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        ClosePty();
        return false;
    };
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return fail("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0)
        return fail("grantpt/unlockpt");
    const char *name = ptsname(master);
    if (!name)
        return fail("ptsname");
    slavePath = QString::fromLocal8Bit(name);
    slaveKeeper = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveKeeper < 0)
        return fail("open slave");
    // Raw line: no echo of our replies back to us, no line editing, no CR/LF translation.
    termios tio{};
    if (tcgetattr(slaveKeeper, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(slaveKeeper, TCSANOW, &tio);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PtyBoardServer::OnReadable);
    error.clear();
    return true;
}

void PtyBoardServer::ClosePty()
{
    delete notifier;
    notifier = nullptr;
    if (slaveKeeper >= 0)
        ::close(slaveKeeper);
    if (master >= 0)
        ::close(master);
    slaveKeeper = master = -1;
    slavePath.clear();
    inbox.clear();
    outbox.clear();
    timer->stop();
    watch->stop();
    ++generation;
}

bool PtyBoardServer::SetLink(const QString &path, QString *errorText)
{
    QFile::remove(path);
    if (!QFile::link(slavePath, path)) {
        if (errorText)
            *errorText = QStringLiteral("Cannot create the link %1").arg(path);
        return false;
    }
    link = path;
    return true;
}

void PtyBoardServer::DisconnectLine()
{
    if (!IsOpen())
        return;
    ClosePty();
    Q_EMIT LineLost();
}

bool PtyBoardServer::Reconnect()
{
    if (IsOpen())
        return true;
    if (!OpenPty())
        return false;
    if (!link.isEmpty())
        SetLink(link);
    Q_EMIT DevicePathChanged(slavePath);
    return true;
}

void PtyBoardServer::OnReadable()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            const QByteArray bytes(buffer, static_cast<qsizetype>(n));
            const double now = NowMs();
            if (paced) {
                // On the line a byte ends 1.04 ms after the previous one at the earliest.
                // Bytes queued behind ones read late may have come as much earlier as those.
                const double start = std::max(now, lineFreeMs);
                const double late = Held(start - std::max(quietMs, lineFreeMs - lineLateMs));
                lineFreeMs = start + static_cast<double>(n) * Protocol::ByteMilliseconds;
                lineLateMs = late;
                inbox.push_back({lineFreeMs, bytes, late});
                ArmTimer();
            } else {
                Process(bytes, now, 0.0, Held(now - quietMs)); // frames take the time they were read
            }
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (watch->isActive())
                quietMs = NowMs();
            return;
        }
        if (n < 0 && errno == EINTR)
            return;
        // EIO without a client is normal only when nobody holds the slave; we always do, so this is real.
        notifier->setEnabled(false);
        return;
    }
}

void PtyBoardServer::Process(const QByteArray &bytes, double firstByteEndMs, double byteMs, double lateMs)
{
    const std::uint64_t before = board.FramesReceived();
    std::vector<BoardReply> replies;
    // Byte by byte, so that two frames in one read get their own line times.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const double t = firstByteEndMs + static_cast<double>(i) * byteMs;
        for (auto &r : board.Feed(bytes.mid(i, 1), t, lateMs))
            replies.push_back(std::move(r));
    }
    if (Burning() && !watch->isActive()) {
        quietMs = NowMs();
        watch->start();
    }
    const auto &log = board.FrameLog();
    const auto fresh = std::min<std::uint64_t>(board.FramesReceived() - before, log.size());
    for (auto i = log.size() - fresh; i < log.size(); ++i)
        Q_EMIT FrameReceived(FormatFrame(log[i]));
    const double now = NowMs();
    for (const BoardReply &reply : replies) {
        switch (reply.delivery) {
        case ReplyDelivery::Prompt:
            QueueOutput(reply.bytes, now);
            break;
        case ReplyDelivery::Split: {
            const auto half = reply.bytes.size() / 2;
            QueueOutput(reply.bytes.left(half), now);
            QueueOutput(reply.bytes.mid(half), now + SplitPauseMs);
            break;
        }
        case ReplyDelivery::Late:
            QueueOutput(reply.bytes, now + LateReplyMs);
            break;
        case ReplyDelivery::Disconnect:
            // Leave the notifier's handler before the descriptor goes.
            QTimer::singleShot(0, this, [this, g = generation] {
                if (g == generation)
                    DisconnectLine();
            });
            return;
        }
    }
}

void PtyBoardServer::QueueOutput(const QByteArray &bytes, double atMs)
{
    if (paced) {
        // One byte every 1.04 ms, never before the line is free.
        double t = std::max(atMs, outFreeMs);
        for (char c : bytes) {
            t += Protocol::ByteMilliseconds;
            outbox.push_back({t, QByteArray(1, c)});
        }
        outFreeMs = t;
    } else {
        outbox.push_back({atMs, bytes});
    }
    std::stable_sort(
        outbox.begin(), outbox.end(), [](const TimedBytes &a, const TimedBytes &b) { return a.dueMs < b.dueMs; });
    ArmTimer();
}

void PtyBoardServer::Pump()
{
    // Qt's timers count whole milliseconds: what is due goes at the tick nearest its time, up to
    // half a millisecond early, rather than up to a whole one late on every byte.
    const double now = NowMs() + 0.5;
    while (!inbox.empty() && inbox.front().dueMs <= now) {
        const TimedBytes item = inbox.front();
        inbox.pop_front();
        const double firstEnd = item.dueMs - static_cast<double>(item.bytes.size() - 1) * Protocol::ByteMilliseconds;
        Process(item.bytes, firstEnd, Protocol::ByteMilliseconds, item.lateMs);
        if (!IsOpen())
            return;
    }
    QByteArray out;
    while (!outbox.empty() && outbox.front().dueMs <= now) {
        out += outbox.front().bytes;
        outbox.pop_front();
    }
    if (!out.isEmpty())
        WriteOut(out);
    ArmTimer();
}

double PtyBoardServer::Held(double unseenMs) const
{
    // Looked at every millisecond, the line is seen late by a little anyway; only a longer silence
    // is this host holding the server off. Counting the little would excuse writes sent back to
    // back, which come 4.2 ms apart at 9600 baud, a hair inside the burn time.
    return watch->isActive() && unseenMs >= HeldOffMs ? unseenMs : 0.0;
}

bool PtyBoardServer::Burning() const
{
    return board.Reg(Chip::RegProgramEnable) == Chip::ProgramEnableOn;
}

void PtyBoardServer::Watch()
{
    if (!Burning() || master < 0) {
        watch->stop();
        return;
    }
    // Bytes already waiting came while this loop was held off: their time stays unknown.
    int waiting = 0;
    if (::ioctl(master, FIONREAD, &waiting) == 0 && waiting == 0)
        quietMs = NowMs();
}

void PtyBoardServer::ArmTimer()
{
    double next = -1;
    if (!inbox.empty())
        next = inbox.front().dueMs;
    if (!outbox.empty() && (next < 0 || outbox.front().dueMs < next))
        next = outbox.front().dueMs;
    if (next < 0) {
        timer->stop();
        return;
    }
    const double wait = std::max(0.0, std::round(next - NowMs()));
    timer->start(static_cast<int>(wait));
}

void PtyBoardServer::WriteOut(const QByteArray &bytes)
{
    if (master < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // the client's side is full or gone; a real line drops the bytes too
        }
    }
}
