#pragma once
// The check standard's record read back: each check of a station with its deviation, and the
// boards a check out of its limits puts in doubt.
#include "RecordStore.h"
#include "Supervision.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace CheckReview {

struct Check {
    qint64 session = -1;
    QDateTime at; // UTC
    QString station;
    QString serial; // the check standard's
    bool within = false;
    double deviationPct = 0; // the worse point's, % of span
    double normalizedError = 0;
    QString ruleBroken;
};

// The checks recorded since `from`, oldest first; of one station when given.
QList<Check> Checks(const RecordStore &store, const QDateTime &from, const QString &station = {});
// The checks within a filter's times and station (its product, serial and result do not apply).
QList<Check> Checks(const RecordStore &store, const RecordStore::Filter &filter);

// The board sessions of the station since its last good check, oldest first: what a drifting
// meter or source may have judged wrongly. None when the station has no good check since `from`:
// then every board since `from`.
QList<RecordStore::Session> SinceGoodCheck(const RecordStore &store, const QDateTime &from, const QString &station);

// The checks as the report and the records window chart them: one series per station.
void AddTo(Supervision::Figures &figures, const QList<Check> &checks);

// Tab-separated lines: session, started (UTC), serial, product, result, reason.
QStringList Lines(const QList<RecordStore::Session> &boards);

} // namespace CheckReview
