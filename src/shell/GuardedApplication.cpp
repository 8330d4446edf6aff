/*
 * Delivers events inside the error guard; when a handler throws, the event counts as unhandled.
 */
#include "GuardedApplication.h"

#include "ErrorReporter.h"

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    ErrorReporter::Guarded(activeWindow(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
