#include "InstrumentIdentity.h"

#include <QStringList>

InstrumentIdentity InstrumentIdentity::Parse(const QString &answer)
{
    InstrumentIdentity id;
    id.text = answer.trimmed();
    // Firmware texts may hold commas of their own: everything after the third comma is firmware.
    const QStringList parts = id.text.split(QLatin1Char(','));
    const auto part = [&parts](qsizetype i) { return i < parts.size() ? parts[i].trimmed() : QString(); };
    id.maker = part(0);
    id.model = part(1);
    id.serial = part(2);
    id.firmware = parts.size() > 3 ? parts.mid(3).join(QLatin1Char(',')).trimmed() : QString();
    // Some instruments answer "0" when they keep no serial: that names no instrument.
    if (id.serial == QLatin1String("0"))
        id.serial.clear();
    return id;
}
