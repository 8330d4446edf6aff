// One board through the line window against the real simulator: Enter in the serial field runs
// it, the result is shown big, the counters, the list and the histogram take it, and the serial
// field waits empty for the next board. With TOVRIN_LINE_SHOTS=DIR it also leaves the README's
// pictures there: during a run, after a PASS and after a FAIL.
#include "ErrorHistogram.h"
#include "LineTest.h"
#include "CatalogueStore.h"
#include "LineWindow.h"
#include "Workflow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <numeric>

using namespace LineTest;
using TestSupport::SettingsFolder;

namespace {
void Shot(QWidget &window, const char *name)
{
    const QString folder = qEnvironmentVariable("TOVRIN_LINE_SHOTS");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(QLatin1String(name)));
}
} // namespace

class TestLineWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scannedBoardPassesAndTheNextOneIsAwaited()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = StationIni(sim)}));
        QVERIFY(sim.Next());

        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);

        bool shotDuringRun = false;
        connect(window.tblSteps->model(), &QAbstractItemModel::rowsInserted, &window, [&] {
            if (!shotDuringRun && window.tblSteps->rowCount() == 6) {
                shotDuringRun = true;
                Shot(window, "line-running.png");
            }
        });
        QTest::keyClicks(window.edtSerial, QStringLiteral("W100"));
        QTest::keyClick(window.edtSerial, Qt::Key_Return);
        QVERIFY2(window.LastResult().pass, qPrintable(window.LastResult().reason));
        QVERIFY(window.lblResult->text().startsWith(QLatin1String("PASS")));
        QVERIFY(window.edtSerial->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        QCOMPARE(window.lstBoards->count(), 1);
        const QList<int> &bins = window.histogram->Counts();
        QCOMPARE(std::accumulate(bins.cbegin(), bins.cend(), 0), 1);
        QVERIFY(window.lblCounters->text().contains(QLatin1String("1 boards, 1 passed, 0 failed, yield 100.0 %")));
        QStringList steps;
        for (int row = 0; row < window.tblSteps->rowCount(); ++row) {
            steps << window.tblSteps->item(row, 0)->text();
            QVERIFY(window.tblSteps->item(row, 1)->text().endsWith(QLatin1String(" s")));
        }
        for (const char *step : {"Validate", "Initialize", "Measure", "Calibrate 1", "Gate", "Program", "Read back"})
            QVERIFY2(steps.contains(QLatin1String(step)), qPrintable(steps.join(QLatin1Char(','))));
        Shot(window, "line-pass.png");

        // The same board scanned again: the history knows it was burned.
        QTest::keyClicks(window.edtSerial, QStringLiteral("W100"));
        QCOMPARE(window.lblDuplicate->text(), QStringLiteral("Board W100 was burned once already."));

        // It comes back with every bank used: FAIL in red, nothing burned.
        QVERIFY(sim.State(QStringLiteral("full")));
        QTest::keyClick(window.edtSerial, Qt::Key_Return);
        QVERIFY(!window.LastResult().pass);
        QVERIFY(!window.LastResult().burned);
        QVERIFY(window.lblResult->text().startsWith(QLatin1String("FAIL")));
        QVERIFY(window.lblCounters->text().contains(QLatin1String("2 boards, 1 passed, 1 failed, yield 50.0 %")));
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        Shot(window, "line-fail.png");
    }

    void emptySerialDoesNotStart()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        Workflow flow(folder.Path());
        LineWindow window(flow, QStringLiteral("/dev/null"));
        QVERIFY(!window.StartBoard());
        QVERIFY(window.tblSteps->rowCount() == 0);
        QVERIFY(window.lblResult->text().contains(QLatin1String("serial number")));
    }
};

QTEST_MAIN(TestLineWindow)
#include "test_line_window.moc"
