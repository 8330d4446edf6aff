#include "LineReport.h"

#include "RecordStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace LineReport {
namespace {
QJsonValue Optional(const std::optional<double> &value) { return value ? QJsonValue(*value) : QJsonValue(); }
} // namespace

QByteArray JsonLine(const LineResult &r)
{
    const QJsonObject o{{QStringLiteral("result"), r.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")},
        {QStringLiteral("session"), r.session >= 0 ? QJsonValue(r.session) : QJsonValue()},
        {QStringLiteral("serial"), r.serial}, {QStringLiteral("product"), r.product},
        {QStringLiteral("reason"), r.reason}, {QStringLiteral("asFoundPct"), Optional(r.asFoundPct)},
        {QStringLiteral("asLeftPct"), Optional(r.asLeftPct)}, {QStringLiteral("tolerancePct"), r.tolerancePct},
        {QStringLiteral("passes"), r.passes}, {QStringLiteral("bank"), r.bank}, {QStringLiteral("burned"), r.burned},
        {QStringLiteral("source"), r.source}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray ErrorLine(const QString &reason)
{
    const QJsonObject o{{QStringLiteral("result"), QStringLiteral("ERROR")}, {QStringLiteral("reason"), reason}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

int BurnCount(const QString &settingsFolder, const QString &serial)
{
    if (serial.isEmpty())
        return 0;
    RecordStore store;
    if (!store.Open(settingsFolder, RecordStore::ConfiguredDatabase(settingsFolder)))
        return -1;
    qint64 burns = 0;
    for (const char *result : {"Programmed", "ProgramFailed"}) {
        RecordStore::Filter filter;
        filter.serial = serial;
        filter.result = QLatin1String(result);
        burns += store.CountSessions(filter);
    }
    return static_cast<int>(burns);
}

QString DuplicateText(const QString &serial, int burns)
{
    if (burns <= 0)
        return {};
    static const char *const times[] = {"once", "twice", "three times"};
    const QString howOften = burns <= 3 ? QLatin1String(times[burns - 1]) : QStringLiteral("%1 times").arg(burns);
    return QStringLiteral("Board %1 was burned %2 already.").arg(serial, howOften);
}

} // namespace LineReport
