#include "Supervision.h"

#include "DriftRule.h"
#include "RowScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace Supervision {

namespace {

// The same text held in the same place: cheaper than comparing, and enough for texts handed on
// from one table of names.
bool SameText(const QString &a, const QString &b) { return a.constData() == b.constData() && a.size() == b.size(); }

} // namespace

Summarizer::Summarizer(qsizetype sessions, bool bySerial) : bySerial(bySerial), yield(Groupings)
{
    if (!bySerial)
        yield.Reserve(sessions);
}

int Summarizer::GroupId(Grouping grouping, const QString &name)
{
    std::vector<QString> &names = groupNames[grouping];
    // Runs come in long stretches of one day, station or product.
    if (!names.empty() && names.back() == name)
        return static_cast<int>(names.size()) - 1;
    // A few stations or products taking turns: their texts are most often the very ones kept here.
    for (std::size_t i = 0; i < names.size() && i < FewGroups; ++i)
        if (SameText(names[i], name))
            return static_cast<int>(i);
    auto found = groupIds[grouping].constFind(name);
    if (found == groupIds[grouping].constEnd()) {
        found = groupIds[grouping].insert(name, static_cast<int>(names.size()));
        names.push_back(name);
        groupFigures[grouping].emplace_back();
    }
    return *found;
}

void Summarizer::CountSerial(const Run &first, int runs, bool lastPassed)
{
    const auto count = [&](Statistics::YieldFigures &y) {
        ++y.serials;
        y.runs += runs;
        y.passedFirstTime += first.passed ? 1 : 0;
        y.endedPassed += lastPassed ? 1 : 0;
    };
    count(f.all);
    count(groupFigures[ByDay][static_cast<std::size_t>(first.day)]);
    count(groupFigures[ByStation][static_cast<std::size_t>(first.station)]);
    count(groupFigures[ByProduct][static_cast<std::size_t>(first.product)]);
}

const QString &Summarizer::LocalDay(const QDateTime &utc)
{
    const auto named = [this](const QDate &date) -> const QString & {
        auto found = dayNames.constFind(date);
        if (found == dayNames.constEnd())
            found = dayNames.insert(date, date.toString(Qt::ISODate));
        return *found;
    };
    constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
    const qint64 ms = utc.toMSecsSinceEpoch();
    const qint64 day = ms / DayMs - (ms % DayMs < 0);
    if (!utcDay || utcDay->day != day) {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(day * DayMs, Qt::UTC);
        const int first = start.toLocalTime().offsetFromUtc();
        const int last = start.addMSecs(DayMs - 1).toLocalTime().offsetFromUtc();
        utcDay = UtcDay{day, first == last ? std::optional<int>(first) : std::nullopt};
    }
    if (utcDay->offsetSeconds) {
        const qint64 local = ms + *utcDay->offsetSeconds * qint64(1000);
        return named(QDate(1970, 1, 1).addDays(local / DayMs - (local % DayMs < 0)));
    }
    constexpr qint64 QuarterHourMs = 15 * 60 * 1000;
    const qint64 quarter = ms / QuarterHourMs - (ms % QuarterHourMs < 0);
    auto found = days.constFind(quarter);
    if (found == days.constEnd())
        found = days.insert(quarter, named(utc.toLocalTime().date()));
    return *found;
}

