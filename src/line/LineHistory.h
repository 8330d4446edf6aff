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
    // A check of the check standard: whether it was within its limits, and its deviation (the
    // worse point's, % of span).
    std::optional<bool> checkWithin;
    double checkDeviationPct = 0;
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
    // be read. verdicts: each board's whole recorded verdict (a window's counters and histogram);
    // without, only its result and reason as the session list holds them, which is quicker.
    std::optional<QList<StationSession>> Today(bool verdicts = true);
    // This station's FAILs today since its last PASS or release; -1 when the history cannot be read.
    int FailsInARow();

    // This station's board sessions since `since`, oldest first: what a check standard out of
    // its limits puts in doubt. Empty when the history cannot be read.
    QList<RecordStore::Session> BoardsSince(const QDateTime &since);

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
    // What a session that names no board records: a release of the lock, or a check.
    void ReadStationEvent(const RecordStore::Session &session, StationSession &event);
    bool RecordStationEvent(const QString &outcome, const QString &message);

    // How long a history that could not be opened is left alone before it is tried again.
    static constexpr qint64 RetryAfterMs = 60000;

    QString folder;
    std::unique_ptr<RecordStore> store;
    QElapsedTimer lastFailure;
};
