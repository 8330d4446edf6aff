#pragma once
// A fixture: several boards at once, each in its own socket with its port and its channel of the
// meter's scanner, one bridge source feeding them all. Every socket runs the line's sequence on a
// thread of its own, so register traffic goes on all ports together; a reading waits until each
// running socket wants one, then the source is set and settled once per point and each socket's
// output read through the scanner. A socket's fault ends that socket's run only.
#include "InstrumentSettings.h"
#include "LineRun.h"
#include "PointMeasurer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class ProfileFile;
class QThread;

struct FixtureSocket {
    int index = 1; // from 1, as the fixture is labelled
    QString port;
    int channel = 0; // of the meter's scanner
};

// [Fixture] and [Socket1] .. [SocketN] of tovrin.ini.
struct FixtureSetup {
    QList<FixtureSocket> sockets;
    QString channelCommand;
    QString problem; // why the fixture cannot run as written; empty when it can

    // A station of one board (Sockets=1 or no [Fixture]) has no sockets.
    bool IsFixture() const { return !sockets.isEmpty(); }
    // The command that closes a socket's channel.
    QString ChannelCommandFor(const FixtureSocket &socket) const;

    static FixtureSetup Read(const ProfileFile &localSettings);
};

// The meter, its scanner and the source, shared by the sockets' threads. Lives on the thread that
// created it, which must keep handling events while the sockets run.
class FixtureInstruments : public QObject {
    Q_OBJECT
public:
    // outputPerMvPerV: how far the boards' output moves per mV/V of the source, for the source's
    // part of each reading's uncertainty.
    FixtureInstruments(
        const InstrumentSettings &settings, FixtureSetup setup, double outputPerMvPerV, QObject *parent = nullptr);
    ~FixtureInstruments() override;

    // Before the sockets start: the sockets whose readings are waited for.
    void Expect(const QList<int> &sockets);
    // From a socket's thread: returns once the fixture has read this socket's output at the point.
    MeasureOutcome Measure(const FixtureSocket &socket, const QString &unit, double sensorMvPerV, QString &meter);
    // From a socket's thread: it wants no more readings; the others no longer wait for it.
    void Leave(int socket);

private:
    struct Request {
        FixtureSocket socket;
        QString unit;
        double input = 0;
        std::optional<MeasureOutcome> outcome;
        QString meter;
    };
    void Serve();
    void Wake();

    FixtureSetup setup;
    double outputPerMvPerV;
    PointMeasurer measurer;
    std::mutex mutex;
    std::condition_variable answered;
    std::set<int> running;
    std::map<int, Request *> waiting;
    bool serving = false;
};

// One panel: the serial numbers scanned in socket order (empty: the socket is left out), run
// together. Run returns once every socket has ended, handling events meanwhile.
class FixtureRun : public QObject {
    Q_OBJECT
public:
    FixtureRun(QString settingsFolder, FixtureSetup setup, TProduct product, QObject *parent = nullptr);
    ~FixtureRun() override;

    // Called on each socket's workflow before its run (who runs the panel, for one).
    void PrepareEach(std::function<void(Workflow &)> prepare) { prepareEach = std::move(prepare); }
    // One result per socket, in socket order; nullopt for a socket left empty.
    QList<std::optional<LineResult>> Run(const QStringList &serials);
    // body on the socket's own workflow (the product chosen, its readings through the fixture's
    // scanner) on a thread of its own; returns once it has, handling events meanwhile.
    void OnSocket(const FixtureSocket &socket, const std::function<void(Workflow &)> &body);
    // Each socket ends at its next step before the burn, as a board alone does; asked before Run,
    // the panel's sockets stop before anything is opened. From any thread.
    void RequestStop();
    bool Running() const { return !threads.isEmpty(); }

    // A batch run's line for a socket: the board's line with its socket, or result EMPTY.
    static QByteArray JsonLine(int socket, const std::optional<LineResult> &result);

Q_SIGNALS:
    void SocketStarted(int socket);
    void SocketStep(int socket, const QString &name);
    void SocketFinished(int socket, const LineResult &result);

private:
    // A socket's workflow on its thread: the product, prepareEach, its readings through the scanner.
    void Prepare(Workflow &flow, const FixtureSocket &socket);

    QString folder;
    FixtureSetup setup;
    TProduct product;
    std::unique_ptr<FixtureInstruments> instruments;
    QList<QThread *> threads;
    std::mutex runsMutex;
    QList<LineRun *> runs;
    bool stopRequested = false;
    std::function<void(Workflow &)> prepareEach;
};
