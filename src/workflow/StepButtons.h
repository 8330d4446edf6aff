#pragma once
#include "ScanBoard.h"

#include <array>
#include <cstdint>

// The workflow's whole state: the enabled flags of the four step buttons.
enum class StepEvent : std::uint8_t {
    ProgramStart,
    PortOpened, // the port opened: a board not validated on it yet
    PortClosed, // btnOpen pressed while it read "&Close"
    ValidationOk, // validation result 0
    ValidationMarker, // result 1, wrong OEM marker
    ValidationNoBank, // results 2 and 3, nothing left to program
    ValidationTimeout, // result 4
    InitializeFinished,
    CalibrateFinished,
    ProgrammingDone, // Program dialog closed with its OK result
    PortLost, // the open port went away
};

enum class Switch : std::uint8_t { Off, On, Keep };

struct StepRule {
    StepEvent event;
    Switch chipCheck;
    Switch init;
    Switch correct;
    Switch writeOtp;
};

inline constexpr Switch Off = Switch::Off;
inline constexpr Switch On = Switch::On;
inline constexpr Switch Keep = Switch::Keep;

// Events not listed here (a step stopped at an edit, a cancelled dialog, the product list closed)
// change nothing.
inline constexpr std::array<StepRule, 11> StepRules{{
    {StepEvent::ProgramStart, Off, Off, Off, Off},
    // Whatever the steps showed belonged to the board before: only validation comes back.
    {StepEvent::PortOpened, On, Off, Off, Off},
    {StepEvent::PortClosed, Off, Off, Off, Off},
    {StepEvent::ValidationOk, Keep, On, Keep, Keep},
    {StepEvent::ValidationMarker, Keep, Off, Off, Off},
    {StepEvent::ValidationNoBank, Keep, Off, Off, Off},
    {StepEvent::ValidationTimeout, Keep, Off, Off, Off},
    {StepEvent::InitializeFinished, Keep, Keep, On, Keep},
    {StepEvent::CalibrateFinished, Keep, Keep, Keep, On},
    {StepEvent::ProgrammingDone, On, Off, Off, Off},
    {StepEvent::PortLost, Off, Off, Off, Off},
}};

struct StepFlags {
    bool chipCheck = false;
    bool init = false;
    bool correct = false;
    bool writeOtp = false;

    bool operator==(const StepFlags &) const = default;
};

class StepButtons {
public:
    void Apply(StepEvent event);

    // The workflow state, busy or not.
    StepFlags Flags() const { return flags; }
    // What the buttons show: everything off while a step talks to the board.
    StepFlags Shown() const { return busyDepth > 0 ? StepFlags{} : flags; }

    // Nested: the link's busy period lies inside a handler's.
    void BeginBusy() { ++busyDepth; }
    void EndBusy()
    {
        if (busyDepth > 0)
            --busyDepth;
    }
    bool Busy() const { return busyDepth > 0; }

    // The event of a ScanBoard result.
    static StepEvent ValidationEvent(ScanResult result);

private:
    StepFlags flags;
    int busyDepth = 0;
};
