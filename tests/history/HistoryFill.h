/*
 * Fills a RecordStore with made-up sessions, so that a history can be had without a board or a
 * meter. A Board holds the readings and settings of one session; Record turns it into steps in
 * memory with NewStep, then hands them to the store one by one. Many goes past the store's own
 * methods and inserts rows with prepared SQL on its connection, inside one transaction. Both need
 * a store that is already open; Record reports failure as -1, Many as false.
 */
#pragma once
// Board histories for the records window, its export and certificates: one board's whole road
// through the workflow's records, or many sessions written at once.
#include "RecordStore.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace HistoryFill {

// The defaults describe a board that passes: its larger as-left error is 0.042 % of span, under
// the Tolerance of 0.1.
struct Board {
    QString serial = QStringLiteral("SN-1001");
    QString station = QStringLiteral("line-3");
    QString product = QStringLiteral("WB-5V");
    QVariantMap productValues{{QStringLiteral("OutputHigh"), QStringLiteral("5")}, {QStringLiteral("OutputLow"), QStringLiteral("0")},
        {QStringLiteral("Tolerance"), QStringLiteral("0.1")}};
    // Desired high and low, measured high and low, then both errors in percent of span: (5.0123 -
    // 5) / 5 is 0.246 % and 0.0087 / 5 is 0.174 %. The errors are written out, not computed, so a
    // changed reading needs a changed error.
    RecordStore::Measurement asFound{5, 0, 5.0123, 0.0087, 0.246, 0.174, QStringLiteral("typed")};
    RecordStore::Measurement asLeft{5, 0, 5.0021, -0.0012, 0.042, -0.024, QStringLiteral("typed")};
    QDateTime started = QDateTime(QDate(2026, 11, 3), QTime(8, 15), Qt::UTC);
    bool burn = true;
    QString meter; // when set, the pairs were read from this meter
};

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

// Validate, Calibrate as found, Calibrate as left, Program, Programmed, Close; the session's number.
inline qint64 Record(RecordStore &store, const Board &b)
{
    RecordStore::Session session;
    session.station = b.station;
    session.operatorName = QStringLiteral("mara");
    session.programVersion = QStringLiteral("0.1.0");
    session.started = b.started;
    session.port = QStringLiteral("/dev/ttyUSB0");
    session.serial = b.serial;
    // Record never sets session.id itself and reads it only after this call, so the session must
    // be started before a step is appended.
    if (!store.StartSession(session))
        return -1;
    QList<RecordStore::Step> steps{NewStep(b, QStringLiteral("Validate"), 0, QStringLiteral("Board answers."))};
    if (!b.meter.isEmpty()) {
        RecordStore::Step reading = NewStep(b, QStringLiteral("Measure"), 0, QStringLiteral("Read 5.0021 V."));
        reading.inputsRead = {{QStringLiteral("Source"), QStringLiteral("read")}, {QStringLiteral("Meter"), b.meter}};
        steps << reading;
    }
    for (const RecordStore::Measurement &m : {b.asFound, b.asLeft}) {
        // The minute is the number of steps so far: 1 and 2 for typed readings, 2 and 3 after a
        // Measure step. In the second case the as-left Calibrate shares minute 3 with Program, and
        // only the order of appending parts them.
        RecordStore::Step c = NewStep(b, QStringLiteral("Calibrate"), static_cast<int>(steps.size()), QStringLiteral("Calibrate finished."));
        c.inputsTyped = {{QStringLiteral("MeasuredOutHigh"), QString::number(m.measuredHigh)},
            {QStringLiteral("MeasuredOutLow"), QString::number(m.measuredLow)}};
        c.written = {{0, 0x0125}, {1, 0x4A30}};
        c.measurement = m;
        if (!b.meter.isEmpty())
            c.measurement->source = QStringLiteral("read");
        steps << c;
    }
    qsizetype program = -1;
    if (b.burn) {
        RecordStore::Step p = NewStep(b, QStringLiteral("Program"), 3, QStringLiteral("Burning bank 2."));
        // Taken before the append, so it is the index of the Program step itself; -1 stands for no
        // burn.
        program = steps.size();
        p.programming = RecordStore::Programming{2, 2, 0xBEEF, {{72, 0x0125}, {73, 0x4A30}, {77, 0xBEEF}}};
        steps << p;
        RecordStore::Step done = NewStep(b, QStringLiteral("Programmed"), 4, QStringLiteral("Bank 2 read back whole."));
        done.readBack = {{72, 0x0125, 0x0125}, {73, 0x4A30, 0x4A30}, {77, 0xBEEF, 0xBEEF}};
        steps << done;
    }
    steps << NewStep(b, QStringLiteral("Close"), 5, QStringLiteral("Port closed."));
    // By reference, because Programmed copies the programmingId that its Program step holds after
    // AppendStep. Program must stay ahead of Programmed in the list.
    for (RecordStore::Step &s : steps) {
        if (s.kind == QLatin1String("Programmed") && program >= 0)
            s.programmingId = steps[program].programmingId;
        if (!store.AppendStep(session.id, s))
            return -1;
    }
    return session.id;
}

// count sessions in one transaction: session i has serial "SN<i>", product WB-<i % 3>, station
// st-<i % 2>, and starts i minutes after first. Its steps, all finished: a Calibrate, and with
// more steps a board's whole road (Validate, Calibrate, Program, Programmed, Close, ...).
inline bool Many(RecordStore &store, int count, const QDateTime &first, int steps = 1)
{
    const QStringList kinds{QStringLiteral("Calibrate"), QStringLiteral("Validate"), QStringLiteral("Calibrate"),
        QStringLiteral("Program"), QStringLiteral("Programmed"), QStringLiteral("Close")};
    QSqlDatabase db = store.Database();
    if (!db.transaction())
        return false;
    QSqlQuery session(db);
    QSqlQuery step(db);
    bool ok = session.prepare(QStringLiteral("INSERT INTO sessions (station, operator, program_version, started_utc, port, serial) "
                                             "VALUES (?, 'op', '0.1.0', ?, '/dev/ttyUSB0', ?)")) &&
        step.prepare(QStringLiteral("INSERT INTO steps (session_id, kind, at_utc, inputs_typed, inputs_read, product_model, "
                                    "product, registers_written, registers_read, outcome, message) "
                                    "VALUES (?, ?, ?, '{}', '{}', ?, '{}', '[]', '[]', 'Finished', 'Finished.')"));
    for (int i = 0; ok && i < count; ++i) {
        // The LL keeps the product in 64 bits for a large count. The session and its steps share
        // this one time.
        const QString at = first.addSecs(i * 60LL).toString(Qt::ISODateWithMs);
        session.addBindValue(QStringLiteral("st-%1").arg(i % 2));
        session.addBindValue(at);
        session.addBindValue(QStringLiteral("SN%1").arg(i));
        ok = session.exec();
        // Read before any step is inserted, as it tells the id of this query's last insert.
        const QVariant id = session.lastInsertId();
        for (int k = 0; ok && k < steps; ++k) {
            step.addBindValue(id);
            step.addBindValue(kinds[k % kinds.size()]);
            step.addBindValue(at);
            step.addBindValue(QStringLiteral("WB-%1").arg(i % 3));
            ok = step.exec();
        }
    }
    // The comma runs the rollback and yields false, so a failed fill leaves none of its sessions
    // behind.
    return ok ? db.commit() : (db.rollback(), false);
}

} // namespace HistoryFill
