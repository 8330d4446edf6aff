// Compiled into every Qt test: the guard is in place before the first test function runs, so a
// test needs nothing of its own to fail on a box it did not expect.
#include "UnexpectedBoxes.h"

#include <QCoreApplication>

namespace {

void InstallGuard() { TestSupport::GuardAgainstUnexpectedBoxes(); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallGuard)
