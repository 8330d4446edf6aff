#pragma once
#include "Capability.h"
#include "ControlChart.h"
#include "RecordStore.h"
#include "Yield.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

// What a supervisor reads over the sessions a filter selects: yield by day, station and product,
// the failure Pareto, and per product the error distributions, the as-left capability and the
// as-found control chart.
namespace Supervision {

// A session as the figures need it. Errors are the signed error of the pair's worse point, % of
// span.
struct SessionFacts {
    QString serial;
    QString station;
    QString product;
    QDateTime started; // UTC
    VerdictResult result = VerdictResult::Unfinished;
    FailReason reason = FailReason::None;
    double tolerancePct = DefaultTolerancePct;
    std::optional<double> foundErrorPct;
    std::optional<double> leftErrorPct;
};

struct ProductFigures {
    QString model;
    double tolerancePct = DefaultTolerancePct; // the latest session's
    std::vector<double> foundErrors; // every as-found pair, oldest first
    std::vector<QDateTime> foundAt;
    std::vector<double> leftErrors; // the as-left pairs of the boards judged
    Statistics::CapabilityFigures leftCapability;
    // The control chart of the latest boards, from foundErrors[chartFrom] on; its breaks index
    // foundErrors.
    std::size_t chartFrom = 0;
    Statistics::IndividualsChart foundChart;
};

struct Figures {
    int sessions = 0;
    int notJudged = 0; // station errors, cancelled, unfinished or not verified: no run for yield
    Statistics::YieldFigures all;
    QMap<QString, Statistics::YieldFigures> byDay; // the station's local day, yyyy-MM-dd
    QMap<QString, Statistics::YieldFigures> byStation;
    QMap<QString, Statistics::YieldFigures> byProduct;
    std::vector<Statistics::ParetoBar> pareto; // every failed session's reason
    std::vector<ProductFigures> products; // by model
};

// How many of a product's latest boards its control chart shows: enough for the run rules, few
// enough to read.
inline constexpr std::size_t ChartedBoards = 500;

// sessions oldest first.
Figures Summarize(const std::vector<SessionFacts> &sessions);

// The figures over the store's sessions that pass the filter; nullopt with error set when the
// history could not be read.
std::optional<Figures> Read(const RecordStore &store, const RecordStore::Filter &filter, QString &error);

} // namespace Supervision
