/*
 * Corrects a board's fine gain and zero offset from two measured outputs and the two desired ones.
 * Calibrate reads three registers into the image, derives the settings now in force, and takes the
 * entered values into the session. It scales the gain by the ratio of the desired span to the
 * measured one, then shifts the zero to suit the new gain. The corrected words replace the image
 * and go to the board only after the range checks have passed.
 */
#include "Calibrate.h"

#include "AmplifierModel.h"
#include "ChipMap.h"
#include "Extended.h"
#include "RegisterAccess.h"
#include "StepMessages.h"
#include "StepSupport.h"

#include <optional>

namespace am = AmplifierModel;
using X = ext::Extended;

using namespace StepSupport;

// Needs the excitation, front-end gain and coarse code that an earlier initialization left in the
// session. The session is updated along the way, so a refusal can leave it with new values
// although no register was written.
StepOutcome Calibrate(const TProduct &product, const CalibrateInput &in, CalibrationSession &session,
    RegisterImage &image, RegisterAccess &board)
{
    // Every conversion and register 2 rest on what the last Initialize left; without it, stop
    // before touching the board.
    if (session.Excitation == 0)
        return Refused(QStringLiteral("The excitation voltage of the last initialization is 0 V. "
                                      "Initialize the board before calibrating."));
    // Checked this early because the index goes into the register 2 word built near the end, where
    // -1 would have no meaning.
    if (am::FrontEndGainIndex(session.FrontEndGain) < 0)
        return Refused(
            QStringLiteral("The front-end gain %1 of the last initialization is not one of the chip's gains. "
                           "Initialize the board before calibrating.")
                .arg(Num(session.FrontEndGain)));

    // Each word read back replaces its image word at once, whatever follows.
    if (!board.ReadRegister(Chip::RegGainDac, image.GainDac) || !board.ReadRegister(Chip::RegZeroDac, image.ZeroDac) ||
        !board.ReadRegister(Chip::RegGainConfig, image.GainConfig))
        return Outcome(StepOutcome::Kind::ConnectionFailure, StepMessages::ConnectionFailure);

    // The index comes from bits read off the board, so it is checked before it is used on the
    // table.
    const std::size_t outputIndex = Chip::OutputGainIndexOf(image.GainConfig);
    if (outputIndex >= Chip::OutputGains.size())
        return Refused(
            QStringLiteral("Register 2 read from the board (0x%1) selects output gain index %2, which the chip "
                           "does not have. Initialize the board again.")
                .arg(image.GainConfig, 4, 16, QLatin1Char('0'))
                .arg(outputIndex));
    // These three values describe the board as it is set now, and both corrections below start
    // from them.
    session.OutputGain = Chip::OutputGains[outputIndex];
    session.FineGain = am::CodeToGain(image.GainDac);
    session.ZeroOffset = am::ZeroCodeToOffset(image.ZeroDac, session.Excitation);

    // Values are taken in this order and the first failure ends the step, naming its field; those
    // taken earlier stay in the session.
    if (!TakeInto(in.DesireOutHigh, session.DesiredHigh))
        return InvalidInput(EditField::DesireOutHigh);
    if (!TakeInto(in.DesireOutLow, session.DesiredLow))
        return InvalidInput(EditField::DesireOutLow);
    if (!TakeInto(in.MeasuredOutHigh, session.MeasuredHigh))
        return InvalidInput(EditField::MeasuredOutHigh);
    if (!TakeInto(in.MeasuredOutLow, session.MeasuredLow))
        return InvalidInput(EditField::MeasuredOutLow);

    // The difference of the two is the divisor of the new gain.
    if (session.MeasuredHigh == session.MeasuredLow)
        return Refused(QStringLiteral("Measured no load output and measured loaded output are both %1. "
                                      "They must differ.")
                           .arg(Num(session.MeasuredHigh)),
            EditField::MeasuredOutHigh);

    // Saved before the next line overwrites it, because the zero correction needs both the old and
    // the new gain.
    session.PreviousFineGain = session.FineGain;
    // With desired outputs 10 and 0, measured 8 and 0 and a previous gain of 0.5, the new gain is
    // 10 * 0.5 / 8 = 0.625. A NaN fails the range check below, which is written as a negated
    // condition for that.
    session.FineGain = ext::ToDouble(((X(session.DesiredHigh) - X(session.DesiredLow)) * X(session.PreviousFineGain)) /
        (X(session.MeasuredHigh) - X(session.MeasuredLow)));
    // The lower bound is the extended value nearest 0.3333333, compared without rounding to double.
    if (!(X(session.FineGain) >= ext::FineGainLowerBound() && X(session.FineGain) <= X(1)))
        return Outcome(
            StepOutcome::Kind::CalculationFailure, StepMessages::CalculationFailure, EditField::MeasuredOutHigh);

    // The changes are made on a copy, so a refusal below leaves the image as it was read from the
    // board.
    RegisterImage corrected = image;
    // The range check makes the result fit 16 bits. Even 0.3333333, just under one third, scales
    // to about -0.003 and truncates to 0.
    corrected.GainDac = static_cast<std::uint16_t>(am::GainToCode(session.FineGain));

    const X times = X(product.TimesFactor);
    const X plus = X(product.PlusFactor);
    const X outputGain = X(session.OutputGain);
    // Dividing the output by both gains takes it back to the point where the zero offset is added.
    const X oldAtLoad =
        ((((X(session.MeasuredHigh) * times) + plus) * X(1000)) / X(session.PreviousFineGain)) / outputGain;
    const X newAtLoad = ((((X(session.DesiredHigh) * times) + plus) * X(1000)) / X(session.FineGain)) / outputGain;
    // Replaces the old share of the output with the new one. With factors 1 and 0, output gain 2
    // and fine gain 0.5 before and after, measured 4.5 and desired 5 give 4500 and 5000, so the
    // offset rises by 500 mV.
    session.ZeroOffset = ext::ToDouble((X(session.ZeroOffset) - oldAtLoad) + newAtLoad);
    // Must come before the conversion to an integer code, which has no value for NaN or infinity.
    if (!std::isfinite(session.ZeroOffset))
        return Refused(QStringLiteral("The calculation of the zero offset does not give a finite number. "
                                      "Check settings or input values."),
            EditField::MeasuredOutHigh);

    const std::int64_t zero = am::OffsetToZeroCode(session.ZeroOffset, session.Excitation);
    // Compared while still 64 bits wide; a code of 65536 cast to 16 bits would become 0.
    if (zero < 0 || zero > 65535)
        return Refused(QStringLiteral("The corrected zero offset %1 mV needs zero code %2, outside 0 to 65535. "
                                      "Check the measured outputs.")
                           .arg(Num(session.ZeroOffset))
                           .arg(zero),
            EditField::MeasuredOutHigh);
    corrected.ZeroDac = static_cast<std::uint16_t>(zero);
    corrected.GainConfig = Chip::GainConfigWord(static_cast<int>(outputIndex), in.ReverseInput,
        am::FrontEndGainIndex(session.FrontEndGain), session.CoarseCode);
    image = corrected;

    // The first failed write stops the rest, so the board may hold only some of the new words
    // while the image holds all three.
    const bool handed = board.WriteRegister(Chip::RegZeroDac, image.ZeroDac) &&
        board.WriteRegister(Chip::RegGainDac, image.GainDac) &&
        am::WriteGainConfig(session, image, in.ReverseInput, board);
    if (!handed)
        return Outcome(StepOutcome::Kind::ConnectionFailure, StepMessages::ConnectionFailure);
    return Outcome(StepOutcome::Kind::Finished, StepMessages::CalibrateFinished);
}
