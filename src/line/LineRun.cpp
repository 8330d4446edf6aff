/*
 * Takes one board through the line's sequence on the workflow and condenses what happened into a
 * LineResult. Run chains the steps; Step wraps each of them with its signals, the check for a
 * stop, the check for a lost port and the wording of a failure, and the first step that fails
 * sends the run to Finish. The steps share the result being built and two flags: one says that the
 * burn has begun, after which no stop is taken, the other that a step's text already tells the
 * operator what to do with the board. Finish closes the port, takes the verdict from the
 * workflow's session and derives the outcome from it.
 */
#include "LineRun.h"

#include "Judge.h"
#include "LineGate.h"
#include "LineNumbers.h"
#include "LocalSettings.h"
#include "PrintableText.h"
#include "ProgramBank.h"
#include "ScanBoard.h"
#include "StationCheck.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString Text(double value) { return LineNumbers::Output(value); }

} // namespace

// A stopped run counts as a station error, not a FAIL: the board was not judged, so nothing may be
// held against it.
LineOutcome OutcomeOf(const Verdict &v)
{
    switch (RunOutcomeOf(v.result, v.reason)) {
    case RunOutcome::Passed:
        return LineOutcome::Pass;
    case RunOutcome::Failed:
        return LineOutcome::Fail;
    case RunOutcome::StationError:
    case RunOutcome::Stopped:
        break;
    }
    return LineOutcome::StationError;
}

// Run calls this at its start, before it checks the serial, so the settings used at the gate are
// the same ones the run began with.
LineSettings LineSettings::Read(Workflow &flow)
{
    const ProfileView local = flow.LocalSettingsFile().Read();
    LineSettings s;
    // Trimmed because blanks around the pattern would become part of what the serial must match; a
    // value of blanks alone counts as no pattern.
    s.serialPattern = ReadSetting(local, LocalSettings::Line::SerialPattern).trimmed();
    s.lockAfterFailures = ReadSetting(local, LocalSettings::Line::LockAfterFailures);
    s.typedReadingLimitPct = ReadSetting(local, LocalSettings::Line::TypedReadingLimit);
    s.operatorRequired = ReadSetting(local, LocalSettings::Line::OperatorRequired);
    s.shiftHours = ReadSetting(local, LocalSettings::Line::ShiftHours);
    // A rule name that is not recognised falls back to guarded acceptance, the default of
    // LineSettings, and not to the simple rule.
    s.rule = RecordNames::RuleFrom(ReadSetting(local, LocalSettings::Line::DecisionRule)).value_or(DecisionRule::Guarded);
    return s;
}

LineRun::LineRun(Workflow &workflow, AskReading askReading, QObject *parent)
    : QObject(parent), flow(workflow), ask(std::move(askReading))
{
    // The failure's message arrives by signal, apart from the step that caused it, and is kept
    // until the gate can add it to its refusal.
    connect(&flow, &Workflow::RecordsFailed, this, &LineRun::HistoryFailed);
}

// Replaces the step's text when the workflow reports a lost port, and leaves it alone otherwise.
// Setting told keeps Step from adding its "not burned" sentence, which would be untrue once a burn
// has begun.
bool LineRun::PortGone(QString &text)
{
    const std::optional<Workflow::LostPort> lost = flow.PortLoss();
    if (!lost)
        return false;
    // Once the burn has begun the bank may hold part of what was sent: nothing may say otherwise.
    text = burnStarted
        ? QStringLiteral("The connection on port %1 was lost during the burn: %2. What its bank holds is "
                         "unknown: set the board aside and call the engineer, who validates it to see its banks.")
              .arg(lost->port, lost->cause)
        : QStringLiteral("The connection on port %1 was lost: %2. Check the cable and the board's power, "
                         "then run the board again. Nothing more was written; the board was not burned.")
              .arg(lost->port, lost->cause);
    told = true;
    return true;
}

