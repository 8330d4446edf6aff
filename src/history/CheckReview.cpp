/*
 * Picks the check-standard runs out of the recorded sessions and works out which boards came after
 * the last good one. An empty serial marks a check session and a filled one a board. The store is
 * read afresh on each call, and AddTo turns the checks into chart series without reading it.
 */
#include "CheckReview.h"

#include "CheckFigures.h"

#include <algorithm>

namespace CheckReview {

QList<Check> Checks(const RecordStore &store, const QDateTime &from, const QString &station)
{
    RecordStore::Filter filter;
    filter.from = from;
    filter.station = station;
    return Checks(store, filter);
}

QList<Check> Checks(const RecordStore &store, const RecordStore::Filter &given)
{
    // Only times and station are carried over: check sessions have no serial, so a board's serial
    // in the filter could shut them out.
    RecordStore::Filter filter;
    filter.from = given.from;
    filter.to = given.to;
    filter.station = given.station;
    QList<Check> checks;
    for (const RecordStore::Session &session : store.Sessions(filter)) {
        // A check names no board: it is a session of the station's own.
        if (!session.serial.isEmpty())
            continue;
        for (const RecordStore::Step &step : store.Steps(session.id)) {
            if (step.kind != RecordNames::Of(StepKind::Check))
                continue;
            Check c;
            c.session = session.id;
            c.at = step.at.isValid() ? step.at : session.started;
            c.station = session.station;
            const CheckFigures figures = CheckFigures::From(step.inputsRead);
            c.serial = figures.serial;
            // An outcome other than Finished leaves within false, so SinceGoodCheck does not start
            // from such a check.
            c.within = step.outcome == QLatin1String("Finished");
            c.deviationPct = figures.deviationPct;
            c.normalizedError = figures.normalizedError;
            c.ruleBroken = figures.ruleBroken;
            checks << c;
        }
    }
    return checks;
}

QList<RecordStore::Session> SinceGoodCheck(const RecordStore &store, const QDateTime &from, const QString &station)
{
    const QList<Check> checks = Checks(store, from, station);
    // Checks come oldest first, so searching from the back finds the newest good one: good at
    // 08:00 and 12:00, bad at 16:00, gives boards from 12:00.
    const auto good = std::find_if(checks.crbegin(), checks.crend(), [](const Check &c) { return c.within; });
    RecordStore::Filter filter;
    filter.from = good != checks.crend() ? good->at : from;
    filter.station = station;
    QList<RecordStore::Session> boards = store.Sessions(filter);
    boards.removeIf([](const RecordStore::Session &s) { return s.serial.isEmpty(); });
    return boards;
}

void AddTo(Supervision::Figures &figures, const QList<Check> &checks)
{
    // Series are filled completely before charting; deviations, at and within stay parallel, and
    // standard ends as the last check's serial.
    QMap<QString, Supervision::CheckSeries> byStation;
    for (const Check &c : checks) {
        Supervision::CheckSeries &s = byStation[c.station];
        s.station = c.station;
        s.standard = c.serial;
        s.deviations.push_back(c.deviationPct);
        s.at.push_back(c.at);
        s.within.push_back(c.within);
    }
    for (Supervision::CheckSeries &s : byStation) {
        s.chart = Statistics::Individuals(s.deviations);
        // Appends, so a second call on the same figures adds the stations again.
        figures.checks.push_back(s);
    }
}

QStringList Lines(const QList<RecordStore::Session> &boards)
{
    QStringList lines;
    for (const RecordStore::Session &s : boards)
        lines << QStringList{QString::number(s.id), s.started.toUTC().toString(Qt::ISODate), s.serial, s.productModel,
                     s.result, RecordNames::Of(s.reason)}
                     .join(QLatin1Char('\t'));
    return lines;
}

} // namespace CheckReview