Summarizer::Run Summarizer::Add(const SessionFacts &s)
{
    ++f.sessions;
    if (s.result == VerdictResult::Failed)
        reasons.push_back(RecordNames::Of(s.reason));
    if (!product || product->model != s.product) {
        const auto known = std::find_if(recentProducts.cbegin(), recentProducts.cend(),
            [&](const ProductFigures *p) { return SameText(p->model, s.product); });
        if (known != recentProducts.cend()) {
            product = *known;
        } else {
            product = &products[s.product];
            product->model = s.product;
            if (recentProducts.size() < FewGroups)
                recentProducts.push_back(product);
        }
    }
    ProductFigures &p = *product;
    p.tolerancePct = s.tolerancePct;
    if (s.foundErrorPct && std::isfinite(*s.foundErrorPct)) {
        p.foundErrors.push_back(*s.foundErrorPct);
        p.foundAt.push_back(s.started);
    }
    if (!IsJudged(RunOutcomeOf(s.result, s.reason))) {
        ++f.notJudged;
        return {};
    }
    if (s.leftErrorPct && std::isfinite(*s.leftErrorPct))
        p.leftErrors.push_back(*s.leftErrorPct);
    const bool passed = s.result == VerdictResult::Passed;
    if (!bySerial) {
        yield.Add(s.serial, passed, {LocalDay(s.started), s.station, s.product});
        return {true, passed};
    }
    return {true, passed, GroupId(ByDay, LocalDay(s.started)), GroupId(ByStation, s.station),
        GroupId(ByProduct, s.product)};
}

Figures Summarizer::Done()
{
    if (bySerial) {
        QMap<QString, Statistics::YieldFigures> *maps[Groupings] = {&f.byDay, &f.byStation, &f.byProduct};
        for (std::size_t g = 0; g < Groupings; ++g)
            for (std::size_t id = 0; id < groupNames[g].size(); ++id)
                // A group whose serials all had their first run in another one is not shown.
                if (groupFigures[g][id].serials > 0)
                    maps[g]->insert(groupNames[g][id], groupFigures[g][id]);
    } else {
        f.all = yield.All();
        f.byDay = yield.ByGroup(ByDay);
        f.byStation = yield.ByGroup(ByStation);
        f.byProduct = yield.ByGroup(ByProduct);
    }
    f.pareto = Statistics::Pareto(reasons);
    for (ProductFigures &p : products) {
        p.leftCapability = Statistics::Capability(p.leftErrors, p.tolerancePct);
        p.chartFrom = p.foundErrors.size() > ChartedBoards ? p.foundErrors.size() - ChartedBoards : 0;
        p.foundChart = Statistics::Individuals(
            std::vector<double>(p.foundErrors.begin() + static_cast<std::ptrdiff_t>(p.chartFrom), p.foundErrors.end()));
        for (Statistics::RuleBreak &b : p.foundChart.breaks) {
            b.first += p.chartFrom;
            b.last += p.chartFrom;
        }
        f.products.push_back(std::move(p));
    }
    products.clear();
    product = nullptr;
    recentProducts.clear();
    return std::move(f);
}

Figures Summarize(const std::vector<SessionFacts> &sessions)
{
    Summarizer summary;
    for (const SessionFacts &s : sessions)
        summary.Add(s);
    return summary.Done();
}

