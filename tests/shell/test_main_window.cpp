#include "LabeledEdit.h"
#include "NumberText.h"
#include "Product.h"
#include "ProfileFile.h"
#include "RegisterLink.h"
#include "TfrmProducts.h"
#include "Workflow.h"
#include "BoxRecorder.h"
#include "SettingsFolder.h"
#include "TfrmMain.h"
#include "WebAddress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using TestSupport::BoxRecorder;

namespace {
// Asks the operator to select a product first. The recorder compares whole texts, so this has to
// match the window's message character for character.
const QString NoProduct = QStringLiteral("请先选择一个产品!");
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // The window works on files in this folder, so the folder is created first and removed last.
    std::unique_ptr<TestSupport::SettingsFolder> folder;
    std::optional<BoxRecorder> boxes;
    std::unique_ptr<TfrmMain> window;

    QString ConfigPath() const { return folder->ConfigPath(); }
    QString Setting(const QString &key) const
    {
        return ProfileFile(ConfigPath()).ReadString(QStringLiteral("System"), key, QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TestSupport::SettingsFolder>();
        QVERIFY(folder->Valid());
        boxes.emplace();
        // The separator is shared by the whole process rather than owned by a window, so it is set
        // before the window is built and formats its numbers.
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        // A fixed port list replaces the machine's own, so the results do not depend on the
        // hardware of the computer running the tests.
        window = std::make_unique<TfrmMain>(folder->Path(), [](const QString &) {
            return QStringList{QStringLiteral("COM1"), QStringLiteral("COM10"), QStringLiteral("COM2")};
        });
    }
    void cleanup()
    {
        // The window goes first, while the recorder can still catch a box and the folder still
        // exists.
        window.reset();
        boxes.reset();
        folder.reset();
        // The "comma under comma" row leaves a comma behind, which would change how later tests
        // parse and format numbers.
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
    }

    void clientAreaIsFixed()
    {
        QCOMPARE(window->size(), QSize(597, 648));
        QCOMPARE(window->minimumSize(), QSize(597, 648));
        QCOMPARE(window->maximumSize(), QSize(597, 648));
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        // This is the title the window is built with. Start-up replaces it when the window is
        // shown: with no RunMode saved, test_startup expects "Tovrin (Custom)".
        QCOMPARE(window->windowTitle(), QStringLiteral("QUENLAR Amplifier Manager"));
        QCOMPARE(window->font().family(), QStringLiteral("Arial"));
        QCOMPARE(window->font().pixelSize(), 12);
    }

    void controlsStandWhereTheLayoutSays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        // Positions are relative to the parent named in the row, not to the window.
        QTest::addColumn<QRect>("rect"); // width or height 0: sized to its content
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");

        const QString top = QStringLiteral("pnlTop"), work = QStringLiteral("pnlWork");
        const QString g1 = QStringLiteral("GroupBox1"), g2 = QStringLiteral("GroupBox2");
        // Uses the object name as the row name too, so a failure names the control at once.
        auto row = [](const char *name, const QString &parent, QRect r, const QString &text, int px) {
            QTest::newRow(name) << QString::fromLatin1(name) << parent << r << text << px;
        };
        row("pnlTop", QStringLiteral("frmMain"), QRect(0, 0, 597, 45), QString(), 12);
        row("lblPort", top, QRect(17, 13, 0, 0), QStringLiteral("COM Port"), 21);
        row("cbxPort", top, QRect(129, 9, 128, 0), QString(), 21);
        row("btnOpen", top, QRect(261, 7, 97, 32), QStringLiteral("&Open"), 21);
        row("imgLogo", top, QRect(453, 1, 144, 43), QString(), 12);
        // The three bands fill the window's height without a gap: 45 + 584 = 629, where stbMain
        // starts, and 629 + 19 = 648.
        row("pnlWork", QStringLiteral("frmMain"), QRect(0, 45, 597, 584), QString(), 12);
        row("lblBoardType", work, QRect(14, 13, 0, 0), QStringLiteral("Board Type"), 21);
        row("btnProduct", work, QRect(136, 7, 433, 32), QString(), 21);
        row("lblDescription", work, QRect(14, 45, 0, 0), QStringLiteral("Description"), 21);
        row("pnlProductName", work, QRect(136, 48, 436, 57), QString(), 12);
        row("lblStep1", work, QRect(17, 117, 0, 0), QStringLiteral("1."), 29);
        row("btnChipCheck", work, QRect(59, 117, 510, 32), QStringLiteral("&Validate Board"), 21);
        // The group's title has 29 pixel type while the edits inside have 21, so the edits must
        // set their own font instead of inheriting the group's.
        row("GroupBox1", work, QRect(8, 152, 577, 169), QStringLiteral("2."), 29);
        row("leInputZero", g1, QRect(16, 60, 281, 32), QString(), 21);
        row("leInputSpan", g1, QRect(306, 60, 263, 32), QString(), 21);
        row("leDesireOutLow", g1, QRect(16, 127, 281, 32), QStringLiteral("0"), 21);
        row("leDesireOutHigh", g1, QRect(306, 127, 263, 32), QStringLiteral("5"), 21);
        row("lblStep3", work, QRect(17, 335, 0, 0), QStringLiteral("3."), 29);
        row("btnInit", work, QRect(59, 333, 510, 32), QStringLiteral("&Initialize"), 21);
        row("GroupBox2", work, QRect(8, 368, 577, 105), QStringLiteral("4."), 29);
        row("leMeasuredOutLow", g2, QRect(16, 62, 281, 32), QString(), 21);
        row("leMeasuredOutHigh", g2, QRect(306, 62, 263, 32), QString(), 21);
        // Lies over the top edge of GroupBox2, at 369 against 368, but is a child of pnlWork, so
        // its position counts from the panel.
        row("ckxReverseInput", work, QRect(74, 369, 191, 32), QStringLiteral("Reverse Polarity"), 21);
        row("lblStep5", work, QRect(17, 482, 0, 0), QStringLiteral("5."), 29);
        row("btnCorrect", work, QRect(59, 480, 510, 32), QStringLiteral("&Calibrate"), 21);
        row("lblStep6", work, QRect(17, 522, 0, 0), QStringLiteral("6."), 29);
        row("btnWriteOTP", work, QRect(59, 520, 510, 32), QStringLiteral("!!! &Program !!!"), 21);
        row("stbMain", QStringLiteral("frmMain"), QRect(0, 629, 597, 19), QString(), 12);
        // Ends flush with the window's right edge: 248 + 349 = 597.
        row("lblWebsite", QStringLiteral("stbMain"), QRect(248, 0, 349, 19),
            QStringLiteral("QUENLAR  ") + QLatin1String(WebAddress), 12);
    }

