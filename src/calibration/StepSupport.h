#pragma once
// Small helpers the calibration steps share to build their outcomes.
#include "NumberText.h"
#include "StepMessages.h"
#include "StepOutcome.h"

#include <optional>

namespace StepSupport {

// A value as the operator typed or sees it.
inline QString Num(double value) { return NumberText::FormatNumber(value); }

inline StepOutcome Outcome(
    StepOutcome::Kind kind, const QString &message, std::optional<EditField> focus = std::nullopt)
{
    return StepOutcome{kind, message, focus};
}

// The field keeps its value when the edit held no number.
inline bool TakeInto(const std::optional<double> &value, double &field)
{
    if (value)
        field = *value;
    return value.has_value();
}

inline StepOutcome Refused(const QString &message, std::optional<EditField> focus = std::nullopt)
{
    return Outcome(StepOutcome::Kind::Refused, message, focus);
}

// "Invalid input!", then the focus into the edit that did not parse.
inline StepOutcome InvalidInput(EditField field)
{
    return Outcome(StepOutcome::Kind::InvalidInput, StepMessages::InvalidInput, field);
}

} // namespace StepSupport
