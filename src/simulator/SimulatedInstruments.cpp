/*
 * Answers command lines for a multimeter and a bridge source around one simulated board. Each line
 * passes the same stages: the shared commands, the instrument's own ones, a pending fault that may
 * spoil the reply, then the log. The two instruments meet in the step state, which SourceCommand
 * changes through StepInput; a reading takes the lagged input from InputAt, lets the board convert
 * it and adds drift and noise. Times come from the caller and should not run backwards, since a
 * step is kept as one start value and one start time.
 */
#include "SimulatedInstruments.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
// 1 ppm of a step is left after ln(1e6) time constants.
const double TimeConstantsToSettle = std::log(1e6);
// A meter shows an overload a little above its range, as real ones do.
constexpr double OverRange = 1.2;
constexpr double DefaultVoltageRange = 10;
constexpr double DefaultCurrentRange = 0.1;
constexpr double SourceLimitMvPerV = 100;
constexpr std::size_t ErrorQueueSize = 10;

// How an output unit maps to what the meter measures; perBase is how many of the unit make one
// volt or ampere, so 5000 mV / 1000 reads as 5 V.
struct OutputUnit {
    SimulatedInstruments::MeterFunction function;
    double perBase;
};

// Unit names are case-sensitive, and one not listed here counts as volts.
OutputUnit UnitOf(const QString &unit)
{
    using F = SimulatedInstruments::MeterFunction;
    const QString u = unit.trimmed();
    if (u == QLatin1String("mV"))
        return {F::Voltage, 1e3};
    if (u == QLatin1String("A"))
        return {F::Current, 1};
    if (u == QLatin1String("mA"))
        return {F::Current, 1e3};
    if (u == QLatin1String("uA") || u == QStringLiteral("\u00B5A"))
        return {F::Current, 1e6};
    return {F::Voltage, 1};
}

QString Scientific(double value)
{
    const QString text = QLocale::c().toString(value, 'E', 9);
    return value >= 0 ? QLatin1Char('+') + text : text;
}

// Reads in the C locale, so the decimal point does not follow the system; inf and nan are refused
// so that they cannot become a range or a setting.
std::optional<double> Number(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A full queue drops the new code and keeps the oldest ones.
void Push(std::deque<int> &errors, int code)
{
    if (errors.size() < ErrorQueueSize)
        errors.push_back(code);
}

} // namespace

QString ErrorEntry(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("+0,\"No error\"");
    case SimulatedInstruments::UndefinedHeader:
        return QStringLiteral("-113,\"Undefined header\"");
    case SimulatedInstruments::DataOutOfRange:
        return QStringLiteral("-222,\"Data out of range\"");
    default:
        return QStringLiteral("%1,\"Error\"").arg(code);
    }
}

// Leaves fault untouched when no name matches.
bool ParseInstrumentFault(const QString &text, InstrumentFault &fault)
{
    static const std::pair<const char *, InstrumentFault> names[] = {{"none", InstrumentFault::None},
        {"noreply", InstrumentFault::NoReply}, {"garbage", InstrumentFault::Garbage},
        {"overload", InstrumentFault::Overload}};
    for (const auto &[name, value] : names)
        if (text.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            fault = value;
            return true;
        }
    return false;
}

// A fault waits for a reply it can spoil: an overload for a reading, the others for any answer.
void SimulatedInstruments::Spoil(InstrumentFault &fault, const QString &header, std::optional<QString> &reply)
{
    // Callers pass the header in upper case. A fault that finds nothing to spoil stays pending, so
    // an overload set before CONF:VOLT:DC still waits for READ?.
    if (!reply || fault == InstrumentFault::None)
        return;
    if (fault == InstrumentFault::Overload && header != QLatin1String("READ?"))
        return;
    if (fault == InstrumentFault::NoReply)
        reply.reset();
    else if (fault == InstrumentFault::Garbage)
        reply = QStringLiteral("#\x7f?garbage");
    else
        reply = Scientific(OverloadMarker);
    fault = InstrumentFault::None;
}

// random is seeded from the member setup, which is declared before it and so initialised first; a
// later SetSetup does not reseed it.
SimulatedInstruments::SimulatedInstruments(SimulatedBoard &board, InstrumentSetup s)
    : board(&board), setup(std::move(s)), random(setup.seed)
{
}

// What is left of the last step decays in two parts: (1 - tail) with the fast constant tau, and
// tail with tailMs. With the defaults tau is 300 / 13.8, about 21.7 ms, so 21.7 ms after a step
// from 0 to 2 mV/V about 2 * 0.368 = 0.74 is still to go and the input is 1.26.
double SimulatedInstruments::InputAt(double timeMs) const
{
    const double end = output ? target : 0.0;
    const double elapsed = timeMs - stepAtMs;
    const double tail = setup.tailMs > 0 ? std::clamp(setup.tailPart, 0.0, 1.0) : 0.0;
    const double slow = tail > 0 ? tail * std::exp(-std::max(elapsed, 0.0) / setup.tailMs) : 0.0;
    // A settling time of 0 or less skips the fast part, which also keeps tau from being zero;
    // otherwise a time up to the step itself gives the starting value.
    if (setup.settlingMs <= 0 || timeMs <= stepAtMs)
        return end + (stepFrom - end) * (setup.settlingMs <= 0 ? slow : 1.0);
    const double tau = setup.settlingMs / TimeConstantsToSettle;
    return end + (stepFrom - end) * ((1 - tail) * std::exp(-elapsed / tau) + slow);
}

