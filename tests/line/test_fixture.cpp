// A fixture of four boards in batch mode against tovrin-boardsim --sockets 4: one paced
// pseudo-terminal per socket, the meter's scanner and one bridge source on loopback.
#include "FixtureRun.h"
#include "LineTest.h"
#include "ProfileFile.h"
#include "RecordStore.h"

#include <QTest>

#include <cmath>
#include <map>

using namespace LineTest;
using TestSupport::SettingsFolder;

namespace {

constexpr int Sockets = 4;

struct FixtureBatch {
    int exitCode = -1;
    QList<QJsonObject> lines;
    QString err;
};

FixtureBatch RunFixture(const QString &settings, const QStringList &serials, const QStringList &extra = {})
{
    QStringList args = QStringList{QStringLiteral("--batch"), QStringLiteral("--product"), QStringLiteral("LC-5V"),
                           QStringLiteral("--settings"), settings} +
        extra;
    for (const QString &serial : serials)
        args << QStringLiteral("--serial") << serial;
    const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE), args);
    FixtureBatch batch{run.exitCode, {}, run.err};
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        batch.lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return batch;
}

// The socket's frames in the simulator's log, whose lines carry "socket k " before them.
QList<Frame> SocketFrames(const SimulatorProcess &sim, int socket)
{
    const QString prefix = QStringLiteral("socket %1 ").arg(socket);
    QList<Frame> frames;
    for (const QString &line : sim.Log().Lines())
        if (line.startsWith(prefix))
            if (const std::optional<Frame> f = TestSupport::ParseFrame(line.mid(prefix.size())))
                frames << *f;
    return frames;
}

