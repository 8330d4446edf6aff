// The product list window: selecting, and in full-feature mode adding, editing and removing.

#include "UiTestSupport.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <limits>
#include <optional>

using namespace UiTest;

// Drives the product list through a Rig, which joins the list, the editor and the password dialog
// to a catalogue and a settings file, and checks both what the widgets show and what ends up on
// disk. Qt Test runs init and cleanup around each test function and each data row, so boxes and
// the decimal separator do not carry over from one row to the next. Slots ending in _data fill the
// table that the function of the same name reads with QFETCH. An expected message box is announced
// with Expect before the action that raises it. Likewise, a ModalScript is started before the
// click that opens the dialogs, because its steps must already be waiting when they appear.
class ProductsWindowTest : public QObject {
    Q_OBJECT

private:
    // Optional so that init can build a new recorder for each row and cleanup can end it, though
    // the test object itself lives through the whole run.
    std::optional<TestSupport::BoxRecorder> messages;

private Q_SLOTS:
    void init()
    {
        // The separator is shared by the whole process, and selectTakesTheValuesAsRead leaves it
        // as a comma. Without this reset, later texts such as 19.5 would be read and shown under
        // the wrong separator.
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        messages.emplace();
    }
    // Qt Test also calls this after a failed check has returned early from a test, so the recorder
    // does not outlive its row.
    void cleanup() { messages.reset(); }

