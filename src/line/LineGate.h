#pragma once
#include <QString>
#include <optional>

// What the burn of one board depends on. A burn cannot be undone, so every condition must hold.
struct GateInput {
    double errorPct = 0; // as left, in % of the output span (the larger of the two points)
    double tolerancePct = 0; // the product's Tolerance
    bool boardValid = false; // validated on this opening
    int freeBank = 0; // 1..7; 0 or -1: none
    bool recordWritable = false; // the board's session is in the history and no write failed
};

// The reason the board is not burned and what to do; nullopt when it may be.
std::optional<QString> GateRefusal(const GateInput &in);
