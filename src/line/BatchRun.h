#pragma once
// tovrin-line --batch: one board, or with a fixture one serial number per socket, without a
// window; one JSON line per board on standard output, the reason on standard error.
#include <QByteArray>
#include <QString>
#include <QStringList>

class StopSignals;
class Workflow;
struct FixtureSetup;

namespace BatchRun {

// One line of output, flushed at once: a caller may be reading it while the next board runs.
void PrintLine(const QByteArray &line);

// One board on the port. person (who runs it) and order (the customer's) go on its record.
// Returns the exit code: 0 PASS, 1 FAIL, 2 usage or setup, 3 station error.
int Board(Workflow &flow, const QString &serial, const QString &port, const QString &person, const QString &order,
    StopSignals &stop);

// The check standard on the port (a fixture: in its first socket): one JSON line; 0 within its
// limits, 3 out of them (the station locks) or not measured.
int Check(Workflow &flow, const FixtureSetup &fixture, const QString &port, const QString &person, StopSignals &stop);

// serials in socket order, "" or "-" for a socket left empty; the exit code is the worst of the
// sockets'.
int Panel(Workflow &flow, const FixtureSetup &fixture, QStringList serials, const QString &person, const QString &order,
    StopSignals &stop);

} // namespace BatchRun
