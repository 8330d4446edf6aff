#pragma once
// Small helpers the calibration steps share to build their outcomes.
#include "NumberText.h"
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

inline StepOutcome Refused(const QString &message, std::optional<EditField> focus = std::nullopt)
{
    return Outcome(StepOutcome::Kind::Refused, message, focus);
}

} // namespace StepSupport
