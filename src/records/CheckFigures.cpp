/*
 * Turns the figures of a check into a QVariantMap and back. Both directions use the same key
 * constants, so a map that was written is read back field for field. Nothing reports a missing or
 * unreadable entry: it becomes 0 or an empty string, since the QVariant conversions fall back to
 * those.
 */
#include "CheckFigures.h"

namespace {
const QString Serial = QStringLiteral("CheckSerial");
const QString NoLoad = QStringLiteral("NoLoad");
const QString Loaded = QStringLiteral("Loaded");
const QString ReferenceNoLoad = QStringLiteral("ReferenceNoLoad");
const QString ReferenceLoaded = QStringLiteral("ReferenceLoaded");
const QString ReferenceU = QStringLiteral("ReferenceU");
const QString DeviationPct = QStringLiteral("DeviationPct");
const QString NormalizedError = QStringLiteral("NormalizedError");
const QString RuleBroken = QStringLiteral("RuleBroken");
} // namespace

QVariantMap CheckFigures::ToMap() const
{
    return {{Serial, serial}, {NoLoad, noLoad}, {Loaded, loaded}, {ReferenceNoLoad, referenceNoLoad},
        {ReferenceLoaded, referenceLoaded}, {ReferenceU, referenceU}, {DeviationPct, deviationPct},
        {NormalizedError, normalizedError}, {RuleBroken, ruleBroken}};
}

// A map holding only Loaded = 4.98 gives loaded 4.98, every other number 0 and both strings empty.
CheckFigures CheckFigures::From(const QVariantMap &values)
{
    CheckFigures f;
    f.serial = values.value(Serial).toString();
    f.noLoad = values.value(NoLoad).toDouble();
    f.loaded = values.value(Loaded).toDouble();
    f.referenceNoLoad = values.value(ReferenceNoLoad).toDouble();
    f.referenceLoaded = values.value(ReferenceLoaded).toDouble();
    f.referenceU = values.value(ReferenceU).toDouble();
    f.deviationPct = values.value(DeviationPct).toDouble();
    f.normalizedError = values.value(NormalizedError).toDouble();
    f.ruleBroken = values.value(RuleBroken).toString();
    return f;
}
