/*
 * Checks which step buttons are enabled after a sequence of workflow events. A table of event
 * sequences runs through one parameterized test, each row on a fresh StepButtons, so no row
 * depends on another. Two plain tests cover what the table leaves out: nested busy periods, which
 * hide the buttons without losing the state, and the mapping from scan results to validation
 * events.
 */
#include "StepButtons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using E = StepEvent;

// One row of the table: the events are applied in order, and only the flags after the last one are
// compared.
struct Story {
    const char *name;
    std::vector<StepEvent> events;
    StepFlags expected; // chipCheck, init, correct, writeOtp
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Story.
// A failure then prints the row's name instead of raw bytes.
void PrintTo(const Story &story, std::ostream *os) { *os << story.name; }

class StepButtonsStory : public testing::TestWithParam<Story> { };

TEST_P(StepButtonsStory, endsWithTheseButtonsEnabled)
{
    StepButtons steps;
    for (StepEvent e : GetParam().events)
        steps.Apply(e);
    EXPECT_EQ(steps.Flags(), GetParam().expected);
    // No row enters a busy period, so what is shown must equal the state itself.
    EXPECT_EQ(steps.Shown(), GetParam().expected);
}

const Story Stories[] = {
    {"nothingAtStart", {E::ProgramStart}, {false, false, false, false}},
    {"openEnablesOnlyValidate", {E::ProgramStart, E::PortOpened}, {true, false, false, false}},
    {"validationOkOpensInitialize", {E::PortOpened, E::ValidationOk}, {true, true, false, false}},
    {"initializeOpensCalibrate", {E::PortOpened, E::ValidationOk, E::InitializeFinished}, {true, true, true, false}},
    {"calibrateOpensProgram", {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished},
        {true, true, true, true}},
    {"closeAfterCalibrateShutsAll",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::PortClosed},
        {false, false, false, false}},
    {"reopenAfterCloseEnablesOnlyValidate",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::PortClosed, E::PortOpened},
        {true, false, false, false}},
    {"validationAfterCalibrateKeepsCalibrateAndProgram",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::ValidationOk},
        {true, true, true, true}},
    {"wrongMarkerShutsLaterSteps",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::ValidationMarker},
        {true, false, false, false}},
    {"noBankShutsLaterSteps", {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::ValidationNoBank},
        {true, false, false, false}},
    {"timeoutShutsLaterStepsButNotValidate",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::ValidationTimeout},
        {true, false, false, false}},
    {"programmingDoneLeavesOnlyValidate",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::ProgrammingDone},
        {true, false, false, false}},
    {"portLostShutsAll", {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::CalibrateFinished, E::PortLost},
        {false, false, false, false}},
    // Whatever was left on when the port went, a new opening starts from validation.
    {"reopenAfterALateStepEventOpensOnlyValidate",
        {E::PortOpened, E::ValidationOk, E::InitializeFinished, E::PortLost, E::CalibrateFinished, E::PortOpened},
        {true, false, false, false}},
    {"initializeWithoutValidationDoesNotOpenInitialize", {E::PortOpened, E::InitializeFinished},
        {true, false, true, false}},
};

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StepButtonsStory, testing::ValuesIn(Stories),
    [](const testing::TestParamInfo<Story> &info) { return std::string(info.param.name); });

TEST(StepButtons, busyShowsAllOffAndRestoresTheState)
{
    StepButtons steps;
    steps.Apply(E::PortOpened);
    steps.Apply(E::ValidationOk);
    // Busy periods nest: after two begins, the first EndBusy still leaves the buttons busy, and
    // only the second releases them.
    steps.BeginBusy();
    steps.BeginBusy(); // the link's wait inside a handler
    EXPECT_EQ(steps.Shown(), StepFlags{});
    steps.EndBusy();
    EXPECT_TRUE(steps.Busy());
    steps.Apply(E::InitializeFinished); // events while busy still count
    steps.EndBusy();
    EXPECT_FALSE(steps.Busy());
    // The third flag comes from the InitializeFinished applied while busy; the fourth stays off
    // because no CalibrateFinished was applied.
    EXPECT_EQ(steps.Shown(), (StepFlags{true, true, true, false}));
}

TEST(StepButtons, scanResultsMapToValidationEvents)
{
    EXPECT_EQ(StepButtons::ValidationEvent(ScanResult::Valid), E::ValidationOk);
    EXPECT_EQ(StepButtons::ValidationEvent(ScanResult::WrongMarker), E::ValidationMarker);
    // Exhausted counts and a missing empty bank share one event, so the buttons react alike to
    // both.
    EXPECT_EQ(StepButtons::ValidationEvent(ScanResult::CountsExhausted), E::ValidationNoBank);
    EXPECT_EQ(StepButtons::ValidationEvent(ScanResult::NoEmptyBank), E::ValidationNoBank);
    EXPECT_EQ(StepButtons::ValidationEvent(ScanResult::ReadFailed), E::ValidationTimeout);
}

} // namespace
