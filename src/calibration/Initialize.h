#pragma once
#include "CalibrationSession.h"
#include "Product.h"
#include "RegisterImage.h"
#include "StepOutcome.h"

#include <optional>

class RegisterAccess;

// The edits as numbers (nullopt: the text was not one) and the polarity tick as they were at the click.
struct InitializeInput {
    std::optional<double> DesireOutHigh, DesireOutLow, InputZero, InputSpan;
    bool ReverseInput = false;
};

// Computes a full register set from the product and the edits and writes registers 7, 0, 1, 2,
// 3 and 4. A run that stops keeps in the session only what it had parsed (Excitation first);
// gains, offsets and codes, and every RegisterImage word, change only when all checks passed.
// On a write the port did not take, RegisterImage holds the complete computed set (the writes
// were attempted, the board may hold any part of it) and the outcome is ConnectionFailure.
StepOutcome Initialize(const TProduct &product, const InitializeInput &in, CalibrationSession &session,
    RegisterImage &image, RegisterAccess &board);