// The checks run from the crudest to the finest, and the first that fails gives the text. Length
// and printability come before the pattern, so they hold for a line without a pattern too.
QString LineRun::SerialProblem(const QString &serial, const QString &pattern)
{
    if (serial.isEmpty())
        return QStringLiteral("Scan or type the board's serial number first.");
    if (serial.size() > MaxSerialLength)
        return QStringLiteral("The serial number is %1 characters long; at most %2 are taken. Scan the label again.")
            .arg(serial.size())
            .arg(MaxSerialLength);
    if (const std::optional<QChar> c = PrintableText::Unprintable(serial))
        return QStringLiteral("The serial number holds a character that is not printable text (%1). Scan the label "
                              "again or type it.")
            .arg(PrintableText::CodePoint(*c));
    // A mistyped or misscanned label is refused before anything runs; an invalid pattern is the
    // station check's to report.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(pattern));
    // The pattern is anchored, so the whole serial must match: \d{4} takes "1234" but refuses
    // "12345". With an invalid pattern the serial passes here.
    if (!pattern.isEmpty() && expected.isValid() && !expected.match(serial).hasMatch())
        return QStringLiteral("The serial number %1 is not one of this line's (SerialPattern %2 in tovrin.ini). Scan "
                              "the label again or type it.")
            .arg(serial, pattern);
    return {};
}

QString LineRun::ProductProblem(const TProduct &product)
{
    if (product.Model.isEmpty())
        return QStringLiteral("Choose the product first.");
    // The Model goes on every record and certificate: it must read as it is written.
    if (const std::optional<QChar> c = PrintableText::Unprintable(product.Model))
        return QStringLiteral("The product's Model holds a character that is not printable text (%1), which would "
                              "hide or reorder what records and certificates say. Correct it in Products.dbs.")
            .arg(PrintableText::CodePoint(*c));
    // Written as a negated range so that NaN, which fails every comparison, is refused as well. A
    // tolerance of 0 is refused; one of exactly 100 is taken.
    if (!(product.Tolerance > 0 && product.Tolerance <= MaxTolerancePct))
        return QStringLiteral("Product %1 has a Tolerance of %2 % of span, beyond the %3 % any board could be "
                              "judged by. Correct Tolerance in Products.dbs.")
            .arg(product.Model)
            .arg(LineNumbers::Plain(product.Tolerance))
            .arg(MaxTolerancePct);
    return {};
}

// The margin is a share of the output span, added on both sides. With outputs of 4 and 20 and a
// limit of 20 %, it is 16 * 20 / 100 = 3.2, so readings from 0.8 to 23.2 are accepted, the ends
// included. Taking the lower and higher output first makes it work for a product whose output
// falls. Infinite and NaN readings are refused.
QString LineRun::TypedReadingProblem(const TProduct &product, double value, double limitPct)
{
    const double low = std::min(product.OutputLow, product.OutputHigh);
    const double high = std::max(product.OutputLow, product.OutputHigh);
    const double margin = (high - low) * limitPct / 100.0;
    if (std::isfinite(value) && value >= low - margin && value <= high + margin)
        return {};
    return QStringLiteral("%1 %2 cannot be this board's output: expected between %3 and %4 %2. Check the meter and "
                          "the decimal point, and type the reading again.")
        .arg(LineNumbers::Output(value), product.MeasureUnit, LineNumbers::Output(low - margin),
            LineNumbers::Output(high + margin));
}

QString LineRun::StoppedText()
{
    return QStringLiteral("Stopped before the burn: the board was not burned. Run it again.");
}

// Runs one step and returns whether the run may go on. The order after the body matters: a lost
// port overrides both the result and the text, then the general advice is added if nothing has yet
// said what to do, and only then is the text emitted and kept.
bool LineRun::Step(const QString &name, const std::function<bool(QString &text)> &body)
{
    Q_EMIT StepStarted(name);
    QElapsedTimer clock;
    clock.start();
    QString text;
    bool ok = false;
    // Cleared for each step, then set by whichever code words the operator's instruction in full:
    // the stop below, a lost port or the body itself.
    told = false;
    // A stop is taken only where nothing of the burn has begun.
    if (stopRequested && !burnStarted) {
        text = StoppedText();
        told = true;
        // With no port open there is no session of this run to record the stop in; Finish then
        // puts the cancellation into the verdict itself.
        if (flow.PortOpen())
            flow.RecordGate(FailReason::Cancelled, text);
    } else {
        ok = body(text);
    }
    // A lost port is the cause of whatever else the step saw after it.
    if (PortGone(text))
        ok = false;
    // Whatever stopped the run, the operator must know whether the board may still be used.
    if (!ok && !current.burned && !told)
        text += QStringLiteral(" The board was not burned: run it again once the cause is put right.");
    Q_EMIT StepEnded(name, ok, clock.elapsed(), text);
    // The first failure's text stays the run's reason, so a reason set earlier is not overwritten.
    if (!ok && current.reason.isEmpty())
        current.reason = text;
    return ok;
}

