/*
 * Runs the meter from configuration to a settled value. Configure sets the function and range,
 * Read and ReadValue turn one reply into a number, and ReadSettled and ReadConfirmed feed such
 * readings with their times into a Settling rule until it gives a value. Both end in SettleFrom
 * when more readings are needed, and that loop holds the time limit. The configured function
 * decides the range, and through it the width of the settling band, so Configure belongs before
 * the settling calls.
 */
#include "Meter.h"

#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "Settling.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {
QString BaseUnit(MeterUnit::Function function)
{
    return function == MeterUnit::Function::Current ? QStringLiteral("A") : QStringLiteral("V");
}

QString RangeKey(MeterUnit::Function function)
{
    return function == MeterUnit::Function::Current ? QStringLiteral("CurrentRange") : QStringLiteral("VoltageRange");
}
} // namespace

std::optional<MeterUnit> MeterUnit::Of(const QString &unit)
{
    const QString u = unit.trimmed();
    struct Known {
        const char16_t *text;
        Function function;
        double perBase;
    };
    // perBase multiplies a reading in volts or amperes to give the product's unit: 0.0025 A is 2.5
    // mA or 2500 uA. The comparison is case-sensitive, so "MV" is not taken for "mV".
    static constexpr Known known[] = {
        {u"V", Function::Voltage, 1},
        {u"mV", Function::Voltage, 1e3},
        {u"A", Function::Current, 1},
        {u"mA", Function::Current, 1e3},
        {u"uA", Function::Current, 1e6},
        {u"\u00B5A", Function::Current, 1e6},
    };
    for (const Known &k : known)
        if (u == QStringView(k.text))
            return MeterUnit{k.function, k.perBase};
    return std::nullopt;
}

Meter::Meter(MeterSettings s)
    : settings(std::move(s)),
      connection(QStringLiteral("meter"), QLatin1String(LocalSettings::Meter::Section), settings)
{
}

QString Meter::Connect()
{
    // A newly opened meter counts as unconfigured, which makes the caller configure it again.
    function.reset();
    return connection.OpenAndIdentify();
}

void Meter::Disconnect()
{
    connection.Close();
    function.reset();
}

double Meter::Range() const
{
    // Before Configure has succeeded this gives the voltage range, in line with the Voltage
    // fallback used for the error texts.
    return function == MeterUnit::Function::Current ? settings.currentRange : settings.voltageRange;
}

void Meter::Configure(MeterUnit::Function wanted)
{
    // Cleared before the command goes out and set again after the queue check, so a failure in
    // between leaves the meter marked as unconfigured instead of keeping the former function.
    function.reset();
    const double range = wanted == MeterUnit::Function::Current ? settings.currentRange : settings.voltageRange;
    const QString &pattern =
        wanted == MeterUnit::Function::Current ? settings.configureCurrent : settings.configureVoltage;
    QString command = pattern;
    command.replace(QStringLiteral("{range}"), ScpiNumber::Format(range));
    connection.Write(command);
    CheckErrorQueue(connection, settings.errorQuery, command,
        QStringLiteral("Check Configure%1 and %2 in [Meter] of tovrin.ini against the meter's manual.")
            .arg(wanted == MeterUnit::Function::Current ? QStringLiteral("Current") : QStringLiteral("Voltage"),
                RangeKey(wanted)));
    function = wanted;
}

ScpiNumber Meter::Read()
{
    const QString reply = connection.Query(settings.read);
    const auto number = ScpiNumber::Parse(reply);
    if (!number)
        throw InstrumentError(QStringLiteral("The meter at %1 answered \"%2\" to \"%3\", which is not a number. "
                                             "Check that Read in [Meter] of tovrin.ini is its reading command.")
                                  .arg(connection.Address().Text(), reply.left(80), settings.read));
    return *number;
}

double Meter::ReadValue()
{
    const ScpiNumber reading = Read();
    // Checked before the value is used, since an overload must not enter the settling rule as if
    // it were a reading.
    if (reading.overload) {
        const MeterUnit::Function f = function.value_or(MeterUnit::Function::Voltage);
        throw InstrumentError(
            QStringLiteral("The meter at %1 shows an overload: the board's output is beyond "
                           "its %2 %3 range. Check the wiring to the board's output, or set a "
                           "larger %4 in [Meter] of tovrin.ini.")
                .arg(connection.Address().Text(), ScpiNumber::Format(Range()), BaseUnit(f), RangeKey(f)));
    }
    return reading.value;
}

