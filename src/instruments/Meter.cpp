#include "Meter.h"

#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "Settling.h"

#include <QElapsedTimer>

#include <algorithm>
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
    return function == MeterUnit::Function::Current ? settings.currentRange : settings.voltageRange;
}

void Meter::Configure(MeterUnit::Function wanted)
{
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
Meter::Settled SettledBy(const Settling &rule, double value)
{
    return {value, rule.StandardError(), rule.Residual(), rule.Count(), rule.OwnNoise()};
}
} // namespace

Meter::Settled Meter::ReadConfirmed(int count, Settling::Noise known)
{
    const double band = Range() * settings.settleBandPercent / 100.0;
    Settling rule(count, band, known);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, double>> taken; // reading, ms
    std::optional<double> value;
    for (int k = 0; k < rule.Wanted(); ++k) {
        taken.emplace_back(ReadValue(), static_cast<double>(clock.nsecsElapsed()) / 1e6);
        value = rule.Add(taken.back().first, taken.back().second);
    }
    if (value)
        return SettledBy(rule, *value);
    Settling full(settings.settleCount, band);
    for (const auto &[reading, at] : taken)
        if (const auto early = full.Add(reading, at))
            return SettledBy(full, *early);
    return SettleFrom(full, clock);
}

Meter::Settled Meter::ReadSettled()
{
    Settling rule(settings.settleCount, Range() * settings.settleBandPercent / 100.0);
    QElapsedTimer clock;
    clock.start();
    return SettleFrom(rule, clock);
}

Meter::Settled Meter::SettleFrom(Settling &rule, const QElapsedTimer &clock)
{
    const MeterUnit::Function f = function.value_or(MeterUnit::Function::Voltage);
    for (;;) {
        const double reading = ReadValue();
        const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (const auto value = rule.Add(reading, at))
            return SettledBy(rule, *value);
        if (clock.elapsed() > settings.settleLimitS * 1000.0)
            throw InstrumentError(
                QStringLiteral("The meter's readings did not settle within %1 s: the last %2 spread %3 %4 against "
                               "a band of %5 %4, or were still drifting. Check that the board, the source and the "
                               "load are steady; a noisy line needs a wider SettleBand or a longer SettleLimit in "
                               "[Meter] of tovrin.ini.")
                    .arg(settings.settleLimitS)
                    .arg(rule.Size())
                    .arg(ScpiNumber::Format(rule.Spread()), BaseUnit(f), ScpiNumber::Format(rule.Band())));
    }
}