double SimulatedInstruments::MeterTrueValue(double timeMs) const
{
    const OutputUnit unit = UnitOf(setup.unit);
    const MeterFunction measured = function == MeterFunction::None ? MeterFunction::Voltage : function;
    // A current meter in a voltage output (or the other way round) sees nothing it can measure.
    if (measured != unit.function)
        return 0;
    return board->MeterReading(InputAt(timeMs)) / unit.perBase;
}

void SimulatedInstruments::StepInput(double timeMs, double newTarget, bool newOutput)
{
    // InputAt must run before the step fields change, as it reads them all: a step given halfway
    // through the last one then starts from where the input is, without a jump.
    stepFrom = InputAt(timeMs);
    stepAtMs = timeMs;
    target = newTarget;
    output = newOutput;
}

QString SimulatedInstruments::Reading(double timeMs)
{
    // The noise scales with the range, 2 ppm of 10 V being 20 uV; the drift counts from time 0, so
    // 60 ppm a minute at 30000 ms gives a gain of 1.00003.
    std::normal_distribution<double> noise(0.0, setup.noisePpm * 1e-6 * range);
    const double gain = 1.0 + setup.driftPpmPerMinute * 1e-6 * timeMs / 60000.0;
    const double value = MeterTrueValue(timeMs) * gain + (setup.noisePpm > 0 ? noise(random) : 0.0);
    // On the 10 V range anything beyond 12 V either way is an overload, which also clears the last
    // reading.
    if (std::fabs(value) > range * OverRange) {
        lastReading.reset();
        return Scientific(OverloadMarker);
    }
    lastReading = value;
    return Scientific(value);
}

// Returns true when the header was one of the shared ones. *RST is left to the callers, as each
// resets different state.
bool SimulatedInstruments::Common(
    const QString &header, std::deque<int> &errors, const QString &identity, std::optional<QString> &reply)
{
    if (header == QLatin1String("*IDN?")) {
        reply = identity;
    } else if (header == QLatin1String("*CLS")) {
        errors.clear();
    } else if (header == QLatin1String("SYST:ERR?") || header == QLatin1String("SYSTEM:ERROR?")) {
        reply = ErrorEntry(errors.empty() ? 0 : errors.front());
        if (!errors.empty())
            errors.pop_front();
    } else {
        return false;
    }
    return true;
}

// Runs after Spoil, so the log holds what the caller got; a lost reply leaves only its command
// line.
void SimulatedInstruments::Record(const char *who, const QString &line, const std::optional<QString> &reply)
{
    log.push_back(QStringLiteral("%1 < %2").arg(QLatin1String(who), line));
    if (reply)
        log.push_back(QStringLiteral("%1 > %2").arg(QLatin1String(who), *reply));
    while (log.size() > LogLines)
        log.pop_front();
}

std::optional<QString> SimulatedInstruments::MeterCommand(const QString &line, double timeMs)
{
    const QString trimmed = line.trimmed();
    const QString header = trimmed.section(QLatin1Char(' '), 0, 0).toUpper();
    const QString argument = trimmed.section(QLatin1Char(' '), 1).trimmed();
    std::optional<QString> reply;
    if (Common(header, meterErrors, setup.meterIdentity, reply)) {
        // answered above
    } else if (header == QLatin1String("*RST")) {
        function = MeterFunction::None;
        range = DefaultVoltageRange;
    } else if (header == QLatin1String("CONF:VOLT:DC") || header == QLatin1String("CONF:CURR:DC")) {
        const bool current = header == QLatin1String("CONF:CURR:DC");
        const auto value = argument.isEmpty()
            ? std::optional<double>(current ? DefaultCurrentRange : DefaultVoltageRange)
            : Number(argument);
        // A refused range leaves function and range as they were.
        if (value && *value > 0) {
            function = current ? MeterFunction::Current : MeterFunction::Voltage;
            range = *value;
        } else {
            Push(meterErrors, DataOutOfRange);
        }
    } else if (header == QLatin1String("READ?")) {
        reply = Reading(timeMs);
    } else {
        Push(meterErrors, UndefinedHeader);
    }
    Spoil(meterFault, header, reply);
    Record("meter", trimmed, reply);
    return reply;
}

std::optional<QString> SimulatedInstruments::SourceCommand(const QString &line, double timeMs)
{
    const QString trimmed = line.trimmed();
    const QString header = trimmed.section(QLatin1Char(' '), 0, 0).toUpper();
    const QString argument = trimmed.section(QLatin1Char(' '), 1).trimmed().toUpper();
    std::optional<QString> reply;
    if (Common(header, sourceErrors, setup.sourceIdentity, reply)) {
        // answered above
    } else if (header == QLatin1String("*RST")) {
        StepInput(timeMs, 0, false);
    } else if (header == QLatin1String("SOUR:BRID")) {
        const auto value = Number(argument);
        // Both limits are allowed. With the output off the setting is only stored, and OUTP ON
        // then steps to it.
        if (value && std::fabs(*value) <= SourceLimitMvPerV)
            StepInput(timeMs, *value, output);
        else
            Push(sourceErrors, DataOutOfRange);
    } else if (header == QLatin1String("SOUR:BRID?")) {
        reply = Scientific(target);
    } else if (header == QLatin1String("OUTP")) {
        if (argument == QLatin1String("ON") || argument == QLatin1String("1"))
            StepInput(timeMs, target, true);
        else if (argument == QLatin1String("OFF") || argument == QLatin1String("0"))
            StepInput(timeMs, target, false);
        else
            Push(sourceErrors, DataOutOfRange);
    } else if (header == QLatin1String("OUTP?")) {
        reply = output ? QStringLiteral("1") : QStringLiteral("0");
    } else {
        Push(sourceErrors, UndefinedHeader);
    }
    Spoil(sourceFault, header, reply);
    Record("source", trimmed, reply);
    return reply;
}
