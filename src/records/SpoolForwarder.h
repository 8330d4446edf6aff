#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

// Forwards a station's spooled sessions and audit rows (see RecordSpool.h) to the line's history on
// PostgreSQL, on a thread of its own with connections of its own, so that nobody waits on the
// server: in order, each once, whenever the server answers. After a failure it tries again after a pause
// that doubles from FirstPauseMs up to LongestPauseMs. Sessions from the one held on are still
// being written and wait for it to be let go.
class SpoolForwarder : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstPauseMs = 1000;
    static constexpr int LongestPauseMs = 30000;
    // How long the station's end waits for the last sessions before leaving them to the next start.
    static constexpr int LastPassMs = 3000;

    SpoolForwarder(const QString &settingsFolder, const QString &historyValue, QObject *parent = nullptr);
    // Forwards what it can within LastPassMs (and one forward's own limits), then ends its thread.
    ~SpoolForwarder() override;
    SpoolForwarder(const SpoolForwarder &) = delete;
    SpoolForwarder &operator=(const SpoolForwarder &) = delete;

    // Sessions from session on are still being written; -1: none. Wakes the forwarder.
    void Hold(qint64 session);
    // Something that needs no holding (an audit row) was written to the spool: tries now.
    void Wake();
    // Someone else found the line's history not answering: until a try of the forwarder's own
    // reaches it again, Answering() is false.
    void NotAnswering();
    // Sessions let go and not yet in the line's history, as of the last try told here.
    int Waiting() const { return waiting; }
    // The line's history answered the last time it was asked; false until the first try reached it.
    bool Answering() const { return answering; }
    // Waits in an event loop until session reached the line's history, a try to reach it failed,
    // or limitMs passed: its number there, -1 when it has not arrived.
    qint64 WaitForwarded(qint64 session, int limitMs);

Q_SIGNALS:
    void WaitingChanged(int count);
    // A try ended; the forwarded sessions of it have been told.
    void TryEnded();

private:
    class Worker;
    friend class Worker;

    QThread thread;
    Worker *worker;
    std::atomic<qint64> held{-1};
    int waiting = 0;
    std::atomic<bool> answering{false};
    QHash<qint64, qint64> arrived; // spool session -> its number in the line's history
};
