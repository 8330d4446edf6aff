#pragma once
#include <QString>
#include <optional>

// The main window's edits a step may read or focus.
enum class EditField { DesireOutHigh, DesireOutLow, InputZero, InputSpan, MeasuredOutHigh, MeasuredOutLow };

// What a step asks the window to do when it ends: show a message, then move the focus.
struct StepOutcome {
    enum class Kind {
        Finished, // the step did its work; the window opens the next step
        InvalidInput, // "Invalid input!" at the first edit that does not parse
        Refused, // refused before anything was written (value out of range, non-finite...)
        ConnectionFailure, // a read failed, or writes could not be handed to the port
        CalculationFailure // Calibrate's fine gain outside 0.3333333..1
    };
    Kind kind = Kind::Finished;
    QString message;
    std::optional<EditField> focus;

    bool Finished() const { return kind == Kind::Finished; }
};
