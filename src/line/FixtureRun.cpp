/*
 * Reads a fixture's setup and runs the boards of its sockets at the same time, one thread per
 * board, with a single set of instruments between them. Run tells the instruments which sockets to
 * expect and starts the threads; each board's Workflow then asks for readings through Measure,
 * which blocks until Serve has answered. Serve works in rounds, once all boards still running are
 * waiting, and Leave takes a finished board out of that count. Serve and the results arrive as
 * queued calls on the thread that owns these objects, so that thread has to keep handling events
 * while boards run.
 */
#include "FixtureRun.h"

#include "LineReport.h"
#include "LocalSettings.h"
#include "ProfileFile.h"
#include "ReadingTrace.h"
#include "Workflow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>

namespace {

// Section names outlive the keys placed in them.
constexpr std::array<const char *, LocalSettings::Fixture::MaxSockets> SocketSections{"Socket1", "Socket2", "Socket3",
    "Socket4", "Socket5", "Socket6", "Socket7", "Socket8", "Socket9", "Socket10", "Socket11", "Socket12", "Socket13",
    "Socket14", "Socket15", "Socket16"};

} // namespace

QString FixtureSetup::ChannelCommandFor(const FixtureSocket &socket) const
{
    // A copy, since replace changes the string in place and the setup's template is needed for the
    // next socket. Channel 103 turns ROUT:CLOS (@{channel}) into ROUT:CLOS (@103).
    QString command = channelCommand;
    return command.replace(QStringLiteral("{channel}"), QString::number(socket.channel));
}

FixtureSetup FixtureSetup::Read(const ProfileFile &localSettings)
{
    namespace F = LocalSettings::Fixture;
    const ProfileView view = localSettings.Read();
    FixtureSetup setup;
    const int count = ReadSetting(view, F::Sockets);
    // One socket means no fixture: the setup goes back without sockets and without a problem, and
    // the rest of the section is not looked at.
    if (count == 1)
        return setup;
    // Sockets read so far are dropped, so a setup with a problem has none and cannot be used in
    // part.
    const auto refuse = [&setup](const QString &problem) {
        setup.sockets.clear();
        setup.problem = problem + QStringLiteral(" Correct tovrin.ini and start the station again.");
        return setup;
    };
    // This test also protects the index into SocketSections below, which has MaxSockets entries.
    if (count < 1 || count > F::MaxSockets)
        return refuse(
            QStringLiteral("Sockets=%1 in [Fixture]: a fixture holds 1 to %2 sockets.").arg(count).arg(F::MaxSockets));
    setup.channelCommand = ReadSetting(view, F::ChannelCommand).trimmed();
    if (!setup.channelCommand.contains(QLatin1String("{channel}")))
        return refuse(QStringLiteral("ChannelCommand in [Fixture] must name the meter's channel select with "
                                     "{channel} in it, for example ROUT:CLOS (@{channel}), or the meter reads "
                                     "the same board for every socket."));
    QSet<QString> ports;
    QSet<int> channels;
    for (int k = 1; k <= count; ++k) {
        const char *section = SocketSections[static_cast<std::size_t>(k - 1)];
        FixtureSocket socket;
        socket.index = k;
        socket.port = ReadSetting(view, F::Port.In(section)).trimmed();
        socket.channel = ReadSetting(view, F::Channel.In(section));
        if (socket.port.isEmpty())
            return refuse(QStringLiteral("[%1] names no Port.").arg(QLatin1String(section)));
        if (socket.channel < 1)
            return refuse(QStringLiteral("[%1] names no Channel of the meter's scanner (a whole number from 1).")
                              .arg(QLatin1String(section)));
        // Two sockets on one port or one scanner channel would have one board programmed or read
        // in place of another, so each must be unique in the fixture.
        if (ports.contains(socket.port))
            return refuse(QStringLiteral("[%1] names port %2, which another socket has.")
                              .arg(QLatin1String(section), socket.port));
        if (channels.contains(socket.channel))
            return refuse(QStringLiteral("[%1] names channel %2, which another socket has.")
                              .arg(QLatin1String(section))
                              .arg(socket.channel));
        ports.insert(socket.port);
        channels.insert(socket.channel);
        setup.sockets << socket;
    }
    return setup;
}

FixtureInstruments::FixtureInstruments(
    const InstrumentSettings &settings, FixtureSetup s, double outputPerMvPerV, QObject *parent)
    : QObject(parent), setup(std::move(s)), outputPerMvPerV(outputPerMvPerV), measurer(settings)
{
}

FixtureInstruments::~FixtureInstruments() = default;

