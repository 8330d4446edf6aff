#pragma once
#include "InstrumentIdentity.h"
#include "Uncertainty.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class ProfileView;

// A reference instrument as tovrin.ini registers it, one section per serial:
//   [Reference MY12345]
//   Certificate=LAB-2026-0412     its calibration certificate
//   Due=2027-03-31                the last day it may be used (YYYY-MM-DD)
//   ReadingPct=0.0035             stated accuracy: % of reading ...
//   RangePct=0.0005               ... + % of range
//   Range=10                      that range, in V or A for a meter and mV/V for a source; a
//                                 meter without it takes its range from [Meter]
struct ReferenceEntry {
    QString serial;
    QString certificate;
    QDate due; // invalid when missing or not a date
    double readingPct = -1, rangePct = -1, range = -1; // -1: not given

    // What is missing or wrong for it to be used, in the words of tovrin.ini; empty when nothing.
    // rangeKnown: the instrument's range is known without Range.
    QString Problem(bool rangeKnown) const;
    // The stated accuracy; fallbackRange stands in for a missing Range.
    Uncertainty::Accuracy Accuracy(double fallbackRange = Uncertainty::Unknown) const;
};

// The check of one instrument against the register on one day.
enum class ReferenceState { Unknown, Incomplete, PastDue, DueSoon, Valid };

struct ReferenceCheck {
    ReferenceState state = ReferenceState::Unknown;
    std::optional<ReferenceEntry> entry;
    QString text; // what was found; when it may not be used, why and what to do

    bool Usable() const { return state == ReferenceState::DueSoon || state == ReferenceState::Valid; }
};

class ReferenceRegister {
public:
    static constexpr int DefaultWarnDays = 30;

    static ReferenceRegister Read(const ProfileView &localSettings);

    std::optional<ReferenceEntry> Find(const QString &serial) const;
    const QList<ReferenceEntry> &Entries() const { return entries; }
    int WarnDays() const { return warnDays; }

    // role: "meter" or "bridge source", as the texts name it. today: the station's local date.
    ReferenceCheck Check(
        const InstrumentIdentity &identity, const QString &role, const QDate &today, bool rangeKnown) const;

private:
    QList<ReferenceEntry> entries;
    int warnDays = DefaultWarnDays;
};
