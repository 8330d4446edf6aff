// What the workflow core leaves in the board history, against the in-process simulated board:
// the session, its steps, as found and as left and the burned bank; a port loss ending the
// session; and no burn while the programming cannot be recorded.
#include "ChipMap.h"
#include "CoreOnBoard.h"
#include "HistoryFill.h"
#include "Judge.h"
#include "NumberText.h"
#include "PostgresServer.h"
#include "ProgramBank.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "StepKinds.h"
#include "VoltProduct.h"

#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

namespace {

using TestSupport::Kinds;

using TestSupport::VoltProduct;

QString Text(double value) { return QString::number(value, 'f', 6); }
double Typed(double value) { return Text(value).toDouble(); }

// SQLite opens a file whose header asks for a newer writer read-only; unlike a file mode, this
// holds for root as well.
bool MakeReadOnly(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(18) || file.write("\x03", 1) != 1)
        return false;
    file.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The simulated board's line, counting what is sent on it.
class CountingTransport : public SimulatedTransport {
public:
    using SimulatedTransport::SimulatedTransport;
    bool SendBytes(const QByteArray &bytes) override
    {
        ++sent;
        return SimulatedTransport::SendBytes(bytes);
    }
    int sent = 0;
};

} // namespace

class TestWorkflowRecords : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::CoreOnBoard<CountingTransport>> core;
    TestSupport::SettingsFolder *folder = nullptr;
    SimulatedBoard *board = nullptr;
    CountingTransport *line = nullptr;
    Workflow *flow = nullptr;

    QString Run(const StepResult &result) { return result.message; }

    // The meter's pair for the board as it stands, as the operator would type it (six decimals),
    // the loaded output `off` from what the meter reads.
    MeterPair Meter(double off = 0)
    {
        // The meter reads the board as the last step wrote it.
        if (const std::optional<QString> notThere = flow->ConfirmWrites())
            QTest::qFail(qPrintable(*notThere), __FILE__, __LINE__);
        MeterPair m = board->MeterReadings(0, 2);
        return {Typed(m.noLoad), Typed(m.loaded + off)};
    }

    StepResult Initialize()
    {
        return flow->Initialize({5, 0, 0, 2, false},
            {{QStringLiteral("DesireOutHigh"), QStringLiteral("5")},
                {QStringLiteral("DesireOutLow"), QStringLiteral("0")},
                {QStringLiteral("InputZero"), QStringLiteral("0")},
                {QStringLiteral("InputSpan"), QStringLiteral("2")}});
    }

    StepResult Calibrate(const MeterPair &m)
    {
        return flow->Calibrate({5, 0, m.loaded, m.noLoad, false},
            {{QStringLiteral("DesireOutHigh"), QStringLiteral("5")},
                {QStringLiteral("DesireOutLow"), QStringLiteral("0")},
                {QStringLiteral("MeasuredOutHigh"), Text(m.loaded)},
                {QStringLiteral("MeasuredOutLow"), Text(m.noLoad)}});
    }

    StepResult Calibrate(double off = 0, MeterPair *typed = nullptr)
    {
        const MeterPair m = Meter(off);
        if (typed)
            *typed = m;
        return Calibrate(m);
    }

    std::unique_ptr<RecordStore> Store() const
    {
        auto store = std::make_unique<RecordStore>();
        if (!store->Open(folder->Path(), QString()))
            qFatal("%s", qPrintable(store->Error()));
        return store;
    }

