/*
 * Reads and writes this station's part of the record store: earlier runs of a board, today's
 * sessions, failures in a row, locks and releases. Public calls that need the store go through
 * Opened first, which opens it on demand and holds back after a failure. Sessions without a serial
 * are station events or checks, and ReadStationEvent tells them apart by their steps. What
 * RecordStationEvent writes is what Today and FailsInARow later read back, so the outcome words
 * must agree on both sides.
 */
#include "LineHistory.h"

#include "CheckFigures.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "Supervision.h"
#include "SystemUser.h"

#include <QSysInfo>

namespace {
// How a release's record begins: the count of failures in a row starts afresh after it.
QString ReleasedText() { return QStringLiteral("Station released"); }
} // namespace

LineHistory::LineHistory(QString settingsFolder) : folder(std::move(settingsFolder)) { }

LineHistory::~LineHistory() = default;

bool LineHistory::Opened()
{
    if (store && store->IsOpen())
        return true;
    // A server that did not answer held the window for its connect time-out: not again per board.
    if (lastFailure.isValid() && !lastFailure.hasExpired(RetryAfterMs))
        return false;
    store = std::make_unique<RecordStore>();
    // A line's history on a server is read and written through this station's spool, which holds
    // every session of this station: the window never waits on the network, and the lock's records
    // reach the server with the sessions.
    const QString configured = RecordStore::ConfiguredDatabase(folder);
    const bool spooled = RecordSpool::Wanted(configured);
    QString error;
    if (store->Open(folder, spooled ? RecordSpool::PathIn(folder) : configured) &&
        (!spooled || RecordSpool::Prepare(*store, error))) {
        lastFailure.invalidate();
        return true;
    }
    // Starts the pause before the next attempt. The store that failed is kept, so Error can still
    // give its message.
    lastFailure.start();
    return false;
}

// -1 means the history could not be read, which a caller must not take for 0, a board without
// judged runs.
int LineHistory::JudgedRuns(const QString &serial)
{
    if (serial.isEmpty())
        return 0;
    if (!Opened())
        return -1;
    RecordStore::Filter filter;
    filter.serial = serial;
    return static_cast<int>(store->CountJudgedRuns(filter));
}

// Uses the store without a check, so callers must have had true from Opened.
QList<RecordStore::Session> LineHistory::TodaysSessions()
{
    RecordStore::Filter filter;
    // The day begins at local midnight, while the filter takes UTC: two hours east of UTC, today
    // starts at 22:00 of the day before.
    filter.from = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    filter.station = QSysInfo::machineHostName();
    return store->Sessions(filter);
}

void LineHistory::ReadStationEvent(const RecordStore::Session &session, StationSession &event)
{
    const QList<RecordStore::Step> steps = store->Steps(session.id);
    // A station event is a gate step before anything was opened: refused for a lock, finished for
    // a release.
    if (!steps.isEmpty() && steps.first().kind == RecordNames::Of(StepKind::Gate)) {
        event.release = steps.first().outcome == QLatin1String("Finished");
        return;
    }
    // With several check steps the last one stands, as each overwrites the figures before it.
    for (const RecordStore::Step &step : steps)
        if (step.kind == RecordNames::Of(StepKind::Check)) {
            event.checkWithin = step.outcome == QLatin1String("Finished");
            event.checkDeviationPct = CheckFigures::From(step.inputsRead).deviationPct;
        }
}

// nullopt means the history did not open; an empty list means a day without sessions. Without
// verdicts, the result and reason come from the session's head, which spares reading each recorded
// verdict.
std::optional<QList<StationSession>> LineHistory::Today(bool verdicts)
{
    if (!Opened())
        return std::nullopt;
    QList<StationSession> day;
    for (const RecordStore::Session &session : TodaysSessions()) {
        StationSession s;
        s.started = session.started;
        s.serial = session.serial;
        s.product = session.productModel;
        s.retest = session.retest;
        // The bench's sessions and the lock's name no board.
        if (session.serial.isEmpty()) {
            ReadStationEvent(session, s);
        } else if (!verdicts) {
            s.verdict.result = RecordNames::ResultFrom(session.result).value_or(VerdictResult::Unfinished);
            s.verdict.reason = session.reason;
        } else if (const std::optional<Verdict> verdict = store->RecordedVerdict(session.id)) {
            s.verdict = *verdict;
        }
        day << s;
    }
    return day;
}

