#pragma once
#include <QString>

class ScpiConnection;

// Asks the instrument's error queue (`query`, e.g. SYST:ERR?) after `command` and throws
// InstrumentError naming the entry, the command and `remedy` when it holds one. An empty query
// checks nothing (an instrument without an error queue).
void CheckErrorQueue(ScpiConnection &connection, const QString &query, const QString &command, const QString &remedy);
