#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a service stop, Ctrl-C, a closed terminal) ask the program to stop
// instead of ending it wherever it stands, so that a burn under way finishes and is recorded
// first. SIGXFSZ no longer ends the program: the write past the file-size limit fails and is
// reported like any refused write. Once it is gone the three are ignored: the program is ending.
// POSIX only; elsewhere nothing is installed.
class StopSignals : public QObject {
    Q_OBJECT
public:
    // One per program: the handlers are the process's.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // A stop was asked for since start.
    static bool Requested();

Q_SIGNALS:
    // Emitted from the event loop, never from the handler.
    void StopRequested();

private:
    QSocketNotifier *notifier = nullptr;
};
