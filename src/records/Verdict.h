#pragma once
#include <QString>

#include <array>
#include <optional>

// The one verdict on a board session, and the small fixed vocabulary it is told in. Every report
// (the line's gate, window and JSON line, the session list, the CSV, the certificate) takes it
// from Judge::Of over the session's record; none derives it again.

// The two points at which a board's output is measured.
enum class LoadPoint { NoLoad, Loaded };

enum class VerdictResult {
    Passed, // burned, read back whole, as left within tolerance
    Failed, // with a reason code
    NotVerified, // burned and read back, but not measured after the final correction
    Unfinished, // none of the above (yet)
};

// Why a board failed; counted by supervisors, so the list is short and fixed.
enum class FailReason {
    None,
    OutOfTolerance,
    BeyondChip, // the correction needs a fine gain the chip cannot hold
    NoFreeBank,
    WrongMarker,
    NoAnswer,
    PortLost,
    InstrumentFault,
    RecordNotWritable,
    BurnNotReadBack,
    Cancelled,
};

namespace RecordNames {

// Stored names: these texts are in histories already written, so they never change.
QString Of(LoadPoint point);
QString Of(VerdictResult result);
QString Of(FailReason reason);
std::optional<LoadPoint> PointFrom(const QString &name);
std::optional<VerdictResult> ResultFrom(const QString &name);
// Unknown or empty names read as None.
FailReason ReasonFrom(const QString &name);

// For people: "out of tolerance", "burn not read back", ...; empty for None.
QString Describe(FailReason reason);
// "PASS", "FAIL", "NOT VERIFIED", "UNFINISHED".
QString Headline(VerdictResult result);

inline constexpr std::array AllResults{
    VerdictResult::Passed, VerdictResult::Failed, VerdictResult::NotVerified, VerdictResult::Unfinished};
inline constexpr std::array AllReasons{FailReason::OutOfTolerance, FailReason::BeyondChip, FailReason::NoFreeBank,
    FailReason::WrongMarker, FailReason::NoAnswer, FailReason::PortLost, FailReason::InstrumentFault,
    FailReason::RecordNotWritable, FailReason::BurnNotReadBack, FailReason::Cancelled};

} // namespace RecordNames

// The product's limit applies to the larger of the two points' errors. A NaN error compares false
// both ways, so it must not slip through as "not above".
bool WithinTolerance(double worstErrorPct, double tolerancePct);

// An error in % of span as every report prints it (four decimals), so that the station's figure
// and the certificate's agree to the digit; "—" when there is none.
QString PercentText(double pct);

// The line station's and the catalogue's default limit, in % of span, for records that hold none.
inline constexpr double DefaultTolerancePct = 0.1;

struct Verdict {
    VerdictResult result = VerdictResult::Unfinished;
    FailReason reason = FailReason::None;
    double tolerancePct = DefaultTolerancePct;
    std::optional<double> asFoundPct; // the larger error of the as-found pair, % of span
    std::optional<double> asLeftPct;
    int bank = -1; // the bank burned, -1 when none
    // The readings the pairs are made of (ids in the history; -1 when none or not recorded).
    qint64 foundNoLoad = -1, foundLoaded = -1, leftNoLoad = -1, leftLoaded = -1;

    bool operator==(const Verdict &) const = default;

    // One line for people: "PASS", "FAIL: out of tolerance", "NOT VERIFIED: not measured after the
    // final correction", "UNFINISHED".
    QString Text() const;
};