namespace {

// One row per session the filter lets through: its head and its latest verdict with the figures
// it carries, so that the statistics never read the readings.
QString SessionFactsSql(const RecordStore::Filter &filter, QVariantList &values)
{
    return QStringLiteral("SELECT s.started_utc, s.station, s.serial, v.product_model, v.result, v.reason, "
                          "v.tolerance_pct, v.found_error_pct, v.left_error_pct FROM sessions s "
                          "LEFT JOIN verdicts v ON v.id = (SELECT MAX(w.id) FROM verdicts w WHERE w.session_id = s.id) "
                          "WHERE s.id IN (SELECT id FROM session_list WHERE %1) ORDER BY s.id")
        .arg(RecordStore::FilterClause(filter, values));
}

// A time as the history writes it, 2026-11-03T06:00:00.000Z, read directly rather than by the
// general parser: it is read once per session over years of a line.
QDateTime UtcFrom(QByteArrayView text)
{
    const auto digits = [&](int at, int count, int &value) {
        value = 0;
        for (int i = at; i < at + count; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == '.' && text[23] == 'Z' && digits(0, 4, year) && digits(5, 2, month) &&
        digits(8, 2, day) && digits(11, 2, hour) && digits(14, 2, minute) && digits(17, 2, second) &&
        digits(20, 3, ms) && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
        second < 60) {
        // Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
        const int y = year - (month <= 2 ? 1 : 0);
        const int era = y / 400;
        const int yearOfEra = y - era * 400;
        const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
        if (QDate(year, month, day).isValid())
            return QDateTime::fromMSecsSinceEpoch(
                ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + ms, Qt::UTC);
    }
    QDateTime time = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODateWithMs);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// A verdict's columns as the figures read them, from the column `at` on.
const QString VerdictColumns =
    QStringLiteral("product_model, result, reason, tolerance_pct, found_error_pct, left_error_pct");

// Reads the verdict columns (VerdictColumns), which repeat a few products, results and reasons:
// each text is turned into its value once.
class VerdictReader {
public:
    // A verdict's figures as numbers, small enough to keep for years of a line at once.
    struct Kept {
        double tolerancePct, foundErrorPct, leftErrorPct; // NaN: none
        int product, result, reason; // product -1: no verdict
    };
    static constexpr Kept None{DefaultTolerancePct, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), -1, 0, 0};

    // The columns from `at` on.
    Kept Keep(const RowScan::Row &row, int at)
    {
        const auto real = [&](int column, double none) { return row.IsNull(column) ? none : row.Real(column); };
        const int result = results.Of(row.Utf8(at + 1));
        if (static_cast<std::size_t>(result) == resultOf.size())
            resultOf.push_back(RecordNames::ResultFrom(results.Text(result)).value_or(VerdictResult::Unfinished));
        const int reason = reasons.Of(row.Utf8(at + 2));
        if (static_cast<std::size_t>(reason) == reasonOf.size())
            reasonOf.push_back(RecordNames::ReasonFrom(reasons.Text(reason)));
        return {real(at + 3, DefaultTolerancePct), real(at + 4, None.foundErrorPct), real(at + 5, None.leftErrorPct),
            products.Of(row.Utf8(at)), result, reason};
    }
    void Give(const Kept &v, SessionFacts &s) const
    {
        const auto given = [](double pct) { return std::isnan(pct) ? std::nullopt : std::optional<double>(pct); };
        s.product = v.product < 0 ? QString() : products.Text(v.product);
        s.result = v.product < 0 ? VerdictResult::Unfinished : resultOf[static_cast<std::size_t>(v.result)];
        s.reason = v.product < 0 ? FailReason::None : reasonOf[static_cast<std::size_t>(v.reason)];
        s.tolerancePct = v.tolerancePct;
        s.foundErrorPct = given(v.foundErrorPct);
        s.leftErrorPct = given(v.leftErrorPct);
    }
    void Read(const RowScan::Row &row, int at, SessionFacts &s) { Give(Keep(row, at), s); }

private:
    RowScan::Names products, results, reasons;
    std::vector<VerdictResult> resultOf; // by result's number
    std::vector<FailReason> reasonOf;
};

// Sessions chosen by their own columns (time, station): each table is read once in its stored
// order, and the latest verdicts are matched to their sessions here. Finding each session's
// latest verdict in SQL costs an index search per session, most of the time over years of a line.
std::optional<Figures> ReadByScan(const RecordStore &store, const RecordStore::Filter &filter, QString &error)
{
    // The filter's clause holds only what the sessions table has itself.
    QVariantList values;
    RecordStore::Filter own;
    own.from = filter.from;
    own.to = filter.to;
    own.station = filter.station;
    const QString where = RecordStore::FilterClause(own, values);
    const QSqlDatabase db = store.Database();
    std::optional<qint64> first, last;
    qint64 all = 0;
    if (!RowScan::Scan(
            db,
            QStringLiteral("SELECT MIN(id), MAX(id), (SELECT MAX(id) FROM sessions) FROM sessions WHERE %1").arg(where),
            values,
            [&](const RowScan::Row &row) {
                if (!row.IsNull(0)) {
                    first = row.Integer(0);
                    last = row.Integer(1);
                    all = row.Integer(2);
                }
            },
            error))
        return std::nullopt;
    if (!first)
        return Summarizer().Done();
    const auto sessions = static_cast<std::size_t>(*last - *first + 1);
    // A row's place by its session's id; rows of sessions begun since the bounds were read are
    // left out.
    const auto at = [&](qint64 id) {
        return id >= *first && id <= *last ? static_cast<std::size_t>(id - *first) : sessions;
    };
    // Each session's latest verdict (the one with the highest id), kept small: years of a line
    // are held here at once.
    struct Latest {
        qint64 id;
        VerdictReader::Kept figures;
    };
    // Most of the history is read in the order stored, as a search of an index per row costs more
    // than reading them all; a little of it is searched for, as reading it all costs more.
    const QString unlessMost = (*last - *first + 1) * 2 > all ? QStringLiteral("+") : QString();
    // The sessions' own columns, kept by id: a server gives a table's rows fastest in the order it
    // stores them, which need not be the ids' order.
    struct Head {
        qint64 startedMs; // NoTime: not a time
        int station;
    };
    constexpr qint64 NoTime = std::numeric_limits<qint64>::min();
    // Left as they come, as touching years of a line at once costs more than reading them; a
    // session's place is filled when its flag is set.
    const auto latest = std::make_unique_for_overwrite<Latest[]>(sessions);
    const auto heads = std::make_unique_for_overwrite<Head[]>(sessions);
    std::vector<std::uint8_t> judgedBy(sessions), letThrough(sessions);
    VerdictReader verdicts;
    RowScan::Names stations;
    // A verdict's id at the column idAt, its figures (VerdictColumns) from the column at on.
    const auto verdictOf = [&](const RowScan::Row &row, int idAt, int at, std::size_t i) {
        judgedBy[i] = 1;
        latest[i] = {row.Integer(idAt), verdicts.Keep(row, at)};
    };
    const auto headOf = [&](const RowScan::Row &row, int at, std::size_t i) {
        const QDateTime started = UtcFrom(row.Utf8(at));
        letThrough[i] = 1;
        heads[i] = {started.isValid() ? started.toMSecsSinceEpoch() : NoTime, stations.Of(row.Utf8(at + 1))};
    };
    // One table is read beside the others, by a connection of its own where there can be one.
    std::optional<RowScan::Beside> beside;
    if (store.KeepsSessionFigures()) {
        // The server keeps each session's latest verdict beside its start: one row per session.
        QVariantList bounded = values;
        bounded << *first << *last;
        beside.emplace(db,
            QStringLiteral("SELECT session_id, started_utc, station, verdict_id, %1 FROM session_figures "
                           "WHERE %2 AND session_id >= ? AND session_id <= ?")
                .arg(VerdictColumns, where),
            bounded, [&](const RowScan::Row &row) {
                const std::size_t i = at(row.Integer(0));
                if (i == sessions)
                    return;
                headOf(row, 1, i);
                if (!row.IsNull(3))
                    verdictOf(row, 3, 4, i);
            });
    } else {
        beside.emplace(db,
            QStringLiteral("SELECT id, session_id, %1 FROM verdicts WHERE %2session_id >= ? AND %2session_id <= ?")
                .arg(VerdictColumns, unlessMost),
            QVariantList{*first, *last}, [&](const RowScan::Row &row) {
                const std::size_t i = at(row.Integer(1));
                if (i < sessions && (!judgedBy[i] || row.Integer(0) > latest[i].id))
                    verdictOf(row, 0, 2, i);
            });
        if (!RowScan::Scan(
                db, QStringLiteral("SELECT id, started_utc, station FROM sessions WHERE %1").arg(where), values,
                [&](const RowScan::Row &row) {
                    const std::size_t i = at(row.Integer(0));
                    if (i < sessions)
                        headOf(row, 1, i);
                },
                error))
            return std::nullopt;
    }
    // The serials in order with their sessions in order (most of the history from the serial's
    // index alone, a little of it sorted): each serial's runs come together, and no serial is
    // looked up.
    std::vector<std::size_t> bySerial; // places of sessions
    std::vector<bool> serialStarts; // at the first of each serial's sessions
    bySerial.reserve(sessions);
    serialStarts.reserve(sessions);
    std::string serial;
    if (!RowScan::Scan(
            db,
            QStringLiteral("SELECT id, serial FROM sessions WHERE %1id >= ? AND %1id <= ? ORDER BY serial, id")
                .arg(unlessMost),
            {*first, *last},
            [&](const RowScan::Row &row) {
                const QByteArrayView text = row.Utf8(1);
                const bool starts = bySerial.empty() ||
                    text != QByteArrayView(serial.data(), static_cast<qsizetype>(serial.size()));
                if (starts)
                    serial.assign(text.data(), static_cast<std::size_t>(text.size()));
                bySerial.push_back(at(row.Integer(0)));
                serialStarts.push_back(starts);
            },
            error) ||
        !beside->Finish(error))
        return std::nullopt;
    Summarizer summary(static_cast<qsizetype>(sessions), true);
    std::vector<Summarizer::Run> runs(sessions); // not judged, or not let through by the filter
    SessionFacts facts;
    for (std::size_t i = 0; i < sessions; ++i) {
        if (!letThrough[i])
            continue;
        const Head &h = heads[i];
        facts.started = h.startedMs == NoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(h.startedMs, Qt::UTC);
        facts.station = stations.Text(h.station);
        verdicts.Give(judgedBy[i] ? latest[i].figures : VerdictReader::None, facts);
        runs[i] = summary.Add(facts);
    }
    Summarizer::Run firstRun;
    int count = 0;
    bool lastPassed = false;
    const auto counted = [&] {
        if (count > 0)
            summary.CountSerial(firstRun, count, lastPassed);
        count = 0;
    };
    for (std::size_t k = 0; k < bySerial.size(); ++k) {
        if (serialStarts[k])
            counted();
        if (bySerial[k] == sessions || !runs[bySerial[k]].judged)
            continue;
        const Summarizer::Run &run = runs[bySerial[k]];
        if (count++ == 0)
            firstRun = run;
        lastPassed = run.passed;
    }
    counted();
    return summary.Done();
}

} // namespace

