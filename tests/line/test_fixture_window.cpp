// The fixture's window against tovrin-boardsim --sockets 4: boards scanned in socket order, one
// socket skipped, one Start, a tile per socket.
#include "CatalogueStore.h"
#include "FixtureWindow.h"
#include "LineTest.h"
#include "OperatorSignIn.h"
#include "Shift.h"
#include "StationPanel.h"
#include "RecordStore.h"
#include "Workflow.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace LineTest;

Q_DECLARE_METATYPE(FailReason)
using TestSupport::SettingsFolder;

namespace {

// The simulator's fixture of four and a station's tovrin.ini for it.
bool StartFixture(SimulatorProcess &sim, const SettingsFolder &folder, const QByteArray &extra = {})
{
    TestSupport::SimulatorOptions o;
    o.log = folder.Path() + QStringLiteral("/frames.log");
    o.paced = true;
    o.instruments = TestSupport::FreePortPair();
    o.settlingMs = 0;
    o.readingMs = 2;
    o.sockets = 4;
    if (!sim.Start(QStringLiteral(TOVRIN_BOARDSIM), o))
        return false;
    QByteArray ini = StationIni(sim) + "[Fixture]\nSockets=4\nChannelCommand=ROUT:CLOS (@{channel})\n";
    for (int k = 1; k <= 4; ++k)
        ini += QStringLiteral("[Socket%1]\nPort=%2\nChannel=%1\n").arg(k).arg(sim.SocketPort(k)).toUtf8();
    return folder.Write({.local = ini + extra});
}

} // namespace

class TestFixtureWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPanelIsScannedStartedOnceAndShownTileByTile()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder, "[Line]\nOperatorRequired=1\n"));

        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        const FixtureSetup setup = FixtureSetup::Read(flow.LocalSettingsFile());
        QVERIFY2(setup.problem.isEmpty(), qPrintable(setup.problem));
        FixtureWindow window(flow, setup);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.width() <= 1024 && window.height() <= 600);
        QVERIFY(!window.btnStart->isEnabled());

        const auto scan = [&window](const QString &serial) {
            window.edtSerial->setText(serial);
            QTest::keyClick(window.edtSerial, Qt::Key_Return);
        };
        // Nobody signed in: the scan waits for a name, and the name's field has the focus; once
        // signed in, the focus is back where the next scan goes.
        scan(QStringLiteral("W1"));
        QCOMPARE(window.lblNote->text(), Shift::AskText());
        QVERIFY(window.Serials().isEmpty());
        QTest::keyClicks(window.signIn->edtOperator, QStringLiteral("Ana Lima"));
        QTest::keyClick(window.signIn->edtOperator, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        scan(QStringLiteral("W1"));
        QTest::mouseClick(window.btnSkip, Qt::LeftButton);
        scan(QStringLiteral("W1")); // the same board twice is refused
        QVERIFY(window.lblNote->text().contains(QLatin1String("socket 1 already")));
        QCOMPARE(window.edtSerial->selectedText(), QStringLiteral("W1"));
        // The next scan replaces it, even with the cursor moved off the selection meanwhile.
        window.edtSerial->end(false);
        QTest::keyClicks(window.edtSerial, QStringLiteral("W3"));
        QCOMPARE(window.edtSerial->text(), QStringLiteral("W3"));
        window.edtSerial->clear();
        scan(QStringLiteral("W3"));
        scan(QStringLiteral("W4"));
        QCOMPARE(window.Serials(),
            (QStringList{QStringLiteral("W1"), QString(), QStringLiteral("W3"), QStringLiteral("W4")}));
        QVERIFY(!window.btnSkip->isEnabled());

        // The window keeps handling events while the panel runs.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(20);
        QVERIFY(window.btnStart->isEnabled());
        QTest::mouseClick(window.btnStart, Qt::LeftButton);
        tick.stop();
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));

        QCOMPARE(window.Results().size(), qsizetype(4));
        QVERIFY(!window.Results()[1]);
        for (const int i : {0, 2, 3}) {
            QVERIFY(window.Results()[i]);
            QVERIFY2(window.Results()[i]->Passed(), qPrintable(window.Results()[i]->reason));
            QCOMPARE(window.tiles[i].word->text(), QStringLiteral("✔ PASS"));
            QVERIFY(window.tiles[i].title->text().contains(window.Results()[i]->serial));
            // The big word fits its tile, and the tile the window.
            QVERIFY(QFontMetrics(window.tiles[i].word->font()).horizontalAdvance(window.tiles[i].word->text()) <=
                window.tiles[i].word->width());
            QVERIFY(window.rect().contains(window.tiles[i].frame->geometry()));
        }
        QCOMPARE(window.tiles[1].word->text(), QStringLiteral("–"));
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        for (const int i : {0, 2, 3})
            QCOMPARE(store.FindSession(window.Results()[i]->session)->person, QStringLiteral("Ana Lima"));
        QVERIFY(window.tiles[1].title->text().contains(QLatin1String("(empty)")));
        QVERIFY(!window.Running());
        QVERIFY(window.edtSerial->isEnabled());
        // The station's panel counts the panel's boards and lists them.
        QVERIFY2(window.panel->lblCounters->text().startsWith(QLatin1String("Today: 3 boards in 3 runs (0 retests), 3 "
                                                                            "passed")),
            qPrintable(window.panel->lblCounters->text()));
        QCOMPARE(window.panel->lstBoards->count(), 3);

        // A board burned before goes to its socket only when F12 confirms it, not by a second scan.
        scan(QStringLiteral("W3"));
        QCOMPARE(window.lblNext->text(), QStringLiteral("CONFIRM: burned before — F12"));
        scan(QStringLiteral("W3"));
        QVERIFY(window.Serials().isEmpty());
        QTest::keyClick(&window, FixtureWindow::StartKey);
        QCOMPARE(window.Serials(), QStringList{QStringLiteral("W3")});
        QCOMPARE(window.lblNext->text(), QStringLiteral("Socket 2:"));
    }

    // A cable pulled from one socket mid-run. Before the burn: a station error on its tile, as
    // high as a PASS, with what to do under it and the engineer's detail a click away, recorded
    // as the window of one board records it (the port was lost). During the burn, from its first
    // word on: what reached the bank is unknown, so the board is neither failed nor told it was
    // not burned; the engineer validates it.
    void aPulledCableIsRecordedAsTheWindowOfOneBoardRecordsIt_data()
    {
        QTest::addColumn<int>("frames"); // the board's frames before its cable goes
        QTest::addColumn<int>("outcome");
        QTest::addColumn<FailReason>("reason");
        QTest::newRow("after validation") << 22 << int(LineOutcome::StationError) << FailReason::PortLost;
        QTest::newRow("at the burn's first word") << 27 << int(LineOutcome::StationError) << FailReason::BurnInterrupted;
        QTest::newRow("during the burn") << 35 << int(LineOutcome::StationError) << FailReason::BurnInterrupted;
    }
    void aPulledCableIsRecordedAsTheWindowOfOneBoardRecordsIt()
    {
        QFETCH(int, frames);
        QFETCH(int, outcome);
        QFETCH(FailReason, reason);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder));
        QVERIFY(
            !sim.Command(SimulatorProcess::ToSocket(1, QStringLiteral("fault disconnect once after %1").arg(frames)),
                    QStringLiteral("^fault: "))
                 .isEmpty());
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        FixtureWindow window(flow, FixtureSetup::Read(flow.LocalSettingsFile()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char *serial : {"P1", "P2", "P3", "P4"})
            QVERIFY(window.Scan(QLatin1String(serial)));
        QVERIFY(window.StartPanel());
        const std::optional<LineResult> &lost = window.Results()[0];
        QVERIFY(lost);
        QCOMPARE(int(lost->outcome), outcome);
        QCOMPARE(lost->reasonCode, RecordNames::Of(reason));
        QCOMPARE(window.tiles[1].word->text(), QStringLiteral("✔ PASS"));
        QCOMPARE(window.tiles[0].word->font().pixelSize(), window.tiles[1].word->font().pixelSize());
        QVERIFY(window.tiles[0].word->height() >= window.tiles[1].word->height());
        QTest::mouseClick(window.tiles[0].frame, Qt::LeftButton);
        QCOMPARE(window.lblDetail->text(), lost->reason);
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        const std::optional<Verdict> verdict = store.RecordedVerdict(lost->session);
        QVERIFY(verdict);
        QCOMPARE(verdict->reason, reason);
        // Never sent to the failed pile for the station's cable, nor told it was not burned once the
        // burn began.
        QCOMPARE(window.tiles[0].word->text(), QStringLiteral("⚠ STATION ERROR"));
        QVERIFY2(window.tiles[0].reason->text().contains(QLatin1String("call the engineer")),
            qPrintable(window.tiles[0].reason->text()));
        if (lost->burned) {
            QVERIFY2(!lost->reason.contains(QLatin1String("not burned")), qPrintable(lost->reason));
            QVERIFY2(lost->reason.contains(QLatin1String("unknown")), qPrintable(lost->reason));
            return;
        }
        QVERIFY(!lost->reason.contains(QLatin1String("Open")));

        // Tiles grow with the window.
        const int small = window.tiles[0].word->font().pixelSize();
        window.resize(1600, 1000);
        QCoreApplication::processEvents();
        QVERIFY2(window.tiles[0].word->font().pixelSize() > small,
            qPrintable(QStringLiteral("%1 <= %2").arg(window.tiles[0].word->font().pixelSize()).arg(small)));
    }

    // The check standard in the first socket, read through the scanner: the panel waits for it,
    // and takes boards once it is within its limits.
    void theCheckStandardIsMeasuredInTheFirstSocket()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder));
        const QString told =
            sim.Command(SimulatorProcess::ToSocket(1, QStringLiteral("check")), QStringLiteral("^check board: "))
                .join(QLatin1Char('\n'));
        const QRegularExpressionMatch values =
            QRegularExpression(QStringLiteral("no load: (\\S+) V, loaded: (\\S+) V")).match(told);
        QVERIFY2(values.hasMatch(), qPrintable(told));
        QFile ini(folder.FilePath(QStringLiteral("tovrin.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray station = ini.readAll();
        ini.close();
        QVERIFY(folder.Write({.local = station +
                                  QStringLiteral("[CheckStandard]\nSerial=CHK-F\nNoLoad=%1\nLoaded=%2\n"
                                                 "Uncertainty=0.0001\nEveryBoards=8\nEveryHours=0\n")
                                      .arg(values.captured(1), values.captured(2))
                                      .toUtf8()}));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        FixtureWindow window(flow, FixtureSetup::Read(flow.LocalSettingsFile()));
        window.show();
        QVERIFY(!window.Scan(QStringLiteral("K1")));
        QVERIFY2(window.lblNote->text().contains(QLatin1String("check standard CHK-F")), qPrintable(window.lblNote->text()));
        const CheckOutcome outcome = window.CheckStandard();
        QVERIFY2(outcome.within, qPrintable(outcome.detail));
        QVERIFY(window.Scan(QStringLiteral("K1")));
    }

    // A stop asked while the panel runs (a signal, or the window closed) ends every socket before
    // its burn, and then the window.
    void aStopEndsEverySocketBeforeItsBurnThenTheWindow()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        FixtureWindow window(flow, FixtureSetup::Read(flow.LocalSettingsFile()));
        window.show();
        for (const char *serial : {"S1", "S2", "S3", "S4"})
            QVERIFY(window.Scan(QLatin1String(serial)));
        // Once a socket measures, the window is closed as the operator would.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&window] {
            for (const FixtureTile &tile : std::as_const(window.tiles))
                if (tile.reason->text() == QLatin1String("Measure"))
                    window.close();
        });
        watch.start(5);
        QVERIFY(window.StartPanel());
        watch.stop();
        for (const std::optional<LineResult> &result : window.Results()) {
            QVERIFY(result);
            QVERIFY2(result->Stopped(), qPrintable(result->reason));
            QVERIFY(!result->burned);
        }
        QVERIFY(!window.isVisible());
    }

    // A stop that comes before the panel begins (a signal while its station is checked) stops
    // every socket before anything is opened or burned.
    void aStopBeforeThePanelIsNotLost()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartFixture(sim, folder));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        FixtureWindow window(flow, FixtureSetup::Read(flow.LocalSettingsFile()));
        for (const char *serial : {"T1", "T2", "T3", "T4"})
            QVERIFY(window.Scan(QLatin1String(serial)));
        window.Core().RequestStop();
        QVERIFY(window.StartPanel());
        for (const std::optional<LineResult> &result : window.Results()) {
            QVERIFY(result);
            QVERIFY2(result->Stopped(), qPrintable(result->reason));
            QVERIFY(!result->burned);
            QCOMPARE(result->session, qint64(-1)); // no port opened, no session begun
        }
    }
};

QTEST_MAIN(TestFixtureWindow)
#include "test_fixture_window.moc"
