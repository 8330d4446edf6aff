/*
 * Flattens products and station settings into one map from subject and field to text, and turns
 * differences between such maps into audit entries. Current builds the map for a settings folder,
 * Revision condenses a map into a short mark, Differences compares it with what the trail last
 * recorded, and Undone steps a map back through changes. ProductChange does the comparison for a
 * single product, and Sign adds who and where. Throughout, a null text means the value is absent,
 * while an empty one means it is present but blank.
 */
#include "SettingsAudit.h"

#include "AppPaths.h"
#include "CatalogueStore.h"
#include "InstrumentSettings.h"
#include "LocalSettings.h"
#include "ProfileFile.h"
#include "ProfileView.h"
#include "SystemUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocale>
#include <QSysInfo>

namespace SettingsAudit {
namespace {

// Gives the shortest text that reads back as the same double, so 0.1 stays "0.1" and equal numbers
// compare equal as text.
QString Number(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

// Section "System" with name "Model" gives "[System] Model". The trail finds a field by this text,
// so changing the format would make known fields look new.
QString KeyName(const char *section, const char *name)
{
    return QStringLiteral("[%1] %2").arg(QLatin1String(section), QLatin1String(name));
}

// Station, user and program stay unset here; Sign fills them in.
RecordStore::AuditEntry Entry(AuditAction action, const std::pair<QString, QString> &at, const QString &oldValue,
    const QString &newValue)
{
    RecordStore::AuditEntry e;
    e.action = action;
    e.subject = at.first;
    e.field = at.second;
    e.oldValue = oldValue;
    e.newValue = newValue;
    return e;
}

} // namespace

// The model is the subject of each field, so it identifies the product in the trail.
Values Of(const TProduct &p)
{
    const QList<std::pair<const char *, QString>> fields = {{"Model", p.Model}, {"Name", p.Name},
        {"MeasureUnit", p.MeasureUnit}, {"OutputHigh", Number(p.OutputHigh)}, {"OutputLow", Number(p.OutputLow)},
        {"ExcitedVoltage", Number(p.ExcitedVoltage)}, {"InputSpan", Number(p.InputSpan)},
        {"InputZero", Number(p.InputZero)}, {"PlusFactor", Number(p.PlusFactor)},
        {"TimesFactor", Number(p.TimesFactor)}, {"InputPolarity", QString::number(p.InputPolarity)},
        {"DoutMode", QString::number(p.DoutMode)}, {"Tolerance", Number(p.Tolerance)}};
    Values values;
    // A null string from the product becomes an empty one, because null would be read as a missing
    // value by Differences and Undone.
    for (const auto &[field, value] : fields)
        values.insert({p.Model, QLatin1String(field)}, value.isNull() ? QStringLiteral("") : value);
    return values;
}

Values Current(const QString &settingsFolder)
{
    Values values;
    const ProfileFile catalogue(QDir(settingsFolder).filePath(QLatin1String(AppPaths::CatalogueFileName)));
    // Products that share a Model also share their keys, so the later one replaces the earlier.
    for (const TProduct &p : CatalogueStore::ReadCatalogue(catalogue))
        values.insert(Of(p));
    // The keys whose values refuse or pass a board.
    const ProfileView local = ProfileFile(LocalSettings::PathIn(settingsFolder)).Read();
    using namespace LocalSettings;
    values.insert({LocalSettingsSubject, KeyName(Board::OemMarker.section, Board::OemMarker.name)},
        QString::number(ReadSetting(local, Board::OemMarker)));
    values.insert({LocalSettingsSubject, KeyName(Line::TypedReadingLimit.section, Line::TypedReadingLimit.name)},
        Number(ReadSetting(local, Line::TypedReadingLimit)));
    // The rule that passes a board, and the references whose accuracy and due date go into it.
    values.insert({LocalSettingsSubject, KeyName(Line::DecisionRule.section, Line::DecisionRule.name)},
        ReadSetting(local, Line::DecisionRule).trimmed().toLower());
    values.insert({LocalSettingsSubject, KeyName(Line::WarnDaysBeforeDue.section, Line::WarnDaysBeforeDue.name)},
        QString::number(ReadSetting(local, Line::WarnDaysBeforeDue)));
    // How the readings are taken and judged settled: each goes into U.
    const InstrumentSettings instruments = InstrumentSettings::Read(ProfileFile(LocalSettings::PathIn(settingsFolder)));
    const MeterSettings &m = instruments.meter;
    const QList<std::pair<QString, QString>> measuring = {{KeyName(Meter::Section, "Address"), m.address},
        {KeyName(Meter::Section, Meter::ConfigureVoltage.name), m.configureVoltage},
        {KeyName(Meter::Section, Meter::ConfigureCurrent.name), m.configureCurrent},
        {KeyName(Meter::Section, Meter::Read.name), m.read},
        {KeyName(Meter::Section, Meter::VoltageRange.name), Number(m.voltageRange)},
        {KeyName(Meter::Section, Meter::CurrentRange.name), Number(m.currentRange)},
        {KeyName(Meter::Section, Meter::SettleCount.name), QString::number(m.settleCount)},
        {KeyName(Meter::Section, Meter::SettleBand.name), Number(m.settleBandPercent)},
        {KeyName(Meter::Section, Meter::SettleLimit.name), Number(m.settleLimitS)},
        {KeyName(Meter::Section, Meter::SettleReadings.name), QString::number(m.settleReadings)},
        {KeyName(Meter::Section, Meter::SlowestTail.name), Number(m.slowestTailS)},
        {KeyName(Source::Section, "Address"), instruments.source.address},
        {KeyName(Source::Section, Source::Set.name), instruments.source.set},
        {KeyName(Source::Section, Source::Output.name), instruments.source.output}};
    // As in Of, a setting that is null is recorded as blank and not as absent.
    for (const auto &[field, value] : measuring)
        values.insert({LocalSettingsSubject, field}, value.isNull() ? QStringLiteral("") : value);
    // The check standard's values judge the station itself: a change is in the trail. A station
    // without one keeps the revision it had.
    if (const QString serial = ReadSetting(local, CheckStandard::Serial).trimmed(); !serial.isEmpty()) {
        // Blanking the serial takes the check standard's six keys out of the map, and Differences
        // then reports those it held as gone.
        values.insert({LocalSettingsSubject, KeyName(CheckStandard::Serial.section, CheckStandard::Serial.name)}, serial);
        for (const NumberKey &key : {CheckStandard::NoLoad, CheckStandard::Loaded, CheckStandard::Uncertainty,
                 CheckStandard::EveryHours})
            values.insert({LocalSettingsSubject, KeyName(key.section, key.name)}, Number(ReadSetting(local, key)));
        values.insert({LocalSettingsSubject, KeyName(CheckStandard::EveryBoards.section, CheckStandard::EveryBoards.name)},
            QString::number(ReadSetting(local, CheckStandard::EveryBoards)));
    }
    // Each reference has its own section, matched by prefix without regard to case. The section
    // name as spelled becomes part of the field, so renaming a section shows as old fields gone
    // and new ones first seen.
    for (const QString &section : local.ReadSections()) {
        if (!section.startsWith(QLatin1String(Reference::SectionPrefix), Qt::CaseInsensitive))
            continue;
        // Held in a variable because constData points into it; the bytes must outlive the keys
        // built from them below.
        const QByteArray name = section.toUtf8();
        for (const TextKey &key : {Reference::Certificate, Reference::Due})
            values.insert({LocalSettingsSubject, KeyName(name.constData(), key.name)},
                ReadSetting(local, key.In(name.constData())).trimmed());
        for (const NumberKey &key : {Reference::ReadingPct, Reference::RangePct, Reference::Range})
            values.insert({LocalSettingsSubject, KeyName(name.constData(), key.name)},
                Number(ReadSetting(local, key.In(name.constData()))));
    }
    return values;
}

// Equal maps give equal marks, so adding a key to Current changes the revision of each station
// that has it. The mark is the first 12 hex digits, 48 bits of the hash.
QString Revision(const Values &values)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        for (const QString &part : {it.key().first, it.key().second, it.value()})
            hash.addData((part + QChar(0)).toUtf8());
    return QString::fromLatin1(hash.result().toHex().left(12));
}

// latest should hold one entry per subject and field. An older value listed before an entry that
// records it as gone would stay in held and be reported again.
QList<RecordStore::AuditEntry> Differences(const QList<RecordStore::AuditEntry> &latest, const Values &now)
{
    QList<RecordStore::AuditEntry> entries;
    Values held;
    QMap<std::pair<QString, QString>, bool> known; // also values recorded as gone
    for (const RecordStore::AuditEntry &e : latest) {
        known.insert({e.subject, e.field}, true);
        if (!e.newValue.isNull())
            held.insert({e.subject, e.field}, e.newValue);
    }
    // A field never recorded is first seen; one recorded as 5 that now reads 6 was changed
    // outside, from 5 to 6. A null and an empty QString compare equal, so the contains test is
    // what catches a field that was gone and has come back blank.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!known.contains(it.key()))
            entries << Entry(AuditAction::FirstSeen, it.key(), {}, it.value());
        else if (held.value(it.key()) != it.value() || !held.contains(it.key()))
            entries << Entry(AuditAction::ChangedOutside, it.key(), held.value(it.key()), it.value());
    }
    // Catches what the loop above cannot: fields the trail still holds that are no longer set.
    // Their entry has a null new value.
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (!now.contains(it.key()))
            entries << Entry(AuditAction::ChangedOutside, it.key(), it.value(), {});
    return entries;
}

