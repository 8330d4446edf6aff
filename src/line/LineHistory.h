#pragma once
#include "LineRun.h"

#include "RecordStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The reason code of a run refused because the station is locked after failures in a row.
inline constexpr const char *LockedReasonCode = "StationLocked";

// One of this station's sessions, as the history holds it.
struct StationSession {
    QDateTime started; // UTC
    QString serial; // empty: the bench's, or the lock's and its release's
    QString product;
    Verdict verdict;
    int retest = 0; // the board's judged runs before this one
    bool release = false; // the engineer released the station's lock
};

// The history read on a connection of the line's own, for the counters and the retest marks; with a
// line's history on a server, this station's spool, which holds every session of the station.
class LineHistory {
public:
    explicit LineHistory(QString settingsFolder);
    ~LineHistory();

    // The serial's judged runs so far (a retest's number); -1 when the history cannot be read.
    int JudgedRuns(const QString &serial);
    // This station's sessions since local midnight, oldest first; nullopt when the history cannot
    // be read.
    std::optional<QList<StationSession>> Today();
    // This station's FAILs today since its last PASS or release; -1 when the history cannot be read.
    int FailsInARow();

    // The station locked after failures in a row, or released by the engineer: recorded as a
    // session of its own that names no board. False with Error() set when it could not be.
    bool RecordLock(const QString &message);
    bool RecordRelease(const QString &message);
    QString Error() const;

    // The supervisor's warning that the incoming boards of the product have shifted, over its boards
    // of the last DriftDays days (a CUSUM alarm up at the latest board); empty when there is none
    // or the history cannot be read.
    static constexpr int DriftDays = 7;
    QString DriftWarning(const QString &product);

private:
    bool Opened();
    // This station's sessions since local midnight, oldest first.
    QList<RecordStore::Session> TodaysSessions();
    // A session that names no board and records the release of the station's lock.
    bool IsRelease(const RecordStore::Session &session);
    bool RecordStationEvent(const QString &outcome, const QString &message);

    // How long a history that could not be opened is left alone before it is tried again.
    static constexpr qint64 RetryAfterMs = 60000;

    QString folder;
    std::unique_ptr<RecordStore> store;
    QElapsedTimer lastFailure;
};
