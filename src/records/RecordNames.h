#pragma once
#include <QString>

#include <array>
#include <optional>

// The small fixed vocabulary of the board history: step kinds, measuring points, verdicts and
// failure reasons, each with its one text table.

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
    BurnInterrupted, // the burn began and its outcome was never recorded
    NotProvable, // within tolerance, but not by more than the uncertainty: the guarded rule refuses it
    NotSettled, // the output still crept towards its value when the time to settle was up
};

// How a measured board is accepted. Simple: its error is within tolerance. Guarded: its error plus
// the expanded uncertainty is, so a PASS holds with at least 97.5 % confidence while the effects
// are independent. GuardedWorst: its error plus the references' stated accuracies added as they
// are and the random parts at k = 2, so a PASS holds also with both references at their limits in
// the same direction.
enum class DecisionRule { Simple, Guarded, GuardedWorst };

// What a recorded step was.
enum class StepKind {
    Validate,
    Initialize,
    Measure,
    Calibrate,
    Gate, // the line's decision before a burn
    Program, // what is about to be burned, recorded before anything is sent
    Burning, // the first word of the bank is about to be sent: from here the bank may be written
    Programmed, // the burn's outcome and read-back
    Close,
    PortLost,
    Check, // the check standard measured, against its reference values
};

// What an entry of the audit trail records.
enum class AuditAction {
    ProductAdded, // in the bench's product editor
    ProductEdited,
    ProductRemoved,
    ChangedOutside, // found at start-up to differ from what the trail last recorded
    FirstSeen, // a value the trail had not recorded for this station before
};

namespace RecordNames {

// Stored names: these texts are in histories already written, so they never change.
QString Of(StepKind kind);
std::optional<StepKind> KindFrom(const QString &name);
QString Of(LoadPoint point);
QString Of(VerdictResult result);
QString Of(FailReason reason);
QString Of(AuditAction action);
QString Of(DecisionRule rule);
// "simple", "guarded" or "guarded-worst" in any case; nullopt for anything else.
std::optional<DecisionRule> RuleFrom(const QString &name);
std::optional<AuditAction> ActionFrom(const QString &name);
std::optional<LoadPoint> PointFrom(const QString &name);
std::optional<VerdictResult> ResultFrom(const QString &name);
// Unknown or empty names read as None.
FailReason ReasonFrom(const QString &name);

// For people: "out of tolerance", "burn not read back", ...; empty for None.
QString Describe(FailReason reason);
// The board itself is bad: out of tolerance, beyond the chip, no free bank, wrong marker, burn
// not read back. Any other failure says the station could not judge the board; it is never held
// against the board or the line.
bool IsBoardFault(FailReason reason);
// "PASS", "FAIL", "NOT VERIFIED", "UNFINISHED".
QString Headline(VerdictResult result);

inline constexpr std::array AllResults{
    VerdictResult::Passed, VerdictResult::Failed, VerdictResult::NotVerified, VerdictResult::Unfinished};
inline constexpr std::array AllReasons{FailReason::OutOfTolerance, FailReason::BeyondChip, FailReason::NoFreeBank,
    FailReason::WrongMarker, FailReason::NoAnswer, FailReason::PortLost, FailReason::InstrumentFault,
    FailReason::RecordNotWritable, FailReason::BurnNotReadBack, FailReason::Cancelled, FailReason::BurnInterrupted,
    FailReason::NotProvable, FailReason::NotSettled};

} // namespace RecordNames
