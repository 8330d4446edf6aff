#pragma once
#include "LineRun.h"

#include <QByteArray>
#include <QString>

namespace LineReport {

// One line of JSON, without its line end: result ("PASS", "FAIL", or "ERROR" for a station error),
// verdict (as the history stores it), reasonCode (the verdict's reason as the history stores it,
// or the station's cause), session, serial, product, reason, asFoundPct, asLeftPct, tolerancePct,
// passes, bank, burned, source, retest (sessions of the serial number before this one).
QByteArray JsonLine(const LineResult &result);
// For a run that could not start (usage, setup, or a station check that failed): result "ERROR",
// the reason, and the station's cause when there is one.
QByteArray ErrorLine(const QString &reason, const QString &reasonCode = {});
// "PASS", "FAIL", "ERROR".
QString ResultWord(LineOutcome outcome);

// "Board 1234 was burned twice already." or empty when never.
QString DuplicateText(const QString &serial, int burns);

} // namespace LineReport
