#pragma once
// Puts a SimulatedBoard behind a pseudo-terminal, so the real serial layer can open it (POSIX only).
// Frames are time-stamped when their bytes arrive; paced, by the 9600 baud line they would have
// travelled (which leaves the OTP burn rule only its real margin).
// The server must run on a thread that is not put to sleep by the client: the client's 10 ms pauses
// between OTP writes would otherwise bunch the frames and the board would lose words. In-process,
// give it its own QThread (moveToThread) or run the tovrin-boardsim program.
// While the board's programming is enabled the server looks at the line every millisecond, so that
// when this host holds it off, the board knows its frames may have come earlier than they were read
// and does not blame the writer for the server's own delay.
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
    static constexpr double HeldOffMs = 3.0; // a longer silence of the line watch is a stall of ours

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
        double lateMs = 0; // received: how much earlier they may have come
    };

    bool OpenPty();
    void ClosePty();
    void OnReadable();
    void Process(const QByteArray &bytes, double firstByteEndMs, double byteMs, double lateMs);
    double Held(double unseenMs) const;
    bool Burning() const;
    void Watch();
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
    QTimer *watch; // runs while programming is enabled
    double quietMs = 0; // watched: the last time the line was seen with nothing waiting
    QElapsedTimer clock;
    double lineFreeMs = 0; // end of the last received byte on the modelled line
    double lineLateMs = 0; // and how much earlier it may have ended
    double outFreeMs = 0; // end of the last sent byte, when paced
    std::deque<TimedBytes> inbox; // paced: received bytes waiting for their line time
    std::deque<TimedBytes> outbox; // bytes waiting for their send time
    int generation = 0;
};