// Works on its own copy of the map. Changes are undone in list order, so where a field occurs
// twice the old value of the later entry stands; newest first therefore leads back to the oldest
// state.
Values Undone(Values now, const QList<RecordStore::AuditEntry> &changes)
{
    for (const RecordStore::AuditEntry &e : changes) {
        // A null old value means the field did not exist before the change, so it is removed and
        // not blanked.
        if (e.oldValue.isNull())
            now.remove({e.subject, e.field});
        else
            now.insert({e.subject, e.field}, e.oldValue);
    }
    return now;
}

QList<RecordStore::AuditEntry> ProductChange(const std::optional<TProduct> &before, const std::optional<TProduct> &after)
{
    // The model is part of each key, so a renamed product shares no key with its former self. It
    // is recorded as one removal and one addition; each inner call has one side empty, so the
    // recursion ends there.
    if (before && after && before->Model != after->Model)
        return ProductChange(before, std::nullopt) + ProductChange(std::nullopt, after);
    const Values old = before ? Of(*before) : Values();
    const Values now = after ? Of(*after) : Values();
    // With neither product given this picks ProductAdded, but both maps are empty and no entry is
    // made.
    const AuditAction action =
        !before ? AuditAction::ProductAdded : !after ? AuditAction::ProductRemoved : AuditAction::ProductEdited;
    QList<RecordStore::AuditEntry> entries;
    // Walking one map is enough, since Of gives the same fields for the same model. Comparing
    // contains as well keeps blank fields of an added or removed product, whose empty text equals
    // the null of the missing side.
    for (const auto &[at, value] : (after ? now : old).asKeyValueRange())
        if (old.value(at) != now.value(at) || old.contains(at) != now.contains(at))
            entries << Entry(action, at, old.value(at, QString()), now.value(at, QString()));
    return entries;
}

// Overwrites station, user and program in place, with the machine and user running the program at
// the time of the call.
void Sign(QList<RecordStore::AuditEntry> &entries, const QString &program)
{
    for (RecordStore::AuditEntry &e : entries) {
        e.station = QSysInfo::machineHostName();
        e.userName = SystemUser();
        e.program = program;
    }
}

} // namespace SettingsAudit
