/*
 * Draws the analog errors of a fresh simulated board and swaps it in, with a short text saying
 * what was drawn.
 */
#include "NextBoard.h"

AnalogSetup NextBoard::Draw(const AnalogSetup &base)
{
    const auto within = [this](double halfWidth) {
        return std::uniform_real_distribution<double>(-halfWidth, halfWidth)(random);
    };
    AnalogSetup drawn = base;
    // The three draws share one generator, so changing their order gives other boards for the same
    // seed.
    drawn.gainError = within(GainErrorPct) / 100.0;
    drawn.offsetMv = within(OffsetMv);
    drawn.sensorGainError = within(SensorErrorPct) / 100.0;
    return drawn;
}

QString NextBoard::Swap(SimulatedBoard &board)
{
    const AnalogSetup drawn = Draw(board.Analog());
    board.SetLifeState(LifeState::New);
    board.SetAnalog(drawn);
    return QStringLiteral("next board: gain error %1 %, offset %2 mV, sensor error %3 %")
        .arg(drawn.gainError * 100, 0, 'f', 3)
        .arg(drawn.offsetMv, 0, 'f', 3)
        .arg(drawn.sensorGainError * 100, 0, 'f', 3);
}
