/*
 * Holds NextBoard to its published limits: a draw moves an AnalogSetup's errors within them and
 * leaves its scaling alone, and equal seeds give Swap the same serials and errors.
 */
#include "NextBoard.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NextBoard, drawsEachErrorWithinARealBoardsRangeAndKeepsTheScaling)
{
    NextBoard next(7);
    AnalogSetup base;
    base.excitation = 10;
    base.timesFactor = 0.25;
    bool gainSpread = false;
    for (int i = 0; i < 200; ++i) {
        const AnalogSetup drawn = next.Draw(base);
        EXPECT_LE(std::fabs(drawn.gainError), NextBoard::GainErrorPct / 100);
        EXPECT_LE(std::fabs(drawn.offsetMv), NextBoard::OffsetMv);
        EXPECT_LE(std::fabs(drawn.sensorGainError), NextBoard::SensorErrorPct / 100);
        EXPECT_EQ(drawn.excitation, 10);
        EXPECT_EQ(drawn.timesFactor, 0.25);
        // The bounds above would also hold if each error were zero, so one draw of the 200 must
        // pass half the gain limit.
        gainSpread = gainSpread || std::fabs(drawn.gainError) > NextBoard::GainErrorPct / 200;
    }
    EXPECT_TRUE(gainSpread);
}

TEST(NextBoard, sameSeedSameBoardsAndEachANewChip)
{
    NextBoard first(42);
    NextBoard second(42);
    SimulatedBoard a;
    SimulatedBoard b;
    // Only one board starts full, so equal results show that Swap ignores the old chip's state.
    a.SetLifeState(LifeState::Full);
    EXPECT_EQ(first.Swap(a), second.Swap(b));
    EXPECT_EQ(a.Analog().gainError, b.Analog().gainError);
    EXPECT_EQ(a.Reg(Chip::RegFirstCount), 0); // the full chip went with the last board
    const QString next = first.Swap(a);
    EXPECT_NE(first.Swap(a), next);
}
