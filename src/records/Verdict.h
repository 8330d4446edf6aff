#pragma once
#include <QString>

#include <optional>

// The one verdict on a board session. Every report (the line's gate, window and JSON line, the
// session list, the CSV, the certificate) takes it from Judge::Of over the session's record; none
// derives it again.

#include "RecordNames.h"

// The product's limit applies to the larger of the two points' errors. A NaN error compares false
// both ways, so it must not slip through as "not above".
bool WithinTolerance(double worstErrorPct, double tolerancePct);

// An error in % of span as every report prints it (four decimals), so that the station's figure
// and the certificate's agree to the digit; "—" when there is none.
QString PercentText(double pct);

// The line station's and the catalogue's default limit, in % of span, for records that hold none.
inline constexpr double DefaultTolerancePct = 0.1;

// What a session counts as wherever runs are counted (the station's counters, the report, the
// records window, a retest's number): a board judged good or bad, a station that could not judge
// it, or an operator's stop. Only judged runs are runs of the board.
enum class RunOutcome { Passed, Failed, StationError, Stopped };
RunOutcome RunOutcomeOf(VerdictResult result, FailReason reason);
inline bool IsJudged(RunOutcome outcome) { return outcome == RunOutcome::Passed || outcome == RunOutcome::Failed; }

struct Verdict {
    VerdictResult result = VerdictResult::Unfinished;
    FailReason reason = FailReason::None;
    double tolerancePct = DefaultTolerancePct;
    std::optional<double> asFoundPct; // the larger error of the as-found pair, % of span
    std::optional<double> asLeftPct;
    int bank = -1; // the bank burned, -1 when none
    // The readings the pairs are made of (ids in the history; -1 when none or not recorded).
    qint64 foundNoLoad = -1, foundLoaded = -1, leftNoLoad = -1, leftLoaded = -1;
    // For the supervisor's figures, which read them over years of sessions without the readings:
    // the product the session ran under (its last step that named one) and the signed error of
    // each pair's worse point, % of span.
    QString productModel;
    std::optional<double> foundErrorPct, leftErrorPct;
    // The rule the board was judged by, and the expanded uncertainty (k = 2) of each pair: the
    // larger of its two points' U, % of span; nullopt when not known (typed readings, records
    // older than uncertainties).
    DecisionRule rule = DecisionRule::Simple;
    std::optional<double> asFoundUPct, asLeftUPct;
    // Pairs measured before the burn, the as-found one included; 0 when not recorded.
    int passes = 0;

    // The test uncertainty ratio of the as-left pair, tolerance / U; nullopt without U.
    std::optional<double> TestUncertaintyRatio() const;

    bool operator==(const Verdict &) const = default;

    // One line for people: "PASS", "FAIL: out of tolerance", "STATION ERROR: instrument fault; the
    // board was not judged", "NOT VERIFIED: not measured after the final correction", "UNFINISHED".
    QString Text() const;
};
