// The product editor: what it shows, what it refuses and what it writes.

#include "UiTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

using namespace UiTest;

namespace {

// Key names and value texts of one section, in file order.
QStringList SectionLines(const QByteArray &file, const QString &section)
{
    // The trimming also takes off the carriage return of a CRLF file, so the expected lists hold
    // for either line end. A section that is not in the file gives an empty list, and one that
    // occurs twice gives the lines of both parts in a row.
    QStringList lines;
    bool inside = false;
    for (QString line : QString::fromUtf8(file).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line decides anew, so the next section ends the collecting. The
            // comparison is exact: for LC-420 just the line [LC-420] switches it on, and a header
            // in another letter case would switch it off.
            inside = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (inside && !line.isEmpty())
            lines << line;
    }
    return lines;
}

// The steps depend on each other: a row can be selected once the list is loaded, and the mode has
// to be set before show(), which is when the fields are filled. Tests for a new product leave the
// model empty.
void ShowEditor(Rig &rig, std::uint8_t mode, const QString &selectedModel = QString())
{
    rig.list->LoadProducts();
    rig.list->SelectModel(selectedModel);
    rig.editor->SetMode(mode);
    rig.editor->show();
}

// Asks the window for its own focus child and not the application, so the answer does not depend
// on the window being active on the desktop. With no focus child the name is empty, which fails a
// comparison instead of crashing it.
QString FocusName(const QWidget &window)
{
    const QWidget *focus = window.focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

// Each test builds its own Rig, brings up the editor with ShowEditor, types or clicks like a user
// and then compares three places: the catalogue file, the rows of the product list and the
// recorded messages. A slot ending in _data supplies the rows for the slot of the same name, which
// Qt Test runs once per row.
class EditProductTest : public QObject {
    Q_OBJECT

private:
    // Optional, so that init() can build a new recorder for every test row and cleanup() can end
    // it. Boxes of one row therefore never count in the next.
    std::optional<TestSupport::BoxRecorder> messages;

private Q_SLOTS:
    void init()
    {
        // The separator is shared state and one test below sets a comma. Expected texts such as
        // 2.5 hold with a point, so it is put back before every row.
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        messages.emplace();
    }
    // Qt Test calls this after a failed row too, so a recorder does not outlive its row.
    void cleanup() { messages.reset(); }

    void editShowsTheSelectedRowAndSavesItUnchanged_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("polarity");
        QTest::addColumn<QString>("dout");
        QTest::addColumn<QString>("unit");
        // Same order as the shown list in the test: low output, high output, zero, span,
        // excitation, times, plus. For LC-420 that is 4 and 20, then 0.1, 1.5, 10, 0.25 and 0.5.
        // The saved column has the order of the file instead.
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("saved");
        // The two boxes are stored as numbers: Normal is 0 and Reversed 1, VCLAMP is 0 and DOUT 1.
        // This row and the next cover both values of each.
        QTest::newRow("Normal, VCLAMP, V")
            << "LC-10V"
            << "Normal"
            << "VCLAMP"
            << "V" << QStringList{"0", "10", "0", "2", "5", "1", "0"}
            << QStringList{"Name=Load cell 0-10 V", "MeasureUnit=V", "InputPolarity=0", "DoutMode=0", "OutputLow=0",
                   "OutputHigh=10", "ExcitedVoltage=5", "InputSpan=2", "InputZero=0", "PlusFactor=0", "TimesFactor=1"};
        QTest::newRow("Reversed, DOUT, mA")
            << "LC-420"
            << "Reversed"
            << "DOUT"
            << "mA" << QStringList{"4", "20", "0.1", "1.5", "10", "0.25", "0.5"}
            << QStringList{"Name=Load cell 4-20 mA", "MeasureUnit=mA", "InputPolarity=1", "DoutMode=1", "OutputLow=4",
                   "OutputHigh=20", "ExcitedVoltage=10", "InputSpan=1.5", "InputZero=0.1", "PlusFactor=0.5",
                   "TimesFactor=0.25"};
        // A unit the box does not offer leaves it blank, and OK then writes MeasureUnit with
        // nothing behind the equals sign. The section starts with three keys; the other fields
        // show the defaults 0, 0, 2, 5, 1 and 0, and OK writes those out as well.
        QTest::newRow("unknown unit shows none and saves empty")
            << "LC-KG"
            << "Normal"
            << "VCLAMP"
            << ""
            << QStringList{"0", "2.5", "0", "2", "5", "1", "0"}
            // Keys already there keep their place; the missing ones follow in writing order.
            << QStringList{"Name=Scale in kilograms", "MeasureUnit=", "OutputHigh=2.5", "InputPolarity=0", "DoutMode=0",
                   "OutputLow=0", "ExcitedVoltage=5", "InputSpan=2", "InputZero=0", "PlusFactor=0", "TimesFactor=1"};
    }
    void editShowsTheSelectedRowAndSavesItUnchanged()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, saved);
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::EditMode, model);
        TfrmEditProduct &editor = *rig.editor;
        // The caption tells the modes apart: 修改 (modify) here, 新增 (add) for a new product.
        QCOMPARE(editor.windowTitle(), QStringLiteral("修改"));
        QCOMPARE(editor.leModel->text(), model);
        // The model is the section name in the catalogue, so it stays fixed while editing and the
        // focus starts in the name field.
        QVERIFY(editor.leModel->isReadOnly());
        QCOMPARE(FocusName(editor), QStringLiteral("leName"));
        // QTEST compares with the column of that name in the current data row, which is why
        // polarity, dout and unit are not fetched above.
        QTEST(editor.cbbPolarity->currentText(), "polarity");
        QTEST(editor.cbbDout->currentText(), "dout");
        QTEST(editor.cbbMeasureUnit->currentText(), "unit");
        QCOMPARE(editor.cbbDout->count(), 2);
        const QStringList shown{editor.leOutputLow->text(), editor.leOutputHigh->text(), editor.leInputZero->text(),
            editor.leInputSpan->text(), editor.leExcitedVoltage->text(), editor.leTimesFactor->text(),
            editor.lePlusFactor->text()};
        QCOMPARE(shown, numbers);

        QTest::mouseClick(editor.btnOK, Qt::LeftButton);
        QVERIFY(messages->Boxes().isEmpty());
        QVERIFY(!editor.isVisible());
        // Compares key order as well as values, so a save that moved or dropped a key fails here.
        QCOMPARE(SectionLines(ReadBytes(rig.cataloguePath), model), saved);
        // Saving an existing product must neither add a section nor change the order of the
        // sections.
        QCOMPARE(rig.catalogue.ReadSections(), (QStringList{"LC-10V", "LC-420", "LC-KG"}));
        // The saved product has to be the selected row again after the save.
        QCOMPARE(rig.list->RowText(rig.list->SelectedRow(), TfrmProducts::ColModel), model);
    }

    void newShowsDefaultsWithTheRegionalSeparator_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("five");
        QTest::newRow("point") << QChar(u'.') << "5.000";
        QTest::newRow("comma") << QChar(u',') << "5,000";
    }
    void newShowsDefaultsWithTheRegionalSeparator()
    {
        QFETCH(QChar, separator);
        QFETCH(QString, five);
        GlobalsGuard guard;
        NumberText::SetDecimalSeparator(separator);
        Rig rig(true);
        // What an earlier showing left behind must not survive.
        ShowEditor(rig, TfrmEditProduct::EditMode, QStringLiteral("LC-420"));
        // The same editor object goes from LC-420 to a new product. Its model, name, read-only
        // state, mA and Reversed all differ from what a new product shows, so anything not reset
        // on showing is caught below.
        rig.editor->hide();
        rig.editor->SetMode(TfrmEditProduct::NewMode);
        rig.editor->show();
        TfrmEditProduct &editor = *rig.editor;
        QCOMPARE(editor.windowTitle(), QStringLiteral("新增"));
        QVERIFY(editor.leModel->text().isEmpty());
        QVERIFY(!editor.leModel->isReadOnly());
        QCOMPARE(FocusName(editor), QStringLiteral("leModel"));
        QVERIFY(editor.leName->text().isEmpty());
        QCOMPARE(editor.leOutputHigh->text(), five);
        QCOMPARE(editor.leExcitedVoltage->text(), five);
        // Qt takes %10 as one place marker with two digits, so the separator replaces all three
        // characters. With a point that makes "0." and the added 000 gives 0.000, three decimals
        // like 5.000.
        const QString zero = QStringLiteral("0%10").arg(separator) + QStringLiteral("000");
        QCOMPARE(editor.leOutputLow->text(), zero);
        QCOMPARE(editor.cbbMeasureUnit->currentText(), QStringLiteral("V"));
        QCOMPARE(editor.cbbPolarity->currentIndex(), 0);
        QCOMPARE(editor.cbbDout->currentText(), QStringLiteral("DOUT"));

        editor.leModel->setText(QStringLiteral("LC-DEF"));
        QTest::mouseClick(editor.btnOK, Qt::LeftButton);
        QVERIFY(messages->Boxes().isEmpty());
        // The file does not follow the region or the padding: 5,000 on the screen is stored as
        // OutputHigh=5 in both rows. An empty name still gets its key.
        QCOMPARE(SectionLines(ReadBytes(rig.cataloguePath), QStringLiteral("LC-DEF")),
            (QStringList{"Name=", "MeasureUnit=V", "InputPolarity=0", "DoutMode=1", "OutputLow=0", "OutputHigh=5",
                "ExcitedVoltage=5", "InputSpan=2", "InputZero=0", "PlusFactor=0", "TimesFactor=1"}));
    }

    void savedProductHoldsElevenKeysInOrderAndIsSelected()
    {
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::NewMode);
        TfrmEditProduct &editor = *rig.editor;
        editor.leModel->setText(QStringLiteral("LC-FULL"));
        editor.leName->setText(QStringLiteral("称重 board"));
        // Index 1 is mA here and Reversed in the next box, and index 0 is VCLAMP. None of the
        // three is the default of a new product, so the saved values must come from these choices.
        editor.cbbMeasureUnit->setCurrentIndex(1);
        editor.cbbPolarity->setCurrentIndex(1);
        editor.cbbDout->setCurrentIndex(0);
        editor.leOutputLow->setText(QStringLiteral("4"));
        editor.leOutputHigh->setText(QStringLiteral("20"));
        editor.leExcitedVoltage->setText(QStringLiteral("10"));
        editor.leInputSpan->setText(QStringLiteral("3"));
        // The number is parsed and written anew, not copied as text: 0.00001 comes back as 1E-5 in
        // the file.
        editor.leInputZero->setText(QStringLiteral("0.00001"));
        editor.lePlusFactor->setText(QStringLiteral("-0.5"));
        editor.leTimesFactor->setText(QStringLiteral("0.25"));
        QTest::mouseClick(editor.btnOK, Qt::LeftButton);
        QVERIFY(messages->Boxes().isEmpty());
        QCOMPARE(SectionLines(ReadBytes(rig.cataloguePath), QStringLiteral("LC-FULL")),
            (QStringList{"Name=称重 board", "MeasureUnit=mA", "InputPolarity=1", "DoutMode=0", "OutputLow=4",
                "OutputHigh=20", "ExcitedVoltage=10", "InputSpan=3", "InputZero=1E-5", "PlusFactor=-0.5",
                "TimesFactor=0.25"}));
        // The sample products fill rows 0 to 2, so the new one lands in row 3 and must be selected
        // there.
        QCOMPARE(rig.list->SelectedRow(), 3);
        QCOMPARE(rig.list->RowText(3, TfrmProducts::ColName), QStringLiteral("称重 board"));
    }

    void blanksAreTrimmedFromModelAndName()
    {
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::NewMode);
        // Blanks and tabs go from both ends only. The one blank inside LC T1 and the two inside
        // the name below must survive.
        rig.editor->leModel->setText(QStringLiteral(" \t LC T1  "));
        rig.editor->leName->setText(QStringLiteral("  two  blanks inside\t"));
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        // A new product is added behind the existing sections, hence last().
        QCOMPARE(rig.catalogue.ReadSections().last(), QStringLiteral("LC T1"));
        QCOMPARE(rig.catalogue.ReadString("LC T1", "Name", QString()), QStringLiteral("two  blanks inside"));
        QCOMPARE(rig.list->RowText(rig.list->SelectedRow(), TfrmProducts::ColModel), QStringLiteral("LC T1"));
    }

    void emptyModelIsRefused_data()
    {
        QTest::addColumn<QString>("model");
        // All three rows are empty once trimmed, so they must end in the same refusal.
        QTest::newRow("nothing typed") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("tabs and blanks") << "\t \t";
    }
    void emptyModelIsRefused()
    {
        QFETCH(QString, model);
        const QString empty = QStringLiteral("Board Type must not be empty!");
        messages->Expect(empty);
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::NewMode);
        rig.editor->leModel->setText(model);
        // A new product starts with the focus in the model field. Moving it away first makes the
        // later check prove that the refusal brought it back.
        rig.editor->leName->setFocus();
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        QCOMPARE(messages->Texts(), QStringList{empty});
        QCOMPARE(FocusName(*rig.editor), QStringLiteral("leModel"));
        QVERIFY(rig.editor->isVisible());
        // Byte for byte the starting catalogue: the refusal comes before anything is written.
        QCOMPARE(ReadBytes(rig.cataloguePath), SampleCatalogue);
        rig.editor->hide();
    }

    void invalidInputFocusesTheFirstBadFieldInReadingOrder_data()
    {
        // Each entry is an object name, an equals sign and the text to type. An empty focus column
        // marks a row that must be accepted.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("focus");
        QTest::newRow("empty text") << QStringList{"leOutputLow="} << "leOutputLow";
        QTest::newRow("unit after the number") << QStringList{"leInputSpan=2 mV/V"} << "leInputSpan";
        // With the point as decimal separator the comma is not skipped as grouping: 1,000 is
        // refused and not read as 1000 or 1.
        QTest::newRow("thousands separator") << QStringList{"leExcitedVoltage=1,000"} << "leExcitedVoltage";
        // This row and the next two each name two bad fields, typed in the reverse of the order in
        // which they are read. The expected focus is thus always the second entry, which rules out
        // that typing order decides.
        QTest::newRow("zero input read before loaded output")
            << QStringList{"leOutputHigh=x", "leInputZero=y"} << "leInputZero";
        QTest::newRow("no load output read before the factors")
            << QStringList{"leTimesFactor=x", "leOutputLow=y"} << "leOutputLow";
        QTest::newRow("times factor read before plus factor")
            << QStringList{"lePlusFactor=x", "leTimesFactor=y"} << "leTimesFactor";
        // A sign without digits is no number.
        QTest::newRow("plus factor last") << QStringList{"lePlusFactor=+"} << "lePlusFactor";
        QTest::newRow("blanks around a number are fine") << QStringList{"leOutputHigh=  7.5 "} << "";
    }
    void invalidInputFocusesTheFirstBadFieldInReadingOrder()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, focus);
        if (!focus.isEmpty())
            messages->Expect(InvalidInput);
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::NewMode);
        rig.editor->leModel->setText(QStringLiteral("LC-BAD"));
        for (const QString &entry : entries) {
            // Splits at the first equals sign, so "leOutputLow=" yields the name and an empty
            // text. The name must be the object name of a line edit; a misspelt one stops the row
            // at the QVERIFY below.
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            auto *edit = rig.editor->findChild<QLineEdit *>(entry.left(equals));
            QVERIFY(edit);
            edit->setText(entry.mid(equals + 1));
        }
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        if (focus.isEmpty()) {
            QVERIFY(messages->Boxes().isEmpty());
            // The blanks around 7.5 are gone in the file.
            QCOMPARE(rig.catalogue.ReadString("LC-BAD", "OutputHigh", QString()), QStringLiteral("7.5"));
            return;
        }
        // One message even where two fields are bad, because the check stops at the first of them.
        QCOMPARE(messages->Texts(), QStringList{InvalidInput});
        QCOMPARE(messages->Boxes().first().kind, Messages::Kind::Plain);
        QCOMPARE(FocusName(*rig.editor), focus);
        QVERIFY(rig.editor->isVisible());
        QCOMPARE(ReadBytes(rig.cataloguePath), SampleCatalogue);
        rig.editor->hide();
    }

    void leavingWithoutSavingWritesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        // The second column says whether the action ends the editor. Escape and Enter must leave
        // it open, unlike in a plain QDialog, where Escape rejects and Enter presses the default
        // button.
        QTest::newRow("Cancel") << "cancel" << true;
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("Escape is no cancel key") << "escape" << false;
        QTest::newRow("Enter is no OK key") << "enter" << false;
    }
    void leavingWithoutSavingWritesNothing()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::EditMode, QStringLiteral("LC-10V"));
        rig.editor->leName->setText(QStringLiteral("changed"));
        rig.editor->leName->setFocus();
        // The key presses go to the name field, which has the focus and holds the changed text, as
        // they would for a user in the middle of typing.
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(rig.editor->btnCancel, Qt::LeftButton);
        else if (how == QLatin1String("close"))
            QVERIFY(rig.editor->close());
        else
            QTest::keyClick(rig.editor->leName, how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
        QCOMPARE(rig.editor->isVisible(), !closes);
        QVERIFY(messages->Boxes().isEmpty());
        QCOMPARE(ReadBytes(rig.cataloguePath), SampleCatalogue);
        // The list must not pick up the typed name either: row 0 is still LC-10V with its old
        // text.
        QCOMPARE(rig.list->RowText(0, TfrmProducts::ColName), QStringLiteral("Load cell 0-10 V"));
        rig.editor->hide();
    }

    void refusedCatalogueWriteIsReportedAndNothingIsLost()
    {
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::EditMode, QStringLiteral("LC-420"));
        rig.editor->leName->setText(QStringLiteral("rev. C"));
        rig.editor->leOutputHigh->setText(QStringLiteral("21"));

        // The catalogue's place is taken by a folder: the write cannot replace it.
        const QString aside = rig.folder.FilePath(QStringLiteral("aside.dbs"));
        // Renaming keeps the products in aside.dbs, so they can be put back further down.
        QVERIFY(QFile::rename(rig.cataloguePath, aside));
        QVERIFY(QDir().mkdir(rig.cataloguePath));
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        // The failure arrives through rig.errors, not as a message box; the recorder is still
        // empty at the end of the test.
        QCOMPARE(rig.errors, QStringList{QStringLiteral("Unable to write to %1").arg(rig.cataloguePath)});
        QVERIFY(rig.editor->isVisible());
        QCOMPARE(rig.editor->leName->text(), QStringLiteral("rev. C"));
        QCOMPARE(rig.editor->leOutputHigh->text(), QStringLiteral("21"));
        // Three rows and the old name show that the list was neither emptied nor given values that
        // did not reach the file.
        QCOMPARE(rig.list->lvProducts->rowCount(), 3);
        QCOMPARE(rig.list->RowText(1, TfrmProducts::ColName), QStringLiteral("Load cell 4-20 mA"));

        // Once the file is back, the same OK saves what was typed.
        QVERIFY(QDir().rmdir(rig.cataloguePath));
        QVERIFY(QFile::rename(aside, rig.cataloguePath));
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        QVERIFY(!rig.editor->isVisible());
        QCOMPARE(rig.catalogue.ReadString("LC-420", "OutputHigh", QString()), QStringLiteral("21"));
        QCOMPARE(rig.list->RowText(1, TfrmProducts::ColName), QStringLiteral("rev. C"));
        QCOMPARE(rig.list->SelectedRow(), 1);
        QVERIFY(messages->Boxes().isEmpty());
    }

    // A UTF-8 catalogue with one product holding a byte that is not UTF-8 (0xE9): each line is
    // read in its own encoding, and a save that changes one key changes that key's bytes only.
    void savingOneFieldOfAMixedFileChangesOnlyItsBytes()
    {
        // This section lacks most keys and is not being edited. It must come through the save
        // without any being added.
        const QByteArray chinese = "[LC-CN]\r\nName=称重传感器 5V\r\nMeasureUnit=V\r\nOutputHigh=5\r\n";
        // LC-FR already holds all eleven keys, so the save has none to add and OutputHigh is the
        // one difference. The escape \xE9 ends at the backslash behind it; a letter from a to f
        // there would be taken as part of it.
        const QByteArray before = chinese +
            "[LC-FR]\r\nName=Caf\xE9\r\nMeasureUnit=mA\r\nInputPolarity=1\r\nDoutMode=0\r\nOutputLow=4\r\n"
            "OutputHigh=20\r\nExcitedVoltage=10\r\nInputSpan=2\r\nInputZero=0\r\nPlusFactor=0\r\nTimesFactor=1\r\n";
        Rig rig(true, before);
        ShowEditor(rig, TfrmEditProduct::EditMode, QStringLiteral("LC-FR"));
        QCOMPARE(rig.list->RowText(0, TfrmProducts::ColName), QStringLiteral("称重传感器 5V"));
        rig.editor->leOutputHigh->setText(QStringLiteral("19.5"));
        QTest::mouseClick(rig.editor->btnOK, Qt::LeftButton);
        QVERIFY(messages->Boxes().isEmpty());
        QVERIFY(!rig.editor->isVisible());
        QByteArray after = before;
        // OutputHigh=20 occurs once, since the first section has 5, so this builds the exact file
        // expected.
        after.replace("OutputHigh=20", "OutputHigh=19.5");
        // Compares raw bytes, because SectionLines decodes as UTF-8 and would lose the single byte
        // 0xE9.
        QCOMPARE(ReadBytes(rig.cataloguePath), after);
        QCOMPARE(rig.list->RowText(0, TfrmProducts::ColName), QStringLiteral("称重传感器 5V"));
    }

    void tabRunsThroughTheFieldsThenTheButtons()
    {
        Rig rig(true);
        ShowEditor(rig, TfrmEditProduct::NewMode);
        // Tab moves the focus the application sees, and that exists only while the window is
        // active. Without the wait, focusWidget() below could be null.
        rig.editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.editor.get()));
        QStringList order{FocusName(*rig.editor)};
        // The starting field plus 13 steps gives the 14 names expected below.
        for (int i = 0; i < 13; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << FocusName(*rig.editor);
        }
        // This order is not the one in which OK reads the fields: leOutputHigh comes third here
        // but is read after leInputZero, so a change to one order does not settle the other.
        QCOMPARE(order,
            (QStringList{"leModel", "leName", "leOutputHigh", "cbbPolarity", "leExcitedVoltage", "leInputSpan",
                "lePlusFactor", "leInputZero", "leOutputLow", "leTimesFactor", "cbbMeasureUnit", "cbbDout", "btnOK",
                "btnCancel"}));
        rig.editor->hide();
    }
};

// Supplies main() with the QApplication that widgets need. The class has Q_OBJECT inside a source
// file, so the moc output has to be included after it.
QTEST_MAIN(EditProductTest)
#include "test_edit_product.moc"