// On failure value is left as it was and told is set, since the text already ends with the fate of
// the board.
bool LineRun::Reading(Workflow::Point point, double &value, QString &text)
{
    const MeasureOutcome outcome = flow.Measure(point, ask);
    if (!outcome.value) {
        text = outcome.message + QStringLiteral(" The board was not burned.");
        told = true;
        return false;
    }
    value = outcome.value->value;
    return true;
}

// A pair that is missing, or whose source is anything but "read", falls back to the simple rule.
DecisionRule LineRun::RuleFor(const Pair &pair) const
{
    return pair.asLeft && pair.asLeft->source == QLatin1String("read") ? settings.rule : DecisionRule::Simple;
}

// Without a recorded pair there is nothing to accept, so it counts as out of tolerance and Run
// goes on calibrating while passes remain. Otherwise it judges by the same tolerance and rule that
// are handed to the gate.
FailReason LineRun::NotAccepted(const Pair &pair) const
{
    if (!pair.asLeft)
        return FailReason::OutOfTolerance;
    return Judge::Acceptance(*pair.asLeft, flow.Product().Tolerance, RuleFor(pair));
}

// Measures no load first, then loaded, and stops at the first reading that fails. The raw readings
// are kept for Calibrate, while the error comes from the pair the workflow recorded, so the run
// and its record speak of the same figure.
bool LineRun::MeasurePair(Pair &pair)
{
    return Step(QStringLiteral("Measure"), [&](QString &text) {
        // The registers just written must reach the board before its output is read.
        if (const std::optional<QString> notThere = flow.ConfirmWrites()) {
            text = *notThere;
            return false;
        }
        if (!Reading(Workflow::Point::NoLoad, pair.noLoad, text) ||
            !Reading(Workflow::Point::Loaded, pair.loaded, text))
            return false;
        // The figure the verdict will use: the pair as the history holds it.
        pair.asLeft = flow.Pairs().asLeft;
        // NaN marks a missing pair; 0 would look like a perfect board.
        pair.errorPct = pair.asLeft ? pair.asLeft->WorstErrorPct() : std::nan("");
        text = QStringLiteral("no load %1, loaded %2 %3: %4 % of span off")
                   .arg(Text(pair.noLoad), Text(pair.loaded), flow.Product().MeasureUnit, PercentText(pair.errorPct));
        if (pair.asLeft && pair.asLeft->source == QLatin1String("read"))
            text += QStringLiteral(", U %1 %").arg(PercentText(pair.asLeft->WorstUncertaintyPct()));
        return true;
    });
}

// The one way out of Run, for success and failure alike. It is handed the member current by
// reference and returns a copy, so the caller's result is not touched by the next run.
LineResult LineRun::Finish(LineResult &result)
{
    if (flow.PortOpen())
        flow.ClosePort();
    // A run that opened nothing has no session of its own to judge; one stopped before it opened
    // anything is a stop all the same.
    result.verdict = opened ? flow.SessionVerdict() : Verdict{};
    // A stop asked for before the port opened leaves no trace in a session, so it is put into the
    // empty verdict here. This must come before the request is cleared below.
    if (!opened && stopRequested)
        result.verdict.reason = FailReason::Cancelled;
    const RecordStore::FoundAndLeft pairs = opened ? flow.Pairs() : RecordStore::FoundAndLeft{};
    const auto &pair = pairs.asLeft ? pairs.asLeft : pairs.asFound;
    result.source = pair ? pair->source : QString();
    const Verdict &v = result.verdict;
    // An incomplete record outranks the verdict: even a board judged as passed is then reported as
    // a station error.
    result.outcome = result.recordIncomplete ? LineOutcome::StationError : OutcomeOf(v);
    // The verdict's reason replaces a cause set by the run. A cause such as the port's survives
    // when the verdict gives none, as for a run that opened nothing.
    if (v.reason != FailReason::None)
        result.reasonCode = RecordNames::Of(v.reason);
    // Cleared at the end and not at the start of Run, so that a stop asked for between runs still
    // holds for the next one. A request that came too late, after the burn began, is dropped here.
    stopRequested = false;
    // The run went through and still the record does not pass it: the record is right.
    if (!result.Passed() && result.reason.isEmpty())
        result.reason = v.Text();
    return result;
}

