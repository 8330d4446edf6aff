/*
 * Checks the dialog that asks for confirmation before a bank is programmed: its layout, its label
 * text and the result it closes with. The dialog gets a BoardInfo and a callback that does the
 * programming, so a test can pass ProgramBank on a FakeBoard or a lambda with a fixed outcome,
 * click a button and read result(). Message boxes land in a recorder that init() builds and
 * cleanup() destroys, and tests announce a text with Expect() before the click that raises it. The
 * recorder also samples the dialog's visibility, which shows whether a box came before or after
 * closing.
 */
#include "BoxRecorder.h"
#include "FakeBoard.h"
#include "RegisterImage.h"
#include "TfrmWriteOTP.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <stdexcept>

using TestSupport::FakeBoard;

class TestWriteOtpDialog : public QObject {
    Q_OBJECT

    std::optional<TestSupport::BoxRecorder> boxes;
    // One entry per recorded box, so comparing with a one-element list checks the number of boxes
    // as well as the visibility.
    QList<bool> dialogVisibleAtBox;
    // Stays null unless a test sets it to its local dialog; a box recorded meanwhile counts as
    // "not visible".
    TfrmWriteOTP *watched = nullptr;

private Q_SLOTS:
    void init()
    {
        dialogVisibleAtBox.clear();
        watched = nullptr;
        boxes.emplace([this](const Messages::Box &) { dialogVisibleAtBox.append(watched && watched->isVisible()); });
    }
    void cleanup() { boxes.reset(); }

    void controlsAreLaidOutAsDesigned()
    {
        BoardInfo info;
        TfrmWriteOTP dlg(info, {});
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Waring!"));
        QCOMPARE(dlg.size(), QSize(289, 126));
        // Equal minimum and maximum sizes are what make the dialog impossible to resize.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(dlg.windowFlags().testFlag(Qt::Tool));
        QCOMPARE(dlg.font().family(), QStringLiteral("Arial"));
        QCOMPARE(dlg.font().pixelSize(), 12);

        auto *lblInfo = dlg.findChild<QLabel *>(QStringLiteral("lblInfo"));
        auto *label3 = dlg.findChild<QLabel *>(QStringLiteral("Label3"));
        auto *btnOK = dlg.findChild<QPushButton *>(QStringLiteral("btnOK"));
        auto *btnCancel = dlg.findChild<QPushButton *>(QStringLiteral("btnCancel"));
        QVERIFY(lblInfo && label3 && btnOK && btnCancel);
        // The dialog has not been opened yet, so the label has no BANK line; that line is expected
        // after open().
        QCOMPARE(lblInfo->text(), QStringLiteral("Number of remaining program: 4 time(s)"));
        QCOMPARE(lblInfo->pos(), QPoint(32, 16));
        QCOMPARE(label3->text(), QStringLiteral("DO YOU WANT TO CONTINUE?"));
        QCOMPARE(label3->geometry(), QRect(53, 56, 175, 15));
        QCOMPARE(btnOK->text(), QStringLiteral("&Yes"));
        QCOMPARE(btnOK->geometry(), QRect(64, 88, 75, 25));
        QCOMPARE(btnCancel->text(), QStringLiteral("&No"));
        QCOMPARE(btnCancel->geometry(), QRect(160, 88, 75, 25));
        QCOMPARE(btnOK->nextInFocusChain(), static_cast<QWidget *>(btnCancel));
    }

    void labelShowsBoardInfoOfEachShow_data()
    {
        QTest::addColumn<int>("programCount");
        QTest::addColumn<int>("freeBank");
        QTest::addColumn<QString>("text");
        // The remaining count is 4 minus programCount: 0 used gives 4, and 3 used gives 1 in the
        // next row.
        QTest::newRow("new board") << 0 << 1
                                   << QStringLiteral(
                                          "Number of remaining program: 4 time(s)\r\nBANK[1] will be programed!");
        QTest::newRow("last programming")
            << 3 << 7 << QStringLiteral("Number of remaining program: 1 time(s)\r\nBANK[7] will be programed!");
    }
    void labelShowsBoardInfoOfEachShow()
    {
        QFETCH(int, programCount);
        QFETCH(int, freeBank);
        QFETCH(QString, text);
        // Differs from both data rows, so a label left over from the first open(), with 2
        // programmings used and bank 3, cannot pass.
        BoardInfo info{2, 3, true};
        TfrmWriteOTP dlg(info, {});
        dlg.open();
        dlg.reject();

        // The dialog was built before this assignment, so it passes only if open() reads the
        // caller's BoardInfo again instead of relying on what the constructor saw.
        info = BoardInfo{programCount, freeBank, true};
        dlg.open();
        QCOMPARE(dlg.lblInfo->text(), text);
        QVERIFY(dlg.lblInfo->height() > dlg.fontMetrics().height()); // two lines
        dlg.reject();
    }

