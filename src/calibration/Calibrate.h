#pragma once
#include "CalibrationSession.h"
#include "Product.h"
#include "RegisterImage.h"
#include "StepOutcome.h"

#include <optional>

class RegisterAccess;

// The edits as numbers (nullopt: the text was not one) and the polarity tick as they were at the click.
struct CalibrateInput {
    std::optional<double> DesireOutHigh, DesireOutLow, MeasuredOutHigh, MeasuredOutLow;
    bool ReverseInput = false;
};

// Reads registers 1, 0 and 2 back, corrects fine gain and zero from the measured outputs and
// writes registers 0, 1 and 2. The three words read back replace their RegisterImage words as
// they arrive; the corrected words replace them only when every check passed. On a write the
// port did not take, RegisterImage holds the corrected words and the outcome is ConnectionFailure.
StepOutcome Calibrate(const TProduct &product, const CalibrateInput &in, CalibrationSession &session,
    RegisterImage &image, RegisterAccess &board);
