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

// One station's checks of its check standard, oldest first: the deviation of the worse point (% of
// span) on an individuals chart with its run rules.
struct CheckSeries {
    QString station;
    QString standard; // the check standard's serial, as the latest check names it
    std::vector<double> deviations;
    std::vector<QDateTime> at;
    std::vector<bool> within; // as the station judged it
    Statistics::IndividualsChart chart;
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
    std::vector<CheckSeries> checks; // by station
};

// How many of a product's latest boards its control chart shows: enough for the run rules, few
// enough to read.
inline constexpr std::size_t ChartedBoards = 500;

// sessions oldest first.
Figures Summarize(const std::vector<SessionFacts> &sessions);

// The same with the sessions given one at a time, oldest first: years of a line are never held
// in memory at once.
class Summarizer {
public:
    // A session as a run of its board: whether it was judged and passed, and its day, station and
    // product as numbers.
    struct Run {
        bool judged = false;
        bool passed = false;
        int day = -1, station = -1, product = -1;
    };

    // sessions: how many are expected, to make room at once; 0 when not known. bySerial: the
    // caller counts each serial's runs with CountSerial (from the sessions in serial order, which
    // over years of a line is quicker than looking each serial up); Add does not.
    explicit Summarizer(qsizetype sessions = 0, bool bySerial = false);
    Run Add(const SessionFacts &session);
    // One serial's judged runs: the first of them, how many, and whether the last passed.
    void CountSerial(const Run &first, int runs, bool lastPassed);
    Figures Done();

private:
    enum Grouping : std::size_t { ByDay, ByStation, ByProduct, Groupings };
    int GroupId(Grouping grouping, const QString &name);
    // The station's local day of a time: worked out once per UTC day when the offset from UTC is
    // the same all day, else once per quarter hour, as every offset is whole quarter hours.
    const QString &LocalDay(const QDateTime &utc);

    Figures f;
    bool bySerial;
    Statistics::YieldTally yield;
    // Counted by CountSerial: per grouping, the group names by id and their figures.
    std::vector<QString> groupNames[Groupings];
    QHash<QString, int> groupIds[Groupings];
    std::vector<Statistics::YieldFigures> groupFigures[Groupings];
    std::vector<QString> reasons;
    QMap<QString, ProductFigures> products;
    ProductFigures *product = nullptr; // the last session's
    // Few enough groups to look through before looking up.
    static constexpr std::size_t FewGroups = 8;
    std::vector<ProductFigures *> recentProducts; // the first FewGroups products
    QHash<qint64, QString> days; // by quarter hour since the epoch
    struct UtcDay {
        qint64 day = 0;
        std::optional<int> offsetSeconds; // none: the offset changes that day
    };
    std::optional<UtcDay> utcDay;
    QHash<QDate, QString> dayNames;
};

// The figures over the store's sessions that pass the filter; nullopt with error set when the
// history could not be read.
std::optional<Figures> Read(const RecordStore &store, const RecordStore::Filter &filter, QString &error);

// The line station's warning when a CUSUM over the product's charted as-found errors, about the
// chart's centre and sigma, has an alarm standing at the last board: "Incoming boards have
// shifted since 10:42: their as-found error runs above its usual level (...)". As found is before
// adjustment, so it tells of the boards arriving, never of the station's reference. Empty when no
// alarm stands.
QString DriftWarning(const ProductFigures &product);

} // namespace Supervision
