/*
 * Runs one board, a panel or the check standard through a Station without a window, and turns what
 * happens into JSON lines on standard output, text on standard error and an exit code. Board and
 * Panel connect the stop signal and sign the person in before they admit serials, and run only
 * what was admitted. A refusal on the way leaves through Refuse before a board is run, so a
 * calling program still gets a JSON line with the reason.
 */
#include "BatchRun.h"

#include "CommandLine.h"
#include "LineReport.h"
#include "Station.h"
#include "StopSignals.h"
#include "Workflow.h"

#include <cstdio>

namespace {

// How long a batch run waits for a session to reach the line's history on a server.
constexpr int ForwardMs = 5000;

// Gives the reason twice, as a JSON line for a program and as plain text for a person, and hands
// exit back so that a caller can refuse and return in one statement.
int Refuse(const QString &reason, const QString &code, int exit)
{
    BatchRun::PrintLine(LineReport::ErrorLine(reason, code));
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return exit;
}

int Refuse(const Station &station, const Admission &refusal)
{
    return Refuse(station.BatchText(refusal), refusal.code, Station::ExitCode(refusal));
}

// Nobody sees a panel in a batch run: what needs doing soon goes to its log.
void WarnOf(const Station &station)
{
    for (const PartStatus &part : station.Parts())
        if (part.warning)
            std::fprintf(
                stderr, "WARNING (%s): %s\n", qPrintable(StationCheck::Name(part.part)), qPrintable(part.text));
}

} // namespace

namespace BatchRun {

void PrintLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Board(Workflow &flow, const QString &serial, const QString &port, const QString &person, const QString &order,
    StopSignals &stop)
{
    Station station(flow, {}, Station::Load::LockOnly);
    // From the start: a signal during the station check stops the run before it opens the port.
    QObject::connect(&stop, &StopSignals::StopRequested, &station, &Station::RequestStop);
    station.Operators().SignIn(person);
    station.Operators().SetOrder(order);
    station.Check(port);
    const Admission admission = station.Admit(serial, Station::Press::Told);
    if (!admission.Taken())
        return Refuse(station, admission);
    WarnOf(station);
    LineResult result = station.RunBoard(serial, port);
    PrintLine(station.BatchLine(result, ForwardMs));
    if (result.outcome == LineOutcome::StationError)
        std::fprintf(stderr, "STATION ERROR: %s\n", qPrintable(result.reason));
    return Station::ExitCode(result.outcome);
}

int Check(Workflow &flow, const FixtureSetup &fixture, const QString &port, const QString &person, StopSignals &)
{
    Station station(flow, fixture, Station::Load::LockOnly);
    station.Operators().SignIn(person);
    const QString where = fixture.IsFixture() ? fixture.sockets.first().port : port;
    station.Check(where);
    // A fault found by the check above is read back through Problem and put into an Admission by
    // hand, so that it leaves by the same Refuse as a board turned away.
    if (const std::optional<PartStatus> problem = station.Problem()) {
        Admission refusal;
        refusal.cause = Refusal::StationFault;
        refusal.code = StationCheck::Code(problem->part);
        return Refuse(station, refusal);
    }
    const CheckOutcome outcome = station.RunCheckStandard(where);
    PrintLine(Station::CheckLine(outcome));
    // Out of limits and not measured share the path below: both end with the station error's exit
    // code, after the JSON line is out.
    if (outcome.within)
        return Station::ExitCode(LineOutcome::Pass);
    std::fprintf(stderr, "CHECK STANDARD: %s %s\n", qPrintable(outcome.text), qPrintable(outcome.detail));
    return Station::ExitCode(LineOutcome::StationError);
}

int Panel(Workflow &flow, const FixtureSetup &fixture, QStringList serials, const QString &person, const QString &order,
    StopSignals &stop)
{
    // Trimming comes first, so that " - " also counts as an empty socket. The entry is cleared,
    // not removed, because its position tells the socket.
    for (QString &serial : serials) {
        serial = serial.trimmed();
        if (serial == QLatin1String("-"))
            serial.clear();
    }
    // Fewer serials than sockets are accepted. More are refused here because the loop below uses
    // the same index into fixture.sockets.
    if (serials.size() > fixture.sockets.size())
        return Refuse(QStringLiteral("%1 serial numbers for a fixture of %2 sockets.")
                          .arg(serials.size())
                          .arg(fixture.sockets.size()),
            {}, CommandLine::ExitUsage);
    if (!flow.HasMeter() || !flow.HasSource())
        return Refuse(QStringLiteral("A fixture reads its boards through the meter's scanner with the bridge source: "
                                     "set Address in [Meter] and [Source] of tovrin.ini."),
            {}, CommandLine::ExitUsage);

    Station station(flow, fixture, Station::Load::LockOnly);
    QObject::connect(&stop, &StopSignals::StopRequested, &station, &Station::RequestStop);
    station.Operators().SignIn(person);
    station.Operators().SetOrder(order);
    // Each serial is taken as the window takes a scan; the command line means the boards it names.
    for (qsizetype i = 0; i < serials.size(); ++i) {
        // With "-" and "B7", Skip accounts for socket 1, so that B7 is taken for socket 2.
        if (serials[i].isEmpty()) {
            station.Skip();
            continue;
        }
        // One refused serial ends the whole panel. RunPanel comes later, so the boards admitted
        // before it have not been run either.
        const Admission admission = station.Admit(serials[i], Station::Press::Told);
        if (!admission.Taken())
            return Refuse(
                QStringLiteral("Socket %1: %2").arg(fixture.sockets[i].index).arg(station.BatchText(admission)),
                admission.code, Station::ExitCode(admission));
    }
    if (const Admission admission = station.MayRunPanel(); !admission.Taken()) {
        // A list with nothing but empty entries passes the loop above without a refusal and shows
        // up here. It is a mistake in the command, hence the usage exit code.
        if (admission.cause == Refusal::NothingScanned)
            return Refuse(QStringLiteral("Every socket is left empty: give a serial number with --serial."), {},
                CommandLine::ExitUsage);
        return Refuse(station, admission);
    }
    WarnOf(station);
    QList<std::optional<LineResult>> results = station.RunPanel();
    int exit = Station::ExitCode(LineOutcome::Pass);
    for (qsizetype i = 0; i < results.size(); ++i) {
        // A reference, so that whatever NumberOnLine changes is in the line printed below. An
        // empty optional still gets its line but leaves the exit code alone.
        std::optional<LineResult> &result = results[i];
        if (result) {
            station.NumberOnLine(*result, ForwardMs);
            // The larger code is the worse one: boards ending with 0, 3 and 1 give 3.
            exit = std::max(exit, Station::ExitCode(result->outcome));
            if (result->outcome == LineOutcome::StationError)
                std::fprintf(
                    stderr, "STATION ERROR (socket %d): %s\n", fixture.sockets[i].index, qPrintable(result->reason));
        }
        PrintLine(FixtureRun::JsonLine(fixture.sockets[i].index, result));
    }
    return exit;
}

} // namespace BatchRun
