/*
 * Turns a finished run, or one that could not start, into the JSON and the short texts given out
 * for it. JsonLine and ErrorLine each build one object and write it compactly, so both can be read
 * the same way by their result key. Nothing is kept between calls.
 */
#include "LineReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace LineReport {
namespace {
// A missing figure becomes JSON null, so its key is still present and a reader can tell "not
// measured" from 0.
QJsonValue Optional(const std::optional<double> &value) { return value ? QJsonValue(*value) : QJsonValue(); }
} // namespace

QByteArray JsonLine(const LineResult &r)
{
    const Verdict &v = r.verdict;
    // A session of -1 is written as null, since 0 and above count as real session numbers.
    // "passes" is the run's count of Calibrate passes, while "measured" is taken from the
    // verdict's own field.
    const QJsonObject o{{QStringLiteral("result"), ResultWord(r.outcome)},
        {QStringLiteral("verdict"), RecordNames::Of(v.result)}, {QStringLiteral("reasonCode"), r.reasonCode},
        {QStringLiteral("session"), r.session >= 0 ? QJsonValue(r.session) : QJsonValue()},
        {QStringLiteral("serial"), r.serial}, {QStringLiteral("product"), r.product},
        {QStringLiteral("reason"), r.reason}, {QStringLiteral("asFoundPct"), Optional(v.asFoundPct)},
        {QStringLiteral("asLeftPct"), Optional(v.asLeftPct)}, {QStringLiteral("tolerancePct"), v.tolerancePct},
        {QStringLiteral("passes"), r.passes}, {QStringLiteral("bank"), v.bank}, {QStringLiteral("burned"), r.burned},
        {QStringLiteral("source"), r.source}, {QStringLiteral("retest"), r.retest},
        {QStringLiteral("rule"), RecordNames::Of(v.rule)}, {QStringLiteral("asLeftU"), Optional(v.asLeftUPct)},
        {QStringLiteral("tur"), Optional(v.TestUncertaintyRatio())}, {QStringLiteral("measured"), v.passes}};
    // Compact output holds no line breaks, which keeps the result to one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray ErrorLine(const QString &reason, const QString &reasonCode)
{
    QJsonObject o{{QStringLiteral("result"), QStringLiteral("ERROR")}, {QStringLiteral("reason"), reason}};
    // Without a cause the key is left out altogether, whereas JsonLine writes it even when it is
    // empty.
    if (!reasonCode.isEmpty())
        o.insert(QStringLiteral("reasonCode"), reasonCode);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString ResultWord(LineOutcome outcome)
{
    switch (outcome) {
    case LineOutcome::Pass:
        return QStringLiteral("PASS");
    case LineOutcome::Fail:
        return QStringLiteral("FAIL");
    case LineOutcome::StationError:
        break;
    }
    return QStringLiteral("ERROR");
}

QString DuplicateText(const QString &serial, int burns)
{
    // Zero and negative counts both give an empty text, which also keeps the index below from
    // going under 0.
    if (burns <= 0)
        return {};
    static const char *const times[] = {"once", "twice", "three times"};
    // The table covers 1 to 3: two burns take times[1], "twice"; four burns give "4 times".
    const QString howOften = burns <= 3 ? QLatin1String(times[burns - 1]) : QStringLiteral("%1 times").arg(burns);
    return QStringLiteral("Board %1 was burned %2 already.").arg(serial, howOften);
}

} // namespace LineReport