    void rowsShowEveryFieldInNumberText_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("texts");
        // The texts stand in column order and there must be one for each column, twelve in all,
        // hidden columns included.
        QTest::newRow("normal, VCLAMP") << 0
                                        << QStringList{"LC-10V", "Load cell 0-10 V", "Normal", "V", "0", "10", "0", "2",
                                               "5", "1", "0", "VCLAMP"};
        // Each value differs from the row above, so a swapped or defaulted column shows up.
        // Reversed and DOUT are the texts for InputPolarity 1 and DoutMode 1, the numbers
        // hiddenStartUpSelect expects for this same model.
        QTest::newRow("reversed, DOUT") << 1
                                        << QStringList{"LC-420", "Load cell 4-20 mA", "Reversed", "mA", "4", "20",
                                               "0.1", "1.5", "10", "0.25", "0.5", "DOUT"};
        QTest::newRow("missing keys read as defaults") << 2
                                                       << QStringList{"LC-KG", "Scale in kilograms", "Normal", "kg",
                                                              "0", "2.5", "0", "2", "5", "1", "0", "VCLAMP"};
    }
    // Gathers a whole row into one list and compares it at once, so a wrong number of columns
    // fails as well as a wrong text. Loading alone must not select a row, hence the -1 at the end.
    void rowsShowEveryFieldInNumberText()
    {
        QFETCH(int, row);
        QFETCH(QStringList, texts);
        Rig rig(false);
        rig.list->LoadProducts();
        QCOMPARE(rig.list->lvProducts->rowCount(), 3);
        QStringList shown;
        for (int column = 0; column < TfrmProducts::ColumnCount; ++column)
            shown << rig.list->RowText(row, column);
        QCOMPARE(shown, texts);
        QCOMPARE(rig.list->SelectedRow(), -1);
    }

    // These columns take part in the row texts but have no width on screen. Code that walks the
    // columns still has to count them.
    void factorAndDoutColumnsStayHidden()
    {
        Rig rig(false);
        QHeaderView *header = rig.list->lvProducts->horizontalHeader();
        for (int column : {TfrmProducts::ColTimesFactor, TfrmProducts::ColPlusFactor, TfrmProducts::ColDout}) {
            QCOMPARE(header->sectionSize(column), 0);
            // A column of width 0 could still be dragged open by the user; the Fixed mode rules
            // that out.
            QCOMPARE(header->sectionResizeMode(column), QHeaderView::Fixed);
        }
        QVERIFY(!header->sectionsClickable());
        // Cells cannot be changed in place, so a product's values change through the editor dialog
        // and not in the table.
        QCOMPARE(rig.list->lvProducts->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(rig.list->btnSelect->isDefault());
    }

    // The model is matched with its letter case: lc-420 gives the same button states as a model
    // that is not in the list. New stays enabled without a row in full-feature mode, since adding
    // a product needs no selection.
    void buttonsFollowModeAndSelection_data()
    {
        QTest::addColumn<bool>("fullFeature");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("othersVisible");
        QTest::addColumn<bool>("selectEnabled");
        QTest::addColumn<bool>("editEnabled");
        QTest::addColumn<bool>("newEnabled");
        QTest::addColumn<bool>("removeEnabled");
        QTest::newRow("select only, product chosen") << false << "LC-420" << false << true << false << false << false;
        QTest::newRow("select only, none chosen") << false << "" << false << false << false << false << false;
        QTest::newRow("full, product chosen") << true << "LC-420" << true << true << true << true << true;
        QTest::newRow("full, none chosen") << true << "nothing" << true << false << false << true << false;
        QTest::newRow("full, other letter case") << true << "lc-420" << true << false << false << true << false;
    }
    void buttonsFollowModeAndSelection()
    {
        QFETCH(bool, fullFeature);
        QFETCH(QString, current);
        GlobalsGuard guard;
        Rig rig(fullFeature);
        // Rows and model are set before show, so the checks that follow see the state the window
        // opens with.
        rig.list->LoadProducts();
        rig.SetCurrentModel(current);
        rig.list->show();
        QVERIFY(!rig.list->btnSelect->isHidden());
        // QTEST compares with the named column of the current data row. The three buttons share
        // one column because they appear and disappear together.
        QTEST(!rig.list->btnEdit->isHidden(), "othersVisible");
        QTEST(!rig.list->btnNew->isHidden(), "othersVisible");
        QTEST(!rig.list->btnDelete->isHidden(), "othersVisible");
        QTEST(rig.list->btnSelect->isEnabled(), "selectEnabled");
        QTEST(rig.list->btnEdit->isEnabled(), "editEnabled");
        QTEST(rig.list->btnNew->isEnabled(), "newEnabled");
        QTEST(rig.list->btnDelete->isEnabled(), "removeEnabled");

        // A click in the list brings the buttons up to date.
        rig.ClickRow(2);
        // Row 2 is LC-KG, which none of the data rows starts with, so the click changes the
        // selection each time.
        QCOMPARE(rig.list->SelectedRow(), 2);
        QVERIFY(rig.list->btnSelect->isEnabled());
        // In select-only mode a chosen row must not enable Edit or Remove, so the expected value
        // is the mode itself.
        QCOMPARE(rig.list->btnEdit->isEnabled(), fullFeature);
        QCOMPARE(rig.list->btnDelete->isEnabled(), fullFeature);
        rig.list->hide();
    }

    // With no rows there is nothing to choose, so Select must stay disabled even in full-feature
    // mode.
    void emptyCatalogueLeavesSelectDisabled()
    {
        Rig rig(true, QByteArray());
        rig.list->LoadProducts();
        rig.list->show();
        QCOMPARE(rig.list->lvProducts->rowCount(), 0);
        QVERIFY(!rig.list->btnSelect->isEnabled());
        rig.list->hide();
    }

    void hiddenStartUpSelect_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("found");
        QTest::newRow("saved model in catalogue") << "LC-420" << true;
        QTest::newRow("other letter case") << "lc-420" << false;
        QTest::newRow("no model saved") << "" << false;
    }
    // At start-up the saved model is selected without the window appearing. A match fills the
    // whole product and emits FormClose once; a miss raises the NoProduct box, emits nothing and
    // writes nothing.
    void hiddenStartUpSelect()
    {
        QFETCH(QString, saved);
        QFETCH(bool, found);
        GlobalsGuard guard;
        if (!found)
            messages->Expect(NoProduct);
        Rig rig(false);
        ShowCounter shows;
        // The filter is in place before StartWith, so it also counts a window that is shown and
        // hidden again, which a later look at isVisible would miss.
        rig.list->installEventFilter(&shows);
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);

        rig.StartWith(saved);

        QCOMPARE(shows.shows, 0);
        QCOMPARE(closes.count(), found ? 1 : 0);
        // This holds in both cases: after a miss the saved name stays in Model while the other
        // fields checked below are still empty or zero.
        QCOMPARE(rig.list->Current().Model, saved);
        if (found) {
            QVERIFY(messages->Boxes().isEmpty());
            QCOMPARE(rig.list->Current().Name, QStringLiteral("Load cell 4-20 mA"));
            QCOMPARE(rig.list->Current().MeasureUnit, QStringLiteral("mA"));
            QCOMPARE(rig.list->Current().OutputLow, 4.0);
            QCOMPARE(rig.list->Current().OutputHigh, 20.0);
            QCOMPARE(rig.list->Current().InputZero, 0.1);
            QCOMPARE(rig.list->Current().InputSpan, 1.5);
            QCOMPARE(rig.list->Current().ExcitedVoltage, 10.0);
            QCOMPARE(rig.list->Current().TimesFactor, 0.25);
            QCOMPARE(rig.list->Current().PlusFactor, 0.5);
            QCOMPARE(rig.list->Current().InputPolarity, std::uint8_t{1});
            QCOMPARE(rig.list->Current().DoutMode, std::uint8_t{1});
            // Section and key are in lower case here but written System and Model in other tests;
            // both spellings have to reach the saved value, unlike product models, which are
            // matched by case.
            QCOMPARE(rig.settings.ReadString("system", "model", QString()), saved);
        } else {
            QCOMPARE(messages->Texts(), QStringList{NoProduct});
            QCOMPARE(messages->Boxes().first().kind, Messages::Kind::Plain);
            QCOMPARE(rig.list->Current().Name, QString());
            QCOMPARE(rig.list->Current().OutputHigh, 0.0);
            // The settings file must not exist at all, so neither StartWith nor the failed
            // selection may create it.
            QVERIFY(!QFile::exists(rig.settingsPath));
        }
    }

    void doubleClickAndEnterSelect_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter") << true;
    }
    void doubleClickAndEnterSelect()
    {
        QFETCH(bool, byEnter);
        GlobalsGuard guard;
        Rig rig(false);
        rig.StartWith(QStringLiteral("LC-10V"));
        // The spy comes after StartWith because the start-up selection already emits FormClose
        // once; created earlier, it would count 2 instead of 1.
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);
        rig.list->open();
        QVERIFY(rig.list->isVisible());
        // Start-up chose row 0, so moving to row 1 makes the new choice visible in Current and in
        // the settings. It also gives the Enter key a row to act on.
        rig.ClickRow(1);
        if (byEnter) {
            QTest::keyClick(rig.list->lvProducts, Qt::Key_Return);
        } else {
            // visualRect answers in viewport coordinates, so the double-click has to go to the
            // viewport and not to the table widget around it.
            const QRect cell = rig.list->lvProducts->visualRect(rig.list->lvProducts->model()->index(1, 1));
            QTest::mouseDClick(rig.list->lvProducts->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QVERIFY(!rig.list->isVisible());
        QCOMPARE(closes.count(), 1);
        QCOMPARE(rig.list->Current().Model, QStringLiteral("LC-420"));
        QCOMPARE(rig.list->Current().OutputHigh, 20.0);
        QCOMPARE(rig.settings.ReadString("System", "Model", QString()), QStringLiteral("LC-420"));
        QVERIFY(messages->Boxes().isEmpty());
    }

    void selectWithoutRowAsksForOneFirst()
    {
        GlobalsGuard guard;
        messages->Expect(NoProduct);
        Rig rig(false);
        rig.list->LoadProducts();
        rig.SetCurrentModel(QStringLiteral("gone"));
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);
        // open shows the dialog and returns at once; exec would block here until the window
        // closed.
        rig.list->open();
        // The slot is called directly because Select is disabled while no row matches the current
        // model, and a disabled button ignores a mouse click.
        rig.list->btnSelectClick();
        QCOMPARE(messages->Texts(), QStringList{NoProduct});
        QVERIFY(rig.list->isVisible());
        QCOMPARE(closes.count(), 0);
        QVERIFY(!QFile::exists(rig.settingsPath));
        rig.list->reject();
    }

    // Closing the window emits FormClose just as a selection does, but the clicked row is dropped:
    // LC-10V stays current although LC-420 was highlighted, and the settings file keeps its exact
    // bytes.
    void closeBoxRefreshesWithoutWriting()
    {
        GlobalsGuard guard;
        Rig rig(false);
        rig.StartWith(QStringLiteral("LC-10V"));
        const QByteArray settingsBefore = ReadBytes(rig.settingsPath);
        const TProduct before = rig.list->Current();
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);
        rig.list->open();
        rig.ClickRow(1);
        QVERIFY(rig.list->close());
        QVERIFY(!rig.list->isVisible());
        QCOMPARE(closes.count(), 1);
        QCOMPARE(rig.list->Current(), before);
        QCOMPARE(ReadBytes(rig.settingsPath), settingsBefore);
    }

    // The choice stands for this run even when it cannot be saved: the list closes with it, so
    // the main window is filled from it, and the refusal is told.
    void refusedSaveStillClosesWithTheChoice()
    {
        GlobalsGuard guard;
        Rig rig(false);
        // A folder where the file should be: no write can replace it.
        QVERIFY(QDir().mkpath(rig.settingsPath));
        rig.list->LoadProducts();
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);
        rig.list->open();
        rig.ClickRow(0);
        QTest::mouseClick(rig.list->btnSelect, Qt::LeftButton);
        // The refusal arrives once, through the Rig's error list, and does not hold the window
        // open the way a missing row does.
        QCOMPARE(rig.errors, QStringList{QStringLiteral("Unable to write to %1").arg(rig.settingsPath)});
        QCOMPARE(rig.list->Current().Model, QStringLiteral("LC-10V"));
        QCOMPARE(rig.list->Current().OutputHigh, 10.0);
        QVERIFY(!rig.list->isVisible());
        QCOMPARE(closes.count(), 1);
    }

    // A cell shows 15 digits; Select takes the value as read from the file, which the cell's text
    // may not give back: it can round past the largest double, lose digits, or use a regional
    // separator that has changed since the rows were loaded.
    void selectTakesTheValuesAsRead_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QChar>("separatorAtSelect");
        // With 15 digits the cell would read 1.79769313486232E308, which is above the largest
        // double and could not be read back as a finite number.
        QTest::newRow("near the largest double")
            << QByteArray("1.7976931348623157E308") << std::numeric_limits<double>::max() << QChar(u'.');
        // Rounded to 15 digits this becomes 0.123456789012346, a different double from the one
        // stored.
        QTest::newRow("more digits than a cell shows")
            << QByteArray("0.12345678901234567") << 0.12345678901234567 << QChar(u'.');
        // The cell was written as 0.1 with a dot; by the time of the click a comma is in force, so
        // reading the cell's text would depend on the wrong separator.
        QTest::newRow("separator changed after loading") << QByteArray("0.1") << 0.1 << QChar(u',');
    }
    void selectTakesTheValuesAsRead()
    {
        QFETCH(QByteArray, stored);
        QFETCH(double, expected);
        QFETCH(QChar, separatorAtSelect);
        GlobalsGuard guard;
        // The extra section goes in front of the sample catalogue, so BIG is row 0 and the usual
        // products follow it.
        Rig rig(false, "[BIG]\r\nName=Big\r\nInputZero=" + stored + "\r\n" + SampleCatalogue);
        rig.list->LoadProducts();
        QSignalSpy closes(rig.list.get(), &TfrmProducts::FormClose);
        rig.list->open();
        rig.ClickRow(0);
        // This must come after the rows are loaded and before the click; set earlier, cell and
        // separator would agree and the case would test nothing.
        NumberText::SetDecimalSeparator(separatorAtSelect);
        QTest::mouseClick(rig.list->btnSelect, Qt::LeftButton);
        QCOMPARE(rig.errors, QStringList());
        QVERIFY(messages->Boxes().isEmpty());
        QCOMPARE(rig.list->Current().Model, QStringLiteral("BIG"));
        // Exact: QCOMPARE of doubles would forgive the last digits.
        QCOMPARE(QString::number(rig.list->Current().InputZero, 'g', 17), QString::number(expected, 'g', 17));
        // BIG has no OutputHigh key, so 5 is the value a missing key reads as.
        QCOMPARE(rig.list->Current().OutputHigh, 5.0);
        QCOMPARE(rig.settings.ReadString("System", "Model", QString()), QStringLiteral("BIG"));
        QVERIFY(!rig.list->isVisible());
        QCOMPARE(closes.count(), 1);
    }

    // A new product goes to the end of both the file and the list and its row becomes selected,
    // yet the current product stays as it was until Select is pressed.
    void newWithRightPasswordAppendsAndSelects()
    {
        GlobalsGuard guard;
        Rig rig(true);
        rig.StartWith(QStringLiteral("LC-10V"));
        const TProduct before = rig.list->Current();
        rig.list->open();
        ModalScript script;
        // The steps follow the order in which the dialogs open: the password first, then the
        // editor.
        script.When(rig.password.get(), [&] { EnterPassword(rig.password.get(), AdminSecret); })
            .When(rig.editor.get(),
                [&] {
                    // A failed check inside this lambda returns from the lambda alone, so the rest
                    // of the step, including the click on OK, would be skipped.
                    QCOMPARE(rig.editor->Mode(), TfrmEditProduct::NewMode);
                    rig.editor->leModel->setText(QStringLiteral("LC-NEW"));
                    rig.editor->leName->setText(QStringLiteral("Fresh board"));
                    rig.editor->leOutputHigh->setText(QStringLiteral("8"));
                    QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
                })
            .Start();
        QTest::mouseClick(rig.list->btnNew, Qt::LeftButton);
        QVERIFY(script.Finished());
        QVERIFY(messages->Boxes().isEmpty());
        QCOMPARE(rig.catalogue.ReadSections(), (QStringList{"LC-10V", "LC-420", "LC-KG", "LC-NEW"}));
        QCOMPARE(rig.Captions(), (QStringList{"LC-10V", "LC-420", "LC-KG", "LC-NEW"}));
        QCOMPARE(rig.list->SelectedRow(), 3);
        QCOMPARE(rig.list->RowText(3, TfrmProducts::ColOutputHigh), QStringLiteral("8"));
        QCOMPARE(rig.list->Current(), before);
        QVERIFY(rig.list->isVisible());
        rig.list->reject();
    }

    // File sections are found regardless of letter case, so lc-kg overwrites LC-KG, which keeps
    // its spelling and place. The list looks for lc-kg by exact case, finds no such row and ends
    // with nothing selected, although row 2 already shows the new 7.
    void newOverExistingModelInOtherCaseReplacesAndSelectsNothing()
    {
        GlobalsGuard guard;
        Rig rig(true);
        rig.list->LoadProducts();
        rig.list->open();
        ModalScript script;
        script.When(rig.password.get(), [&] { EnterPassword(rig.password.get(), AdminSecret); })
            .When(rig.editor.get(),
                [&] {
                    rig.editor->leModel->setText(QStringLiteral("lc-kg"));
                    rig.editor->leOutputHigh->setText(QStringLiteral("7"));
                    QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
                })
            .Start();
        QTest::mouseClick(rig.list->btnNew, Qt::LeftButton);
        QVERIFY(script.Finished());
        QCOMPARE(rig.catalogue.ReadSections(), (QStringList{"LC-10V", "LC-420", "LC-KG"}));
        QCOMPARE(rig.catalogue.ReadString("LC-KG", "OutputHigh", QString()), QStringLiteral("7"));
        QCOMPARE(rig.list->RowText(2, TfrmProducts::ColOutputHigh), QStringLiteral("7"));
        QCOMPARE(rig.list->SelectedRow(), -1);
        rig.list->reject();
    }

    // Both rows edit LC-420; what differs is whether it is also the current product.
    void editKeepsPlaceAndRefreshesOnlyTheCurrentProduct_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("applied");
        QTest::newRow("edited product is the current one") << "LC-420" << true;
        QTest::newRow("edited product is another one") << "LC-10V" << false;
    }
    void editKeepsPlaceAndRefreshesOnlyTheCurrentProduct()
    {
        QFETCH(QString, current);
        QFETCH(bool, applied);
        GlobalsGuard guard;
        Rig rig(true);
        rig.StartWith(current);
        const TProduct before = rig.list->Current();
        const QByteArray settingsBefore = ReadBytes(rig.settingsPath);
        rig.list->open();
        rig.ClickRow(1);
        ModalScript script;
        script.When(rig.password.get(), [&] { EnterPassword(rig.password.get(), AdminSecret); })
            .When(rig.editor.get(),
                [&] {
                    QCOMPARE(rig.editor->Mode(), TfrmEditProduct::EditMode);
                    QCOMPARE(rig.editor->leModel->text(), QStringLiteral("LC-420"));
                    // The model is the name of the section in the file, so an edit may change the
                    // other fields but not this one.
                    QVERIFY(rig.editor->leModel->isReadOnly());
                    rig.editor->leName->setText(QStringLiteral("Load cell 4-20 mA, rev. B"));
                    rig.editor->leOutputHigh->setText(QStringLiteral("19.5"));
                    QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
                })
            .Start();
        QTest::mouseClick(rig.list->btnEdit, Qt::LeftButton);
        QVERIFY(script.Finished());
        QVERIFY(messages->Boxes().isEmpty());
        QCOMPARE(rig.catalogue.ReadSections(), (QStringList{"LC-10V", "LC-420", "LC-KG"}));
        QCOMPARE(rig.catalogue.ReadString("LC-420", "OutputHigh", QString()), QStringLiteral("19.5"));
        QCOMPARE(rig.list->SelectedRow(), 1);

        // Only the two edited fields may differ from the earlier product. With LC-10V current, the
        // edit of LC-420 must leave Current untouched.
        TProduct expected = before;
        if (applied) {
            expected.Name = QStringLiteral("Load cell 4-20 mA, rev. B");
            expected.OutputHigh = 19.5;
        }
        QCOMPARE(rig.list->Current(), expected);
        // Refreshing the current product happens in memory; the settings file must not be written
        // again.
        QCOMPARE(ReadBytes(rig.settingsPath), settingsBefore);
        rig.list->reject();
    }

    // Either answer must leave Current and the settings file alone, so even a removed product
    // stays the current one.
    void removeAsksThenErasesSectionAndRow_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void removeAsksThenErasesSectionAndRow()
    {
        QFETCH(bool, answer);
        GlobalsGuard guard;
        const QString question = QStringLiteral("Selected product will be removed, Continue?");
        // The box recorder answers this question itself, so the script below needs a step for the
        // password only.
        messages->Expect(question, answer);
        // After Yes, the test goes on to press Select without a row, and that raises a second box.
        if (answer)
            messages->Expect(NoProduct);
        Rig rig(true);
        rig.StartWith(QStringLiteral("LC-420"));
        const TProduct before = rig.list->Current();
        const QByteArray settingsBefore = ReadBytes(rig.settingsPath);
        rig.list->open();
        QCOMPARE(rig.list->SelectedRow(), 1);
        ModalScript script;
        script.When(rig.password.get(), [&] { EnterPassword(rig.password.get(), AdminSecret); }).Start();
        QTest::mouseClick(rig.list->btnDelete, Qt::LeftButton);
        QVERIFY(script.Finished());

        // Only the question has been raised so far; the NoProduct box announced above belongs to
        // the click on Select further down.
        QCOMPARE(messages->Boxes().size(), 1);
        QCOMPARE(messages->Boxes().first().kind, Messages::Kind::Question);
        QCOMPARE(messages->Boxes().first().caption, QStringLiteral("Warning"));
        QCOMPARE(messages->Boxes().first().text, question);
        const QStringList remaining =
            answer ? QStringList{"LC-10V", "LC-KG"} : QStringList{"LC-10V", "LC-420", "LC-KG"};
        QCOMPARE(rig.catalogue.ReadSections(), remaining);
        QCOMPARE(rig.Captions(), remaining);
        // After a removal no neighbouring row takes over the selection, so -1 is expected; after
        // No, row 1 stays selected.
        QCOMPARE(rig.list->SelectedRow(), answer ? -1 : 1);
        QCOMPARE(rig.list->Current(), before);
        QCOMPARE(ReadBytes(rig.settingsPath), settingsBefore);

        if (answer) {
            // The buttons were not updated: Select is still enabled and asks for a row.
            QVERIFY(rig.list->btnSelect->isEnabled());
            QTest::mouseClick(rig.list->btnSelect, Qt::LeftButton);
            QCOMPARE(messages->Boxes().last().text, NoProduct);
            QVERIFY(rig.list->isVisible());
        }
        rig.list->reject();
    }

    // The texts are object names, looked up with findChild, so each button's object name has to
    // match its entry here.
    void refusedPasswordChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("New") << "btnNew";
        QTest::newRow("Edit") << "btnEdit";
        QTest::newRow("Remove") << "btnDelete";
    }
    void refusedPasswordChangesNothing()
    {
        QFETCH(QString, button);
        GlobalsGuard guard;
        messages->Expect(InvalidPassword);
        Rig rig(true);
        // LC-420 is in the catalogue, so its row is selected and Edit and Remove are enabled;
        // without a row they would ignore the click.
        rig.StartWith(QStringLiteral("LC-420"));
        const TProduct before = rig.list->Current();
        rig.list->open();
        ShowCounter editorShows;
        rig.editor->installEventFilter(&editorShows);
        ModalScript script;
        script.When(rig.password.get(), [&] { EnterPassword(rig.password.get(), QStringLiteral("000000")); })
            .When(rig.password.get(), [&] { QVERIFY(rig.password->close()); })
            .Start();
        QTest::mouseClick(rig.list->findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(script.Finished());
        QCOMPARE(messages->Texts(), QStringList{InvalidPassword});
        // The editor must not appear even briefly, which is why its show events are counted.
        QCOMPARE(editorShows.shows, 0);
        // Comparing raw bytes also catches a rewrite that keeps the values but changes their order
        // or line ends.
        QCOMPARE(ReadBytes(rig.cataloguePath), SampleCatalogue);
        QCOMPARE(rig.Captions(), (QStringList{"LC-10V", "LC-420", "LC-KG"}));
        QCOMPARE(rig.list->Current(), before);
        rig.list->reject();
    }
};

// The class uses Q_OBJECT inside a .cpp, so the moc file included after this line has to supply
// its meta-object code; without it the program would not link.
QTEST_MAIN(ProductsWindowTest)
#include "test_products_window.moc"