// Has to be called before the sockets' threads start. Serve compares the waiting requests with
// this set, and a board missing from it would not be waited for.
void FixtureInstruments::Expect(const QList<int> &sockets)
{
    const std::lock_guard lock(mutex);
    running = std::set<int>(sockets.cbegin(), sockets.cend());
}

MeasureOutcome FixtureInstruments::Measure(
    const FixtureSocket &socket, const QString &unit, double sensorMvPerV, QString &meter)
{
    // The request lives on this thread's stack and waiting holds only a pointer to it. That holds
    // good because this call does not return before the outcome is set, and Serve removes the
    // pointer under the same lock that sets it.
    Request request{socket, unit, sensorMvPerV, std::nullopt, {}};
    std::unique_lock lock(mutex);
    waiting[socket.index] = &request;
    Wake();
    // The wait gives up the mutex, so that Serve and the other sockets can get in. The condition
    // guards against wakeups meant for another socket, as notify_all wakes them all.
    answered.wait(lock, [&request] { return request.outcome.has_value(); });
    meter = request.meter;
    return *request.outcome;
}

// Without this the boards still running would wait for a reading that the finished one will not
// ask for. Wake is needed because the smaller count may complete a round: with 3 running and 2
// waiting, the third one leaving makes it 2 of 2.
void FixtureInstruments::Leave(int socket)
{
    const std::lock_guard lock(mutex);
    running.erase(socket);
    Wake();
}

void FixtureInstruments::Wake()
{
    // The instruments are driven from their own thread only.
    QMetaObject::invokeMethod(this, &FixtureInstruments::Serve, Qt::QueuedConnection);
}

void FixtureInstruments::Serve()
{
    // Waiting for an instrument handles events, and so a second call of this.
    if (serving)
        return;
    serving = true;
    // Goes round again after each batch, because calls that came in meanwhile returned at the test
    // of serving. Requests they announced are picked up here.
    for (;;) {
        std::vector<Request *> round;
        {
            const std::lock_guard lock(mutex);
            // A point is read once every running socket wants a reading: one settling serves them all.
            if (waiting.empty() || waiting.size() < running.size())
                break;
            for (const auto &[socket, request] : waiting)
                round.push_back(request);
        }
        // The same point together, so that the source steps once for them.
        std::stable_sort(round.begin(), round.end(), [](const Request *a, const Request *b) {
            return a->unit != b->unit ? a->unit < b->unit : a->input < b->input;
        });
        // Every board has stood still since the round began, so once one output has settled at a
        // point the others at it have been fed the settled source for as long: they only confirm.
        std::optional<std::pair<QString, double>> settledAt;
        // The mutex is not held while measuring, so boards already answered can queue their next
        // request. It goes into waiting and not into this round.
        for (Request *request : round) {
            // With three boards at the same unit and input, the first gets a full settling and the
            // other two only confirm. A reading without a value clears settledAt, so the next
            // board settles in full again.
            const bool confirm = settledAt == std::pair(request->unit, request->input);
            MeasureOutcome outcome =
                measurer.Measure(request->unit, request->input, setup.ChannelCommandFor(request->socket),
                    outputPerMvPerV, confirm ? PointMeasurer::Settle::Confirm : PointMeasurer::Settle::Full);
            if (outcome.value)
                settledAt = std::pair(request->unit, request->input);
            else
                settledAt.reset();
            // Outcome, removal and notification happen under one lock. Once it is released the
            // waiting thread may return and its request is gone, so the pointer must not be used
            // after this block.
            const std::lock_guard lock(mutex);
            request->meter = measurer.MeterIdentity();
            request->outcome = std::move(outcome);
            waiting.erase(request->socket.index);
            answered.notify_all();
        }
    }
    serving = false;
}

FixtureRun::FixtureRun(QString settingsFolder, FixtureSetup s, TProduct p, QObject *parent)
    : QObject(parent), folder(std::move(settingsFolder)), setup(std::move(s)), product(std::move(p))
{
    ProfileFile local(LocalSettings::PathIn(folder));
    instruments = std::make_unique<FixtureInstruments>(InstrumentSettings::Read(local), setup,
        OutputPerMvPerV(product.OutputLow, product.OutputHigh, product.InputSpan));
}

FixtureRun::~FixtureRun()
{
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
}

void FixtureRun::RequestStop()
{
    // The lock keeps the pointers in runs valid: a socket's thread takes its run off the list
    // under the same lock before the run is destroyed.
    const std::lock_guard lock(runsMutex);
    stopRequested = true;
    // Straight to each run's flag: a socket's thread runs no event loop of its own before the
    // burn, so a queued call could come too late.
    for (LineRun *run : std::as_const(runs))
        run->RequestStop();
}