bool StartFixture(SimulatorProcess &sim, const QString &folder)
{
    TestSupport::SimulatorOptions o;
    o.log = folder + QStringLiteral("/frames.log");
    o.paced = true;
    o.instruments = TestSupport::FreePortPair();
    o.settlingMs = 0;
    o.readingMs = 2;
    o.gainErrorPct = 1;
    o.offsetMv = 3;
    o.sockets = Sockets;
    QString error;
    if (sim.Start(QStringLiteral(TOVRIN_BOARDSIM), o, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

QByteArray FixtureIni(const SimulatorProcess &sim)
{
    QByteArray ini = StationIni(sim) + "[Fixture]\nSockets=4\nChannelCommand=ROUT:CLOS (@{channel})\n";
    // Channels wired in another order than the sockets, as a fixture's cable may be.
    const int channels[Sockets] = {3, 1, 4, 2};
    for (int k = 1; k <= Sockets; ++k)
        ini += QStringLiteral("[Socket%1]\nPort=%2\nChannel=%3\n")
                   .arg(k)
                   .arg(sim.SocketPort(channels[k - 1]))
                   .arg(channels[k - 1])
                   .toUtf8();
    return ini;
}

} // namespace

class TestFixture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every board of the panel passes on its own port, read on its own channel, with a complete
    // record of its own; a socket left empty is skipped and nothing reaches its board.
    void aPanelPassesEachBoardOnItsOwnAndSkipsAnEmptySocket()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder.Path()));
        QVERIFY(folder.Write({.local = FixtureIni(sim)}));

        const FixtureBatch run =
            RunFixture(folder.Path(), {QStringLiteral("P1"), QStringLiteral("P2"), QString(), QStringLiteral("P4")},
                {QStringLiteral("--operator"), QStringLiteral("Ana Lima"), QStringLiteral("--order"),
                    QStringLiteral("PO-7")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.lines.size(), Sockets);
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        // The simulator's board b is further off the more b is: read on the right channel, the
        // as-found errors follow the boards, not the sockets.
        std::map<int, double> asFound;
        for (int k = 1; k <= Sockets; ++k) {
            const QJsonObject line = run.lines[k - 1];
            QCOMPARE(line.value(QStringLiteral("socket")).toInt(), k);
            // The board the socket's Port leads to, on the channel of its own.
            const int board = (k == 1) ? 3 : (k == 2) ? 1 : (k == 3) ? 4 : 2;
            if (k == 3) {
                QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("EMPTY"));
                QVERIFY(SocketFrames(sim, board).isEmpty());
                continue;
            }
            QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
            QCOMPARE(line.value(QStringLiteral("serial")).toString(), QStringLiteral("P%1").arg(k));
            QVERIFY(line.value(QStringLiteral("burned")).toBool());
            QVERIFY(line.value(QStringLiteral("asLeftPct")).toDouble() <= 0.1);
            asFound[board] = line.value(QStringLiteral("asFoundPct")).toDouble();
            QVERIFY(!BurnWrites(SocketFrames(sim, board)).isEmpty());
            const qint64 session = line.value(QStringLiteral("session")).toInteger();
            const std::optional<RecordStore::Session> head = store.FindSession(session);
            QVERIFY(head);
            QCOMPARE(head->serial, QStringLiteral("P%1").arg(k));
            QCOMPARE(head->port, sim.SocketPort(board));
            QCOMPARE(head->result, QStringLiteral("Passed"));
            // Who ran the panel, and for which order, is on every board's record.
            QCOMPARE(head->person, QStringLiteral("Ana Lima"));
            QCOMPARE(head->order, QStringLiteral("PO-7"));
            // Each reading names the socket it was read for. At full load its uncertainty holds at
            // least both references' stated parts: the source's ±(0.002 % of 2 mV/V + 0.0005 % of
            // 10 mV/V) at 2.5 V per mV/V is ±0.000225 V, the meter's ±0.0035 % of 5 V ±0.000175 V,
            // each rectangular, so U ≥ 2 × √(0.000225² + 0.000175²) / √3.
            const double stated = 2 * std::hypot(0.000225, 0.000175) / std::sqrt(3.0);
            int readings = 0;
            for (const RecordStore::Step &step : store.Steps(session))
                if (step.inputsRead.contains(QStringLiteral("Socket"))) {
                    QCOMPARE(step.inputsRead.value(QStringLiteral("Socket")).toInt(), k);
                    ++readings;
                    for (const RecordStore::Reading &r : step.readings)
                        if (r.point == LoadPoint::Loaded)
                            QVERIFY2(r.uncertainty >= stated, qPrintable(QString::number(r.uncertainty)));
                }
            QVERIFY(readings >= 4);
        }
        QCOMPARE(asFound.size(), std::size_t(3));
        QVERIFY2(asFound[1] < asFound[2] && asFound[2] < asFound[3],
            qPrintable(QStringLiteral("%1 %2 %3").arg(asFound[1]).arg(asFound[2]).arg(asFound[3])));
    }

    // A cable pulled from one socket mid-run ends that socket only, with nothing burned there, and a
    // board without a free bank fails in its own socket; the others still pass, and no reading
    // waits for the socket that has gone.
    void aPulledCableOrAFullBoardEndsItsSocketOnly()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder.Path()));
        QVERIFY(folder.Write({.local = FixtureIni(sim)}));
        // Socket 2 holds board 1: its line goes after validation, before any burn.
        QVERIFY(!sim.Command(SimulatorProcess::ToSocket(1, QStringLiteral("fault disconnect once after 22")),
                        QStringLiteral("^fault: "))
                     .isEmpty());
        // Socket 3 holds board 4, all its banks burned.
        QVERIFY(!sim.Command(SimulatorProcess::ToSocket(4, QStringLiteral("state full")), QStringLiteral("^state: "))
                     .isEmpty());

        const FixtureBatch run = RunFixture(
            folder.Path(), {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C4")});
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.lines.size(), Sockets);
        for (int k = 1; k <= Sockets; ++k) {
            const QJsonObject line = run.lines[k - 1];
            QCOMPARE(line.value(QStringLiteral("socket")).toInt(), k);
            if (k == 3) {
                QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
                QCOMPARE(line.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("NoFreeBank"));
                QCOMPARE(line.value(QStringLiteral("burned")).toBool(), false);
                continue;
            }
            if (k != 2) {
                QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
                continue;
            }
            QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("ERROR"));
            QCOMPARE(line.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("PortLost"));
            QCOMPARE(line.value(QStringLiteral("burned")).toBool(), false);
            const QString why = line.value(QStringLiteral("reason")).toString();
            QVERIFY2(why.contains(QLatin1String("not burned")), qPrintable(why));
        }
        for (const int board : {1, 4})
            QVERIFY2(BurnWrites(SocketFrames(sim, board)).isEmpty(),
                qPrintable(TestSupport::Show(SocketFrames(sim, board))));
        QVERIFY(run.err.contains(QLatin1String("socket 2")));
    }

    // What tovrin.ini says of the fixture is used as written or refused with the key to correct.
    void theFixtureIsReadFromTovrinIni_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("sockets");
        QTest::addColumn<QString>("problem");
        QTest::newRow("one board") << QByteArray() << 0 << QString();
        QTest::newRow("two sockets") << QByteArray("[Fixture]\nSockets=2\nChannelCommand=ROUT:CLOS (@{channel})\n"
                                                   "[Socket1]\nPort=/dev/ttyUSB0\nChannel=1\n"
                                                   "[Socket2]\nPort=/dev/ttyUSB1\nChannel=2\n")
                                     << 2 << QString();
        QTest::newRow("too many") << QByteArray("[Fixture]\nSockets=17\n") << 0 << QStringLiteral("1 to 16");
        QTest::newRow("no channel select")
            << QByteArray("[Fixture]\nSockets=2\n[Socket1]\nPort=a\nChannel=1\n[Socket2]\nPort=b\nChannel=2\n") << 0
            << QStringLiteral("ChannelCommand");
        QTest::newRow("socket without port")
            << QByteArray("[Fixture]\nSockets=2\nChannelCommand=ROUT:CLOS (@{channel})\n[Socket1]\nPort=a\n"
                          "Channel=1\n[Socket2]\nChannel=2\n")
            << 0 << QStringLiteral("[Socket2] names no Port");
        QTest::newRow("a channel twice")
            << QByteArray("[Fixture]\nSockets=2\nChannelCommand=ROUT:CLOS (@{channel})\n[Socket1]\nPort=a\n"
                          "Channel=1\n[Socket2]\nPort=b\nChannel=1\n")
            << 0 << QStringLiteral("channel 1, which another socket has");
    }
    void theFixtureIsReadFromTovrinIni()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, sockets);
        QFETCH(QString, problem);
        SettingsFolder folder({.local = ini});
        const FixtureSetup setup = FixtureSetup::Read(ProfileFile(folder.LocalPath()));
        QCOMPARE(setup.sockets.size(), sockets);
        QVERIFY2(
            problem.isEmpty() ? setup.problem.isEmpty() : setup.problem.contains(problem), qPrintable(setup.problem));
        if (sockets == 2) {
            QCOMPARE(setup.sockets[1].port, QStringLiteral("/dev/ttyUSB1"));
            QCOMPARE(setup.ChannelCommandFor(setup.sockets[1]), QStringLiteral("ROUT:CLOS (@2)"));
        }
    }
};

QTEST_GUILESS_MAIN(TestFixture)
#include "test_fixture.moc"
