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

// This station's day as the history tells it: boards judged (passed, failed), first runs and
// retests, and station errors, which are not counted as boards.
struct LineDay {
    int boards = 0; // passed + failed
    int passed = 0;
    int failed = 0;
    int firstRuns = 0; // boards run for the first time
    int firstPassed = 0; // of them, passed: the first-pass yield
    int stationErrors = 0;
    QList<double> passedPctOfTolerance; // as-left error of each board passed, % of its tolerance
    int failsInARow = 0; // FAILs since the last PASS or release of the station's lock

    // One more run; firstRun: its serial number had no session before.
    void Count(const LineResult &result, bool firstRun);
};

// The history read on a connection of the line's own, for the counters and the retest marks; with a
// line's history on a server, this station's spool, which holds every session of the station.
class LineHistory {
public:
    explicit LineHistory(QString settingsFolder);
    ~LineHistory();

    // Sessions of the serial number before `before` (all when invalid); -1 when the history
    // cannot be read.
    int Runs(const QString &serial, const QDateTime &before = {});
    // This station's sessions since local midnight; nullopt when the history cannot be read.
    std::optional<LineDay> Today();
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
