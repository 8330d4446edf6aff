#include "LineHistory.h"

#include "RecordStore.h"

#include <QSysInfo>

void LineDay::Count(const LineResult &result, bool firstRun)
{
    if (result.outcome == LineOutcome::StationError) {
        ++stationErrors;
        return;
    }
    ++boards;
    const bool pass = result.Passed();
    passed += pass ? 1 : 0;
    failed += pass ? 0 : 1;
    if (firstRun) {
        ++firstRuns;
        firstPassed += pass ? 1 : 0;
    }
    if (pass && result.verdict.asLeftPct && result.verdict.tolerancePct > 0)
        passedPctOfTolerance << *result.verdict.asLeftPct / result.verdict.tolerancePct * 100.0;
}

LineHistory::LineHistory(QString settingsFolder) : folder(std::move(settingsFolder)) { }

LineHistory::~LineHistory() = default;

bool LineHistory::Opened()
{
    if (store && store->IsOpen())
        return true;
    store = std::make_unique<RecordStore>();
    return store->Open(folder, RecordStore::ConfiguredDatabase(folder));
}

int LineHistory::Runs(const QString &serial, const QDateTime &before)
{
    if (serial.isEmpty())
        return 0;
    if (!Opened())
        return -1;
    RecordStore::Filter filter;
    filter.serial = serial;
    if (before.isValid())
        filter.to = before.addMSecs(-1);
    return static_cast<int>(store->CountSessions(filter));
}

std::optional<LineDay> LineHistory::Today()
{
    if (!Opened())
        return std::nullopt;
    RecordStore::Filter filter;
    filter.from = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    filter.station = QSysInfo::machineHostName();
    LineDay day;
    for (const RecordStore::Session &session : store->Sessions(filter)) {
        // The bench's sessions name no board.
        if (session.serial.isEmpty())
            continue;
        LineResult result;
        if (const std::optional<Verdict> verdict = store->RecordedVerdict(session.id))
            result.verdict = *verdict;
        result.outcome = OutcomeOf(result.verdict);
        day.Count(result, Runs(session.serial, session.started) == 0);
    }
    return day;
}
