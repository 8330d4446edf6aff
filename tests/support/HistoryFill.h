#pragma once
// Board histories for the records window, its export and certificates: one board's whole road
// through the workflow's records, or many sessions written at once. Both are written as the
// workflow writes them: measured outputs as readings, and the verdict Judge::Of gives with the
// burn's outcome and with the session's end.
#include "Judge.h"
#include "RecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

namespace HistoryFill {

// A board's output at its two points, in the product's unit.
struct Outputs {
    double noLoad = 0;
    double loaded = 0;
};

struct Board {
    QString serial = QStringLiteral("SN-1001");
    QString station = QStringLiteral("line-3");
    QString product = QStringLiteral("WB-5V");
    QVariantMap productValues{{QStringLiteral("OutputHigh"), QStringLiteral("5")},
        {QStringLiteral("OutputLow"), QStringLiteral("0")}, {QStringLiteral("Tolerance"), QStringLiteral("0.1")}};
    Outputs asFound{0.0087, 5.0123}; // typed into the Calibrate
    std::optional<Outputs> asLeft = Outputs{-0.0012, 5.0021}; // measured after the Calibrate; none: not measured
    QString meter; // when set, the as-left pair was read from this meter
    FailReason gateRefuses = FailReason::None; // the line's gate refused the burn for this reason
    std::optional<DecisionRule> rule; // the rule the line's gate stated; none: no gate (the bench)
    bool burn = true;
    QDateTime started = QDateTime(QDate(2026, 11, 3), QTime(8, 15), Qt::UTC);
    QString person, order; // signed in by name, the customer's order; empty: none
    QVariantMap entered; // typed into an Initialize step after the Validate; empty: no Initialize
    // With a meter: the references its readings were taken with, and their U (k = 2) in volts.
    QList<RecordStore::Reference> references;
    double uncertainty = std::nan("");
    // With a meter: the parts of that U and the worst-case guard, as a station records them.
    std::optional<RecordStore::UncertaintyTerms> terms;
    double worstCase = std::nan("");
};

// The register images the readings were taken on: before the Calibrate and after its writes.
inline QList<RecordStore::Word> ImageBefore() { return {{0, 0x0100}, {1, 0x4000}, {2, 0x6800}, {3, 0}, {4, 0x0D80}}; }
inline QList<RecordStore::Word> ImageAfter() { return {{0, 0x0125}, {1, 0x4A30}, {2, 0x6800}, {3, 0}, {4, 0x0D80}}; }

inline RecordStore::Step NewStep(const Board &b, const QString &kind, int minute, const QString &message)
{
    RecordStore::Step s;
    s.kind = kind;
    s.at = b.started.addSecs(minute * 60);
    s.productModel = b.product;
    s.product = b.productValues;
    s.outcome = QStringLiteral("Finished");
    s.message = message;
    return s;
}

inline RecordStore::Reading NewReading(const Board &b, LoadPoint point, double value, const QDateTime &at,
    const QList<RecordStore::Word> &image, const QString &meter)
{
    RecordStore::Reading r;
    r.point = point;
    r.value = value;
    r.unit = QStringLiteral("V");
    r.desired =
        b.productValues.value(point == LoadPoint::Loaded ? QStringLiteral("OutputHigh") : QStringLiteral("OutputLow"))
            .toDouble();
    r.at = at;
    r.registers = image;
    if (!meter.isEmpty()) {
        r.source = QStringLiteral("read");
        r.instrument = meter;
        r.references = b.references;
        r.uncertainty = b.uncertainty;
        r.terms = b.terms;
        r.worstCase = b.worstCase;
    }
    return r;
}

// Validate; Calibrate with the as-found pair typed; the as-left pair (one Measure step per point
// read from the meter, one Measure step with both typed); Gate when it refuses; Program,
// Programmed; Close. The session's number, -1 when a write failed.
inline qint64 Record(RecordStore &store, const Board &b)
{
    RecordStore::Session session;
    session.station = b.station;
    session.operatorName = QStringLiteral("mara");
    session.programVersion = QStringLiteral("0.1.0");
    session.started = b.started;
    session.port = QStringLiteral("/dev/ttyUSB0");
    session.serial = b.serial;
    session.person = b.person;
    session.order = b.order;
    if (!store.StartSession(session))
        return -1;
    QList<RecordStore::Step> written;
    const auto append = [&](RecordStore::Step s) {
        if (s.kind == QLatin1String("Programmed") || s.kind == QLatin1String("Close")) {
            QList<RecordStore::Step> all = written;
            all << s;
            s.verdict = Judge::Of(all);
        }
        if (!store.AppendStep(session.id, s))
            return false;
        written << s;
        return true;
    };
    if (!append(NewStep(b, QStringLiteral("Validate"), 0, QStringLiteral("Board answers."))))
        return -1;
    if (!b.entered.isEmpty()) {
        RecordStore::Step initialize = NewStep(b, QStringLiteral("Initialize"), 0, QStringLiteral("Initialized."));
        initialize.inputsTyped = b.entered;
        if (!append(initialize))
            return -1;
    }

    RecordStore::Step calibrate = NewStep(b, QStringLiteral("Calibrate"), 1, QStringLiteral("Calibrate finished."));
    calibrate.inputsTyped = {{QStringLiteral("MeasuredOutHigh"), QString::number(b.asFound.loaded)},
        {QStringLiteral("MeasuredOutLow"), QString::number(b.asFound.noLoad)}};
    calibrate.readings = {NewReading(b, LoadPoint::NoLoad, b.asFound.noLoad, calibrate.at, ImageBefore(), {}),
        NewReading(b, LoadPoint::Loaded, b.asFound.loaded, calibrate.at, ImageBefore(), {})};
    calibrate.measurement = Judge::PairOf(calibrate.readings[0], calibrate.readings[1]);
    calibrate.written = {{0, 0x0125}, {1, 0x4A30}};
    if (!append(calibrate))
        return -1;

    if (b.asLeft) {
        QList<RecordStore::Step> measured;
        if (b.meter.isEmpty()) {
            RecordStore::Step m = NewStep(b, QStringLiteral("Measure"), 2, QString());
            m.readings = {NewReading(b, LoadPoint::NoLoad, b.asLeft->noLoad, m.at, ImageAfter(), {}),
                NewReading(b, LoadPoint::Loaded, b.asLeft->loaded, m.at, ImageAfter(), {})};
            measured << m;
        } else {
            for (const LoadPoint point : {LoadPoint::NoLoad, LoadPoint::Loaded}) {
                RecordStore::Step m = NewStep(b, QStringLiteral("Measure"), 2, QString());
                const double value = point == LoadPoint::Loaded ? b.asLeft->loaded : b.asLeft->noLoad;
                m.readings = {NewReading(b, point, value, m.at, ImageAfter(), b.meter)};
                measured << m;
            }
        }
        for (const RecordStore::Step &m : measured)
            if (!append(m))
                return -1;
    }

    if (b.gateRefuses != FailReason::None || b.rule) {
        const bool refused = b.gateRefuses != FailReason::None;
        RecordStore::Step gate = NewStep(b, QStringLiteral("Gate"), 3,
            refused ? QStringLiteral("The board was not burned.") : QStringLiteral("Within tolerance."));
        gate.outcome = refused ? QStringLiteral("Refused") : QStringLiteral("Finished");
        gate.reason = b.gateRefuses;
        if (b.rule)
            gate.inputsRead.insert(QStringLiteral("DecisionRule"), RecordNames::Of(*b.rule));
        if (!append(gate))
            return -1;
    }
    if (b.gateRefuses == FailReason::None && b.burn) {
        RecordStore::Step p = NewStep(b, QStringLiteral("Program"), 3, QStringLiteral("Burning bank 2."));
        p.programming = RecordStore::Programming{2, 2, 0xBEEF, {{72, 0x0125}, {73, 0x4A30}, {77, 0xBEEF}}};
        if (!append(p))
            return -1;
        RecordStore::Step done = NewStep(b, QStringLiteral("Programmed"), 4, QStringLiteral("Bank 2 read back whole."));
        done.programmingId = written.last().programmingId;
        done.readBack = {{72, 0x0125, 0x0125}, {73, 0x4A30, 0x4A30}, {77, 0xBEEF, 0xBEEF}};
        if (!append(done))
            return -1;
    }
    return append(NewStep(b, QStringLiteral("Close"), 5, QStringLiteral("Port closed."))) ? session.id : -1;
}

// count sessions in one transaction: session i has serial "SN<i>", product WB-<i % 3>, station
// st-<i % 2>, and starts i minutes after first. Its steps, all finished, are a passing board's
// road, cut after `steps`: Validate, Calibrate (a typed pair), Measure (the as-left pair),
// Program, Programmed, Close; the last two with the verdict. One step leaves it Unfinished.
inline bool Many(RecordStore &store, int count, const QDateTime &first, int steps = 1)
{
    const QStringList kinds{QStringLiteral("Validate"), QStringLiteral("Calibrate"), QStringLiteral("Measure"),
        QStringLiteral("Program"), QStringLiteral("Programmed"), QStringLiteral("Close")};
    const auto json = [](const QList<RecordStore::Word> &words) {
        QJsonArray array;
        for (const RecordStore::Word &w : words)
            array.append(QJsonArray{int{w.address}, int{w.value}});
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    };
    const QList<RecordStore::Word> burned{{72, 0x0125}, {73, 0x4A30}, {77, 0xBEEF}};
    const QString before = json(ImageBefore());
    const QString after = json(ImageAfter());
    const QString words = json(burned);
    const QString calibrateWrites = json({{0, 0x0125}, {1, 0x4A30}});
    QSqlDatabase db = store.Database();
    if (!db.transaction())
        return false;
    QSqlQuery session(db);
    QSqlQuery step(db);
    QSqlQuery reading(db);
    QSqlQuery programming(db);
    QSqlQuery verdict(db);
    bool ok = session.prepare(
                  QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, port, serial) "
                                 "VALUES (?, 'op', '0.1.0', ?, '/dev/ttyUSB0', ?)")) &&
        step.prepare(
            QStringLiteral("INSERT INTO steps (session_id, kind, at_utc, inputs_typed, inputs_read, product_model, "
                           "product, registers_written, registers_read, outcome, message, reason) "
                           "VALUES (?, ?, ?, '{}', '{}', ?, '{}', ?, '[]', 'Finished', 'Finished.', '')")) &&
        reading.prepare(QStringLiteral("INSERT INTO readings (step_id, session_id, point, value, unit, desired, "
                                       "source, instrument, at_utc, registers) "
                                       "VALUES (?, ?, ?, ?, 'V', ?, 'typed', '', ?, ?)")) &&
        programming.prepare(
            QStringLiteral("INSERT INTO programming (step_id, session_id, bank, count, checksum, words) "
                           "VALUES (?, ?, 2, 2, ?, ?)")) &&
        verdict.prepare(QStringLiteral("INSERT INTO verdicts (session_id, step_id, result, reason, tolerance_pct, "
                                       "as_found_pct, as_left_pct, found_no_load, found_loaded, left_no_load, "
                                       "left_loaded, bank, product_model, found_error_pct, left_error_pct) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const auto id = [](qint64 value) { return value >= 0 ? QVariant(value) : QVariant(); };
    const auto pct = [](const std::optional<double> &value) { return value ? QVariant(*value) : QVariant(); };
    for (int i = 0; ok && i < count; ++i) {
        const QDateTime at = first.addSecs(i * 60LL);
        const QString atText = at.toString(Qt::ISODateWithMs);
        session.addBindValue(QStringLiteral("st-%1").arg(i % 2));
        session.addBindValue(atText);
        session.addBindValue(QStringLiteral("SN%1").arg(i));
        ok = session.exec();
        const qint64 sessionId = session.lastInsertId().toLongLong();
        // What Judge::Of is asked, as the workflow keeps it.
        QList<RecordStore::Step> road;
        for (int k = 0; ok && k < steps; ++k) {
            RecordStore::Step s;
            s.kind = kinds[k % kinds.size()];
            s.at = at;
            s.outcome = QStringLiteral("Finished");
            s.productModel = QStringLiteral("WB-%1").arg(i % 3);
            if (s.kind == QLatin1String("Calibrate"))
                s.written = {{0, 0x0125}, {1, 0x4A30}};
            step.addBindValue(sessionId);
            step.addBindValue(s.kind);
            step.addBindValue(atText);
            step.addBindValue(s.productModel);
            step.addBindValue(s.written.isEmpty() ? QStringLiteral("[]") : calibrateWrites);
            ok = step.exec();
            s.id = step.lastInsertId().toLongLong();
            const bool measures = s.kind == QLatin1String("Calibrate") || s.kind == QLatin1String("Measure");
            for (const LoadPoint point : {LoadPoint::NoLoad, LoadPoint::Loaded}) {
                if (!ok || !measures)
                    break;
                RecordStore::Reading r;
                r.point = point;
                const bool loaded = point == LoadPoint::Loaded;
                r.desired = loaded ? 5 : 0;
                if (s.kind == QLatin1String("Calibrate"))
                    r.value = loaded ? 5.0123 : 0.0087;
                else
                    r.value = loaded ? 5.0021 : -0.0012;
                reading.addBindValue(s.id);
                reading.addBindValue(sessionId);
                reading.addBindValue(RecordNames::Of(point));
                reading.addBindValue(r.value);
                reading.addBindValue(r.desired);
                reading.addBindValue(atText);
                reading.addBindValue(s.kind == QLatin1String("Calibrate") ? before : after);
                ok = reading.exec();
                r.id = reading.lastInsertId().toLongLong();
                s.readings << r;
            }
            if (ok && s.kind == QLatin1String("Program")) {
                s.programming = RecordStore::Programming{2, 2, 0xBEEF, burned};
                programming.addBindValue(s.id);
                programming.addBindValue(sessionId);
                programming.addBindValue(0xBEEF);
                programming.addBindValue(words);
                ok = programming.exec();
            }
            road << s;
            if (ok && (s.kind == QLatin1String("Programmed") || s.kind == QLatin1String("Close"))) {
                const Verdict v = Judge::Of(road);
                for (const QVariant &value : {QVariant(sessionId), QVariant(s.id), QVariant(RecordNames::Of(v.result)),
                         QVariant(RecordNames::Of(v.reason)), QVariant(v.tolerancePct), pct(v.asFoundPct),
                         pct(v.asLeftPct), id(v.foundNoLoad), id(v.foundLoaded), id(v.leftNoLoad), id(v.leftLoaded),
                         v.bank >= 0 ? QVariant(v.bank) : QVariant(), QVariant(v.productModel), pct(v.foundErrorPct),
                         pct(v.leftErrorPct)})
                    verdict.addBindValue(value);
                ok = verdict.exec();
            }
        }
    }
    return ok ? db.commit() : (db.rollback(), false);
}

// Three changes of the audit trail at bench-1 by ann: WB-5V's Tolerance first seen at 0.1 on
// 2026-11-03 07:00 UTC and changed to 0.2 two days later, and LC-420 removed on the first day.
inline QList<RecordStore::AuditEntry> ThreeChanges()
{
    QList<RecordStore::AuditEntry> audit(3);
    for (RecordStore::AuditEntry &e : audit) {
        e.at = QDateTime(QDate(2026, 11, 3), QTime(7, 0), Qt::UTC);
        e.station = QStringLiteral("bench-1");
        e.userName = QStringLiteral("ann");
        e.program = QStringLiteral("tovrin");
        e.subject = QStringLiteral("WB-5V");
    }
    audit[0].action = AuditAction::FirstSeen;
    audit[0].field = QStringLiteral("Tolerance");
    audit[0].newValue = QStringLiteral("0.1");
    audit[1].field = QStringLiteral("Tolerance");
    audit[1].oldValue = QStringLiteral("0.1");
    audit[1].newValue = QStringLiteral("0.2");
    audit[1].at = audit[1].at.addDays(2);
    audit[2].subject = QStringLiteral("LC-420");
    audit[2].action = AuditAction::ProductRemoved;
    audit[2].field = QStringLiteral("Name");
    audit[2].oldValue = QStringLiteral("Load cell");
    return audit;
}

} // namespace HistoryFill
