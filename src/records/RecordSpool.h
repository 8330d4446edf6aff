#pragma once
#include "RecordStore.h"

#include <QList>
#include <QString>

#include <optional>

// A station's spool for a line's history on PostgreSQL: a SQLite history beside the settings (the
// same schema, so whatever reads a history reads it) that the station writes first, durably and
// without waiting on the network, and from which its sessions are forwarded to the line's history
// in order, and so are its audit rows. Tables of its own keep the rest, append-only like the others:
//
//   spool_station(station_id TEXT)   made once: the station's id, part of every origin
//   forwarded(session_id, history_id, at_utc)
//       one row per session that reached the line's history, with its number there
//   audit_forwarded(audit_id, history_id, at_utc)   the same for the audit trail's rows
namespace RecordSpool {

// The spool of the station whose settings are in settingsFolder.
QString PathIn(const QString &settingsFolder);
// Only a history on a server needs one: a history file already is local.
bool Wanted(const QString &databaseValue);

// Makes the spool's own tables and the station's id in a store opened on the spool, once. False
// with error set.
bool Prepare(RecordStore &spool, QString &error);
// "<station id>/<row>": a session's or an audit row's name in the line's history, the same at every
// try.
QString OriginOf(const RecordStore &spool, qint64 row);
// Sessions not yet in the line's history, oldest first.
QList<qint64> Waiting(const RecordStore &spool);
// Notes that session reached the line's history as historyId. False with error set.
bool MarkForwarded(RecordStore &spool, qint64 session, qint64 historyId, QString &error);
// Audit rows not yet in the line's history, oldest first.
QList<RecordStore::AuditEntry> AuditWaiting(const RecordStore &spool);
// Notes that an audit row reached the line's history as historyId. False with error set.
bool MarkAuditForwarded(RecordStore &spool, qint64 auditId, qint64 historyId, QString &error);
// The session's number in the line's history; nullopt while it has not reached it.
std::optional<qint64> HistoryId(const RecordStore &spool, qint64 session);
// How often a serial number was burned; count -1 when it cannot be told. stationOnly: the line's
// history did not answer in time, and only this station's own sessions were counted.
struct Burns {
    int count = -1;
    bool stationOnly = false;
};

// Sessions of serial in which a burn was sent: all the spool holds, or those not yet forwarded.
enum class Sessions { All, Waiting };
int BurnCount(const RecordStore &spool, const QString &serial, Sessions which);

} // namespace RecordSpool