// An empty list can mean no boards or no history; the caller cannot tell which from the result.
QList<RecordStore::Session> LineHistory::BoardsSince(const QDateTime &since)
{
    if (!Opened())
        return {};
    RecordStore::Filter filter;
    filter.from = since;
    filter.station = QSysInfo::machineHostName();
    QList<RecordStore::Session> boards = store->Sessions(filter);
    boards.removeIf([](const RecordStore::Session &s) { return s.serial.isEmpty(); });
    return boards;
}

int LineHistory::FailsInARow()
{
    if (!Opened())
        return -1;
    const QList<RecordStore::Session> sessions = TodaysSessions();
    int fails = 0;
    // Walks back from the end of the list, so it relies on the sessions coming oldest first. A
    // pass or a release ends the count; check sessions and locks are passed over.
    for (auto s = sessions.crbegin(); s != sessions.crend(); ++s) {
        if (s->serial.isEmpty()) {
            StationSession event;
            ReadStationEvent(*s, event);
            if (event.release)
                break;
            continue;
        }
        const RunOutcome outcome =
            RunOutcomeOf(RecordNames::ResultFrom(s->result).value_or(VerdictResult::Unfinished), s->reason);
        if (outcome == RunOutcome::Passed)
            break;
        // Outcomes other than passed and failed neither count nor break the row: pass, fail,
        // station error, fail gives 2.
        fails += outcome == RunOutcome::Failed ? 1 : 0;
    }
    return fails;
}

bool LineHistory::RecordStationEvent(const QString &outcome, const QString &message)
{
    if (!Opened())
        return false;
    // The serial stays empty, which is how the readers know that this session belongs to no board.
    RecordStore::Session head;
    head.station = QSysInfo::machineHostName();
    head.operatorName = SystemUser();
    head.programVersion = QStringLiteral(TOVRIN_VERSION);
    if (!store->StartSession(head))
        return false;
    RecordStore::Step event;
    event.kind = RecordNames::Of(StepKind::Gate);
    event.outcome = outcome;
    event.message = message;
    RecordStore::Step end;
    end.kind = RecordNames::Of(StepKind::Close);
    end.outcome = QStringLiteral("Finished");
    // The close step is written only if the event was, and both need the id of the session started
    // above.
    return store->AppendStep(head.id, event) && store->AppendStep(head.id, end);
}

bool LineHistory::RecordLock(const QString &message)
{
    // Any outcome but Finished reads back as no release, so a lock does not restart the count of
    // failures.
    return RecordStationEvent(QStringLiteral("Refused"), QStringLiteral("Station locked: %1").arg(message));
}

bool LineHistory::RecordRelease(const QString &message)
{
    return RecordStationEvent(QStringLiteral("Finished"), QStringLiteral("%1: %2").arg(ReleasedText(), message));
}

// Returns an empty text when there is no drift to tell of and equally when the history or its
// figures cannot be read, so silence does not prove a steady product.
QString LineHistory::DriftWarning(const QString &product)
{
    if (product.isEmpty() || !Opened())
        return {};
    RecordStore::Filter filter;
    filter.product = product;
    filter.from = QDateTime::currentDateTimeUtc().addDays(-DriftDays);
    QString error;
    const std::optional<Supervision::Figures> figures = Supervision::Read(*store, filter, error);
    if (!figures)
        return {};
    for (const Supervision::ProductFigures &p : figures->products)
        if (p.model == product)
            return Supervision::DriftWarning(p);
    return {};
}

// Before the first attempt to open there is no store, hence the test.
QString LineHistory::Error() const { return store ? store->Error() : QString(); }
