/*
 * Runs one panel from the command line: it checks the request, then the station, then the lock,
 * and only after that lets FixtureRun work on the boards. Each of these checks can end the run
 * through Refuse with one JSON line and an exit code. The results are then gone through in socket
 * order, which numbers the retests, keeps the count of fails in a row, prints a line per socket
 * and finds the exit code. The history's counts are read before the run, and a new lock is written
 * after the last line.
 */
#include "FixtureBatch.h"

#include "CommandLine.h"
#include "FixtureRun.h"
#include "LineHistory.h"
#include "LineReport.h"
#include "LocalSettings.h"
#include "StationCheck.h"
#include "StopSignals.h"
#include "Workflow.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitStationError = 3;
// How long a batch run waits for a session to reach the line's history on a server.
constexpr int ForwardMs = 5000;

void PrintLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Refuse(const QString &reason, const QString &code, int exit)
{
    PrintLine(LineReport::ErrorLine(reason, code));
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return exit;
}

} // namespace

namespace FixtureBatch {

int Run(Workflow &flow, const QString &folder, const FixtureSetup &fixture, QStringList serials, const QString &person,
    const QString &order, StopSignals &stop)
{
    for (QString &serial : serials) {
        serial = serial.trimmed();
        if (serial == QLatin1String("-"))
            serial.clear();
    }
    // The loops below use the index of a serial for fixture.sockets too, so a longer list must not
    // get past this point. A shorter one may: the sockets left over count as empty.
    if (serials.size() > fixture.sockets.size())
        return Refuse(QStringLiteral("%1 serial numbers for a fixture of %2 sockets.")
                          .arg(serials.size())
                          .arg(fixture.sockets.size()),
            {}, CommandLine::ExitUsage);
    if (!flow.HasMeter() || !flow.HasSource())
        return Refuse(QStringLiteral("A fixture reads its boards through the meter's scanner with the bridge source: "
                                     "set Address in [Meter] and [Source] of tovrin.ini."),
            {}, CommandLine::ExitUsage);
    QString firstPort;
    for (qsizetype i = 0; i < serials.size(); ++i) {
        if (serials[i].isEmpty())
            continue;
        if (const QString problem = LineRun::SerialProblem(serials[i], LineRun::SerialPattern(flow));
            !problem.isEmpty())
            return Refuse(
                QStringLiteral("Socket %1: %2").arg(fixture.sockets[i].index).arg(problem), {}, CommandLine::ExitUsage);
        // indexOf finds the first equal entry, so in A1, B2, A1 the third one yields 0 instead of
        // 2 and is refused. The serials are already trimmed, so stray spaces do not hide a
        // duplicate.
        if (serials.indexOf(serials[i]) != i)
            return Refuse(QStringLiteral("Serial number %1 is given for two sockets.").arg(serials[i]), {},
                CommandLine::ExitUsage);
        // The first socket in use supplies the port for the full station check below; it staying
        // empty also shows that no serial was given at all.
        if (firstPort.isEmpty())
            firstPort = fixture.sockets[i].port;
    }
    if (firstPort.isEmpty())
        return Refuse(QStringLiteral("Every socket is left empty: give a serial number with --serial."), {},
            CommandLine::ExitUsage);
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty())
        return Refuse(problem, {}, CommandLine::ExitUsage);
    if (person.isEmpty() && ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::OperatorRequired))
        return Refuse(QStringLiteral("This station records who runs each board (OperatorRequired in [Line] of "
                                     "tovrin.ini): name the operator with --operator."),
            {}, CommandLine::ExitUsage);

    // The instruments and the history once, each socket's port on its own.
    QList<PartStatus> parts = StationCheck::CheckAll(flow, firstPort);
    // CheckAll has already been given firstPort, so only the other sockets in use are added. Ports
    // of empty sockets are not checked and cannot stop the panel.
    for (qsizetype i = 0; i < serials.size(); ++i)
        if (!serials[i].isEmpty() && fixture.sockets[i].port != firstPort)
            parts << StationCheck::CheckPort(fixture.sockets[i].port);
    if (const std::optional<PartStatus> problem = StationCheck::FirstProblem(parts))
        return Refuse(QStringLiteral("STATION ERROR (%1): %2 No board is judged or burned.")
                          .arg(StationCheck::Name(problem->part), problem->text),
            StationCheck::Code(problem->part), ExitStationError);
    // The panel measures through the instruments that FixtureRun sets up for itself, not through
    // this flow, so the flow lets go of its own before that run is created.
    flow.ReleaseInstruments();

    LineHistory history(folder);
    // The lock counts the boards in socket order, as if they had come one after another.
    const int lockAfter = ReadSetting(flow.LocalSettingsFile().Read(), LocalSettings::Line::LockAfterFailures);
    // With a limit of 0 or less the lock is off: the history is not asked for its count, and
    // neither test of the limit can succeed.
    int fails = lockAfter > 0 ? history.FailsInARow() : 0;
    if (lockAfter > 0 && fails >= lockAfter)
        return Refuse(QStringLiteral("STATION LOCKED: %1 boards failed in a row. No board is judged or burned. Call "
                                     "the engineer, who releases the station in its window with the administrator "
                                     "password.")
                          .arg(fails),
            QLatin1String(LockedReasonCode), ExitStationError);
    QList<int> runs;
    // Empty sockets get a 0 so that runs keeps the same index as serials and results. A negative
    // answer from the history is raised to 0 as well.
    for (const QString &serial : std::as_const(serials))
        runs << (serial.isEmpty() ? 0 : std::max(history.Runs(serial), 0));

    FixtureRun run(folder, fixture, flow.Product());
    QObject::connect(&stop, &StopSignals::StopRequested, &run, &FixtureRun::RequestStop);
    // This is called on the sockets' threads while Run is going on. The references stay good
    // because Run joins those threads before it returns, and the body only reads them.
    run.PrepareEach([&person, &order](Workflow &socket) { socket.SetPersonAndOrder(person, order); });
    const QList<std::optional<LineResult>> results = run.Run(serials);
    int exit = ExitPass;
    for (qsizetype i = 0; i < results.size(); ++i) {
        // A copy, because results is const and the retest number and session are filled in before
        // printing.
        std::optional<LineResult> result = results[i];
        if (result) {
            result->retest = runs.value(i);
            result->session = flow.LineHistorySession(result->session, ForwardMs);
            // A pass clears the count, a fail adds one, and a station error leaves it as it was,
            // since it says nothing about the board. With 1 fail before the panel, Fail, Pass,
            // Fail gives 2, 0, 1.
            if (result->outcome == LineOutcome::Pass) {
                fails = 0;
            } else if (result->outcome == LineOutcome::Fail) {
                // The maximum keeps a station error from an earlier socket: once exit is 3, a
                // later fail does not lower it to 1.
                exit = std::max(exit, ExitFail);
                ++fails;
            } else {
                exit = ExitStationError;
                std::fprintf(
                    stderr, "STATION ERROR (socket %d): %s\n", fixture.sockets[i].index, qPrintable(result->reason));
            }
        }
        PrintLine(FixtureRun::JsonLine(fixture.sockets[i].index, result));
    }
    if (lockAfter > 0 && fails >= lockAfter)
        history.RecordLock(QStringLiteral("%1 boards failed in a row.").arg(fails));
    return exit;
}

} // namespace FixtureBatch
