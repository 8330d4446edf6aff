#include "LineRun.h"

#include "LineGate.h"
#include "NumberText.h"
#include "ProgramBank.h"
#include "ScanBoard.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

QString Text(double value) { return NumberText::FormatNumber(value); }

} // namespace

LineRun::LineRun(Workflow &workflow, AskReading askReading, QObject *parent)
    : QObject(parent), flow(workflow), ask(std::move(askReading))
{
    connect(&flow, &Workflow::PortLost, this, [this](const QString &message) { portLost = message; });
    connect(&flow, &Workflow::RecordsFailed, this, [this](const QString &) { recordFailed = true; });
}

double LineRun::ErrorPct(const TProduct &product, double noLoad, double loaded)
{
    const double span = product.OutputHigh - product.OutputLow;
    return std::max(std::fabs(noLoad - product.OutputLow), std::fabs(loaded - product.OutputHigh)) / std::fabs(span) *
        100.0;
}

bool LineRun::PortGone(QString &text) const
{
    if (portLost.isEmpty())
        return false;
    text = portLost + QStringLiteral(" Nothing more was written; the board was not burned.");
    return true;
}

bool LineRun::Step(const QString &name, const std::function<bool(QString &text)> &body)
{
    Q_EMIT StepStarted(name);
    QElapsedTimer clock;
    clock.start();
    QString text;
    bool ok = body(text);
    // A lost port is the cause of whatever else the step saw after it.
    if (PortGone(text))
        ok = false;
    // Whatever stopped the run, the operator must know whether the board may still be used.
    if (!ok && !current.burned && !text.contains(QLatin1String("not burned")))
        text += QStringLiteral(" The board was not burned: run it again once the cause is put right.");
    Q_EMIT StepEnded(name, ok, clock.elapsed(), text);
    if (!ok && current.reason.isEmpty())
        current.reason = text;
    return ok;
}

bool LineRun::Reading(Workflow::Point point, double &value, QString &text)
{
    if (flow.HasMeter()) {
        const MeasureOutcome outcome = flow.Measure(point);
        if (!outcome.value) {
            text = outcome.message + QStringLiteral(" The board was not burned.");
            return false;
        }
        value = outcome.value->value;
        return true;
    }
    const std::optional<double> entered = ask ? ask(point, flow.Product().MeasureUnit) : std::nullopt;
    if (!entered) {
        text = QStringLiteral("No meter is configured and no reading was entered: the board was not burned. "
                              "Run it again and type both readings, or set up the meter in tovrin.ini.");
        return false;
    }
    typed = true;
    value = *entered;
    return true;
}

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
        const double error = ErrorPct(flow.Product(), pair.noLoad, pair.loaded);
        if (!current.asFoundPct)
            current.asFoundPct = error;
        current.asLeftPct = error;
        text = QStringLiteral("no load %1, loaded %2 %3: %4 % of span off")
                   .arg(Text(pair.noLoad), Text(pair.loaded), flow.Product().MeasureUnit)
                   .arg(error, 0, 'f', 4);
        return true;
    });
}

LineResult LineRun::Finish(LineResult &result)
{
    result.session = flow.RecordSession();
    if (flow.PortOpen())
        flow.ClosePort();
    result.source = typed ? QStringLiteral("typed") : QStringLiteral("read");
    result.pass = result.reason.isEmpty() && result.burned;
    return result;
}

