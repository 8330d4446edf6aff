#pragma once
#include "LineRun.h"

#include <QByteArray>
#include <QString>

namespace LineReport {

// One line of JSON, without its line end: result ("PASS"/"FAIL"), session, serial, product,
// reason, asFoundPct, asLeftPct, tolerancePct, passes, bank, burned, source.
QByteArray JsonLine(const LineResult &result);
// For a run that could not start (usage or setup): result "ERROR" and the reason.
QByteArray ErrorLine(const QString &reason);

// How often the history says the serial number was burned (a burn sent, read back or not);
// -1 when the history cannot be read.
int BurnCount(const QString &settingsFolder, const QString &serial);
// "Board 1234 was burned twice already." or empty when never.
QString DuplicateText(const QString &serial, int burns);

} // namespace LineReport
