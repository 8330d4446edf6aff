// The whole station in batch mode against tovrin-boardsim with its instruments, over a
// pseudo-terminal paced at 9600 baud and loopback sockets.
#include "Certificate.h"
#include "Judge.h"
#include "BurnPacing.h"
#include "LineTest.h"
#include "RecordSpool.h"
#include "RecordStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace LineTest;
using TestSupport::SettingsFolder;

// Runs the line program as a user would and holds its exit code, JSON line and stderr against two
// independent witnesses: the simulator's frame log and the history in the settings folder. Tests
// that need a board make the folder first, start the simulator on it and only then write the
// station's ini, because that text is built from the running simulator. The exit code tells who is
// at fault: 0 for a passed board, 1 for a failed one, 2 for a wrong command line or setup, 3 for a
// station that cannot judge. Tests share nothing, as each makes its own folder and, where needed,
// its own simulator.
class TestLineStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Works in two loops: the first runs the boards and keeps what the station reported, the
    // second reads the history back and compares it with those reports. Doubts about the host's
    // timing are collected on the way and turned into a skip only after the last check.
    void twentyBoardsInARowPassWithCompleteRecords()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        // This must follow StartLineBoard: StationIni takes its text from the simulator that is
        // already running.
        QVERIFY(folder.Write({.local = StationIni(sim)}));
        constexpr int Boards = 20;
        // A board whose burn this host held up too long to judge the pacing: its history is
        // checked all the same, only the pacing verdict is skipped, at the end.
        struct Ran {
            qint64 session = 0;
            double asLeft = 0;
            QString verdict;
            QString reasonCode;
            // Stays true unless the burn failed with bunched writes that the host's own delays may
            // explain.
            bool paced = true;
        };
        QList<Ran> boards;
        QStringList unjudged;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= Boards; ++i) {
            QVERIFY(sim.Next());
            const QString serial = QStringLiteral("SN%1").arg(1000 + i);
            // The simulator's log keeps growing over all the boards, so the count before the run
            // marks where this board's frames begin.
            const int mark = sim.Log().FrameCount();
            // Made before the run and handed over after it, so that it covers the time in which
            // the burn is written.
            TestSupport::WakeUpProbe probe;
            const BatchRun run = Batch(folder.Path(), serial, sim.Port());
            const TestSupport::Pacing pacing = TestSupport::JudgePacing(sim.Log().Frames().mid(mark), probe);
            // The values fill Ran in the order its members are declared, and paced keeps its
            // default. The two strings could be swapped without a complaint from the compiler, so
            // keep both orders in step.
            Ran ran{run.json.value(QStringLiteral("session")).toInteger(),
                run.json.value(QStringLiteral("asLeftPct")).toDouble(),
                run.json.value(QStringLiteral("verdict")).toString(),
                run.json.value(QStringLiteral("reasonCode")).toString()};
            // Bunched burn writes fail the test, unless this host woke up late enough to explain them.
            if (run.exitCode != 0 && pacing.bunched) {
                const QString why = QStringLiteral("burn of %1: %2").arg(serial, pacing.text);
                // A bunched burn that could be judged is the station's doing and ends the test
                // here. One that could not be judged is noted, and the loop goes on to the next
                // board.
                QVERIFY2(!pacing.judged, qPrintable(why));
                unjudged << why;
                ran.paced = false;
                // Appended before the continue because the second loop finds a board's serial by
                // its place in the list; a gap here would shift every later one.
                boards << ran;
                continue;
            }
            // A failure with any other cause is not excused by a busy host and stops the test with
            // the station's reason.
            QVERIFY2(run.exitCode == 0,
                qPrintable(serial + QLatin1Char(' ') + run.json.value(QStringLiteral("reason")).toString() + run.err));
            QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
            QCOMPARE(run.json.value(QStringLiteral("serial")).toString(), serial);
            // The same limit, 0.1, is checked below as the Tolerance stored with the Calibrate
            // step.
            QVERIFY(ran.asLeft <= 0.1);
            QCOMPARE(ran.verdict, QStringLiteral("Passed"));
            boards << ran;
        }
        qInfo("%d boards in %.1f s", Boards, clock.elapsed() / 1000.0);

        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        // A set drops duplicates: if two boards shared a session number, 19 entries would remain
        // instead of 20. A session missing from the JSON reads as 0, so two missing ones would
        // show up in the same way.
        QSet<qint64> sessions;
        for (const Ran &ran : boards)
            sessions << ran.session;
        QCOMPARE(sessions.size(), Boards);
        for (int i = 0; i < Boards; ++i) {
            const Ran &ran = boards[i];
            const std::optional<RecordStore::Session> head = store.FindSession(ran.session);
            QVERIFY(head);
            // The runs counted from 1 and this loop counts from 0, so the base is 1001 here and
            // 1000 there: boards[0] is SN1001 and boards[19] is SN1020.
            QCOMPARE(head->serial, QStringLiteral("SN%1").arg(1001 + i));
            // A valid end time shows that the session was closed and not just begun.
            QVERIFY(head->ended.isValid());
            QCOMPARE(head->result, ran.verdict);
            if (!ran.paced) {
                // Its burn did not read back: the history tells that failure, as the station did.
                QCOMPARE(RecordNames::Of(head->reason), ran.reasonCode);
                continue;
            }
            // The sums run over all steps of the session, so it does not matter which step holds
            // the words that were read back.
            QStringList kinds;
            int readBack = 0;
            int readBackOk = 0;
            for (const RecordStore::Step &step : store.Steps(ran.session)) {
                kinds << step.kind;
                readBack += step.readBack.size();
                for (const RecordStore::ReadBack &word : step.readBack)
                    readBackOk += word.Ok() ? 1 : 0;
                if (step.kind == QLatin1String("Calibrate")) {
                    // The measurement is optional, so its presence is checked before the next line
                    // reaches into it.
                    QVERIFY(step.measurement);
                    QCOMPARE(step.measurement->source, QStringLiteral("read"));
                    // The step carries product values of its own, so the history can tell which
                    // tolerance applied without asking the catalogue.
                    QCOMPARE(step.product.value(QStringLiteral("Tolerance")).toDouble(), 0.1);
                }
            }
            // Only the presence of these kinds is required. Their order is not checked, and a kind
            // may occur more than once, as Calibrate does when a board needs several passes.
            for (const char *kind :
                {"Validate", "Initialize", "Measure", "Calibrate", "Gate", "Program", "Burning", "Programmed", "Close"})
                QVERIFY2(kinds.contains(QLatin1String(kind)), qPrintable(kinds.join(QLatin1Char(','))));
            // The bank's five words, its checksum and the count register, each read back as burned.
            QCOMPARE(readBack, 7);
            // Equality alone would also hold with nothing read back, 0 of 0; together with the
            // seven above it means that no word differed.
            QCOMPARE(readBackOk, readBack);
            const QList<RecordStore::Step> steps = store.Steps(ran.session);
            // The first and last measurements are worked out from the recorded steps alone, so
            // this also shows that the history is enough to rebuild them.
            const RecordStore::FoundAndLeft pairs = Judge::Pairs(steps);
            QVERIFY(pairs.asFound && pairs.asLeft);
            QCOMPARE(pairs.asLeft->source, QStringLiteral("read"));
            // The certificate tells what the station printed, to the digit, and which meter read it.
            QString error;
            const std::optional<Certificate> certificate = Certificate::Load(store, ran.session, error);
            QVERIFY2(certificate, qPrintable(error));
            QCOMPARE(certificate->SessionVerdict().result, VerdictResult::Passed);
            QVERIFY2(certificate->Verdict().startsWith(QLatin1String("PASS")), qPrintable(certificate->Verdict()));
            // PercentText turns the JSON figure into text, and that very text must appear in the
            // certificate's verdict line.
            QVERIFY2(certificate->Verdict().contains(PercentText(ran.asLeft)), qPrintable(certificate->Verdict()));
            // Wrapped in an optional, the numbers are compared with plain == and not with the
            // fuzzy comparison QCOMPARE uses for bare doubles. The figure must therefore come
            // through both the JSON and the history unchanged.
            QCOMPARE(certificate->SessionVerdict().asLeftPct, std::optional<double>(ran.asLeft));
            QVERIFY2(certificate->Meter().contains(QLatin1String("SIM-DMM")), qPrintable(certificate->Meter()));
        }
        // Comes last on purpose: a failed check returns from the test before this point, so a skip
        // can never hide one. The test is then reported as skipped, not as passed, with the
        // serials and the pacing found.
        if (!unjudged.isEmpty())
            QSKIP(qPrintable(QStringLiteral("host too loaded to judge the pacing of %1 of %2 burns; every other check "
                                            "passed. %3")
                                 .arg(unjudged.size())
                                 .arg(Boards)
                                 .arg(unjudged.join(QLatin1String("; ")))));
    }

    // Each row sets up one bad board through the simulator's arguments, further product keys or a
    // replaced settle band, and gives both the words for the operator and the code for the
    // history.
    void badBoardFailsWithItsReasonAndIsNotBurned_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("productExtra");
        QTest::addColumn<QByteArray>("iniExtra");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("gateRefused"); // the run got as far as the gate, which is recorded
        QTest::addColumn<QString>("code"); // the verdict's reason, as the history stores it
        // The tolerance is far too small for a board with this noise, so the run uses up its
        // passes and is turned away at the gate. The settle band is widened from 0.002 to 0.05 to
        // go with the noise.
        QTest::newRow("out of tolerance after three passes")
            << QStringList{QStringLiteral("--noise"), QStringLiteral("40")} << QByteArray("Tolerance=0.0000001\n")
            << QByteArray("SettleBand=0.05\n") << QStringLiteral("After 3 passes") << true
            << QStringLiteral("OutOfTolerance");
        // This row and the next do not expect a refusal by the gate, so their gate steps are left
        // unchecked.
        QTest::newRow("no free bank") << QStringList{QStringLiteral("--state"), QStringLiteral("full")} << QByteArray()
                                      << QByteArray() << QStringLiteral("not burned") << false
                                      << QStringLiteral("NoFreeBank");
        QTest::newRow("wrong marker") << QStringList{QStringLiteral("--state"), QStringLiteral("wrong-marker")}
                                      << QByteArray() << QByteArray() << QStringLiteral("OEM") << false
                                      << QStringLiteral("WrongMarker");
    }
    void badBoardFailsWithItsReasonAndIsNotBurned()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, productExtra);
        QFETCH(QByteArray, iniExtra);
        QFETCH(QString, reason);
        QFETCH(bool, gateRefused);
        QFETCH(QString, code);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(productExtra)});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path(), simArgs));
        // The edit below looks for the exact text of the band's line. QByteArray::replace changes
        // nothing when it finds no match, so a new value in StationIni has to be followed here, or
        // the row would quietly run with the station's own band.
        QByteArray ini = StationIni(sim);
        // In place of the station's own band: the first of two keys is the one read.
        if (!iniExtra.isEmpty())
            ini.replace("SettleBand=0.002\n", iniExtra);
        QVERIFY(folder.Write({.local = ini}));

        const BatchRun run = Batch(folder.Path(), QStringLiteral("BAD1"), sim.Port());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
        const QString why = run.json.value(QStringLiteral("reason")).toString();
        QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(why));
        QCOMPARE(run.json.value(QStringLiteral("burned")).toBool(), false);
        // The JSON is only the station's word that nothing was burned; the frames the simulator
        // received prove it.
        const QList<Frame> burns = BurnWrites(sim.Log().Frames());
        QVERIFY2(burns.isEmpty(), qPrintable(TestSupport::Show(burns)));
        QCOMPARE(run.json.value(QStringLiteral("verdict")).toString(), QStringLiteral("Failed"));
        QCOMPARE(run.json.value(QStringLiteral("reasonCode")).toString(), code);
        // The history tells the same.
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        const qint64 session = run.json.value(QStringLiteral("session")).toInteger();
        const std::optional<RecordStore::Session> head = store.FindSession(session);
        QVERIFY(head);
        QCOMPARE(head->result, QStringLiteral("Failed"));
        QCOMPARE(RecordNames::Of(head->reason), code);
        // A board the gate turned away has that refusal in its history.
        if (gateRefused) {
            QStringList gates;
            for (const RecordStore::Step &step : store.Steps(session))
                if (step.kind == QLatin1String("Gate"))
                    gates << step.outcome + QLatin1Char(' ') + step.message;
            // Exactly one refusal: the passes before it must not leave gate steps of their own.
            // The size is checked before the first entry is used.
            QCOMPARE(gates.size(), 1);
            QVERIFY2(gates[0].startsWith(QLatin1String("Refused After 3 passes")), qPrintable(gates[0]));
        }
    }

    // The station cannot judge the board: exit 3 with the cause's code, on stderr too, nothing
    // burned, and never a FAIL. Causes found by the check at start stop the run before the port
    // is opened; the others end it where they strike.
    void stationFaultIsAStationErrorNotAFailure_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("meterExtra"); // keys of [Meter]
        QTest::addColumn<QByteArray>("iniExtra"); // sections after [Source]
        QTest::addColumn<QString>("console"); // a command to the simulator before the run
        QTest::addColumn<QString>("port"); // empty: the simulator's
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("meter overload during the run")
            << QStringList{QStringLiteral("--gain-error"), QStringLiteral("500")} << QByteArray() << QByteArray()
            << QString() << QString() << QStringLiteral("InstrumentFault") << QStringLiteral("overload");
        // The one row with a console command. It is given to the simulator before the run, so that
        // the link drops while the board is being worked on and not at the check at start.
        QTest::newRow("port lost mid-run")
            << QStringList() << QByteArray() << QByteArray() << QStringLiteral("fault disconnect after 14") << QString()
            << QStringLiteral("PortLost") << QStringLiteral("was lost");
        // The reason must name the address, so that the operator can tell which instrument did not
        // answer.
        QTest::newRow("meter unreachable")
            << QStringList() << QByteArray("Address=tcp://127.0.0.1:1\n") << QByteArray() << QString() << QString()
            << QStringLiteral("StationMeter") << QStringLiteral("127.0.0.1:1");
        QTest::newRow("no such port") << QStringList() << QByteArray() << QByteArray() << QString()
                                      << QStringLiteral("/dev/no-such-port") << QStringLiteral("StationPort")
                                      << QStringLiteral("does not exist");
        // The file name must match the one the test body writes into the settings folder.
        QTest::newRow("history is not a database")
            << QStringList() << QByteArray() << QByteArray("[Records]\nDatabase=garbage.sqlite\n") << QString()
            << QString() << QStringLiteral("StationHistory") << QStringLiteral("not a board history");
    }
    void stationFaultIsAStationErrorNotAFailure()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, meterExtra);
        QFETCH(QByteArray, iniExtra);
        QFETCH(QString, console);
        QFETCH(QString, port);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path(), simArgs));
        QByteArray ini = StationIni(sim);
        // A meter address of the row's own takes the place of the simulator's.
        if (meterExtra.startsWith("Address=")) {
            // Finds the first address in the ini, which has to be the meter's, so [Meter] must
            // stay ahead of [Source]. The cut runs through the line's newline because the row's
            // text brings its own: a line starting at 8 with its newline at 33 loses 33 + 1 - 8 =
            // 26 bytes.
            const qsizetype from = ini.indexOf("Address=");
            ini.replace(from, ini.indexOf('\n', from) + 1 - from, meterExtra);
        } else {
            // Text put in front of the [Source] header ends up as the last keys of [Meter]. An
            // empty value leaves the ini as it was.
            ini.replace("[Source]", meterExtra + "[Source]");
        }
        QVERIFY(folder.Write({.local = ini + iniExtra}));
        // Written for every row, though only the history row's ini points to it. It must not be
        // empty, since SQLite accepts an empty file as a new database; 8192 bytes of one letter
        // have no SQLite header. Closing it puts the content on disk before the line program looks
        // at it.
        QFile garbage(QDir(folder.Path()).filePath(QStringLiteral("garbage.sqlite")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, '\x5A'));
        garbage.close();
        // An empty result means the simulator did not confirm the command. The row then fails here
        // and does not go on to a run without its fault.
        if (!console.isEmpty())
            QVERIFY(!sim.Command(console, QStringLiteral("^(fault|meter): ")).isEmpty());

        const BatchRun run = Batch(folder.Path(), QStringLiteral("ST1"), port.isEmpty() ? sim.Port() : port);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("ERROR"));
        QCOMPARE(run.json.value(QStringLiteral("reasonCode")).toString(), code);
        const QString why = run.json.value(QStringLiteral("reason")).toString();
        QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(why));
        QVERIFY2(run.err.contains(reason, Qt::CaseInsensitive), qPrintable(run.err));
        // A station error says nothing about the board, so the operator must not be told to put
        // the board away as a bad one.
        QVERIFY2(!why.contains(QLatin1String("set it aside"), Qt::CaseInsensitive), qPrintable(why));
        QCOMPARE(run.json.value(QStringLiteral("burned")).toBool(), false);
        const QList<Frame> burns = BurnWrites(sim.Log().Frames());
        QVERIFY2(burns.isEmpty(), qPrintable(TestSupport::Show(burns)));
    }

    // A noisy meter averages and states its larger uncertainty, and a board that creeps to its
    // value too slowly is the board's fault: both end in a verdict on the board, never in a
    // station error, and a board not settled is never burned.
    void noisyMeterOrSlowBoardEndsInAVerdict_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("meterExtra"); // keys of [Meter]
        QTest::addColumn<QStringList>("codes"); // the reason codes it may end with; "" for a PASS
        // Two endings are accepted because noise decides between them: the board is either proven
        // within tolerance or is not provable. The empty string stands for a pass, as a reason
        // code absent from the JSON reads as an empty string.
        QTest::newRow("40 ppm of range noise")
            << QStringList{QStringLiteral("--noise"), QStringLiteral("40")} << QByteArray("SettleReadings=60\n")
            << QStringList{QString(), QStringLiteral("NotProvable")};
        // The board creeps for 5 s while the station waits only 1.5 s, so the limit runs out
        // first. The test body looks for that same 1.5 s in the reason.
        QTest::newRow("5 s tail") << QStringList{QStringLiteral("--tail"), QStringLiteral("5000"),
                                         QStringLiteral("--tail-part"), QStringLiteral("1")}
                                  << QByteArray("SettleLimit=1.5\n") << QStringList{QStringLiteral("NotSettled")};
    }
    void noisyMeterOrSlowBoardEndsInAVerdict()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, meterExtra);
        QFETCH(QStringList, codes);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path(), simArgs));
        // The row's keys become the last ones of [Meter]. Since the first of two equal keys is the
        // one read, this works only for keys that StationIni does not set there itself.
        QVERIFY(folder.Write({.local = StationIni(sim).replace("[Source]", meterExtra + "[Source]")}));
        const BatchRun run = Batch(folder.Path(), QStringLiteral("NS1"), sim.Port());
        const QString code = run.json.value(QStringLiteral("reasonCode")).toString();
        QVERIFY2(codes.contains(code), qPrintable(run.err + QString::fromUtf8(QJsonDocument(run.json).toJson())));
        // Ties the exit code to the verdict: no reason code means 0, either of the named ones
        // means 1. A station error, 3, fails here.
        QCOMPARE(run.exitCode, code.isEmpty() ? 0 : 1);
        if (code == QLatin1String("NotSettled")) {
            const QString why = run.json.value(QStringLiteral("reason")).toString();
            QVERIFY2(why.contains(QLatin1String("did not settle within 1.5 s")), qPrintable(why));
            QCOMPARE(run.json.value(QStringLiteral("burned")).toBool(), false);
            QVERIFY(BurnWrites(sim.Log().Frames()).isEmpty());
        } else {
            // Reached by the pass and by NotProvable alike: in both cases the station must have
            // applied the guarded rule with an uncertainty above zero.
            QCOMPARE(run.json.value(QStringLiteral("rule")).toString(), QStringLiteral("guarded"));
            QVERIFY(run.json.value(QStringLiteral("asLeftU")).toDouble() > 0);
        }
    }

    // A line's history on a server that does not answer holds no board up: the station's spool takes
    // the session, and the batch line says the session has not reached the line's history yet.
    void aServerDownHoldsNoBoardUp()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path(), {}));
        // The history's address is on this machine at a port where no server is expected, so the
        // test needs no database and no network.
        QVERIFY(folder.Write(
            {.local = StationIni(sim) + "[Records]\nDatabase=postgresql://tovrin@127.0.0.1:1/records\n"}));
        const BatchRun run = Batch(folder.Path(), QStringLiteral("SD1"), sim.Port());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.json.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
        // The key must be present and hold null. For a missing key QJsonObject::value gives
        // Undefined, and isNull() is false for that.
        QVERIFY(run.json.value(QStringLiteral("session")).isNull());
        RecordStore spool;
        QVERIFY2(spool.Open(folder.Path(), RecordSpool::PathIn(folder.Path()), RecordStore::Use::Read),
            qPrintable(spool.Error()));
        // An empty filter counts all sessions, so the spool holds this board's session once and
        // nothing else.
        QCOMPARE(spool.CountSessions({}), qint64(1));
    }

    // A batch line locks as the window does: after LockAfterFailures FAILs in a row the next
    // board is refused as a station error and nothing is sent to it.
    void failuresInARowLockTheBatchStation()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        // A board without a free bank fails without being burned, so the same one can fail again
        // under the next serial.
        QVERIFY(StartLineBoard(sim, folder.Path(), {QStringLiteral("--state"), QStringLiteral("full")}));
        QVERIFY(folder.Write({.local = StationIni(sim) + "[Line]\nLockAfterFailures=2\n"}));
        for (const char *serial : {"L1", "L2"})
            QCOMPARE(Batch(folder.Path(), QLatin1String(serial), sim.Port()).exitCode, 1);
        // Taken after the two failures and before the third run. An unchanged count afterwards
        // shows that the locked station sent nothing at all, not merely that it burned nothing.
        const int frames = sim.Log().FrameCount();
        const BatchRun locked = Batch(folder.Path(), QStringLiteral("L3"), sim.Port());
        QCOMPARE(locked.exitCode, 3);
        QCOMPARE(locked.json.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("StationLocked"));
        QVERIFY(locked.err.contains(QLatin1String("2 boards failed in a row")));
        QCOMPARE(sim.Log().FrameCount(), frames);
    }

    void usageAndSetupErrorsExitWithTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        // Product and port are given, so the serial is the only thing missing and the reason must
        // name it.
        QTest::newRow("no serial") << QStringList{QStringLiteral("--product"), QStringLiteral("LC-5V"),
                                          QStringLiteral("--port"), QStringLiteral("/dev/null")}
                                   << QStringLiteral("--serial");
        // A caller that reads the JSON line gets one for a command line it got wrong, too.
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")}
                                        << QStringLiteral("Unknown option 'bogus'");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("--serial"), QStringLiteral("S"),
                                               QStringLiteral("extra")}
                                        << QStringLiteral("Unexpected argument: extra");
        QTest::newRow("unknown product") << QStringList{QStringLiteral("--serial"), QStringLiteral("S"),
                                                QStringLiteral("--product"), QStringLiteral("NOPE"),
                                                QStringLiteral("--port"), QStringLiteral("/dev/null")}
                                         << QStringLiteral("no product \"NOPE\"");
        // A name that differs only in case is refused with a suggestion; the station does not pick
        // the product by itself.
        QTest::newRow("product with its case off")
            << QStringList{QStringLiteral("--serial"), QStringLiteral("S"), QStringLiteral("--product"),
                   QStringLiteral("lc-5v"), QStringLiteral("--port"), QStringLiteral("/dev/null")}
            << QStringLiteral("Did you mean \"LC-5V\"?");
        QTest::newRow("product one letter off")
            << QStringList{QStringLiteral("--serial"), QStringLiteral("S"), QStringLiteral("--product"),
                   QStringLiteral("LC-5W"), QStringLiteral("--port"), QStringLiteral("/dev/null")}
            << QStringLiteral("Did you mean \"LC-5V\"?");
    }
    void usageAndSetupErrorsExitWithTwo()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        // The local settings are empty, so no meter is set up either. The product rows must still
        // be told about their product, not just about the meter.
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE),
            QStringList{QStringLiteral("--batch"), QStringLiteral("--settings"), folder.Path()} + args);
        QCOMPARE(run.exitCode, 2);
        // The whole of stdout is parsed, so it must hold one JSON object and nothing else. Any
        // stray text gives an empty object, and the result check below fails.
        const QJsonObject json = QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("result")).toString(), QStringLiteral("ERROR"));
        QVERIFY2(json.value(QStringLiteral("reason")).toString().contains(reason), qPrintable(run.out));
    }

    // The window is not opened on a product other than the one asked for.
    void windowRefusesAProductNotInTheCatalogue()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform lets the windowed program start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE),
            {QStringLiteral("--settings"), folder.Path(), QStringLiteral("--product"), QStringLiteral("Lc-5v")}, {},
            env);
        // Without --batch there is no JSON line to read, so the refusal is looked for on stderr.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QLatin1String("Did you mean \"LC-5V\"?")), qPrintable(run.err));
    }

    void batchWithoutAMeterIsASetupError()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        const BatchRun run = Batch(folder.Path(), QStringLiteral("S1"), QStringLiteral("/dev/null"));
        // A meter that is not configured is a setup error, 2; one that is configured but does not
        // answer is a station error, 3, as tested above.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.json.value(QStringLiteral("reason")).toString().contains(QLatin1String("[Meter]")));
    }

    void helpAndVersionNeedNoDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no DISPLAY and the xcb platform forced, Qt would abort as soon as a GUI application
        // object was created. Exit code 0 thus shows that both options are answered before that.
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const TestSupport::ProgramRun version =
            TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE), {QStringLiteral("--version")}, {}, env);
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QLatin1String("tovrin-line ")));
        const TestSupport::ProgramRun help =
            TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE), {QStringLiteral("--help")}, {}, env);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains(QLatin1String("--batch")));
    }
};

// The guiless main creates only a QCoreApplication, so the tests run without a display; the
// windowed program runs as a process with an environment of its own.
QTEST_GUILESS_MAIN(TestLineStation)
#include "test_line_station.moc"