QList<std::optional<LineResult>> FixtureRun::Run(const QStringList &serials)
{
    QList<std::optional<LineResult>> results(setup.sockets.size());
    QList<int> used;
    // value(i) gives an empty string past the end of the list, so sockets without a serial are
    // left out of the count.
    for (qsizetype i = 0; i < setup.sockets.size(); ++i)
        if (!serials.value(i).trimmed().isEmpty())
            used << setup.sockets[i].index;
    instruments->Expect(used);

    QEventLoop loop;
    int left = static_cast<int>(used.size());
    for (qsizetype i = 0; i < setup.sockets.size(); ++i) {
        const FixtureSocket socket = setup.sockets[i];
        const QString serial = serials.value(i).trimmed();
        if (serial.isEmpty())
            continue;
        QThread *thread = QThread::create([this, socket, serial, &results, i] {
            Workflow flow(folder);
            Prepare(flow, socket);
            LineRun run(flow);
            QObject::connect(&run, &LineRun::StepStarted, this,
                [this, index = socket.index](const QString &name) { Q_EMIT SocketStep(index, name); });
            {
                // Adding the run and looking at the flag under one lock leaves no gap: a stop
                // either comes first and is seen here, or comes later and finds the run in the
                // list.
                const std::lock_guard lock(runsMutex);
                runs << &run;
                if (stopRequested)
                    run.RequestStop();
            }
            LineResult result = run.Run(serial, socket.port);
            // Comes as soon as the board is done, before any reporting, so that the others' next
            // round is not held up.
            instruments->Leave(socket.index);
            {
                const std::lock_guard lock(runsMutex);
                runs.removeOne(&run);
            }
            // Passed to the thread of this object, so results is written and the signal sent from
            // one thread only. The reference to results stays good because Run delivers these
            // calls before it returns.
            QMetaObject::invokeMethod(this, [this, &results, i, index = socket.index, result] {
                results[i] = result;
                Q_EMIT SocketFinished(index, result);
            });
        });
        // With loop as the context the count goes down on the loop's own thread, one call at a
        // time, and needs no lock.
        connect(thread, &QThread::finished, &loop, [&left, &loop] {
            if (--left == 0)
                loop.quit();
        });
        threads << thread;
        Q_EMIT SocketStarted(socket.index);
        thread->start();
    }
    // With no socket in use no thread would ever end the loop, and exec would not return.
    if (left > 0)
        loop.exec();
    // The finished signal is sent while the thread is still winding up; wait makes sure it has
    // ended before it is deleted.
    for (QThread *thread : std::as_const(threads)) {
        thread->wait();
        delete thread;
    }
    // Leaves nothing for the destructor to wait for or delete a second time.
    threads.clear();
    // The results' own calls may still wait in the queue behind the threads' ends.
    QCoreApplication::sendPostedEvents(this);
    {
        // A stop asked before the panel began counts for it, and only for it.
        const std::lock_guard lock(runsMutex);
        stopRequested = false;
    }
    return results;
}

void FixtureRun::Prepare(Workflow &flow, const FixtureSocket &socket)
{
    flow.LoadHasMcu();
    flow.ChooseProduct(product, Workflow::Remember::ThisRun);
    // Runs after the product is chosen and before the board starts, on the socket's own thread, so
    // it may be called for several sockets at once.
    if (prepareEach)
        prepareEach(flow);
    FixtureInstruments *shared = instruments.get();
    // From here on the flow's readings go through the shared instruments. The socket is captured
    // by value, the instruments by a pointer that the FixtureRun keeps alive.
    flow.MeasureInFixture(socket.index, [shared, socket](const QString &unit, double input, QString &meter) {
        return shared->Measure(socket, unit, input, meter);
    });
}

void FixtureRun::OnSocket(const FixtureSocket &socket, const std::function<void(Workflow &)> &body)
{
    // With a single socket expected, each of its requests completes a round by itself and is
    // served without waiting for others.
    instruments->Expect({socket.index});
    QEventLoop loop;
    QThread *thread = QThread::create([this, socket, &body] {
        Workflow flow(folder);
        Prepare(flow, socket);
        body(flow);
        instruments->Leave(socket.index);
    });
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // The loop is what lets Serve run on this thread while body measures. A plain wait here would
    // block both sides for good, the body waiting for a reading and this thread for the body.
    loop.exec();
    thread->wait();
    delete thread;
}

QByteArray FixtureRun::JsonLine(int socket, const std::optional<LineResult> &result)
{
    // The board's line is parsed again to add the socket to the same object, so it keeps the
    // fields of a single board's line. A socket without a result reads EMPTY.
    QJsonObject line = result ? QJsonDocument::fromJson(LineReport::JsonLine(*result)).object()
                              : QJsonObject{{QStringLiteral("result"), QStringLiteral("EMPTY")}};
    line.insert(QStringLiteral("socket"), socket);
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}
