// One board through the line window against the real simulator: Enter in the serial field runs
// it, the result is shown big, the counters, the list and the histogram take it, and the serial
// field waits empty for the next board. With TOVRIN_LINE_SHOTS=DIR it also leaves the README's
// pictures there: during a run, after a PASS and after a FAIL.
#include "ErrorHistogram.h"
#include "HistoryFill.h"
#include "LineTest.h"
#include "AdminPassword.h"
#include "CatalogueStore.h"
#include "LocalSettings.h"
#include "LineWindow.h"
#include "RecordStore.h"
#include "StationCheck.h"
#include "Workflow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QInputDialog>
#include <QTest>
#include <QTimer>

#include <numeric>

using namespace LineTest;
using TestSupport::SettingsFolder;

namespace {
// Does nothing while the variable is unset or empty, so an ordinary run writes no pictures. The
// folder has to exist already, because saving does not create it, and a picture that cannot be
// saved does not fail the test.
void Shot(QWidget &window, const char *name)
{
    const QString folder = qEnvironmentVariable("TOVRIN_LINE_SHOTS");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(QLatin1String(name)));
}
} // namespace

// Each test builds its own settings folder, so no history or lock carries over from one to the
// next. Tests that run a board start a simulator process and hand its port to the window. A run
// ends before StartBoard or the Enter key click returns, so results are read on the next line.
// Whatever has to happen during a run is hooked to a table signal or a timer beforehand.
class TestLineWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scannedBoardPassesAndTheNextOneIsAwaited()
    {
        // The local settings are left out here because StationIni builds them from the simulator,
        // which has to be started first. They are written before the Workflow is made, so it finds
        // them when it opens the folder.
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
        // Qt reports no focus widget while none of the application's windows is active, so the
        // focus check below has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);

        // The run takes place inside the key click, so the picture of it has to be taken from a
        // signal. The flag keeps the first picture: a later run reaching six rows would otherwise
        // overwrite it.
        bool shotDuringRun = false;
        connect(window.tblSteps->model(), &QAbstractItemModel::rowsInserted, &window, [&] {
            if (!shotDuringRun && window.tblSteps->rowCount() == 6) {
                shotDuringRun = true;
                Shot(window, "line-running.png");
            }
        });
        QTest::keyClicks(window.edtSerial, QStringLiteral("W100"));
        QTest::keyClick(window.edtSerial, Qt::Key_Return);
        QVERIFY2(window.LastResult().Passed(), qPrintable(window.LastResult().reason));
        QCOMPARE(window.lblResult->text(), QStringLiteral("✔ PASS"));
        QVERIFY(window.edtSerial->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        QCOMPARE(window.lstBoards->count(), 1);
        // The bins are summed because the bin a board falls in depends on its error. A sum of 1
        // says the board was added once, wherever it landed.
        const QList<int> &bins = window.histogram->Counts();
        QCOMPARE(std::accumulate(bins.cbegin(), bins.cend(), 0), 1);
        // One board passed on its first run, so the yield is 1 of 1, or 100.0 %. Only the start of
        // the text is compared, which leaves the rest of the line free to change.
        QVERIFY2(window.lblCounters->text().startsWith(QLatin1String("Today: 1 board in 1 run (0 retests), 1 passed, 0 "
                                                                     "failed; first-pass yield 100.0 %")),
            qPrintable(window.lblCounters->text()));
        QStringList steps;
        for (int row = 0; row < window.tblSteps->rowCount(); ++row) {
            steps << window.tblSteps->item(row, 0)->text();
            QVERIFY(window.tblSteps->item(row, 1)->text().endsWith(QLatin1String(" s")));
        }
        // Order is not checked and further rows are allowed, so a board that needs a second
        // calibration pass still satisfies this list.
        for (const char *step : {"Validate", "Initialize", "Measure", "Calibrate 1", "Gate", "Program", "Read back"})
            QVERIFY2(steps.contains(QLatin1String(step)), qPrintable(steps.join(QLatin1Char(','))));
        Shot(window, "line-pass.png");

        // The same board scanned again: the history knows it was burned, and the scanner's Enter
        // does not run it. Scanned once more, the label replaces the field's text, never glued to
        // it, and still confirms nothing.
        QVERIFY(sim.State(QStringLiteral("full")));
        // Compared again after the three scans: an equal count shows that the refused scans sent
        // the board nothing, not even a read.
        const int framesBefore = sim.Log().FrameCount();
        // Rounds 0 and 2 type the label and press Enter, round 1 presses Enter alone. In round 2
        // the field still holds W100, so appended text would read W100W100 and fail the
        // comparison.
        for (int scan = 0; scan < 3; ++scan) {
            if (scan != 1)
                QTest::keyClicks(window.edtSerial, QStringLiteral("W100"));
            QTest::keyClick(window.edtSerial, Qt::Key_Return);
            QCOMPARE(window.edtSerial->text(), QStringLiteral("W100"));
            QCOMPARE(window.lblDuplicate->text(), QStringLiteral("Board W100 was burned once already."));
            // A refused scan leaves the last result alone: it is still the PASS of the first run.
            QCOMPARE(window.LastResult().serial, QStringLiteral("W100"));
            QVERIFY(window.LastResult().Passed());
            QCOMPARE(window.lblResult->text(), QStringLiteral("CONFIRM: burned before — F12"));
            QVERIFY2(window.lblNote->text().contains(QLatin1String("press F12 or Run again")),
                qPrintable(window.lblNote->text()));
            QCOMPARE(window.btnStart->text(), QStringLiteral("Run again"));
        }
        QCOMPARE(sim.Log().FrameCount(), framesBefore);

        // Confirmed with the foot switch, it runs as a retest; it comes back with every bank used:
        // FAIL in red, nothing burned.
        QTest::keyClick(&window, LineWindow::StartKey);
        // The board passed before and fails now because its state was set to full in between. The
        // first run was not a retest, so this second one is number 1.
        QCOMPARE(window.LastResult().outcome, LineOutcome::Fail);
        QCOMPARE(window.LastResult().retest, 1);
        QVERIFY(!window.LastResult().burned);
        QCOMPARE(window.lblResult->text(), QStringLiteral("✘ FAIL"));
        QVERIFY2(window.lblReason->text().startsWith(QLatin1String("W100 RETEST #1: ")),
            qPrintable(window.lblReason->text()));
        // Two runs of one serial are one board, and its latest run decides: 0 passed, 1 failed.
        // The first-pass yield goes by the first run, which passed, so it stays at 100.0 %.
        QVERIFY2(window.lblCounters->text().startsWith(QLatin1String(
                     "Today: 1 board in 2 runs (1 retest), 0 passed, 1 failed; first-pass yield 100.0 %")),
            qPrintable(window.lblCounters->text()));
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        Shot(window, "line-fail.png");

        // After a restart the counters are the history's, and the histogram holds the boards
        // passed only.
        Workflow again(folder.Path());
        again.ChooseProduct(
            CatalogueStore::ReadProduct(again.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        // This window has run no board itself, so whatever it shows at this point was read from
        // the history in the folder.
        LineWindow restarted(again, sim.Port());
        QCOMPARE(restarted.lblCounters->text(), window.lblCounters->text());
        QCOMPARE(restarted.histogram->Counts(), window.histogram->Counts());
        const QList<int> &passedBins = restarted.histogram->Counts();
        // The history holds two runs of W100 by now, a PASS and a FAIL, yet the bins add up to 1:
        // the failed retest put nothing in.
        QCOMPARE(std::accumulate(passedBins.cbegin(), passedBins.cend(), 0), 1);
    }

    void emptySerialDoesNotStart()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        Workflow flow(folder.Path());
        LineWindow window(flow, QStringLiteral("/dev/null"));
        QVERIFY(!window.StartBoard());
        QVERIFY(window.tblSteps->rowCount() == 0);
        // There is no board on this port either, so the refusal alone would prove little. The
        // note's text shows that the missing serial number was given as the cause.
        QVERIFY(window.lblNote->text().contains(QLatin1String("serial number")));
    }

    // Stop during the run ends it before the burn: nothing burned, the stop in the history, and
    // the board neither passed nor failed.
    void stopBeforeTheBurnBurnsNothing()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = StationIni(sim)}));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        // Stop is checked three times: disabled before the run, enabled during it and disabled
        // again afterwards.
        QVERIFY(!window.btnStop->isEnabled());
        bool stopEnabled = false;
        QString scanNote;
        // Filling a cell emits itemChanged inside the run, which lets the test act between two
        // steps as an operator would. The signal comes again for later cells, so scanNote and
        // stopEnabled also serve as flags that keep each action to one time.
        connect(window.tblSteps, &QTableWidget::itemChanged, &window, [&](QTableWidgetItem *item) {
            // A scan during the run is refused where the operator sees it, not dropped.
            if (item->column() == 0 && item->text() == QLatin1String("Validate") && scanNote.isEmpty()) {
                QTest::keyClicks(window.edtSerial, QStringLiteral("NEXT1"));
                QTest::keyClick(window.edtSerial, Qt::Key_Return);
                scanNote = window.lblNote->text();
            }
            if (item->column() == 0 && item->text().startsWith(QLatin1String("Calibrate")) && !stopEnabled) {
                // Read before the click, because the button may change state as soon as the stop
                // is taken.
                stopEnabled = window.btnStop->isEnabled();
                QTest::mouseClick(window.btnStop, Qt::LeftButton);
            }
        });
        window.edtSerial->setText(QStringLiteral("STOP1"));
        // True means that a run was started, not that it went well: this one is stopped and
        // StartBoard still returns true. A refused start returns false.
        QVERIFY(window.StartBoard());
        const LineResult &result = window.LastResult();
        QVERIFY(stopEnabled);
        QVERIFY2(scanNote.contains(QLatin1String("A board is running")), qPrintable(scanNote));
        QVERIFY2(result.Stopped(), qPrintable(result.reason));
        QCOMPARE(result.outcome, LineOutcome::StationError);
        QVERIFY(!result.burned);
        QCOMPARE(window.lblResult->text(), QStringLiteral("⚠ STOPPED"));
        QVERIFY2(window.lblReason->text().contains(QLatin1String("not burned")), qPrintable(window.lblReason->text()));
        QVERIFY(window.lblCounters->text().startsWith(QLatin1String("Today: 0 boards")));
        // The simulator's own log of frames is searched as well, so the claim that nothing was
        // burned does not depend on the window or on the result.
        QVERIFY(BurnWrites(sim.Log().Frames()).isEmpty());
        QVERIFY(!window.btnStop->isEnabled());

        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        QStringList gates;
        for (const RecordStore::Step &step : store.Steps(result.session))
            if (step.kind == QLatin1String("Gate"))
                gates << step.outcome + QLatin1Char(' ') + RecordNames::Of(step.reason);
        // Comparing the whole list catches a missing gate as well as a second one. The stop has to
        // appear as exactly one refused gate with the reason Cancelled.
        QCOMPARE(gates, QStringList{QStringLiteral("Refused Cancelled")});
    }

    // Without a meter the readings are typed: the field starts empty, and a reading with its
    // decimal point slipped (900 % of span off) is refused with the range expected and asked
    // again; the board then runs on the readings typed.
    void typedReadingFarOffIsRefusedAndAskedAgain()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        QStringList asked; // each dialog's label as it was shown
        bool emptyEachTime = true;
        bool slipped = false;
        // The reading dialog is modal and holds StartBoard until it is answered, so the answers
        // have to come from a timer that was started before the run. Ticks that find no visible
        // dialog do nothing.
        QTimer answer;
        connect(&answer, &QTimer::timeout, &window, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped while the answer is prepared, so that a tick arriving in between cannot
            // answer the same dialog twice. The start() at the end resumes with the same 20 ms
            // interval.
            answer.stop();
            asked << dialog->labelText();
            emptyEachTime = emptyEachTime && dialog->textValue().isEmpty();
            const std::optional<TestSupport::Meter> meter = sim.ReadMeter(0, 2);
            // The dialog's title tells which of the two points is wanted. Should the simulator
            // give no reading, 0 is typed, and the run then has to cope with a wrong value.
            const bool loaded = dialog->windowTitle() == QLatin1String("Loaded");
            double value = meter ? (loaded ? meter->loaded : meter->noLoad) : 0;
            // Only the first loaded answer is spoilt: about 5 V becomes about 50 V, far above the
            // 6 V limit. The flag lets the repeated question get the true value, so the run can go
            // on.
            if (loaded && !slipped) {
                slipped = true;
                value *= 10;
            }
            dialog->setTextValue(QString::number(value, 'f', 6));
            dialog->accept();
            answer.start();
        });
        answer.start(20);
        window.edtSerial->setText(QStringLiteral("TYPED1"));
        QVERIFY(window.StartBoard());
        answer.stop();
        QVERIFY2(window.LastResult().Passed(), qPrintable(window.LastResult().reason));
        QCOMPARE(window.LastResult().source, QStringLiteral("typed"));
        QVERIFY(emptyEachTime);
        // The first two dialogs ask for the pair, with the slipped value in the second, so the
        // refusal shows in the third. Checking the size first keeps asked[2] within the list.
        QVERIFY(asked.size() >= 3);
        QVERIFY2(
            asked[2].contains(QLatin1String("cannot be this board's output: expected between -1.0000 and 6.0000 V")),
            qPrintable(asked[2]));
    }

    // The result fits a 1024×600 screen, and its word grows with the window, never wider than it.
    void resultWordScalesWithTheWindow()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(), .local = QByteArray()});
        Workflow flow(folder.Path());
        LineWindow window(flow, QStringLiteral("/no/such/port"));
        // The layout does not let a window become smaller than its minimum. Were that above
        // 1024×600, the first resize below would not take effect and the size comparison would
        // fail.
        const QSize minimum = window.minimumSizeHint();
        QVERIFY2(minimum.width() <= 1024 && minimum.height() <= 600,
            qPrintable(QStringLiteral("%1×%2").arg(minimum.width()).arg(minimum.height())));
        QCOMPARE(window.lblResult->text(), QStringLiteral("⚠ STATION ERROR")); // no such port
        // Starting at 0 accepts any first size, and the second has to be larger than the first. A
        // font set in points would fail at once, since pixelSize() is -1 for it.
        int pixels = 0;
        for (const QSize size : {QSize(1024, 600), QSize(1920, 1080)}) {
            window.resize(size);
            window.show();
            // The font is read once the window is on screen, when the layout has given the label
            // its new width.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.size(), size);
            const QFont font = window.lblResult->font();
            QVERIFY2(font.pixelSize() > pixels, qPrintable(QString::number(font.pixelSize())));
            QVERIFY(QFontMetrics(font).horizontalAdvance(window.lblResult->text()) <= window.lblResult->width());
            pixels = font.pixelSize();
        }
        // At 1920×1080 the word has to be at least 100 pixels high; growing by a pixel or two from
        // a small size would not do.
        QVERIFY(pixels >= 100);
    }

    // After LockAfterFailures FAILs in a row the station locks, also across a restart, until the
    // administrator password releases it; the lock and the release are in the history.
    void failuresInARowLockTheStationUntilTheEngineerReleasesIt()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        // A board in the state full fails each run with no free bank, so the failures needed for
        // the lock come without any fault in the station.
        QVERIFY(StartLineBoard(sim, folder.Path(), {QStringLiteral("--state"), QStringLiteral("full")}));
        QVERIFY(folder.Write({.local = StationIni(sim) + "[Line]\nLockAfterFailures=2\n"}));
        const auto open = [&](Workflow &flow) {
            flow.ChooseProduct(CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")),
                Workflow::Remember::ThisRun);
        };
        Workflow flow(folder.Path());
        // The settings hold a hash of the password. It is written before the window is built, and
        // the release further down is checked against it.
        LocalSettings::SetAdminPasswordHash(flow.LocalSettingsFile(), HashAdminPassword(QStringLiteral("engineer")));
        open(flow);
        LineWindow window(flow, sim.Port());
        window.show();
        for (const char *serial : {"F1", "F2"}) {
            // Tested at the start of each round: with a limit of 2, the station has to be open
            // before F1 and still open after one failure. The second failure, F2, then locks it.
            QVERIFY(!window.Locked());
            window.edtSerial->setText(QLatin1String(serial));
            QVERIFY(window.StartBoard());
            QCOMPARE(window.LastResult().outcome, LineOutcome::Fail);
        }
        QVERIFY(window.Locked());
        // The board that locked it still reads as what it was; the lock is said beside it.
        QCOMPARE(window.lblResult->text(), QStringLiteral("✘ FAIL"));
        QVERIFY2(window.lblNote->text().contains(QLatin1String("the station is locked")),
            qPrintable(window.lblNote->text()));
        QVERIFY(window.btnRelease->isVisible());
        QVERIFY(!window.btnStart->isEnabled());
        window.edtSerial->setText(QStringLiteral("F3"));
        QVERIFY(!window.StartBoard());
        // The refused start does change the big word: it read FAIL for the board before, and says
        // LOCKED once somebody tries to go on.
        QCOMPARE(window.lblResult->text(), QStringLiteral("⚠ LOCKED"));
        {
            // A second Workflow and window on the same folder stand for a restart. They have seen
            // no failure themselves, so the lock can only come from what was stored.
            Workflow again(folder.Path());
            open(again);
            QVERIFY(LineWindow(again, sim.Port()).Locked());
        }

        QStringList passwords{QStringLiteral("guess"), QStringLiteral("engineer")};
        QTimer answer;
        connect(&answer, &QTimer::timeout, &window, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            // The empty list is tested before takeFirst, which must not be called on a list with
            // no entries. Each click on Release opens one dialog and uses up one password: the
            // wrong one first, then the right one.
            if (!dialog || !dialog->isVisible() || passwords.isEmpty())
                return;
            dialog->setTextValue(passwords.takeFirst());
            dialog->accept();
        });
        answer.start(20);
        QTest::mouseClick(window.btnRelease, Qt::LeftButton);
        // The click returns after the dialog has been answered and closed, so the outcome can be
        // checked at once. A wrong password leaves the lock in place and the button usable for the
        // next try.
        QVERIFY(window.Locked());
        QVERIFY2(window.lblNote->text().contains(QLatin1String("not the administrator password")),
            qPrintable(window.lblNote->text()));
        QTest::mouseClick(window.btnRelease, Qt::LeftButton);
        answer.stop();
        QVERIFY(!window.Locked());
        {
            Workflow again(folder.Path());
            open(again);
            // The release has to be stored just as the lock was; otherwise a restart would lock
            // the station again.
            QVERIFY(!LineWindow(again, sim.Port()).Locked());
        }

        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString()));
        QStringList events;
        // The lock and the release are kept as sessions without a serial, which sets them apart
        // from the runs of F1 and F2. They are expected in the order they happened, lock first.
        for (const RecordStore::Session &session : store.Sessions({}))
            if (session.serial.isEmpty())
                events << store.Steps(session.id).first().message;
        QCOMPARE(events.size(), 2);
        QVERIFY2(
            events[0].startsWith(QLatin1String("Station locked: 2 boards failed in a row")), qPrintable(events[0]));
        QVERIFY2(events[1].startsWith(QLatin1String("Station released")), qPrintable(events[1]));
    }

    // With no product saved, the one the list shows is the one a board runs under; a pick in
    // the list is saved for the next start.
    void productShownIsTheProductUsedAndAPickIsSaved()
    {
        SettingsFolder folder({.config = QByteArray(),
            .catalogue = Catalogue() +
                "[LC-10V]\nName=Load cell 0-10 V\nMeasureUnit=V\nOutputLow=0\nOutputHigh=10\n"
                "ExcitedVoltage=5\nInputSpan=2\nInputZero=0\nTimesFactor=1\n",
            .local = QByteArray()});
        Workflow flow(folder.Path());
        LineWindow window(flow, QStringLiteral("/dev/null"));
        // ChooseProduct was not called and no model is saved, so the window itself has to bring
        // the list and the workflow into line.
        QCOMPARE(flow.Product().Model, window.cbbProduct->currentText());
        QVERIFY(!flow.Product().Model.isEmpty());
        // Only the product part has to be in order here. Parts such as the port may fail, as no
        // board is connected.
        for (const PartStatus &part : window.Parts())
            if (part.part == StationPart::Product)
                QVERIFY2(part.ok, qPrintable(part.text));

        QCOMPARE(window.cbbProduct->count(), 2);
        // With two entries, 1 minus the current index is the other one: 0 gives 1 and 1 gives 0.
        const QString other = window.cbbProduct->itemText(1 - window.cbbProduct->currentIndex());
        window.cbbProduct->setCurrentText(other);
        QCOMPARE(flow.Product().Model, other);
        Workflow next(folder.Path());
        // A new Workflow reads the folder afresh, so this tests what was saved and not what the
        // first one still holds in memory.
        QCOMPARE(next.SavedModel(), other);
    }

    // The chosen product's incoming boards have shifted at the latest board: a banner says since
    // when, which way, and that it is the boards, not the station; a product whose boards keep
    // their level shows none.
    void driftOfTheProductIsShown()
    {
        const QByteArray other = "[LC-10V]\nName=Load cell 0-10 V\nMeasureUnit=V\nInputPolarity=0\nDoutMode=0\n"
                                 "OutputLow=0\nOutputHigh=10\nExcitedVoltage=5\nInputSpan=2\nInputZero=0\n"
                                 "PlusFactor=0\nTimesFactor=1\n";
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue(other), .local = QByteArray()});
        // Two hours back leaves room for 30 boards one minute apart: the last starts 29 minutes
        // after the first, still well in the past.
        const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
        {
            // The block closes the store before the window opens the same history.
            RecordStore store;
            QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
            // As found ±0.01 % of span, then +0.05 % (some 2.5 σ) from board 20 on; the other
            // product's boards stay at ±0.01 %.
            for (int i = 0; i < 30; ++i) {
                // Even boards lie 0.0005 V above 5 V and odd ones as much below, so the usual
                // level averages zero but has a spread, against which a shift can be measured.
                const double level = i % 2 == 0 ? 5.0005 : 4.9995;
                HistoryFill::Board b;
                b.serial = QStringLiteral("D%1").arg(i);
                b.product = QStringLiteral("LC-5V");
                b.started = first.addSecs(i * 60);
                b.asFound = {0.0, i >= 20 ? 5.0025 : level};
                QVERIFY(HistoryFill::Record(store, b) > 0);
                // The same record is reused for the other product with the same start time. The
                // two series lie interleaved in the history, so the window has to tell them apart
                // by product.
                b.serial = QStringLiteral("E%1").arg(i);
                b.product = QStringLiteral("LC-10V");
                b.asFound = {0.0, level};
                QVERIFY(HistoryFill::Record(store, b) > 0);
            }
        }
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, QStringLiteral("/dev/null"));
        // The window is never shown, so isVisible() would be false for the label in either case.
        // isVisibleTo asks whether it would appear if the window did.
        QVERIFY(window.lblDrift->isVisibleTo(&window));
        // The banner names the start of board 20, the first one at the new level: 20 minutes after
        // the first board, given in local time although the records were filled in UTC.
        QCOMPARE(window.lblDrift->text(),
            QStringLiteral("Incoming boards have shifted since %1: their as-found error runs above its usual level "
                           "(CUSUM for a 1 σ shift; about one false alarm in 20 000 boards). This is the boards "
                           "arriving, not the station's reference: tell the supervisor.")
                .arg(first.addSecs(20 * 60).toLocalTime().toString(QStringLiteral("HH:mm"))));
        // Picking the other product has to bring the banner up to date at once, without a new
        // window.
        window.cbbProduct->setCurrentIndex(window.cbbProduct->findText(QStringLiteral("LC-10V")));
        QVERIFY(!window.lblDrift->isVisibleTo(&window));
    }

    // A board failure is red and counted; a station fault is amber, tells nobody to scrap the
    // board, and is not counted.
    void outcomeShownInItsColourAndCountedOnlyWhenJudged_data()
    {
        QTest::addColumn<QString>("state"); // the board's life state
        QTest::addColumn<QString>("console"); // a command to the simulator before the run
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("code");
        // The first two rows put the board in a bad state and the last two break the station
        // around a good board. The outcome travels as an int, so the table needs no meta type for
        // the enum.
        QTest::newRow("no free bank") << QStringLiteral("full") << QString() << int(LineOutcome::Fail)
                                      << QStringLiteral("NoFreeBank");
        QTest::newRow("wrong marker") << QStringLiteral("wrong-marker") << QString() << int(LineOutcome::Fail)
                                      << QStringLiteral("WrongMarker");
        QTest::newRow("meter overload") << QString() << QStringLiteral("scpi-fault meter overload")
                                        << int(LineOutcome::StationError) << QStringLiteral("InstrumentFault");
        QTest::newRow("port lost") << QString() << QStringLiteral("fault disconnect after 14")
                                   << int(LineOutcome::StationError) << QStringLiteral("PortLost");
    }
    void outcomeShownInItsColourAndCountedOnlyWhenJudged()
    {
        QFETCH(QString, state);
        QFETCH(QString, console);
        QFETCH(int, outcome);
        QFETCH(QString, code);
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = StationIni(sim)}));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        // The station has to be in order before the fault is brought in. The size is compared too,
        // because an empty list of parts would have no first problem either.
        QVERIFY2(window.Parts().size() == qsizetype(StationCheck::AllParts.size()) &&
                !StationCheck::FirstProblem(window.Parts()),
            qPrintable(window.lblReason->text()));
        if (!state.isEmpty())
            QVERIFY(sim.State(state));
        // Command gives back the simulator's answer that matches the pattern; an empty one means
        // the fault was not confirmed, and the run would then test nothing.
        if (!console.isEmpty())
            QVERIFY(!sim.Command(console, QStringLiteral("^(fault|meter): ")).isEmpty());

        QTest::keyClicks(window.edtSerial, QStringLiteral("C1"));
        QTest::keyClick(window.edtSerial, Qt::Key_Return);
        const LineResult &result = window.LastResult();
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.reasonCode, code);
        QVERIFY(!result.burned);
        // The colour is taken from the label's palette, so it is checked apart from the word: red
        // for a failed board, amber for a station error.
        const QColor band = window.lblResult->palette().color(QPalette::Window);
        if (outcome == int(LineOutcome::Fail)) {
            QCOMPARE(window.lblResult->text(), QStringLiteral("✘ FAIL"));
            QCOMPARE(band, QColor(0xC6, 0x28, 0x28));
            QVERIFY2(window.lblCounters->text().startsWith(
                         QLatin1String("Today: 1 board in 1 run (0 retests), 0 passed, 1 failed")),
                qPrintable(window.lblCounters->text()));
        } else {
            QCOMPARE(window.lblResult->text(), QStringLiteral("⚠ STATION ERROR"));
            QCOMPARE(band, QColor(0xE6, 0x8A, 0x00));
            QVERIFY2(window.lblReason->text().contains(QLatin1String("call the engineer")),
                qPrintable(window.lblReason->text()));
            // Case is ignored, so the phrase is also caught at the start of a sentence. The board
            // was not judged and may be good.
            QVERIFY(!window.lblReason->text().contains(QLatin1String("set it aside"), Qt::CaseInsensitive));
            // What to do stands whole under the word, at the smallest screen a station has; the
            // engineer's detail is one click away.
            window.resize(1024, 600);
            // The layout follows a resize through posted events; without this the label could
            // still have its old width and height when it is measured.
            QCoreApplication::processEvents();
            // The text is wrapped at the label's real width in a rectangle 10000 pixels high, far
            // more than it can fill, so the height that comes back is what it needs. A larger
            // value than the label's height would mean lines cut off.
            const QRect needed = QFontMetrics(window.lblReason->font())
                                     .boundingRect(QRect(0, 0, window.lblReason->width(), 10000),
                                         Qt::TextWordWrap | Qt::AlignHCenter, window.lblReason->text());
            QVERIFY2(needed.height() <= window.lblReason->height(),
                qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(window.lblReason->height())));
            QVERIFY(!window.lblDetail->isVisible());
            QTest::mouseClick(window.btnDetails, Qt::LeftButton);
            QVERIFY(window.lblDetail->isVisible());
            QCOMPARE(window.lblDetail->text(), result.reason);
            // The run is left out of the boards, which stay at 0, but it does not vanish: station
            // errors have a count of their own in the same line.
            QVERIFY2(window.lblCounters->text().startsWith(QLatin1String("Today: 0 boards")),
                qPrintable(window.lblCounters->text()));
            QVERIFY(window.lblCounters->text().contains(QLatin1String("1 station error (not counted)")));
        }
        QVERIFY(BurnWrites(sim.Log().Frames()).isEmpty());
    }

    // Start is refused while a part of the station fails, with the part's cause on the panel;
    // once it is put right, a check on demand lets the board run.
    void stationCheckRefusesStartUntilPutRight()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = StationIni(sim) + "[Records]\nDatabase=garbage.sqlite\n"}));
        QFile garbage(QDir(folder.Path()).filePath(QStringLiteral("garbage.sqlite")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The file must have content, as SQLite takes an empty file for a new database. It is
        // closed before the Workflow is built, so the bytes are on disk when the history is
        // opened.
        garbage.write(QByteArray(8192, '\x5A'));
        garbage.close();
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        const std::optional<PartStatus> problem = StationCheck::FirstProblem(window.Parts());
        QVERIFY(problem);
        // The part is compared as well as the text, since another failing part would also refuse
        // the start and hide what is tested here.
        QCOMPARE(problem->part, StationPart::History);
        QVERIFY2(problem->text.contains(QLatin1String("not a board history")), qPrintable(problem->text));
        QCOMPARE(window.lblResult->text(), QStringLiteral("⚠ STATION ERROR"));
        QVERIFY(window.lblReason->text().contains(QLatin1String("History")));

        window.edtSerial->setText(QStringLiteral("C2"));
        QVERIFY(!window.StartBoard());
        // No step was listed, so the start was refused before the run began and not broken off
        // during it.
        QCOMPARE(window.tblSteps->rowCount(), 0);

        QVERIFY(garbage.remove());
        // Removing the file does not by itself change what the window shows; the button asks for a
        // new check, which then finds no problem.
        QTest::mouseClick(window.btnCheck, Qt::LeftButton);
        QVERIFY(!StationCheck::FirstProblem(window.Parts()));
        // The serial is not entered again: the refused start left C2 in the field, and the board
        // runs under it.
        QVERIFY(window.StartBoard());
        QVERIFY2(window.LastResult().Passed(), qPrintable(window.LastResult().reason));
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestLineWindow)
#include "test_line_window.moc"
