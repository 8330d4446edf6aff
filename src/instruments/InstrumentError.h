#pragma once
#include "AppError.h"

// A meter or bridge source that did not do what was asked: the text names the instrument, the
// command and what the operator can do about it.
class InstrumentError : public AppError {
public:
    using AppError::AppError;
};

// The output the meter reads did not settle in the time allowed: the board's own fault, not the
// instrument's.
class NotSettledError : public InstrumentError {
public:
    using InstrumentError::InstrumentError;
};