std::optional<Figures> Read(const RecordStore &store, const RecordStore::Filter &filter, QString &error)
{
    if (filter.product.isEmpty() && filter.serial.isEmpty() && filter.result.isEmpty())
        return ReadByScan(store, filter, error);
    QVariantList values;
    const QString sql = SessionFactsSql(filter, values);
    Summarizer summary;
    VerdictReader verdicts;
    RowScan::Names stations;
    SessionFacts s;
    if (!RowScan::Scan(
            store.Database(), sql, values,
            [&](const RowScan::Row &row) {
                s.started = UtcFrom(row.Utf8(0));
                s.station = stations.Text(stations.Of(row.Utf8(1)));
                s.serial = QString::fromUtf8(row.Utf8(2));
                verdicts.Read(row, 3, s);
                summary.Add(s);
            },
            error))
        return std::nullopt;
    return summary.Done();
}

QString DriftWarning(const Supervision::ProductFigures &p)
{
    if (p.chartFrom >= p.foundErrors.size())
        return {};
    // Over the charted boards only, the ones the chart's centre and sigma were taken from.
    const std::vector<double> charted(
        p.foundErrors.begin() + static_cast<std::ptrdiff_t>(p.chartFrom), p.foundErrors.end());
    const std::vector<Statistics::CusumAlarm> alarms =
        Statistics::Cusum(charted, p.foundChart.centre, p.foundChart.sigma);
    for (auto a = alarms.crbegin(); a != alarms.crend(); ++a)
        if (a->last + 1 == charted.size())
            return QStringLiteral("Incoming boards have shifted since %1: their as-found error runs %2 its usual level "
                                  "(CUSUM for a 1 σ shift; about one false alarm in 20 000 boards). This is the "
                                  "boards arriving, not the station's reference: tell the supervisor.")
                .arg(p.foundAt[p.chartFrom + a->first].toLocalTime().toString(QStringLiteral("HH:mm")),
                    a->direction > 0 ? QStringLiteral("above") : QStringLiteral("below"));
    return {};
}

} // namespace Supervision
