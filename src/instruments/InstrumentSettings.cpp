/*
 * Builds the instrument settings from one view of the local settings file. Command texts and
 * numbers pass through helpers that fall back to the key's default, and ReadCommon fills the part
 * that the meter and the source share, with the section name telling the two apart.
 */
#include "InstrumentSettings.h"

#include "ProfileFile.h"

namespace {
namespace Common = LocalSettings::Instrument;
namespace MeterKeys = LocalSettings::Meter;
namespace SourceKeys = LocalSettings::Source;

// Command texts: an empty value keeps the default, except where empty means "send nothing".
QString Command(const ProfileView &view, const TextKey &key, bool emptyAllowed = false)
{
    // Trimming comes first, so a value of blanks counts as empty.
    const QString value = ReadSetting(view, key).trimmed();
    return value.isEmpty() && !emptyAllowed ? DefaultText(key) : value;
}

template <typename Key> auto Positive(const ProfileView &view, const Key &key)
{
    // Zero and negative values give the default, so ranges, time limits and counts are above zero
    // wherever the defaults are.
    const auto value = ReadSetting(view, key);
    return value > 0 ? value : key.defaultValue;
}

void ReadCommon(const ProfileView &view, const char *section, ScpiSettings &target)
{
    // No default is put in for a blank address: PointMeasurer takes an empty one to mean that the
    // instrument is not configured.
    target.address = ReadSetting(view, Common::Address.In(section)).trimmed();
    target.timeoutMs = Positive(view, Common::TimeoutMs.In(section));
    target.identify = Command(view, Common::Identify.In(section));
    // Clear and errorQuery may stay empty; with an empty errorQuery CheckErrorQueue returns
    // without asking.
    target.clear = Command(view, Common::Clear.In(section), true);
    target.errorQuery = Command(view, Common::ErrorQuery.In(section), true);
}
} // namespace

InstrumentSettings InstrumentSettings::Read(const ProfileFile &localSettings)
{
    const ProfileView view = localSettings.Read();
    InstrumentSettings s;

    ReadCommon(view, MeterKeys::Section, s.meter);
    s.meter.configureVoltage = Command(view, MeterKeys::ConfigureVoltage);
    s.meter.configureCurrent = Command(view, MeterKeys::ConfigureCurrent);
    s.meter.read = Command(view, MeterKeys::Read);
    s.meter.voltageRange = Positive(view, MeterKeys::VoltageRange);
    s.meter.currentRange = Positive(view, MeterKeys::CurrentRange);
    s.meter.settleCount = Positive(view, MeterKeys::SettleCount);
    s.meter.settleBandPercent = Positive(view, MeterKeys::SettleBand);
    s.meter.settleLimitS = Positive(view, MeterKeys::SettleLimit);
    s.meter.settleReadings = Positive(view, MeterKeys::SettleReadings);
    s.meter.slowestTailS = Positive(view, MeterKeys::SlowestTail);

    ReadCommon(view, SourceKeys::Section, s.source);
    s.source.set = Command(view, SourceKeys::Set);
    s.source.output = Command(view, SourceKeys::Output, true);
    s.references = ReferenceRegister::Read(view);
    return s;
}
