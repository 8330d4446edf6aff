#include "InstrumentSettings.h"

#include "ProfileFile.h"

#include <QLocale>

namespace {
class SectionReader {
public:
    SectionReader(const ProfileView &view, QString section) : view(view), section(std::move(section)) { }

    void Text(const char *key, QString &target) const
    {
        target = view.ReadString(section, QLatin1String(key), target).trimmed();
    }
    // Command texts: an empty value keeps the default, except where empty means "send nothing".
    void Command(const char *key, QString &target, bool emptyAllowed = false) const
    {
        const QString value = view.ReadString(section, QLatin1String(key), target).trimmed();
        if (!value.isEmpty() || emptyAllowed)
            target = value;
    }
    void Positive(const char *key, double &target) const
    {
        bool ok = false;
        const double value =
            QLocale::c().toDouble(view.ReadString(section, QLatin1String(key), QString()).trimmed(), &ok);
        if (ok && value > 0)
            target = value;
    }
    void Positive(const char *key, int &target) const
    {
        const int value = view.ReadInteger(section, QLatin1String(key), target);
        if (value > 0)
            target = value;
    }

    void Common(ScpiSettings &target) const
    {
        Text("Address", target.address);
        Positive("TimeoutMs", target.timeoutMs);
        Command("Identify", target.identify);
        Command("Clear", target.clear, true);
        Command("ErrorQuery", target.errorQuery, true);
    }

private:
    const ProfileView &view;
    QString section;
};
} // namespace

InstrumentSettings InstrumentSettings::Read(const ProfileFile &localSettings)
{
    const ProfileView view = localSettings.Read();
    InstrumentSettings s;

    const SectionReader meter(view, QStringLiteral("Meter"));
    meter.Common(s.meter);
    meter.Command("ConfigureVoltage", s.meter.configureVoltage);
    meter.Command("ConfigureCurrent", s.meter.configureCurrent);
    meter.Command("Read", s.meter.read);
    meter.Positive("VoltageRange", s.meter.voltageRange);
    meter.Positive("CurrentRange", s.meter.currentRange);
    meter.Positive("SettleCount", s.meter.settleCount);
    meter.Positive("SettleBand", s.meter.settleBandPercent);
    meter.Positive("SettleLimit", s.meter.settleLimitS);

    const SectionReader source(view, QStringLiteral("Source"));
    source.Common(s.source);
    source.Command("Set", s.source.set);
    source.Command("Output", s.source.output, true);
    return s;
}