    void isCentredOnItsParent()
    {
        QWidget main;
        main.setGeometry(300, 200, 597, 648);
        main.show();
        BoardInfo info{0, 1, true};
        TfrmWriteOTP dlg(info, {}, &main);
        dlg.open();
        const QPoint offset = dlg.geometry().center() - main.geometry().center();
        // Manhattan length adds both distances: an offset of 10 across and 25 down gives 35 and
        // passes, 20 and 20 gives 40 and fails.
        QVERIFY2(
            offset.manhattanLength() < 40, qPrintable(QStringLiteral("offset %1,%2").arg(offset.x()).arg(offset.y())));
        dlg.reject();
    }

    void noAndCloseBoxWriteNothing_data()
    {
        QTest::addColumn<bool>("useCloseBox");
        QTest::newRow("&No") << false;
        QTest::newRow("close box") << true;
    }
    void noAndCloseBoxWriteNothing()
    {
        QFETCH(bool, useCloseBox);
        FakeBoard board;
        BoardInfo info{0, 1, true};
        std::uint16_t checksum = 0;
        // A working callback rather than an empty one: if No or the close box ran it, the fake
        // board's log would show the access.
        TfrmWriteOTP dlg(info, [&] {
            return ProgramBank(board, RegisterImage{1, 2, 3, 4, 5}, info, checksum, [](int) {});
        });
        dlg.open();
        if (useCloseBox)
            dlg.close();
        else
            QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);

        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        QVERIFY(board.log.empty());
        QVERIFY(boxes->Boxes().isEmpty());
    }

    void yesProgramsTheBoardAndShowsFinishBehindOpenDialog()
    {
        FakeBoard board;
        BoardInfo info{0, 1, true};
        std::uint16_t checksum = 0;
        const RegisterImage image{0x1234, 0xBEEF, 0x0A05, 0x4000, 0x0123};
        const QString finished = QStringLiteral("Program finished. re-power up and check the output accuracy");
        boxes->Expect(finished);
        // The callback holds references to board, image, info and checksum. They are declared
        // before dlg and therefore outlive it.
        TfrmWriteOTP dlg(info, [&] { return ProgramBank(board, image, info, checksum, [](int) {}); });
        // Has to be set before the click, because the recorder reads it at the moment the finish
        // box is raised.
        watched = &dlg;
        dlg.open();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);

        QCOMPARE(boxes->Texts(), QStringList{finished});
        // True means that the box came up while the dialog was still open; the dialog is gone only
        // after the click has been handled.
        QCOMPARE(dialogVisibleAtBox, QList<bool>{true});
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(board.registers[72], image.ZeroDac);
        QCOMPARE(board.registers[68], std::uint16_t{1});
    }

    void yesClosesWithResultOfOutcome_data()
    {
        QTest::addColumn<bool>("ok");
        // Separates the two kinds of failure: with ok false, attempted true must close with
        // ProgramFailed, and attempted false with Rejected, as if the operator had said No.
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<int>("result");
        QTest::newRow("programmed") << true << true << int(QDialog::Accepted);
        QTest::newRow("attempted but failed") << false << true << int(TfrmWriteOTP::ProgramFailed);
        QTest::newRow("refused, nothing written") << false << false << int(QDialog::Rejected);
    }
    void yesClosesWithResultOfOutcome()
    {
        QFETCH(bool, ok);
        QFETCH(bool, attempted);
        QFETCH(int, result);
        BoardInfo info{0, 1, true};
        int runs = 0;
        boxes->Expect(QStringLiteral("outcome text"));
        TfrmWriteOTP dlg(info, [&] {
            ++runs;
            return ProgramOutcome{ok, QStringLiteral("outcome text"), attempted};
        });
        dlg.open();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);

        QCOMPARE(runs, 1);
        QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("outcome text")});
        QCOMPARE(dlg.result(), result);
    }

    void failingProgramIsReportedAsAttempted()
    {
        BoardInfo info{0, 1, true};
        boxes->Expect(QStringLiteral("port vanished"));
        // An exception carries no attempted flag. The dialog has to show its what() text and take
        // the worse case, ProgramFailed, since writing may have begun.
        TfrmWriteOTP dlg(info, []() -> ProgramOutcome { throw std::runtime_error("port vanished"); });
        dlg.open();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);

        QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("port vanished")});
        QCOMPARE(dlg.result(), int(TfrmWriteOTP::ProgramFailed));
    }

    // The check reads let events through; a second Yes or the close box must not interfere.
    void clicksDuringProgrammingAreIgnored()
    {
        BoardInfo info{0, 1, true};
        int runs = 0;
        boxes->Expect(QStringLiteral("done"));
        // The callback needs the dialog, which does not exist until its constructor has received
        // the callback. The pointer is filled in before open(), so it is valid when Yes runs the
        // callback.
        TfrmWriteOTP *dialog = nullptr;
        TfrmWriteOTP dlg(info, [&] {
            ++runs;
            // Re-enters the Yes handler from inside its own callback; runs would reach 2 if the
            // nested click started another programming.
            dialog->btnOK->click();
            // If this took effect, the dialog would close as Rejected in mid-run, instead of the
            // Accepted expected below.
            dialog->reject();
            return ProgramOutcome{true, QStringLiteral("done"), true};
        });
        dialog = &dlg;
        dlg.open();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);

        QCOMPARE(runs, 1);
        QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("done")});
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestWriteOtpDialog)
#include "test_write_otp_dialog.moc"