LineResult LineRun::Run(const QString &serial, const QString &port)
{
    const TProduct &product = flow.Product();
    current = {};
    current.serial = serial;
    current.product = product.Model;
    current.tolerancePct = product.Tolerance;
    portLost.clear();
    recordFailed = false;
    typed = false;

    flow.SetSerialNumber(serial);
    if (flow.PortOpen())
        flow.ClosePort();
    if (!Step(QStringLiteral("Open port"), [&](QString &text) {
            text = flow.OpenPort(port);
            return text.isEmpty();
        }))
        return Finish(current);

    if (!Step(QStringLiteral("Validate"), [&](QString &text) {
            const StepResult r = flow.Validate();
            flow.Finish(r);
            text = r.message;
            if (r.scanResult == ScanResult::Valid)
                return true;
            text += r.scanResult == ScanResult::ReadFailed
                ? QStringLiteral(" Check the cable and the board's power, then run it again.")
                : QStringLiteral(" The board was not burned. Set it aside as failed.");
            return false;
        }))
        return Finish(current);

    const QString high = Text(product.OutputHigh);
    const QString low = Text(product.OutputLow);
    const bool reverse = product.InputPolarity != 0;
    if (!Step(QStringLiteral("Initialize"), [&](QString &text) {
            const StepResult r =
                flow.Initialize({high, low, Text(product.InputZero), Text(product.InputSpan), reverse});
            flow.Finish(r);
            // The bench's texts tell the operator to type and click; the line does both itself.
            const bool ok = r.kind == StepOutcome::Kind::Finished;
            text = ok ? QStringLiteral("Registers set for the product.") : r.message;
            return ok;
        }))
        return Finish(current);

    Pair pair;
    if (!MeasurePair(pair))
        return Finish(current);
    double error = ErrorPct(product, pair.noLoad, pair.loaded);
    while (current.passes < MaxPasses && !(current.passes > 0 && error <= product.Tolerance)) {
        ++current.passes;
        const QString name = QStringLiteral("Calibrate %1").arg(current.passes);
        if (!Step(name, [&](QString &text) {
                const StepResult r = flow.Calibrate({high, low, Text(pair.loaded), Text(pair.noLoad), reverse});
                flow.Finish(r);
                if (r.kind == StepOutcome::Kind::Finished) {
                    text = QStringLiteral("Gain and zero corrected.");
                    return true;
                }
                text = r.message;
                if (r.kind == StepOutcome::Kind::CalculationFailure)
                    text += QStringLiteral(" The board's error is beyond what the chip can correct: it was not "
                                           "burned. Set it aside as failed.");
                return false;
            }))
            return Finish(current);
        if (!MeasurePair(pair))
            return Finish(current);
        error = ErrorPct(product, pair.noLoad, pair.loaded);
    }

    if (!Step(QStringLiteral("Gate"), [&](QString &text) {
            GateInput gate;
            gate.errorPct = error;
            gate.tolerancePct = product.Tolerance;
            gate.boardValid = flow.Board().Valid;
            gate.freeBank = flow.Board().FreeBank;
            gate.recordWritable = !recordFailed && flow.RecordSession() >= 0;
            const std::optional<QString> refusal = GateRefusal(gate);
            if (refusal)
                text = error > product.Tolerance
                    ? QStringLiteral("After %1 passes: %2").arg(current.passes).arg(*refusal)
                    : *refusal;
            else
                text = QStringLiteral("%1 % of span off, within %2 %; bank %3 is free; the record is written.")
                           .arg(error, 0, 'f', 4)
                           .arg(product.Tolerance, 0, 'g', 6)
                           .arg(flow.Board().FreeBank);
            flow.RecordGate(!refusal, text);
            return !refusal;
        }))
        return Finish(current);

    ProgramOutcome outcome;
    const quint64 opening = flow.Opening();
    const int bank = flow.Board().FreeBank;
    if (!Step(QStringLiteral("Program"), [&](QString &text) {
            if (const std::optional<QString> refusal = flow.ProgramRefusal()) {
                text = *refusal;
                return false;
            }
            outcome = flow.Program();
            current.burned = outcome.attempted;
            flow.ProgrammingEnded(outcome.attempted, opening);
            text = outcome.attempted ? QStringLiteral("Bank %1 written.").arg(bank) : outcome.message;
            return outcome.attempted;
        }))
        return Finish(current);
    current.bank = bank;

    Step(QStringLiteral("Read back"), [&](QString &text) {
        text = outcome.ok ? QStringLiteral("Bank %1 and its count read back as written.").arg(bank)
                          : outcome.message +
                QStringLiteral(" The board was burned but does not read back as written: set it aside as failed.");
        return outcome.ok;
    });
    return Finish(current);
}
