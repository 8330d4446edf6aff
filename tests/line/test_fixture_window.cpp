// The fixture's window against tovrin-boardsim --sockets 4: boards scanned in socket order, one
// socket skipped, one Start, a tile per socket.
#include "CatalogueStore.h"
#include "FixtureWindow.h"
#include "LineTest.h"
#include "OperatorSignIn.h"
#include "RecordStore.h"
#include "Workflow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace LineTest;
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
        scan(QStringLiteral("W1"));
        QTest::mouseClick(window.btnSkip, Qt::LeftButton);
        scan(QStringLiteral("W1")); // the same board twice is refused
        QVERIFY(window.lblNote->text().contains(QLatin1String("socket 1 already")));
        scan(QStringLiteral("W3"));
        scan(QStringLiteral("W4"));
        QCOMPARE(window.Serials(),
            (QStringList{QStringLiteral("W1"), QString(), QStringLiteral("W3"), QStringLiteral("W4")}));
        QVERIFY(!window.btnSkip->isEnabled());

        // The window keeps handling events while the panel runs.
        // Nobody signed in: the panel waits for a name.
        QVERIFY(!window.StartPanel());
        QCOMPARE(window.lblNote->text(), OperatorSignIn::AskText());
        QVERIFY(window.signIn->SignIn(QStringLiteral("Ana Lima")));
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
};

QTEST_MAIN(TestFixtureWindow)
#include "test_fixture_window.moc"
