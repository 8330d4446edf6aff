/*
 * Turns one entry of an instrument's error queue into a plain return or an InstrumentError.
 */
#include "ErrorQueue.h"

#include "InstrumentError.h"
#include "ScpiConnection.h"

void CheckErrorQueue(ScpiConnection &connection, const QString &query, const QString &command, const QString &remedy)
{
    if (query.isEmpty())
        return;
    const QString entry = connection.Query(query).trimmed();
    bool ok = false;
    // An entry of 0,"No error" yields code 0 and passes, while -113,"Undefined header" yields -113
    // and throws. Text without a leading integer leaves ok false and throws with the other
    // wording.
    const int code = entry.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    if (ok && code == 0)
        return;
    const QString what = ok ? QStringLiteral("reports error %1 after \"%2\"").arg(entry, command)
                            : QStringLiteral("answered \"%1\" to \"%2\" after \"%3\", which is no error-queue entry")
                                  .arg(entry.left(80), query, command);
    throw InstrumentError(
        QStringLiteral("The %1 at %2 %3. %4").arg(connection.Name(), connection.Address().Text(), what, remedy));
}
