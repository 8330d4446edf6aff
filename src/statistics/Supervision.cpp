#include "Supervision.h"

#include "SessionQueries.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Supervision {

Figures Summarize(const std::vector<SessionFacts> &sessions)
{
    Figures f;
    std::vector<Statistics::Run> all;
    std::vector<Statistics::Run> byDay;
    std::vector<Statistics::Run> byStation;
    std::vector<Statistics::Run> byProduct;
    std::vector<QString> reasons;
    QMap<QString, ProductFigures> products;
    for (const SessionFacts &s : sessions) {
        ++f.sessions;
        if (s.result == VerdictResult::Failed)
            reasons.push_back(RecordNames::Of(s.reason));
        ProductFigures &p = products[s.product];
        p.model = s.product;
        p.tolerancePct = s.tolerancePct;
        if (s.foundErrorPct && std::isfinite(*s.foundErrorPct)) {
            p.foundErrors.push_back(*s.foundErrorPct);
            p.foundAt.push_back(s.started);
        }
        const bool judged = s.result == VerdictResult::Passed ||
            (s.result == VerdictResult::Failed && RecordNames::IsBoardFault(s.reason));
        if (!judged) {
            ++f.notJudged;
            continue;
        }
        if (s.leftErrorPct && std::isfinite(*s.leftErrorPct))
            p.leftErrors.push_back(*s.leftErrorPct);
        const bool passed = s.result == VerdictResult::Passed;
        all.push_back({s.serial, passed, {}});
        byDay.push_back({s.serial, passed, s.started.toLocalTime().date().toString(Qt::ISODate)});
        byStation.push_back({s.serial, passed, s.station});
        byProduct.push_back({s.serial, passed, s.product});
    }
    f.all = Statistics::Yield(all);
    f.byDay = Statistics::YieldByGroup(byDay);
    f.byStation = Statistics::YieldByGroup(byStation);
    f.byProduct = Statistics::YieldByGroup(byProduct);
    f.pareto = Statistics::Pareto(reasons);
    for (ProductFigures &p : products) {
        p.leftCapability = Statistics::Capability(p.leftErrors, p.tolerancePct);
        p.chartFrom = p.foundErrors.size() > ChartedBoards ? p.foundErrors.size() - ChartedBoards : 0;
        p.foundChart = Statistics::Individuals(
            std::vector<double>(p.foundErrors.begin() + static_cast<std::ptrdiff_t>(p.chartFrom), p.foundErrors.end()));
        for (Statistics::RuleBreak &b : p.foundChart.breaks) {
            b.first += p.chartFrom;
            b.last += p.chartFrom;
        }
        f.products.push_back(std::move(p));
    }
    return f;
}

namespace {

// One row per session: its head and its latest verdict with the figures it carries, so that years
// of a line are read from two tables without the readings.
QString SessionFactsSql(const RecordStore::Filter &filter, QVariantList &values)
{
    const QString clause = RecordStore::FilterClause(filter, values);
    const bool everything = values.isEmpty();
    return QStringLiteral("SELECT s.started_utc, s.station, s.serial, v.product_model, v.result, v.reason, "
                          "v.tolerance_pct, v.found_error_pct, v.left_error_pct FROM sessions s "
                          "LEFT JOIN verdicts v ON v.id = (SELECT MAX(w.id) FROM verdicts w WHERE w.session_id = s.id) "
                          "%1 ORDER BY s.id")
        .arg(everything ? QString()
                        : QStringLiteral("WHERE s.id IN (SELECT id FROM session_list WHERE %1)").arg(clause));
}

std::optional<double> Pct(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

} // namespace

std::optional<Figures> Read(const RecordStore &store, const RecordStore::Filter &filter, QString &error)
{
    QVariantList values;
    const QString sql = SessionFactsSql(filter, values);
    QSqlQuery q;
    if (!SessionQueries::Run(store, sql, values, q, error))
        return std::nullopt;
    std::vector<SessionFacts> sessions;
    while (q.next()) {
        SessionFacts s;
        s.started = QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
        s.started.setTimeSpec(Qt::UTC);
        s.station = q.value(1).toString();
        s.serial = q.value(2).toString();
        s.product = q.value(3).toString();
        s.result = RecordNames::ResultFrom(q.value(4).toString()).value_or(VerdictResult::Unfinished);
        s.reason = RecordNames::ReasonFrom(q.value(5).toString());
        if (!q.value(6).isNull())
            s.tolerancePct = q.value(6).toDouble();
        s.foundErrorPct = Pct(q.value(7));
        s.leftErrorPct = Pct(q.value(8));
        sessions.push_back(std::move(s));
    }
    if (q.lastError().isValid()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    return Summarize(sessions);
}

} // namespace Supervision
