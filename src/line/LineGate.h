#pragma once
#include "Verdict.h"

#include <QString>
#include <cmath>
#include <optional>

// What the burn of one board depends on. A burn cannot be undone, so every condition must hold.
struct GateInput {
    double errorPct = 0; // as left, in % of the output span (the larger of the two points)
    double tolerancePct = 0; // the product's Tolerance
    bool boardValid = false; // validated on this opening
    int freeBank = 0; // 1..7; 0 or -1: none
    bool recordWritable = false; // the board's session is in the history and no write failed
    DecisionRule rule = DecisionRule::Simple;
    // Guarded rules only: the larger of the two points' |error| + guard and the larger guard (U,
    // or the worst-case guard for guarded-worst), % of span; NaN when one is not known, which
    // proves nothing.
    double guardedErrorPct = std::nan("");
    double uncertaintyPct = std::nan("");
};

struct GateRefusal {
    FailReason reason = FailReason::None;
    QString text; // why the board is not burned and what to do
};

// What a guarded rule adds to the error, for people: "uncertainty" or "worst-case guard".
QString GuardName(DecisionRule rule);

// Why the board may not be burned; nullopt when it may.
std::optional<GateRefusal> RefuseBurn(const GateInput &in);
