/*
 * Turns each workflow event into new enabled flags by finding its row in StepRules; an event
 * without a row leaves the flags as they were.
 */
#include "StepButtons.h"

#include <algorithm>

namespace {
void Set(bool &flag, Switch s)
{
    if (s != Switch::Keep)
        flag = (s == Switch::On);
}
} // namespace

void StepButtons::Apply(StepEvent event)
{
    const auto rule =
        std::find_if(StepRules.begin(), StepRules.end(), [event](const StepRule &r) { return r.event == event; });
    if (rule == StepRules.end())
        return;
    Set(flags.chipCheck, rule->chipCheck);
    Set(flags.init, rule->init);
    Set(flags.correct, rule->correct);
    Set(flags.writeOtp, rule->writeOtp);
}

StepEvent StepButtons::ValidationEvent(ScanResult result)
{
    switch (result) {
    case ScanResult::Valid:
        return StepEvent::ValidationOk;
    case ScanResult::WrongMarker:
        return StepEvent::ValidationMarker;
    case ScanResult::CountsExhausted:
    case ScanResult::NoEmptyBank:
        return StepEvent::ValidationNoBank;
    // ReadFailed shares the return below, which also gives a defined event for a value outside the
    // enum.
    case ScanResult::ReadFailed:
        break;
    }
    return StepEvent::ValidationTimeout;
}
