#pragma once
#include "LineRun.h"

#include <QByteArray>
#include <QString>

namespace LineReport {

// One line of JSON, without its line end: result ("PASS", "FAIL", or "ERROR" when the station
// cannot vouch for a board it burned), verdict and reasonCode (as the
// history stores them), session, serial, product, reason, asFoundPct, asLeftPct, tolerancePct,
// passes, bank, burned, source.
QByteArray JsonLine(const LineResult &result);
// For a run that could not start (usage or setup): result "ERROR" and the reason.
QByteArray ErrorLine(const QString &reason);

// "Board 1234 was burned twice already." or empty when never.
QString DuplicateText(const QString &serial, int burns);

} // namespace LineReport
