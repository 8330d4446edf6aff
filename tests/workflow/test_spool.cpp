// A line's history on a real PostgreSQL server behind the station's spool, with the in-process
// simulated board: boards go on while the server is down and every session reaches it once, in
// order, when it is back; a forward repeated after the server took it is not doubled; a stalled
// server holds no board up; the duplicate check falls back to the station's own records; the line
// window shows what waits; the audit trail follows the sessions.
#include "CoreOnBoard.h"
#include "LineWindow.h"
#include "NumberText.h"
#include "PostgresServer.h"
#include "RecordNames.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "SpoolForwarder.h"
#include "StepKinds.h"
#include "VoltProduct.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSysInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <algorithm>

using TestSupport::PostgresServer;

namespace {

using TestSupport::Kinds;

// Generous: a board takes well under a second here; the server's own limits are seconds.
constexpr qint64 BoardLimitMs = 5000;
// A try comes at the next board or after a pause of at most LongestPauseMs.
constexpr int ArrivalLimitMs = SpoolForwarder::LongestPauseMs + 10000;

} // namespace

class TestSpool : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresServer> server;
    std::unique_ptr<TestSupport::CoreOnBoard<>> core;
    QString address;
    int databases = 0;
    qint64 lastSession = -1; // the spool's number of the last board's session

    Workflow &Flow() { return core->flow; }

    // One board from Open to Close as the line runs it: validated, initialized, calibrated from the
    // meter, measured again and burned. How long it took.
    qint64 RunBoard(const QString &serial)
    {
        QElapsedTimer clock;
        clock.start();
        Workflow &flow = Flow();
        core->board.SetLifeState(LifeState::New);
        flow.SetSerialNumber(serial);
        if (!flow.OpenPort(QStringLiteral("simulated")).isEmpty() || flow.Validate().scan != ScanResult::Valid ||
            flow.Initialize({5, 0, 0, 2, false}).kind != StepOutcome::Kind::Finished)
            QTest::qFail("the board did not open, validate or initialize", __FILE__, __LINE__);
        MeterPair m = core->board.MeterReadings(0, 2);
        flow.Calibrate({5, 0, m.loaded, m.noLoad, false});
        if (flow.ConfirmWrites())
            QTest::qFail("the board does not hold what Calibrate wrote", __FILE__, __LINE__);
        m = core->board.MeterReadings(0, 2);
        flow.TakeTypedPair(m.noLoad, m.loaded);
        lastSession = flow.RecordSession();
        const ProgramOutcome programmed = flow.Program();
        if (!programmed.ok)
            QTest::qFail(qPrintable(programmed.message), __FILE__, __LINE__);
        flow.ClosePort();
        return clock.elapsed();
    }

    // A history named by its full path or its address.
    static std::unique_ptr<RecordStore> Open(const QString &value)
    {
        auto store = std::make_unique<RecordStore>();
        if (!store->Open(QDir::tempPath(), value, RecordStore::Use::Read))
            qFatal("%s", qPrintable(store->Error()));
        return store;
    }
    std::unique_ptr<RecordStore> Line() const { return Open(address); }
    std::unique_ptr<RecordStore> Spool() const { return Open(RecordSpool::PathIn(core->folder.Path())); }

    static QStringList Serials(const RecordStore &store)
    {
        QStringList serials;
        for (const RecordStore::Session &s : store.Sessions({}))
            serials << s.serial;
        return serials;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("PGPASSWORD", PostgresServer::Password);
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        server = std::make_unique<PostgresServer>();
        QVERIFY2(server->Valid(), qPrintable(server->Error()));
    }
    void cleanupTestCase() { server.reset(); }

    void init()
    {
        const QString name = QStringLiteral("line%1").arg(++databases);
        QVERIFY2(server->CreateDatabase(name), qPrintable(server->Error()));
        address = server->Address(name);
        core = std::make_unique<TestSupport::CoreOnBoard<>>(TestSupport::SettingsTexts{
            .local = TestSupport::BoardMarkerSettings + "[Records]\nDatabase=" + address.toUtf8() + "\n"});
        QVERIFY(core->folder.Valid());
        Flow().ChooseProduct(TestSupport::VoltProduct());
    }
    void cleanup()
    {
        core.reset();
        server->Start(); // after a test that failed while it was down; refused while it runs
    }

    // The server goes down mid-shift and comes back: no board waits for it, the station counts
    // what waits, and then every session is in the line's history once, in order, whole.
    void aServerDownMidShiftLosesNothing()
    {
        QSignalSpy failed(&Flow(), &Workflow::RecordsFailed);
        QSignalSpy waiting(&Flow(), &Workflow::SessionsWaitingChanged);
        LineWindow window(Flow(), QStringLiteral("simulated"));
        const QLabel *shown = window.findChild<QLabel *>(QStringLiteral("lblWaiting"));
        QVERIFY(shown);
        RunBoard(QStringLiteral("SN-1"));
        // What a batch run prints: the number the line's history gave the session.
        const qint64 first = Flow().LineHistorySession(lastSession, ArrivalLimitMs);
        QCOMPARE(Serials(*Line()), QStringList{QStringLiteral("SN-1")});
        QCOMPARE(first, Line()->Sessions({}).first().id);

        QVERIFY2(server->Stop(), qPrintable(server->Error()));
        for (const char *serial : {"SN-2", "SN-3"})
            QVERIFY(RunBoard(QLatin1String(serial)) < BoardLimitMs);
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(Flow().LineHistorySession(lastSession, ArrivalLimitMs), qint64(-1));
        QVERIFY(asked.elapsed() < BoardLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Flow().SessionsWaiting(), 2, ArrivalLimitMs);
        QCOMPARE(waiting.last().at(0).toInt(), 2);
        QCOMPARE(Workflow::SessionsWaitingText(2), QStringLiteral("2 sessions waiting to reach the line's history"));
        QCOMPARE(Workflow::SessionsWaitingText(1), QStringLiteral("1 session waiting to reach the line's history"));
        QCOMPARE(Workflow::SessionsWaitingText(0), QString());
        QCOMPARE(shown->text(), QStringLiteral("2 sessions waiting to reach the line's history"));
        QCOMPARE(Serials(*Spool()), (QStringList{"SN-1", "SN-2", "SN-3"}));
        // The duplicate check does not wait for the server: the station's own records answer.
        asked.restart();
        const RecordSpool::Burns burns = Flow().Burns(QStringLiteral("SN-2"));
        QVERIFY(asked.elapsed() < BoardLimitMs);
        QCOMPARE(burns.count, 1);
        QVERIFY(burns.stationOnly);
        QCOMPARE(window.Core().DuplicateText(QStringLiteral("SN-2")),
            QStringLiteral("Board SN-2 was burned once already. Counted on this "
                           "station only: the line's history does not answer now."));

        QVERIFY2(server->Start(), qPrintable(server->Error()));
        RunBoard(QStringLiteral("SN-4"));
        QTRY_COMPARE_WITH_TIMEOUT(Flow().SessionsWaiting(), 0, ArrivalLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Serials(*Line()).size(), 4, ArrivalLimitMs);
        const std::unique_ptr<RecordStore> line = Line();
        const std::unique_ptr<RecordStore> spool = Spool();
        QCOMPARE(Serials(*line), (QStringList{"SN-1", "SN-2", "SN-3", "SN-4"}));
        const QList<RecordStore::Session> spooled = spool->Sessions({});
        const QList<RecordStore::Session> arrived = line->Sessions({});
        for (int i = 0; i < arrived.size(); ++i) {
            QCOMPARE(arrived.at(i).result, QStringLiteral("Passed"));
            QCOMPARE(arrived.at(i).ended, spooled.at(i).ended);
            QCOMPARE(Kinds(line->Steps(arrived.at(i).id)), Kinds(spool->Steps(spooled.at(i).id)));
            QCOMPARE(RecordSpool::HistoryId(*spool, spooled.at(i).id), std::optional(arrived.at(i).id));
        }
        QCOMPARE(shown->text(), QString());
        QCOMPARE(
            window.Core().DuplicateText(QStringLiteral("SN-2")), QStringLiteral("Board SN-2 was burned once already."));
        QCOMPARE(failed.size(), 0);
    }

    // The forwarder's write reached the server but the spool never noted it (a crash, a lost
    // reply): forwarded again, the session is found there and not written twice.
    void aForwardRepeatedAfterTheServerTookItIsNotDoubled()
    {
        QVERIFY2(server->Stop(), qPrintable(server->Error()));
        RunBoard(QStringLiteral("SN-7"));
        QTRY_COMPARE_WITH_TIMEOUT(Flow().SessionsWaiting(), 1, ArrivalLimitMs);
        QVERIFY2(server->Start(), qPrintable(server->Error()));
        const std::unique_ptr<RecordStore> spool = Spool();
        const qint64 session = spool->Sessions({}).first().id;
        RecordStore line;
        QVERIFY2(line.Open(core->folder.Path(), address), qPrintable(line.Error()));
        const qint64 taken =
            line.Forward(RecordSpool::OriginOf(*spool, session), *spool->FindSession(session), spool->Steps(session));
        QVERIFY2(taken > 0, qPrintable(line.Error()));

        RunBoard(QStringLiteral("SN-8"));
        QTRY_COMPARE_WITH_TIMEOUT(Serials(line), (QStringList{"SN-7", "SN-8"}), ArrivalLimitMs);
        QCOMPARE(RecordSpool::HistoryId(*spool, session), std::optional(taken));
        QCOMPARE(Flow().SessionsWaiting(), 0);
    }

    // A product edited while the server is down: every audit row reaches the line's history once,
    // in order and as written, also the one whose forward reached the server before the spool
    // could note it; the line's trail under the station's name is the station's.
    void aChangeMadeWhileTheServerIsDownReachesItOnce()
    {
        QVERIFY2(server->Stop(), qPrintable(server->Error()));
        const TProduct before = TestSupport::VoltProduct();
        TProduct after = before;
        after.Tolerance = before.Tolerance / 2;
        QCOMPARE(Flow().RecordProductChange(before, after), QString());
        const std::unique_ptr<RecordStore> spool = Spool();
        const QList<RecordStore::AuditEntry> spooled = spool->Audit({}).value_or(QList<RecordStore::AuditEntry>());
        QVERIFY(std::ranges::any_of(spooled, [](const RecordStore::AuditEntry &e) {
            return e.action == AuditAction::ProductEdited && e.field == QLatin1String("Tolerance");
        }));
        QCOMPARE(RecordSpool::AuditWaiting(*spool).size(), spooled.size());

        QVERIFY2(server->Start(), qPrintable(server->Error()));
        RecordStore line;
        QVERIFY2(line.Open(core->folder.Path(), address), qPrintable(line.Error()));
        const QString origin = RecordSpool::OriginOf(*spool, spooled.first().id);
        const qint64 taken = line.ForwardAudit(origin, spooled.first());
        QVERIFY2(taken > 0, qPrintable(line.Error()));
        QCOMPARE(line.ForwardAudit(origin, spooled.first()), taken);

        QCOMPARE(Flow().RecordProductChange(after, before), QString());
        QTRY_COMPARE_WITH_TIMEOUT(RecordSpool::AuditWaiting(*Spool()).size(), 0, ArrivalLimitMs);
        const QList<RecordStore::AuditEntry> written = Spool()->Audit({}).value_or(QList<RecordStore::AuditEntry>());
        QCOMPARE(written.size(), spooled.size() + 1);
        RecordStore::AuditFilter station;
        station.station = QSysInfo::machineHostName();
        const QList<RecordStore::AuditEntry> arrived = line.Audit(station).value_or(QList<RecordStore::AuditEntry>());
        QCOMPARE(arrived.size(), written.size());
        QCOMPARE(arrived.first().id, taken);
        const auto shown = [](const RecordStore::AuditEntry &e) {
            return QStringList{e.at.toString(Qt::ISODateWithMs), e.station, e.userName, e.program,
                RecordNames::Of(e.action), e.subject, e.field,
                e.oldValue.isNull() ? QStringLiteral("<none>") : e.oldValue,
                e.newValue.isNull() ? QStringLiteral("<none>") : e.newValue};
        };
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(shown(arrived.at(i)), shown(written.at(i)));
    }

    // A station ended while its server was down: its end does not wait for the server, and its
    // next start forwards what it left.
    void whatAnEarlierRunLeftGoesOnAtTheNextStart()
    {
        // A folder of its own: the core's station holds the spool of its folder.
        const TestSupport::SettingsFolder settings({.local = TestSupport::ReadBytes(core->folder.LocalPath())});
        const QString folder = settings.Path();
        SimulatedBoard board(false);
        const auto station = [&] {
            auto flow = std::make_unique<Workflow>(folder, std::make_unique<SimulatedTransport>(board));
            flow->ChooseProduct(TestSupport::VoltProduct());
            return flow;
        };
        QVERIFY2(server->Stop(), qPrintable(server->Error()));
        std::unique_ptr<Workflow> first = station();
        QCOMPARE(first->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(first->Validate().scan, ScanResult::Valid);
        QElapsedTimer ending;
        ending.start();
        first.reset(); // with the port open
        QVERIFY(ending.elapsed() < BoardLimitMs);
        QCOMPARE(Serials(*Open(RecordSpool::PathIn(folder))).size(), 1);

        QVERIFY2(server->Start(), qPrintable(server->Error()));
        const std::unique_ptr<Workflow> next = station();
        QTRY_COMPARE_WITH_TIMEOUT(Line()->CountSessions({}), qint64(1), ArrivalLimitMs);
        const std::unique_ptr<RecordStore> line = Line();
        QCOMPARE(Kinds(line->Steps(line->Sessions({}).first().id)), (QStringList{"Validate", "Close"}));
    }

    // Another connection holds the sessions table locked: the board goes through at its own pace,
    // the duplicate check answers from the station's records within its bound, and the session
    // arrives once the lock is gone.
    void aStalledServerHoldsNoBoardUp()
    {
        RunBoard(QStringLiteral("SN-10"));
        QTRY_COMPARE_WITH_TIMEOUT(Serials(*Line()).size(), 1, ArrivalLimitMs);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("stall"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(server->Port());
            db.setDatabaseName(QUrl(address).path().mid(1));
            db.setUserName(QLatin1String(PostgresServer::User));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QVERIFY(db.transaction());
            QSqlQuery lock(db);
            QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE")),
                qPrintable(lock.lastError().text()));

            QVERIFY(RunBoard(QStringLiteral("SN-11")) < BoardLimitMs);
            QElapsedTimer asked;
            asked.start();
            const RecordSpool::Burns burns = Flow().Burns(QStringLiteral("SN-10"));
            QVERIFY(asked.elapsed() < BoardLimitMs);
            QCOMPARE(burns.count, 1);
            QVERIFY(burns.stationOnly);
            QVERIFY(RunBoard(QStringLiteral("SN-12")) < BoardLimitMs);
            QVERIFY(db.rollback());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stall"));
        QTRY_COMPARE_WITH_TIMEOUT(Serials(*Line()), (QStringList{"SN-10", "SN-11", "SN-12"}), ArrivalLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Flow().SessionsWaiting(), 0, ArrivalLimitMs);
    }
};

QTEST_MAIN(TestSpool)
#include "test_spool.moc"
