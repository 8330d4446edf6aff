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

StepEvent StepButtons::ValidationEvent(int result)
{
    switch (result) {
    case 0:
        return StepEvent::ValidationOk;
    case 1:
        return StepEvent::ValidationMarker;
    case 2:
    case 3:
        return StepEvent::ValidationNoBank;
    default:
        return StepEvent::ValidationTimeout;
    }
}
