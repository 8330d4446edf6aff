#pragma once
// Puts a SimulatedBoard behind a pseudo-terminal, so the real serial layer can open it (POSIX only).
// Frames are time-stamped when their bytes arrive; paced, by the 9600 baud line they would have
// travelled (which leaves the OTP burn rule only its real margin).
// The server must run on a thread that is not put to sleep by the client: the client's 10 ms pauses
// between OTP writes would otherwise bunch the frames and the board would lose words. In-process,
// give it its own QThread (moveToThread) or run the tovrin-boardsim program.
#include "SimulatedBoard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>

class QSocketNotifier;
class QTimer;

class PtyBoardServer : public QObject {
    Q_OBJECT
public:
    static constexpr int SplitPauseMs = 40;
    static constexpr int LateReplyMs = 1100;

    // Opens a pseudo-terminal at once; IsOpen() tells whether that worked.
    PtyBoardServer(SimulatedBoard &board, bool paced, QObject *parent = nullptr);
    ~PtyBoardServer() override;

    bool IsOpen() const { return master >= 0; }
    QString ErrorString() const { return error; }
    // The slave side, for example "/dev/pts/3"; empty when closed.
    QString DevicePath() const { return slavePath; }

    // A stable name for the port; it follows the pty across reconnects and is removed on destruction.
    bool SetLink(const QString &path, QString *errorText = nullptr);
    QString LinkPath() const { return link; }

    // The board pulled off the line: the client sees its port fail.
    void DisconnectLine();
    // Plugged back: a fresh pseudo-terminal (the path may change; the link follows).
    bool Reconnect();

    // Milliseconds since the server started, the clock of the frame log.
    double NowMs() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

Q_SIGNALS:
    void FrameReceived(const QString &line); // one FormatFrame line per frame
    void LineLost();
    void DevicePathChanged(const QString &path);

private:
    struct TimedBytes {
        double dueMs;
        QByteArray bytes;
    };

    bool OpenPty();
    void ClosePty();
    void OnReadable();
    void Process(const QByteArray &bytes, double firstByteEndMs, double byteMs);
    void QueueOutput(const QByteArray &bytes, double atMs);
    void Pump();
    void ArmTimer();
    void WriteOut(const QByteArray &bytes);

    SimulatedBoard &board;
    bool paced;
    int master = -1;
    int slaveKeeper = -1; // held open so the pty does not hang up between clients
    QString slavePath;
    QString link;
    QString error;
    QSocketNotifier *notifier = nullptr;
    QTimer *timer;
    QElapsedTimer clock;
    double lineFreeMs = 0; // end of the last received byte on the modelled line
    double outFreeMs = 0; // end of the last sent byte, when paced
    std::deque<TimedBytes> inbox; // paced: received bytes waiting for their line time
    std::deque<TimedBytes> outbox; // bytes waiting for their send time
    int generation = 0;
};
