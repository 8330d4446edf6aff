#include "Supervision.h"

#include "Judge.h"
#include "SessionQueries.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Supervision {

bool JudgesTheBoard(FailReason reason)
{
    switch (reason) {
    case FailReason::OutOfTolerance:
    case FailReason::BeyondChip:
    case FailReason::NoFreeBank:
    case FailReason::WrongMarker:
    case FailReason::BurnNotReadBack:
        return true;
    default:
        return false;
    }
}

double SignedWorstErrorPct(const RecordStore::Measurement &pair)
{
    return std::abs(pair.errorHighPct) >= std::abs(pair.errorLowPct) ? pair.errorHighPct : pair.errorLowPct;
}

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
            (s.result == VerdictResult::Failed && JudgesTheBoard(s.reason));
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
        p.foundChart = Statistics::Individuals(p.foundErrors);
        f.products.push_back(std::move(p));
    }
    return f;
}

namespace {

std::optional<double> ErrorAt(const QSqlQuery &q, int first)
{
    const std::optional<RecordStore::Reading> noLoad = SessionQueries::ReadingAt(q, first);
    const std::optional<RecordStore::Reading> loaded = SessionQueries::ReadingAt(q, first + SessionQueries::ReadingWidth);
    if (!noLoad || !loaded)
        return std::nullopt;
    return SignedWorstErrorPct(Judge::PairOf(*noLoad, *loaded));
}

} // namespace

std::optional<Figures> Read(const RecordStore &store, const RecordStore::Filter &filter, QString &error)
{
    QVariantList values;
    const QString sql = SessionQueries::SessionsWithPairs(filter, values);
    QSqlQuery q;
    if (!SessionQueries::Run(store, sql, values, q, error))
        return std::nullopt;
    std::vector<SessionFacts> sessions;
    while (q.next()) {
        SessionFacts s;
        s.started = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        s.started.setTimeSpec(Qt::UTC);
        s.station = q.value(3).toString();
        s.serial = q.value(7).toString();
        s.product = q.value(8).toString();
        s.result = RecordNames::ResultFrom(q.value(9).toString()).value_or(VerdictResult::Unfinished);
        s.reason = RecordNames::ReasonFrom(q.value(10).toString());
        if (!q.value(11).isNull())
            s.tolerancePct = q.value(11).toDouble();
        s.foundErrorPct = ErrorAt(q, SessionQueries::PairsFrom);
        s.leftErrorPct = ErrorAt(q, SessionQueries::PairsFrom + 2 * SessionQueries::ReadingWidth);
        sessions.push_back(std::move(s));
    }
    if (q.lastError().isValid()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    return Summarize(sessions);
}

} // namespace Supervision
