/*
 * Turns the product settings and four typed values into gains, offsets and register codes, then
 * sends them to the board. Parsed edits go straight into the caller's session, while derived
 * values build up in a local Result that is copied back only after the last range check. The
 * register writes start after that copy, so a failed write finds session and image already
 * replaced. Arithmetic runs in the extended type and rounds to double at each store, so regrouping
 * or merging expressions can change the codes.
 */
#include "Initialize.h"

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

namespace {

// The phrase in what lands in the middle of the sentence, so callers pass a noun with its article,
// such as "the total gain". No edit gets the focus.
StepOutcome NonFinite(const char *what)
{
    return Refused(
        QStringLiteral("The calculation of %1 does not give a finite number. Check settings or input values.")
            .arg(QLatin1String(what)));
}

// The register set one run computes; committed only when it is complete.
struct Result {
    // Starts as a copy of the session with the newly parsed values already in it, so the later
    // steps read their inputs from here.
    CalibrationSession session;
    RegisterImage image;
};

} // namespace

StepOutcome Initialize(const TProduct &product, const InitializeInput &in, CalibrationSession &session,
    RegisterImage &image, RegisterAccess &board)
{
    // Steps 1 to 7 replace their session fields as they are reached, also when a later edit fails.
    session.Excitation = product.ExcitedVoltage;

    if (!TakeInto(in.DesireOutHigh, session.DesiredHigh))
        return InvalidInput(EditField::DesireOutHigh);
    if (!TakeInto(in.DesireOutLow, session.DesiredLow))
        return InvalidInput(EditField::DesireOutLow);

    // A linear map from desired output to amplifier volts: with factors 2 and 1, a desired 5
    // becomes 2 * 5 + 1 = 11.
    const X times = X(product.TimesFactor);
    const X plus = X(product.PlusFactor);
    session.TargetHigh = ext::ToDouble((X(session.DesiredHigh) * times) + plus);
    session.TargetLow = ext::ToDouble((X(session.DesiredLow) * times) + plus);

    if (!TakeInto(in.InputZero, session.SensorZero))
        return InvalidInput(EditField::InputZero);
    if (!TakeInto(in.InputSpan, session.SensorLoaded))
        return InvalidInput(EditField::InputSpan);

    session.SensorSpan = ext::ToDouble(X(session.SensorLoaded) - X(session.SensorZero));

    // Refuse what would divide by zero or overflow before anything is derived from it.
    if (session.Excitation == 0)
        return Refused(QStringLiteral("The excitation voltage of product %1 is 0 V. Set the product's excitation "
                                      "voltage before initializing.")
                           .arg(product.Model));
    if (session.SensorSpan == 0)
        return Refused(
            QStringLiteral("Sensor no load input and sensor loaded input are both %1 mV/V. They must differ.")
                .arg(Num(session.SensorZero)),
            EditField::InputSpan);
    if (session.DesiredHigh == session.DesiredLow)
        return Refused(QStringLiteral("Desired no load output and desired loaded output are both %1. They must differ.")
                           .arg(Num(session.DesiredHigh)),
            EditField::DesireOutHigh);
    // Has to precede the equality test below: two equal infinities would otherwise be reported as
    // a problem with the product's factors.
    if (!std::isfinite(session.TargetHigh) || !std::isfinite(session.TargetLow))
        return NonFinite("the amplifier output targets");
    // Different desired outputs can still meet here, for instance when TimesFactor is 0 and both
    // targets equal PlusFactor. The offset formula below divides by their difference.
    if (session.TargetHigh == session.TargetLow)
        return Refused(
            QStringLiteral("Desired outputs %1 and %2 give the same amplifier output %3 V with the product's "
                           "factors. Check the product settings.")
                .arg(Num(session.DesiredLow), Num(session.DesiredHigh), Num(session.TargetHigh)));
    // Two finite inputs of opposite sign can still overflow a double when subtracted.
    if (!std::isfinite(session.SensorSpan))
        return NonFinite("the sensor span");

    // Steps 8 to 15 work on a copy.
    Result r{session, image};
    CalibrationSession &s = r.session;
    // Both spans are in millivolts, so their quotient is a plain ratio. With 5 V and 2 mV/V the
    // signal is 10 mV; targets of 0.5 V and 4.5 V span 4000 mV, giving a total gain of 400.
    const X signalMv = X(s.Excitation) * X(s.SensorSpan);
    const X targetSpanMv = (X(s.TargetHigh) - X(s.TargetLow)) * X(1000);

    s.TotalGain = ext::ToDouble(targetSpanMv / signalMv);
    // Must stay ahead of the row lookup, whose result indexes GainRows with no bounds check here.
    if (!std::isfinite(s.TotalGain))
        return NonFinite("the total gain");

    // The row supplies the coarse part of the gain and the fine gain makes up the rest: a row
    // multiplying to 600 would leave 400 / 600, about 0.667.
    const Chip::GainRow &row = Chip::GainRows[static_cast<std::size_t>(am::NearestGainRow(s.TotalGain))];
    s.FrontEndGain = row.FrontEndGain;
    s.OutputGain = row.OutputGain;

    // The quotient is formed again and divided while still extended; the stored TotalGain is not used.
    s.FineGain = ext::ToDouble((targetSpanMv / signalMv) / (X(s.FrontEndGain) * X(s.OutputGain)));
    // Codes 0 and 65535 stand for the gains 1/3 and 1; beyond them the code leaves its register.
    if (!(s.FineGain >= am::CodeToGain(0) && s.FineGain <= 1.0))
        return Refused(
            QStringLiteral("The required total gain %1 cannot be set: its fine gain %2 lies outside 1/3 to 1. "
                           "Check the sensor inputs and desired outputs.")
                .arg(Num(s.TotalGain), Num(s.FineGain)));
    // The range test above is a negated conjunction, so a NaN fine gain is refused too and never
    // reaches this cast.
    r.image.GainDac = static_cast<std::uint16_t>(am::GainToCode(s.FineGain));

    // Refers the low target back to the input, then takes off the sensor's own zero signal. With
    // the figures above and a sensor zero of 0.1 mV/V: 0.5 / 4 * 10 = 1.25 mV, less 0.1 * 5 = 0.5
    // mV, leaves 0.75 mV.
    s.InputOffset = ext::ToDouble((X(s.TargetLow) / (X(s.TargetHigh) - X(s.TargetLow))) * signalMv);
    s.InputOffset = ext::ToDouble(X(s.InputOffset) - (X(s.SensorZero) * X(s.Excitation)));
    if (!std::isfinite(s.InputOffset))
        return NonFinite("the input offset");

    // Kept in 64 bits until the range is checked; narrowed first, a code of 200 would wrap to -56
    // and pass.
    const std::int64_t coarse = am::OffsetToCoarseCode(s.InputOffset, s.Excitation);
    if (coarse < -128 || coarse > 127)
        return Refused(QStringLiteral("The input offset %1 mV needs coarse offset code %2, outside -128 to 127. "
                                      "Check the sensor no load input and desired no load output.")
                           .arg(Num(s.InputOffset))
                           .arg(coarse));
    s.CoarseCode = static_cast<std::int8_t>(coarse);

    // What the coarse code leaves over, scaled by the front-end gain. If the coarse step covered
    // 0.7 of 0.75 mV and that gain were 100, 5 mV would remain for the zero code.
    s.ZeroOffset =
        ext::ToDouble((X(s.InputOffset) - X(am::CoarseCodeToOffset(s.CoarseCode, s.Excitation))) * X(s.FrontEndGain));
    if (!std::isfinite(s.ZeroOffset))
        return NonFinite("the zero offset");
    const std::int64_t zero = am::OffsetToZeroCode(s.ZeroOffset, s.Excitation);
    if (zero < 0 || zero > 65535)
        return Refused(QStringLiteral("The zero offset %1 mV needs zero code %2, outside 0 to 65535. "
                                      "Check settings or input values.")
                           .arg(Num(s.ZeroOffset))
                           .arg(zero));
    r.image.ZeroDac = static_cast<std::uint16_t>(zero);
    r.image.GainConfig = Chip::GainConfigWord(
        am::OutputGainIndex(s.OutputGain), in.ReverseInput, am::FrontEndGainIndex(s.FrontEndGain), s.CoarseCode);
    // Set explicitly because r.image began as a copy and would otherwise carry the previous word
    // to the board.
    r.image.Config3 = 0;
    r.image.RefConfig = am::ComposeRefConfig(s.Excitation, product.DoutMode);

    // The commit comes before the writes because they take their words from image and session, not
    // from r.
    session = r.session;
    image = r.image;

    // Stop at the first frame the port did not take: the link is gone, the rest would fail too.
    const bool handed = board.WriteRegister(Chip::RegInitMode, Chip::InitModeValue) &&
        board.WriteRegister(Chip::RegZeroDac, image.ZeroDac) && board.WriteRegister(Chip::RegGainDac, image.GainDac) &&
        am::WriteGainConfig(session, image, in.ReverseInput, board) && am::WriteConfig3(image, board) &&
        am::WriteRefConfig(session, image, product.DoutMode, board);
    if (!handed)
        return Outcome(StepOutcome::Kind::ConnectionFailure, StepMessages::ConnectionFailure);
    return Outcome(StepOutcome::Kind::Finished, StepMessages::InitializeFinished, EditField::MeasuredOutLow);
}