namespace {
Meter::Settled SettledBy(const Settling &rule, double value, int taken)
{
    return {value, rule.StandardError(), rule.Tail(), rule.TimeConstantMs(), rule.Count(), taken, rule.OwnNoise()};
}
} // namespace

double Meter::Band() const { return Range() * settings.settleBandPercent / 100.0; }

Settling Meter::FullRule() const
{
    // The tail setting is in seconds, while the rule works in milliseconds like the reading times
    // passed to Add.
    return Settling(settings.settleCount, Band(), settings.settleReadings, settings.slowestTailS * 1000);
}

// Takes the short set of readings first and falls back to the full rule if they do not give a
// value. Readings and their times are kept in a list because the full rule is a separate object
// and has to be fed them again.
Meter::Settled Meter::ReadConfirmed(int count, Settling::Noise known)
{
    Settling rule = Settling::Confirming(count, Band(), known);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, double>> taken; // reading, ms
    std::optional<double> value;
    for (int k = 0; k < rule.Wanted(); ++k) {
        taken.emplace_back(ReadValue(), static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // Each Add overwrites the verdict, so the one after the last reading decides.
        value = rule.Add(taken.back().first, taken.back().second);
    }
    if (value)
        return SettledBy(rule, *value, static_cast<int>(taken.size()));
    Settling full = FullRule();
    // The first times are replayed unchanged, so old and new readings lie on one time axis. What
    // Add answers here is not used; SettleFrom takes at least one more reading before it can
    // return.
    for (const auto &[reading, at] : taken)
        full.Add(reading, at);
    // The clock is not restarted, so the time spent confirming counts against SettleLimit. After 3
    // confirming readings the next one is counted as the fourth.
    return SettleFrom(full, clock, static_cast<int>(taken.size()));
}

Meter::Settled Meter::ReadSettled()
{
    Settling rule = FullRule();
    QElapsedTimer clock;
    clock.start();
    return SettleFrom(rule, clock, 0);
}

Meter::Settled Meter::SettleFrom(Settling &rule, const QElapsedTimer &clock, int taken)
{
    const MeterUnit::Function f = function.value_or(MeterUnit::Function::Voltage);
    // Each pass takes one reading and offers it to the rule before looking at the time, so a
    // reading that completes the rule is accepted even when it arrives after the limit.
    for (;;) {
        const double reading = ReadValue();
        ++taken;
        const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (const auto value = rule.Add(reading, at))
            return SettledBy(rule, *value, taken);
        // The limit is in seconds and the clock in milliseconds. Past the limit there are three
        // ends, tried in order: too few readings, a final value from the rule, or an output that
        // has not settled.
        if (clock.elapsed() <= settings.settleLimitS * 1000.0)
            continue;
        // Too few readings to judge anything: the meter's pace, not the board.
        if (static_cast<int>(rule.Size()) < rule.Wanted())
            throw InstrumentError(
                QStringLiteral("The meter at %1 gave %2 readings in %3 s, fewer than the %4 the settling rule needs "
                               "to judge the board's output. Make it read faster (a shorter integration time), or "
                               "lengthen SettleLimit or shorten SettleCount in [Meter] of tovrin.ini.")
                    .arg(connection.Address().Text())
                    .arg(rule.Size())
                    .arg(settings.settleLimitS)
                    .arg(rule.Wanted()));
        // Out of time with the tail told and within the band: only the noise was left to average,
        // and the value states it.
        if (const auto value = rule.Final())
            return SettledBy(rule, *value, taken);
        // A NaN time constant means none could be told from the readings, so the text says so in
        // words; 2500 ms would be shown as 2.5 s.
        const QString tau = std::isnan(rule.TimeConstantMs())
            ? QStringLiteral("without slowing down")
            : QStringLiteral("with a time constant of about %1 s").arg(rule.TimeConstantMs() / 1000, 0, 'g', 2);
        throw NotSettledError(
            QStringLiteral("The board's output did not settle within %1 s: after %2 readings it could still move by "
                           "%3 %4 (%5), more than the %6 %4 allowed. The board creeps to its value too slowly to be "
                           "judged: set it aside as failed. If every board does this, check the load and the "
                           "wiring, or SettleLimit and SettleBand in [Meter] of tovrin.ini.")
                .arg(settings.settleLimitS)
                .arg(taken)
                .arg(QString::number(rule.Tail(), 'g', 2), BaseUnit(f), tau, ScpiNumber::Format(rule.Band())));
    }
}
