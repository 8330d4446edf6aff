/*
 * Reads the registered references from tovrin.ini and judges one instrument against them for a
 * given day. Read turns the matching sections into entries, with -1 standing for a number that is
 * absent or unfit. Check then goes from the identity's serial through Find and Problem to the days
 * left, and returns at the first obstacle, so the later steps can rely on the earlier ones. The
 * state and text it returns describe the step where it stopped.
 */
#include "ReferenceRegister.h"

#include "DayText.h"

#include "LocalSettings.h"
#include "ProfileView.h"

namespace {
namespace Keys = LocalSettings::Reference;

QString DateText(const QDate &date) { return date.toString(Qt::ISODate); }
} // namespace

QString ReferenceEntry::Problem(bool rangeKnown) const
{
    QStringList missing;
    if (certificate.isEmpty())
        missing << QStringLiteral("Certificate");
    if (!due.isValid())
        missing << QStringLiteral("Due (as YYYY-MM-DD)");
    // Zero counts as given; only the negative marker set by Read counts as missing.
    if (readingPct < 0)
        missing << QStringLiteral("ReadingPct");
    // A range is asked for only when a percentage of it is stated. RangePct=0.0005 without Range
    // and with rangeKnown false lists "Range"; RangePct=0 does not.
    if (rangePct < 0)
        missing << QStringLiteral("RangePct");
    else if (rangePct > 0 && range <= 0 && !rangeKnown)
        missing << QStringLiteral("Range");
    if (missing.isEmpty())
        return {};
    return QStringLiteral("[%1%2] of tovrin.ini lacks %3")
        .arg(QLatin1String(Keys::SectionPrefix), serial, missing.join(QStringLiteral(", ")));
}

Uncertainty::Accuracy ReferenceEntry::Accuracy(double fallbackRange) const
{
    if (readingPct < 0 || rangePct < 0)
        return {};
    // A Range of 0 gives way to the fallback just as a missing one does.
    return {readingPct, rangePct, range > 0 ? range : fallbackRange};
}

ReferenceRegister ReferenceRegister::Read(const ProfileView &view)
{
    ReferenceRegister r;
    const int warn = ReadSetting(view, LocalSettings::Line::WarnDaysBeforeDue);
    // Zero is a valid setting and warns on the due day alone; a negative one takes the default.
    r.warnDays = warn >= 0 ? warn : DefaultWarnDays;
    const QString prefix = QLatin1String(Keys::SectionPrefix);
    for (const QString &section : view.ReadSections()) {
        if (!section.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Kept in a local because constData() points into it for all the reads of this section.
        const QByteArray name = section.toUtf8();
        ReferenceEntry e;
        e.serial = section.mid(prefix.size()).trimmed();
        if (e.serial.isEmpty())
            continue;
        e.certificate = ReadSetting(view, Keys::Certificate.In(name.constData())).trimmed();
        e.due = DayFrom(ReadSetting(view, Keys::Due.In(name.constData())).trimmed());
        const auto number = [&](const NumberKey &key) {
            const double value = ReadSetting(view, key.In(name.constData()));
            // NaN, infinities and negative values become -1, so Problem reports them like missing
            // ones.
            return std::isfinite(value) && value >= 0 ? value : -1.0;
        };
        e.readingPct = number(Keys::ReadingPct);
        e.rangePct = number(Keys::RangePct);
        e.range = number(Keys::Range);
        r.entries << e;
    }
    return r;
}

std::optional<ReferenceEntry> ReferenceRegister::Find(const QString &serial) const
{
    // The match is exact, case included, and the first of several entries with one serial wins.
    for (const ReferenceEntry &e : entries)
        if (!serial.isEmpty() && e.serial == serial)
            return e;
    return std::nullopt;
}

ReferenceCheck ReferenceRegister::Check(
    const InstrumentIdentity &identity, const QString &role, const QDate &today, bool rangeKnown) const
{
    ReferenceCheck c;
    if (!identity.HasSerial()) {
        c.text = QStringLiteral("The %1 (%2) tells no serial number in its identity, so it cannot be found in the "
                                "register of references on %3: connect a registered %1.")
                     .arg(role, identity.text, DateText(today));
        return c;
    }
    c.entry = Find(identity.serial);
    if (!c.entry) {
        c.text = QStringLiteral("The %1 %2 (%3 %4) is not a registered reference on %5: add [%6%2] with Certificate, "
                                "Due, ReadingPct and RangePct to tovrin.ini, or connect a registered %1.")
                     .arg(role, identity.serial, identity.maker, identity.model, DateText(today),
                         QLatin1String(Keys::SectionPrefix));
        return c;
    }
    // The entry stays in the result even when the check fails from here on.
    if (const QString problem = c.entry->Problem(rangeKnown); !problem.isEmpty()) {
        c.state = ReferenceState::Incomplete;
        c.text = QStringLiteral("The %1 %2 cannot be used as a reference on %3: %4.")
                     .arg(role, identity.serial, DateText(today), problem);
        return c;
    }
    // Due today gives 0 and is still usable; due two days ago gives -2. Problem must have ruled
    // out an invalid date before this, since daysTo returns 0 for one and that would pass as due
    // soon.
    const qint64 left = today.daysTo(c.entry->due);
    if (left < 0) {
        c.state = ReferenceState::PastDue;
        // The four strings fill %1 to %4 together; each later arg fills the lowest marker left, so
        // the day count must come before today's date.
        c.text = QStringLiteral("The %1 %2 was due for calibration on %3 (certificate %4), %5 day(s) before today, %6: "
                                "it may not be used. Have it calibrated, or connect a calibrated %1 and register it.")
                     .arg(role, identity.serial, DateText(c.entry->due), c.entry->certificate)
                     .arg(-left)
                     .arg(DateText(today));
        return c;
    }
    const QString what = QStringLiteral("%1 %2, certificate %3, due %4")
                             .arg(role, identity.serial, c.entry->certificate, DateText(c.entry->due));
    // With 30 warning days, 0 to 30 days left is DueSoon and 31 is Valid.
    if (left <= warnDays) {
        c.state = ReferenceState::DueSoon;
        c.text = QStringLiteral("%1: due for calibration in %2 day(s); book it now.").arg(what).arg(left);
        return c;
    }
    c.state = ReferenceState::Valid;
    c.text = what + QLatin1Char('.');
    return c;
}