// Each step reports its own failure through Step, so a failed one needs only to return Finish. The
// state of the previous board is reset first, except for a stop request, which may be meant for
// this run.
LineResult LineRun::Run(const QString &serial, const QString &port)
{
    const TProduct &product = flow.Product();
    current = {};
    burnStarted = false;
    opened = false;
    historyFailure.clear();
    current.serial = serial;
    current.product = product.Model;
    settings = LineSettings::Read(flow);
    // Nothing is opened, measured or burned for a board that cannot be named or judged.
    if (const QString problem = SerialProblem(serial, settings.serialPattern); !problem.isEmpty()) {
        current.reason = problem;
        current.reasonCode = StationCheck::Code(StationPart::Settings);
        return Finish(current);
    }
    if (const QString problem = ProductProblem(product); !problem.isEmpty()) {
        current.reason = problem;
        current.reasonCode = StationCheck::Code(StationPart::Product);
        return Finish(current);
    }

    flow.SetSerialNumber(serial);
    if (flow.PortOpen())
        flow.ClosePort();
    // An empty text from OpenPort means success. The session is noted even when opening fails,
    // while opened stays false, so Finish will not take a verdict from the workflow for it.
    if (!Step(QStringLiteral("Open port"), [&](QString &text) {
            text = flow.OpenPort(port);
            opened = text.isEmpty();
            if (!opened)
                current.reasonCode = StationCheck::Code(StationPart::Port);
            // Kept now: a port lost later ends the session before the run does.
            current.session = flow.RecordSession();
            return opened;
        }))
        return Finish(current);

    // Only a failed read invites another try, and there Step adds its usual sentence. For any
    // other scan that is not valid the board is to be set aside, so told keeps "run it again" from
    // contradicting that.
    if (!Step(QStringLiteral("Validate"), [&](QString &text) {
            const StepResult r = flow.Validate();
            text = r.message;
            if (r.scan == ScanResult::Valid)
                return true;
            if (r.scan == ScanResult::ReadFailed) {
                text += QStringLiteral(" Check the cable and the board's power, then run it again.");
            } else {
                text += QStringLiteral(" The board was not burned. Set it aside as failed.");
                told = true;
            }
            return false;
        }))
        return Finish(current);

    const double high = product.OutputHigh;
    const double low = product.OutputLow;
    const bool reverse = product.InputPolarity != 0;
    if (!Step(QStringLiteral("Initialize"), [&](QString &text) {
            const StepResult r = flow.Initialize({high, low, product.InputZero, product.InputSpan, reverse});
            // The bench's texts tell the operator to type and click; the line does both itself.
            const bool ok = r.kind == StepOutcome::Kind::Finished;
            text = ok ? QStringLiteral("Registers set for the product.") : r.message;
            return ok;
        }))
        return Finish(current);

    // Measured once before any correction, because Calibrate computes from these readings. The
    // same pair is then overwritten after each correction and finally judged by the gate.
    Pair pair;
    if (!MeasurePair(pair))
        return Finish(current);
    // A board within tolerance but not provably so is calibrated and measured again, like one
    // outside it. Measured again only when the correction changed a register: reading the same
    // board again would only give the noise another chance to pass it.
    bool changed = true;
    // With passes at 0 the acceptance is not even asked, so every board gets at least one pass,
    // even one already within tolerance. After that the loop ends at the first accepted pair, at a
    // correction that changes nothing, or after pass 3. A board that needs all three is measured
    // four times in all. Leaving the loop does not mean acceptance: the gate decides that.
    while (changed && current.passes < MaxPasses && !(current.passes > 0 && NotAccepted(pair) == FailReason::None)) {
        ++current.passes;
        const QString name = QStringLiteral("Calibrate %1").arg(current.passes);
        // Copied before the correction, to be compared with the image after it.
        const RegisterImage before = flow.Image();
        if (!Step(name, [&](QString &text) {
                const StepResult r = flow.Calibrate({high, low, pair.loaded, pair.noLoad, reverse});
                if (r.kind == StepOutcome::Kind::Finished) {
                    changed = !(flow.Image() == before);
                    text = changed ? QStringLiteral("Gain and zero corrected.")
                                   : QStringLiteral("The correction changes no register: the last measurement "
                                                    "stands.");
                    return true;
                }
                text = r.message;
                // Running such a board again would not help, so it is marked as failed and told
                // suppresses the advice to do so.
                if (r.kind == StepOutcome::Kind::CalculationFailure) {
                    text += QStringLiteral(" The board's error is beyond what the chip can correct: it was not "
                                           "burned. Set it aside as failed.");
                    told = true;
                }
                return false;
            }))
            return Finish(current);
        // When no register changed, pair still describes the board as it stands and goes to the
        // gate unmeasured.
        if (changed && !MeasurePair(pair))
            return Finish(current);
    }

    // Collects the pair, the board's bank state and the health of the record, and lets RefuseBurn
    // decide. The text serves both the operator and the record.
    if (!Step(QStringLiteral("Gate"), [&](QString &text) {
            GateInput gate;
            gate.errorPct = pair.errorPct;
            gate.tolerancePct = product.Tolerance;
            gate.boardValid = flow.Board().Valid;
            gate.freeBank = flow.Board().FreeBank;
            gate.recordWritable = flow.RecordsHealthy();
            gate.rule = RuleFor(pair);
            // Without a recorded pair the guarded error and the uncertainty keep the defaults of
            // GateInput.
            if (pair.asLeft) {
                gate.guardedErrorPct = pair.asLeft->GuardedErrorPct(gate.rule);
                gate.uncertaintyPct = pair.asLeft->GuardPct(gate.rule);
            }
            // A refusal over the measured error is prefixed with the number of passes; the others
            // have nothing to do with calibration. In the simple text "%%3" is a percent sign
            // followed by the third argument, giving for example "within 0.1 % (simple)".
            const std::optional<GateRefusal> refusal = RefuseBurn(gate);
            if (refusal)
                text = refusal->reason == FailReason::OutOfTolerance || refusal->reason == FailReason::NotProvable
                    ? QStringLiteral("After %1 passes: %2").arg(current.passes).arg(refusal->text)
                    : refusal->text;
            else if (gate.rule != DecisionRule::Simple)
                text = QStringLiteral("%1 % of span off, with the %2 of %3 % within %4 % (%5); bank %6 is free; the "
                                      "record is written.")
                           .arg(PercentText(pair.errorPct), GuardName(gate.rule), PercentText(gate.uncertaintyPct))
                           .arg(LineNumbers::Plain(product.Tolerance))
                           .arg(RecordNames::Of(gate.rule))
                           .arg(flow.Board().FreeBank);
            else
                text = QStringLiteral("%1 % of span off, within %2 %%3; bank %4 is free; the record is written.")
                           .arg(PercentText(pair.errorPct))
                           .arg(LineNumbers::Plain(product.Tolerance))
                           .arg(pair.asLeft && pair.asLeft->source == QLatin1String("typed")
                                   ? QStringLiteral(" (simple: typed readings carry no uncertainty)")
                                   : QStringLiteral(" (simple)"))
                           .arg(flow.Board().FreeBank);
            if (refusal && refusal->reason == FailReason::RecordNotWritable && !historyFailure.isEmpty())
                text += QLatin1Char(' ') + StationCheck::NameHistoryFailure(historyFailure);
            // Recorded for a refusal and for a board let through alike, before Program is reached.
            flow.RecordGate(refusal ? refusal->reason : FailReason::None, text, gate.rule);
            // Every refusal of the gate says that the board was not burned.
            told = refusal.has_value();
            return !refusal;
        }))
        return Finish(current);

    // Filled by the Program step and read again by Read back, so it has to outlive both lambdas.
    ProgramOutcome outcome;
    const int bank = flow.Board().FreeBank;
    if (!Step(QStringLiteral("Program"), [&](QString &text) {
            // Asked before burnStarted is set, so a refusal here still counts as a board that was
            // not burned.
            if (const std::optional<QString> refusal = flow.ProgramRefusal()) {
                text = *refusal;
                return false;
            }
            // Set before the call, not after it: if the port is lost inside Program, the text must
            // already say that the bank's content is unknown.
            burnStarted = true;
            outcome = flow.Program();
            // The step succeeds once a programming was attempted; whether it took is left to Read
            // back. If none was attempted, burned stays false and Step tells the operator so.
            current.burned = outcome.attempted;
            current.recordIncomplete = outcome.unrecorded;
            text = outcome.attempted ? QStringLiteral("Bank %1 written.").arg(bank) : outcome.message;
            return outcome.attempted;
        }))
        return Finish(current);

    // No programming happens here: the step only reports what Program found. Its result is not
    // tested because Finish follows either way, and a failure has already left its text as the
    // run's reason.
    Step(QStringLiteral("Read back"), [&](QString &text) {
        if (outcome.ok)
            text = QStringLiteral("Bank %1 and its count read back as written.").arg(bank);
        else if (outcome.cutOff)
            text = outcome.message +
                QStringLiteral(" The burn was cut off: what the bank holds is unknown. Set the board aside and call "
                               "the engineer, who validates it to see its banks.");
        else
            text = outcome.message +
                QStringLiteral(" The board was burned but does not read back as written: set it aside as failed.");
        return outcome.ok;
    });
    return Finish(current);
}
