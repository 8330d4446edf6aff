/*
 * Holds the fixed texts of the step outcomes as inline constants, so all source files including
 * them share one object per text.
 */
#pragma once
// Texts the calibration steps show, shared with their tests.
#include <QString>

namespace StepMessages {

inline const QString InvalidInput = QStringLiteral("Invalid input!");
inline const QString ConnectionFailure = QStringLiteral("Connection failure!");
// Initialize pairs this with the focus on MeasuredOutLow, one of the values asked for.
inline const QString InitializeFinished =
    QStringLiteral("Initialization finished. Type in measured output value and click [Calibrate] button");
inline const QString CalculationFailure = QStringLiteral("Caculation failure! Check settings or input values");
inline const QString CalibrateFinished = QStringLiteral(
    "Calibrate finished. Confirm the measured output accuracy and calibrate again or program the result into board "
    "Permanently");

} // namespace StepMessages
