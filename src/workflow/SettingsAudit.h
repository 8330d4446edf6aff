#pragma once
#include "Product.h"
#include "RecordStore.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

// The settings that decide a burn, as the audit trail records them: every catalogue value of
// every product, and tovrin.ini's decision keys (subject "tovrin.ini", field "[Section] Key"),
// each as the program reads it, so that a change of spelling alone is no change.
namespace SettingsAudit {

inline const QString LocalSettingsSubject = QStringLiteral("tovrin.ini");

// (subject, field) -> value.
using Values = QMap<std::pair<QString, QString>, QString>;

Values Current(const QString &settingsFolder);
// One product's values, as Current holds them.
Values Of(const TProduct &product);
// A short hash of the values, the same for the same values on every station.
QString Revision(const Values &values);

// What brings the trail from its latest entries of one station to now: ChangedOutside for a value
// that differs or is gone, FirstSeen for one the trail never held. Only the actions, subjects,
// fields and values are filled in.
QList<RecordStore::AuditEntry> Differences(const QList<RecordStore::AuditEntry> &latest, const Values &now);

// The values as they were before changes (entries of the trail) made them now.
Values Undone(Values now, const QList<RecordStore::AuditEntry> &changes);

// The editor's change of one product, one entry per changed value: ProductAdded (no before),
// ProductRemoved (no after) or ProductEdited. A renamed Model is the old one removed and the
// new one added.
QList<RecordStore::AuditEntry> ProductChange(const std::optional<TProduct> &before, const std::optional<TProduct> &after);

// Fills in the entries' station, user and program as this program runs.
void Sign(QList<RecordStore::AuditEntry> &entries, const QString &program);

} // namespace SettingsAudit