    void controlsStandWhereTheLayoutSays()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        QFETCH(int, pixels);

        // findChild() searches through nested children, so it finds a control under the wrong
        // parent as well; the parent's name is therefore compared separately.
        auto *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        QCOMPARE(w->pos(), rect.topLeft());
        if (rect.width() > 0)
            QCOMPARE(w->width(), rect.width());
        if (rect.height() > 0)
            QCOMPARE(w->height(), rect.height());
        QCOMPARE(w->font().pixelSize(), pixels);
        // Stays null for panels, the combo box and the status bar, which match none of the casts
        // below. Qt compares null and empty strings as equal, so their rows can expect QString().
        QString shown;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            shown = e->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            shown = g->title();
        QCOMPARE(shown, text);
    }

    void editLabelsStandJustAboveTheirEdits_data()
    {
        QTest::addColumn<QString>("name");
        // These are the captions before a product is shown. ShowCurrentProduct() rewrites the four
        // output captions with the product's unit, while the sensor captions keep mV/V.
        QTest::addColumn<QString>("label");
        QTest::newRow("leInputZero") << "leInputZero"
                                     << "Sensor no load input (mV/V)";
        QTest::newRow("leInputSpan") << "leInputSpan"
                                     << "Sensor loaded input (mV/V)";
        QTest::newRow("leDesireOutLow") << "leDesireOutLow"
                                        << "Desired no load output(mA)";
        QTest::newRow("leDesireOutHigh") << "leDesireOutHigh"
                                         << "Desired loaded output(mA)";
        QTest::newRow("leMeasuredOutLow") << "leMeasuredOutLow"
                                          << "Measured no load output(mA）";
        QTest::newRow("leMeasuredOutHigh") << "leMeasuredOutHigh"
                                           << "Measured loaded output";
    }

    void editLabelsStandJustAboveTheirEdits()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        auto *edit = window->findChild<LabeledEdit *>(name);
        QVERIFY(edit);
        QLabel *caption = edit->EditLabel();
        QCOMPARE(caption->text(), label);
        // The caption is a sibling of the edit, not its child, which is why both positions can be
        // compared directly.
        QCOMPARE(caption->parentWidget(), edit->parentWidget());
        QCOMPARE(caption->x(), edit->x());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. For an edit at y =
        // 60 the caption's last row must be 59 - LabelSpacing.
        QCOMPARE(caption->geometry().bottom() + 1 + LabeledEdit::LabelSpacing, edit->y());
        QCOMPARE(caption->font().pixelSize(), 21);
    }

    void stepButtonsAndDecorations()
    {
        // Without an open port and a validated board no step may be started, so the four step
        // buttons begin disabled.
        for (QPushButton *b : {window->btnChipCheck, window->btnInit, window->btnCorrect, window->btnWriteOTP}) {
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        }
        // The list type is spelled out because the pointers have different classes, from which the
        // compiler cannot deduce a common element type.
        for (QWidget *w : std::initializer_list<QWidget *>{window->btnOpen, window->cbxPort, window->btnProduct})
            QVERIFY(w->isEnabled());
        QCOMPARE(window->btnWriteOTP->font().family(), QStringLiteral("Arial Black"));
        QCOMPARE(window->btnWriteOTP->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::red));
        // isHidden() asks whether the control itself was hidden. isVisible() would prove nothing
        // here, being false for every child of a window that is not shown.
        QVERIFY(window->ckxReverseInput->isHidden());
        QCOMPARE(window->leInputSpan->toolTip(),
            QStringLiteral("标定时实际加载后传感器输出的灵敏度。请跟据加载百分率推算后填入。"));
        QVERIFY(window->lblVersion->text().startsWith(QStringLiteral("Version ")));
        // QStringLiteral accepts only a literal, so the build has to define TOVRIN_VERSION with
        // its quotes.
        QVERIFY(window->lblVersion->text().contains(QStringLiteral(TOVRIN_VERSION)));
        QVERIFY(window->lblWebsite->text().startsWith(QStringLiteral("QUENLAR  ")));
        // Masks out the vertical flags, which this check leaves open.
        QCOMPARE(window->lblWebsite->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(window->imgLogo->pixmap().size(), QSize(144, 43));
    }

    void showCurrentProductFillsTheWindowAndWritesTheDesiredOutputs()
    {
        // A measurement belongs to the board on the bench, not to the product, so showing a
        // product must leave this text alone.
        window->leMeasuredOutLow->setText(QStringLiteral("4.1"));
        // The values are positional: 10 is the high and 0.5 the low desired output, 2.5 the sensor
        // span and 0.25 the sensor zero. The 1 before the last value is what checks
        // ckxReverseInput. Swapping fields in TProduct would still compile, and only the checks
        // below would notice.
        window->frmProducts->SetCurrent(TProduct{QStringLiteral("WB-5V"), QStringLiteral("Bridge & amplifier"),
            QStringLiteral("V"), 10, 0.5, 5, 2.5, 0.25, 0, 1, 1, 0});
        window->ShowCurrentProduct();

        QCOMPARE(window->btnProduct->text(), QStringLiteral("WB-5V"));
        QCOMPARE(window->lblProductName->text(), QStringLiteral("Bridge & amplifier"));
        QCOMPARE(window->leDesireOutLow->EditLabel()->text(), QStringLiteral("Desired no load output(V)"));
        QCOMPARE(window->leDesireOutHigh->EditLabel()->text(), QStringLiteral("Desired loaded output(V)"));
        QCOMPARE(window->leMeasuredOutLow->EditLabel()->text(), QStringLiteral("Measured no load output(V)"));
        QCOMPARE(window->leMeasuredOutHigh->EditLabel()->text(), QStringLiteral("Measured loaded output(V)"));
        QCOMPARE(window->leInputZero->EditLabel()->text(), QStringLiteral("Sensor no load input (mV/V)"));
        QCOMPARE(window->leDesireOutLow->text(), QStringLiteral("0.5"));
        QCOMPARE(window->leDesireOutHigh->text(), QStringLiteral("10"));
        QCOMPARE(window->leInputZero->text(), QStringLiteral("0.25"));
        QCOMPARE(window->leInputSpan->text(), QStringLiteral("2.5"));
        QCOMPARE(window->leMeasuredOutLow->text(), QStringLiteral("4.1"));
        QVERIFY(window->ckxReverseInput->isChecked());
        // The sensor values write no key: the desired ones stay.
        QCOMPARE(Setting(QStringLiteral("DesireOutLow")), QStringLiteral("0.5"));
        // Nobody typed here: filling the edits is itself a text change, and that is what stores
        // the product's desired outputs.
        QCOMPARE(Setting(QStringLiteral("DesireOutHigh")), QStringLiteral("10"));
        QCOMPARE(window->Flow().Steps().Flags(), StepFlags{});
    }

    void unchangedTextsWriteNothing()
    {
        // Low 0 and high 5 equal the texts the window starts with. QLineEdit reports no change
        // when it is given the same text, so nothing is saved and config.ini is not even created.
        window->frmProducts->SetCurrent(
            TProduct{QStringLiteral("A"), QString(), QStringLiteral("mA"), 5, 0, 5, 2, 0, 0, 1, 0, 0});
        window->ShowCurrentProduct();
        QVERIFY(!QFile::exists(ConfigPath()));
        QVERIFY(!window->ckxReverseInput->isChecked());
    }

    void emptyProductShowsEmptyUnitsAndZeros()
    {
        // Stands for a model whose data cannot be found: only Model is set, so the unit is empty
        // and the numbers are zero.
        TProduct lost;
        lost.Model = QStringLiteral("LOST");
        window->frmProducts->SetCurrent(lost);
        window->ShowCurrentProduct();
        QCOMPARE(window->leDesireOutLow->EditLabel()->text(), QStringLiteral("Desired no load output()"));
        QCOMPARE(window->leMeasuredOutHigh->EditLabel()->text(), QStringLiteral("Measured loaded output()"));
        for (LabeledEdit *e :
            {window->leInputZero, window->leInputSpan, window->leDesireOutLow, window->leDesireOutHigh})
            QCOMPARE(e->text(), QStringLiteral("0"));
    }

    void typedTextIsWrittenOnlyWhenItParses_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("typed");
        // The key read back afterwards. The sensor rows name a desired-output key here to show
        // that typing a sensor value does not spill into it.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters") << "leDesireOutLow" << QChar('.') << "abc"
                                 << "DesireOutLow"
                                 << "<none>";
        // Typed key by key: "2" was a number, "2," and "2,5" are not.
        QTest::newRow("comma under point") << "leDesireOutLow" << QChar('.') << "2,5"
                                           << "DesireOutLow"
                                           << "2";
        QTest::newRow("comma under comma") << "leDesireOutLow" << QChar(',') << "2,5"
                                           << "DesireOutLow"
                                           << "2,5";
        // The edit keeps the blanks as typed, but the value read back from the file has none.
        QTest::newRow("blanks kept") << "leDesireOutHigh" << QChar('.') << " 20 "
                                     << "DesireOutHigh"
                                     << "20";
        // The typed form is stored, not the number reformatted: the file holds 1e1 and not 10.
        QTest::newRow("exponent") << "leDesireOutHigh" << QChar('.') << "1e1"
                                  << "DesireOutHigh"
                                  << "1e1";
        QTest::newRow("sensor zero") << "leInputZero" << QChar('.') << "1.5"
                                     << "DesireOutLow"
                                     << "<none>";
        QTest::newRow("sensor span") << "leInputSpan" << QChar('.') << "1.5"
                                     << "DesireOutHigh"
                                     << "<none>";
    }

    void typedTextIsWrittenOnlyWhenItParses()
    {
        QFETCH(QString, edit);
        QFETCH(QChar, separator);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        NumberText::SetDecimalSeparator(separator);
        auto *e = window->findChild<QLineEdit *>(edit);
        e->clear();
        // Sends one key at a time, so each prefix is offered for saving and the last one that
        // parses remains. " 20 " passes through " 2" on the way to its full text.
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), typed);
        QCOMPARE(Setting(key), stored);
    }

    // Told once when the edit ends: a box at every keystroke would swallow the typing.
    void refusedWriteIsReportedOnceAndTheTextStands()
    {
        // Only the beginning of the message is fixed here; what follows it is left open.
        boxes->ExpectPrefix(QStringLiteral("Unable to write to "));
        QDir(folder->Path()).mkdir(QStringLiteral("config.ini")); // a folder cannot take the write
        window->leDesireOutHigh->clear();
        QTest::keyClicks(window->leDesireOutHigh, QStringLiteral("7.25"));
        QCOMPARE(window->leDesireOutHigh->text(), QStringLiteral("7.25"));
        // Several writes have been refused by now, for "7" as well as "7.25", and the operator
        // must not have been interrupted for them.
        QVERIFY(boxes->Boxes().isEmpty());
        // Return makes QLineEdit report that editing has finished, which is when the stored-up
        // failure is told.
        QTest::keyClick(window->leDesireOutHigh, Qt::Key_Return);
        QCOMPARE(boxes->Boxes().size(), 1);
        QVERIFY2(boxes->Boxes()[0].text.startsWith(QStringLiteral("Unable to write to ")),
            qPrintable(boxes->Boxes()[0].text));
    }

    void invalidInputFocusesTheEditAndChangesNoButton()
    {
        // Shown with an empty catalogue, the window first asks for a product.
        boxes->Expect(NoProduct).Expect(QStringLiteral("Invalid input!"));
        window->show();
        // hasFocus() below is true only in the active window, so the test waits until the window
        // really is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Drops the product request, so the comparison below sees only boxes raised by the
        // handler.
        boxes->Clear();
        window->leDesireOutHigh->clear();
        // Puts the focus on another edit, so the handler itself has to move it to the faulty one.
        window->leInputZero->setFocus();
        // Called directly because btnInit is still disabled, and click() does nothing on a
        // disabled button.
        window->btnInitClick();
        QCOMPARE(boxes->Texts(), QStringList{QStringLiteral("Invalid input!")});
        QVERIFY(window->leDesireOutHigh->hasFocus());
        QCOMPARE(window->Flow().Steps().Flags(), StepFlags{});
    }

    void portThatCannotOpenIsReportedAndValidateStaysOff()
    {
        boxes->ExpectPrefix(QStringLiteral("No such serial port /nonexistent/ttyTovrin"));
        window->cbxPort->clear();
        window->cbxPort->addItem(QStringLiteral("/nonexistent/ttyTovrin"));
        window->cbxPort->setCurrentIndex(0);
        window->btnOpenClick();
        QCOMPARE(boxes->Boxes().size(), 1);
        QVERIFY2(boxes->Boxes()[0].text.contains(QStringLiteral("/nonexistent/ttyTovrin")),
            qPrintable(boxes->Boxes()[0].text));
        // The caption tells whether the port is open, so after a failed open it must still offer
        // Open and not Close.
        QCOMPARE(window->btnOpen->text(), QStringLiteral("&Open"));
        QVERIFY(!window->btnChipCheck->isEnabled());
    }

    void openWithNoPortSelectedIsReported()
    {
        const QString noPort = QStringLiteral("No port is selected. Choose the board's port in the list.");
        boxes->Expect(noPort);
        // An emptied combo box has no current entry, which is the state on a computer without
        // ports.
        window->cbxPort->clear();
        window->btnOpenClick();
        QCOMPARE(boxes->Texts(), QStringList{noPort});
        QCOMPARE(window->btnOpen->text(), QStringLiteral("&Open"));
        QVERIFY(!window->btnChipCheck->isEnabled());
    }

    void validationLocksThePortAndStepsWhileItTalksToTheBoard()
    {
        const QString timeout = QStringLiteral("Timeout! Check connection and Power up!");
        boxes->Expect(timeout);
        window->btnOpen->setText(QStringLiteral("&Close")); // opened, but no port behind it
        window->btnChipCheck->setEnabled(true);
        QList<bool> duringScan;
        // Fires while the handler is waiting for the board, which works only if the handler lets
        // events through. If it never fired in time, the list would stay empty and differ from the
        // four false values expected below.
        QTimer::singleShot(300, window.get(), [&] {
            for (QWidget *w : std::initializer_list<QWidget *>{
                     window->btnOpen, window->cbxPort, window->btnProduct, window->btnChipCheck})
                duringScan << w->isEnabled();
        });
        window->btnChipCheckClick();
        QCOMPARE(duringScan, (QList<bool>{false, false, false, false}));
        QCOMPARE(boxes->Texts(), QStringList{timeout});
        QVERIFY(window->btnOpen->isEnabled());
        QVERIFY(window->cbxPort->isEnabled());
        // The timeout gives back the port controls but must not unlock the next step.
        QVERIFY(!window->btnInit->isEnabled());
        // A wait cursor left on the application's stack would stay over all windows after the
        // handler returns.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void operatorsPortChoiceIsSaved()
    {
        window->cbxPort->clear();
        window->cbxPort->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
        // Selecting from code does not emit activated(), which QComboBox reserves for a choice
        // made by the user.
        window->cbxPort->setCurrentIndex(1);
        QVERIFY(!QFile::exists(ConfigPath())); // the program's selection is not saved
        // Plays the user's choice: the index is already 1, and the signal alone has to trigger the
        // saving.
        Q_EMIT window->cbxPort->activated(1);
        QCOMPARE(window->Flow().PortName(), QStringLiteral("COM2"));
        QCOMPARE(ProfileFile(ConfigPath()).ReadString(QStringLiteral("Communication"), QStringLiteral("Port"), {}),
            QStringLiteral("COM2"));
    }
};

// Generates main() with a QApplication and runs the private slots as tests, with init() and
// cleanup() around each data row.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
