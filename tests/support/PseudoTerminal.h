#pragma once
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

// The master side of a pseudo-terminal: the test plays the far end of the line on it,
// and SerialTransport opens slavePath like any serial device.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            CloseMaster();
            return;
        }
        const char *name = ptsname(master_);
        if (name)
            slavePath_ = QString::fromLocal8Bit(name);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal() { CloseMaster(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool IsValid() const { return master_ >= 0 && !slavePath_.isEmpty(); }
    QString SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    // Writes all bytes in one go where the kernel allows, as one burst on the line.
    bool Write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd pfd{master_, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
            }
        }
        return true;
    }

    // Reads until count bytes arrived or timeoutMs passed, blocking this thread only.
    QByteArray Read(qsizetype count, int timeoutMs)
    {
        QByteArray got;
        char buffer[4096];
        int waited = 0;
        while (got.size() < count && waited < timeoutMs) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, n);
                continue;
            }
            pollfd pfd{master_, POLLIN, 0};
            ::poll(&pfd, 1, 20);
            waited += 20;
        }
        return got;
    }

    void CloseMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    QString slavePath_;
};
