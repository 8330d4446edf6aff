#pragma once
// tovrin-line --batch with a fixture: one serial number per socket, the boards run together, one
// JSON line per socket.
#include <QString>
#include <QStringList>

class StopSignals;
class Workflow;
struct FixtureSetup;

namespace FixtureBatch {

// serials in socket order, "" or "-" for a socket left empty. person (who runs the panel) and order
// (the customer's) go on every board's record. Prints the lines and returns the exit code: the
// worst of the sockets' (0 PASS, 1 FAIL, 2 usage or setup, 3 station error).
int Run(Workflow &flow, const QString &folder, const FixtureSetup &fixture, QStringList serials, const QString &person,
    const QString &order, StopSignals &stop);

} // namespace FixtureBatch