private Q_SLOTS:
    void init()
    {
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        core = std::make_unique<TestSupport::CoreOnBoard<CountingTransport>>();
        QVERIFY(core->folder.Valid());
        folder = &core->folder;
        board = &core->board;
        line = core->line;
        flow = &core->flow;
        flow->ChooseProduct(VoltProduct());
    }
    void cleanup() { core.reset(); }

    void theRoadOfOneBoardIsRecorded_data()
    {
        QTest::addColumn<bool>("measuredAfterCalibrate"); // group 4 holds a new pair at Program
        QTest::addColumn<QString>("result");
        QTest::newRow("measured after the last Calibrate") << true << QStringLiteral("Passed");
        QTest::newRow("Program right after Calibrate") << false << QStringLiteral("NotVerified");
    }
    void theRoadOfOneBoardIsRecorded()
    {
        QFETCH(bool, measuredAfterCalibrate);
        QFETCH(QString, result);
        QSignalSpy failed(flow, &Workflow::RecordsFailed);
        flow->SetSerialNumber(QStringLiteral("SN-0042"));
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        QVERIFY(Run(Initialize()).startsWith(QStringLiteral("Initialization finished.")));
        MeterPair found, left;
        QVERIFY(Run(Calibrate(0.04, &found)).startsWith(QStringLiteral("Calibrate finished.")));
        QVERIFY(Run(Calibrate(0, &left)).startsWith(QStringLiteral("Calibrate finished.")));
        const RegisterImage image = flow->Image();
        // What the edits hold when Program is pressed: a new pair, or the one Calibrate used.
        const MeterPair final = measuredAfterCalibrate ? Meter() : left;
        flow->TakeTypedPair(final.noLoad, final.loaded);
        const ProgramOutcome programmed = flow->Program();
        QVERIFY2(programmed.ok, qPrintable(programmed.message));
        flow->ClosePort();
        QCOMPARE(failed.size(), 0);

        const std::unique_ptr<RecordStore> store = Store();
        const QList<RecordStore::Session> sessions = store->Sessions({});
        QCOMPARE(sessions.size(), 1);
        const RecordStore::Session &s = sessions.at(0);
        QCOMPARE(s.serial, QStringLiteral("SN-0042"));
        QCOMPARE(s.port, QStringLiteral("simulated"));
        QCOMPARE(s.station, QSysInfo::machineHostName());
        QCOMPARE(s.programVersion, QStringLiteral(TOVRIN_VERSION));
        QVERIFY(!s.operatorName.isEmpty());
        QCOMPARE(s.productModel, QStringLiteral("FLOW-5V"));
        QCOMPARE(s.result, result);
        QVERIFY(s.ended.isValid());

        QList<RecordStore::Step> steps = store->Steps(s.id);
        // The moment the first word of the bank went out is recorded before it.
        QStringList kinds{
            "Validate", "Initialize", "Calibrate", "Calibrate", "Program", "Burning", "Programmed", "Close"};
        if (measuredAfterCalibrate)
            kinds.insert(4, QStringLiteral("Measure"));
        QCOMPARE(Kinds(steps), kinds);
        // The pair the burn's verdict rests on was typed when Program was pressed.
        if (measuredAfterCalibrate) {
            const RecordStore::Step measure = steps.takeAt(4);
            QCOMPARE(measure.readings.size(), 2);
            QCOMPARE(measure.readings.at(1).value, final.loaded);
            QCOMPARE(measure.readings.at(1).source, QStringLiteral("typed"));
            QCOMPARE(measure.readings.at(1).registers.size(), 5);
        }
        for (const RecordStore::Step &step : steps)
            QVERIFY2(step.at >= s.started, qPrintable(step.kind));

        const RecordStore::Step &validate = steps.at(0);
        QCOMPARE(validate.outcome, QStringLiteral("Finished"));
        QCOMPARE(validate.message, QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        QVERIFY(validate.written.isEmpty()); // a validation only reads
        QCOMPARE(validate.read.first().address, std::uint8_t{64});
        QCOMPARE(validate.read.first().value, std::uint16_t{0x5AA5});

        const RecordStore::Step &init = steps.at(1);
        QCOMPARE(init.inputsTyped.value(QStringLiteral("InputSpan")), QVariant(QStringLiteral("2")));
        QCOMPARE(init.inputsRead.value(QStringLiteral("InputSpan")).toDouble(), 2.0);
        QCOMPARE(init.product.value(QStringLiteral("ExcitedVoltage")).toDouble(), 5.0);
        QCOMPARE(init.product.value(QStringLiteral("Name")).toString(), QStringLiteral("Amplifier 0 to 5 V"));
        QList<int> initWritten;
        for (const RecordStore::Word &w : init.written)
            initWritten << w.address;
        QCOMPARE(initWritten, (QList<int>{7, 0, 1, 2, 3, 4}));

        // As found: what the meter read before the first correction; as left: what it read after
        // the last one, when it was read at all.
        const RecordStore::FoundAndLeft pair = Judge::Pairs(store->Steps(s.id));
        QVERIFY(pair.asFound);
        QCOMPARE(pair.asFound->measuredHigh, found.loaded);
        QCOMPARE(pair.asFound->measuredLow, found.noLoad);
        QCOMPARE(pair.asFound->errorHighPct, (found.loaded - 5) / 5 * 100);
        QCOMPARE(pair.asFound->source, QStringLiteral("typed"));
        QCOMPARE(steps.at(3).measurement->measuredHigh, left.loaded); // the pair the last Calibrate used
        QCOMPARE(pair.asLeft.has_value(), measuredAfterCalibrate);
        if (measuredAfterCalibrate) {
            QCOMPARE(pair.asLeft->measuredHigh, final.loaded);
            QCOMPARE(pair.asLeft->errorHighPct, (final.loaded - 5) / 5 * 100);
            QVERIFY(std::abs(pair.asLeft->errorHighPct) < std::abs(pair.asFound->errorHighPct));
        }

        // The burned bank: the register image, its checksum and the count mark, each word read
        // back from the board as written.
        const RecordStore::Step &program = steps.at(4);
        QVERIFY(program.programming);
        QCOMPARE(program.programming->bank, 1);
        QCOMPARE(program.programming->count, 1);
        QList<QPair<int, int>> words;
        for (const RecordStore::Word &w : program.programming->words)
            words.append({w.address, w.value});
        const int base = Chip::BankBase(1);
        QCOMPARE(words,
            (QList<QPair<int, int>>{{base, image.ZeroDac}, {base + 1, image.GainDac}, {base + 2, image.GainConfig},
                {base + 3, image.Config3}, {base + 4, image.RefConfig}, {base + 5, program.programming->checksum},
                {Chip::RegFirstCount, 1}}));
        QCOMPARE(program.programming->checksum, BankChecksum(image));
        const RecordStore::Step &burned = steps.at(6);
        QCOMPARE(burned.outcome, QStringLiteral("Finished"));
        QCOMPARE(burned.readBack.size(), program.programming->words.size());
        for (const RecordStore::ReadBack &r : burned.readBack)
            QVERIFY2(r.Ok(), qPrintable(QString::number(r.address)));
    }

    // The cable goes: the session ends with the loss and its message; the next opening starts a
    // session of its own.
    void aPortLossEndsTheSession()
    {
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        Run(flow->Validate());
        QSignalSpy lost(flow, &Workflow::PortLost);
        Q_EMIT line->PortLost(QStringLiteral("the device was removed"));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());

        const std::unique_ptr<RecordStore> store = Store();
        const QList<RecordStore::Session> sessions = store->Sessions({});
        QCOMPARE(sessions.size(), 2);
        const QList<RecordStore::Step> steps = store->Steps(sessions.at(0).id);
        QCOMPARE(Kinds(steps), (QStringList{"Validate", "PortLost"}));
        QCOMPARE(steps.at(1).message, lost.at(0).at(0).toString());
        QCOMPARE(sessions.at(0).ended, steps.at(1).at);
        QVERIFY(!sessions.at(1).ended.isValid());
        QVERIFY(store->Steps(sessions.at(1).id).isEmpty());
    }

    // A serial number with judged runs before is recorded with their count, the retest's number;
    // a session that judged nothing (here: validated only) is no run; another serial number
    // starts at 0.
    void aBoardSeenBeforeIsRecordedAsARetest()
    {
        {
            const std::unique_ptr<RecordStore> store = Store();
            HistoryFill::Board judged;
            judged.serial = QStringLiteral("SN-7");
            QVERIFY(HistoryFill::Record(*store, judged) >= 0);
            judged.gateRefuses = FailReason::OutOfTolerance;
            judged.burn = false;
            QVERIFY(HistoryFill::Record(*store, judged) >= 0);
            judged.gateRefuses = FailReason::InstrumentFault;
            QVERIFY(HistoryFill::Record(*store, judged) >= 0);
        }
        for (const char *serial : {"SN-7", "SN-7", "SN-8"}) {
            flow->SetSerialNumber(QString::fromLatin1(serial));
            QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
            Run(flow->Validate());
            flow->ClosePort();
        }
        const std::unique_ptr<RecordStore> store = Store();
        QList<int> retests;
        for (const RecordStore::Session &s : store->Sessions({}))
            retests << store->FindSession(s.id)->retest;
        QCOMPARE(retests.mid(3), (QList<int>{2, 2, 0}));
    }

    // What the operator typed is kept as typed; what did not read as a number is null, and
    // there is no measured pair to keep.
    void aTextThatIsNoNumberIsRecordedAsTyped()
    {
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        Run(flow->Validate());
        Run(Initialize());
        const StepResult refused = flow->Calibrate({5, 0, std::nullopt, 0.02, true},
            {{QStringLiteral("DesireOutHigh"), QStringLiteral("5")},
                {QStringLiteral("DesireOutLow"), QStringLiteral("0")},
                {QStringLiteral("MeasuredOutHigh"), QStringLiteral("5.1x")},
                {QStringLiteral("MeasuredOutLow"), QStringLiteral("0.02")}});
        QCOMPARE(refused.kind, StepOutcome::Kind::InvalidInput);

        const std::unique_ptr<RecordStore> store = Store();
        const RecordStore::Step calibrate = store->Steps(store->Sessions({}).at(0).id).last();
        QCOMPARE(calibrate.kind, QStringLiteral("Calibrate"));
        QCOMPARE(calibrate.outcome, QStringLiteral("InvalidInput"));
        QCOMPARE(calibrate.message, refused.message);
        QCOMPARE(calibrate.inputsTyped.value(QStringLiteral("MeasuredOutHigh")).toString(), QStringLiteral("5.1x"));
        QVERIFY(calibrate.inputsRead.value(QStringLiteral("MeasuredOutHigh")).isNull());
        QCOMPARE(calibrate.inputsRead.value(QStringLiteral("MeasuredOutLow")).toDouble(), 0.02);
        QCOMPARE(calibrate.inputsRead.value(QStringLiteral("ReverseInput")).toBool(), true);
        QVERIFY(!calibrate.measurement);
        QVERIFY(calibrate.readings.isEmpty());
        QVERIFY(calibrate.written.isEmpty());
        QVERIFY(!Judge::Pairs(store->Steps(store->Sessions({}).at(0).id)).asFound);
    }

    // Correcting twice from one pair would move a good board away: the second Calibrate is
    // refused before anything is read or written, and a new pair is taken again.
    void theSamePairTwiceIsRefused()
    {
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        Run(flow->Validate());
        Run(Initialize());
        const MeterPair m = Meter(0.04);
        QVERIFY(Run(Calibrate(m)).startsWith(QStringLiteral("Calibrate finished.")));
        QCOMPARE(flow->ConfirmWrites(), std::nullopt);
        const int sent = line->sent;
        const RegisterImage before = flow->Image();
        const StepResult again = Calibrate(m);
        QCOMPARE(again.kind, StepOutcome::Kind::Refused);
        QCOMPARE(again.message, Workflow::SamePairMessage());
        QVERIFY(again.message.contains(QLatin1String("these readings were used by the last Calibrate: measure again")));
        QCOMPARE(line->sent, sent);
        QCOMPARE(flow->Image().ZeroDac, before.ZeroDac);
        QCOMPARE(flow->Image().GainDac, before.GainDac);
        QVERIFY(Run(Calibrate()).startsWith(QStringLiteral("Calibrate finished.")));
    }

    // [Records] Database in tovrin.ini names the file, relative to the settings folder.
    void theHistoryGoesWhereTovrinIniSays()
    {
        QVERIFY(folder->Write({.local = TestSupport::BoardMarkerSettings + "[Records]\nDatabase=line-history.db\n"}));
        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        flow->ClosePort();
        QVERIFY(!QFile::exists(folder->FilePath(QStringLiteral("records.sqlite"))));
        // A history file is local already: no spool in front of it.
        QVERIFY(!QFile::exists(RecordSpool::PathIn(folder->Path())));
        RecordStore store;
        QVERIFY2(store.Open(folder->Path(), QStringLiteral("line-history.db")), qPrintable(store.Error()));
        QCOMPARE(store.CountSessions({}), qint64(1));
    }

    // A history shared on PostgreSQL whose server restarts twice under a board: the station
    // writes its spool and is told of no failure; the session reaches the server whole once the
    // port is closed, on a connection made anew.
    void aRestartedServerLosesNothing()
    {
        qputenv("PGPASSWORD", TestSupport::PostgresServer::Password);
        TestSupport::PostgresServer server;
        QVERIFY2(server.Valid(), qPrintable(server.Error()));
        QVERIFY2(server.CreateDatabase(QStringLiteral("line")), qPrintable(server.Error()));
        const QString address = server.Address(QStringLiteral("line"));
        QVERIFY(folder->Write({.local = "[Board]\nOemMarker=0x5AA5\n[Records]\nDatabase=" + address.toUtf8() + "\n"}));
        QSignalSpy failed(flow, &Workflow::RecordsFailed);

        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        QVERIFY(Run(Initialize()).startsWith(QStringLiteral("Initialization finished.")));
        QVERIFY2(server.Restart(), qPrintable(server.Error()));
        QVERIFY(Run(Calibrate()).startsWith(QStringLiteral("Calibrate finished.")));
        QVERIFY2(server.Restart(), qPrintable(server.Error()));
        const ProgramOutcome programmed = flow->Program();
        QVERIFY2(programmed.ok, qPrintable(programmed.message));
        flow->ClosePort();
        QCOMPARE(failed.size(), 0);

        RecordStore store;
        QVERIFY2(store.Open(folder->Path(), address), qPrintable(store.Error()));
        QTRY_COMPARE_WITH_TIMEOUT(store.CountSessions({}), qint64(1), 20000);
        const QList<RecordStore::Session> sessions = store.Sessions({});
        // Burned and read back; the correction of a pair typed as desired changed no register, so
        // that pair is the board's as left.
        QCOMPARE(sessions.at(0).result, QStringLiteral("Passed"));
        QCOMPARE(Kinds(store.Steps(sessions.at(0).id)),
            (QStringList{"Validate", "Initialize", "Calibrate", "Program", "Burning", "Programmed", "Close"}));
        QCOMPARE(flow->SessionsWaiting(), 0);
    }

    // No record, no burn: the failure is told once, the other steps go on, and Program sends
    // nothing to the board.
    void programIsRefusedWhileTheStoreIsReadOnly()
    {
        Store().reset(); // the file exists, closed
        QVERIFY(MakeReadOnly(folder->FilePath(QStringLiteral("records.sqlite"))));
        QSignalSpy failed(flow, &Workflow::RecordsFailed);

        QCOMPARE(flow->OpenPort(QStringLiteral("simulated")), QString());
        QCOMPARE(failed.size(), 1);
        const QString told = failed.at(0).at(0).toString();
        QVERIFY2(told.contains(QStringLiteral("readonly")) && told.contains(QStringLiteral("Check the disk")),
            qPrintable(told));
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
        QVERIFY(Run(Initialize()).startsWith(QStringLiteral("Initialization finished.")));
        QVERIFY(Run(Calibrate()).startsWith(QStringLiteral("Calibrate finished.")));
        QCOMPARE(failed.size(), 1);

        QCOMPARE(flow->ConfirmWrites(), std::nullopt);
        const int sent = line->sent;
        QCOMPARE(flow->ProgramRefusal(), std::nullopt);
        const ProgramOutcome refused = flow->Program();
        QVERIFY(!refused.ok);
        QVERIFY(!refused.attempted);
        QVERIFY2(refused.message.startsWith(QStringLiteral("Nothing was written to the board. The board history "
                                                           "could not record")),
            qPrintable(refused.message));
        QVERIFY2(refused.message.contains(QStringLiteral("nothing is programmed")), qPrintable(refused.message));
        QCOMPARE(line->sent, sent);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(Run(flow->Validate()), QStringLiteral("Validate OK! Program remain: 4 time(s)"));
    }
};

QTEST_GUILESS_MAIN(TestWorkflowRecords)
#include "test_workflow_records.moc"
