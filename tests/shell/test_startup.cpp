/*
 * Checks what the main window does when it is first shown: it reads the saved settings and the
 * product catalogue, restores the product and port, and sets the title and the Program button. A
 * test writes config.ini, announces the expected boxes, and only then calls Start(), because the
 * settings are acted on and boxes raised during that call. The recorder notes for each box whether
 * the window was visible yet. Comparing the file afterwards shows which values start-up saves and
 * which it must leave alone.
 */
#include "LabeledEdit.h"
#include "NumberText.h"
#include "Product.h"
#include "ProfileFile.h"
#include "RegisterLink.h"
#include "Workflow.h"
#include "BoxRecorder.h"
#include "RefusedWrites.h"
#include "SettingsFolder.h"
#include "TfrmMain.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

namespace {
// ZERO-FIVE repeats the window's initial outputs of 0 and 5 mA, so loading it changes no desired
// text. WB-5V has 1 and 20, so loading it changes both.
const QByteArray Catalogue = "[ZERO-FIVE]\nName=Same as the window\nMeasureUnit=mA\nOutputLow=0\nOutputHigh=5\n"
                             "[WB-5V]\nName=Weighbridge 5 V\nMeasureUnit=V\nInputPolarity=1\nOutputLow=1\n"
                             "OutputHigh=20\nInputZero=0.1\nInputSpan=2.1\n";
// The box shown when no known product is saved; it asks the operator to select one first.
const QString NoProduct = QStringLiteral("请先选择一个产品!");
} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::SettingsFolder> folder;
    // Read each time the window asks for ports, so a test can replace the list at any point before
    // Start().
    QStringList ports;
    // Does not own the window; the test holds it through the pointer returned by Start().
    TfrmMain *started = nullptr;
    QList<bool> windowVisibleAtBox;
    std::optional<TestSupport::BoxRecorder> boxes;

    QString ConfigPath() const { return folder->ConfigPath(); }

    std::unique_ptr<TfrmMain> Start()
    {
        auto window = std::make_unique<TfrmMain>(folder->Path(), [this](const QString &) { return ports; });
        // Set before show(), because start-up boxes are raised inside show() and the recorder
        // looks at the window then. Set later, it would report false even for a visible window.
        started = window.get();
        window->show();
        return window;
    }

private Q_SLOTS:
    void init()
    {
        folder = std::make_unique<TestSupport::SettingsFolder>(TestSupport::SettingsTexts{.catalogue = Catalogue});
        QVERIFY(folder->Valid());
        ports = QStringList{QStringLiteral("COM1"), QStringLiteral("COM10"), QStringLiteral("COM2")};
        NumberText::SetDecimalSeparator(QLatin1Char('.'));
        windowVisibleAtBox.clear();
        boxes.emplace([this](const Messages::Box &) { windowVisibleAtBox << (started && started->isVisible()); });
    }
    void cleanup()
    {
        boxes.reset();
        // The test's window is already destroyed here, so the pointer must not be carried into the
        // next test.
        started = nullptr;
        folder.reset();
    }

    void withoutSettingsAsksForAProductBeforeShowingAndWritesNothing()
    {
        boxes->Expect(NoProduct);
        auto window = Start();
        QCOMPARE(boxes->Texts(), QStringList{NoProduct});
        // One box, raised before the window appeared: the request comes first and the window
        // follows once it is answered.
        QCOMPARE(windowVisibleAtBox, QList<bool>{false});
        QVERIFY(window->isVisible());
        // Having no product is no reason to create a settings file.
        QVERIFY(!QFile::exists(ConfigPath()));
        QCOMPARE(window->btnProduct->text(), QString());
        QCOMPARE(window->lblProductName->text(), QString());
        QCOMPARE(window->leDesireOutLow->EditLabel()->text(), QStringLiteral("Desired no load output(mA)"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tovrin (Custom)"));
        QVERIFY(!window->btnWriteOTP->isHidden());
    }

    void unknownSavedModelStaysOnTheProductButton()
    {
        QVERIFY(WriteBytes(ConfigPath(), "[System]\nModel=GONE\n"));
        boxes->Expect(NoProduct);
        auto window = Start();
        QCOMPARE(boxes->Texts(), QStringList{NoProduct});
        QCOMPARE(window->btnProduct->text(), QStringLiteral("GONE"));
        // The lookup failed, so the flow keeps a product that has the saved name and default
        // values in its other fields.
        TProduct onlyModel;
        onlyModel.Model = QStringLiteral("GONE");
        QCOMPARE(window->Flow().Product(), onlyModel);
        // The window keeps its initial 5 and is not filled with the unknown product's zeros.
        QCOMPARE(window->leDesireOutHigh->text(), QStringLiteral("5"));
    }

    void savedModelIsWrittenAgainAndFillsTheWindow_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("desireOutLow");
        QTest::addColumn<QString>("desireOutHigh");
        // Texts equal to the window's first ones change no edit, so only Model is written.
        QTest::newRow("same texts") << "ZERO-FIVE"
                                    << "<none>"
                                    << "<none>";
        QTest::newRow("new texts") << "WB-5V"
                                   << "1"
                                   << "20";
    }

    void savedModelIsWrittenAgainAndFillsTheWindow()
    {
        QFETCH(QString, model);
        QFETCH(QString, desireOutLow);
        QFETCH(QString, desireOutHigh);
        QVERIFY(WriteBytes(ConfigPath(), "[System]\nModel=" + model.toUtf8() + "\n"));
        {
            // Back-dates the file, so that saving Model again shows in its date even where the
            // contents come out the same. setFileTime() needs an open file, and the inner scope
            // closes it before start-up writes to it.
            QFile file(ConfigPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
        }
        auto window = Start();
        QVERIFY2(boxes->Boxes().isEmpty(), qPrintable(boxes->Texts().join('|')));
        // Any year after 2000 proves that start-up wrote the file.
        QVERIFY(QFileInfo(ConfigPath()).lastModified().date().year() > 2000);
        const ProfileFile config(ConfigPath());
        const QString none = QStringLiteral("<none>");
        QCOMPARE(config.ReadString(QStringLiteral("System"), QStringLiteral("Model"), none), model);
        QCOMPARE(config.ReadString(QStringLiteral("System"), QStringLiteral("DesireOutLow"), none), desireOutLow);
        QCOMPARE(config.ReadString(QStringLiteral("System"), QStringLiteral("DesireOutHigh"), none), desireOutHigh);
        QCOMPARE(window->btnProduct->text(), model);
        QCOMPARE(window->lblProductName->text(), window->Flow().Product().Name);
        // Guards the comparison above, which would also hold if the name and the label were both
        // empty.
        QVERIFY(!window->Flow().Product().Name.isEmpty());
        QCOMPARE(window->leDesireOutHigh->text(), NumberText::FormatNumber(window->Flow().Product().OutputHigh));
        QCOMPARE(window->leInputSpan->text(), NumberText::FormatNumber(window->Flow().Product().InputSpan));
    }

    // A folder that refuses writes: the refused write of Model is told once, and start-up still
    // fills the window and hides Program; typing a desired output tells once, when the edit ends.
    void refusedSettingsWritesAreToldOnceAndStartUpGoesOn()
    {
        const QByteArray config = "[System]\nModel=WB-5V\nHasMCU=1\n";
        QVERIFY(WriteBytes(ConfigPath(), config));
        boxes->ExpectPrefix(QStringLiteral("Unable to write to ")).ExpectPrefix(QStringLiteral("Unable to write to "));
        // Comes after WriteBytes(), which still has to be able to create the file.
        RefusedWrites refused;
        auto window = Start();
        // WB-5V also changes both desired outputs, from 0 and 5 to 1 and 20, yet start-up must not
        // raise a box for each refused value.
        QCOMPARE(boxes->Boxes().size(), 1);
        QVERIFY2(boxes->Boxes()[0].text.startsWith(QStringLiteral("Unable to write to ")),
            qPrintable(boxes->Boxes()[0].text));
        QVERIFY(window->btnWriteOTP->isHidden());
        QVERIFY(window->Flow().Link().HasMcu());
        QCOMPARE(window->lblProductName->text(), QStringLiteral("Weighbridge 5 V"));
        QCOMPARE(window->leDesireOutHigh->text(), QStringLiteral("20"));
        QCOMPARE(window->leInputSpan->text(), QStringLiteral("2.1"));

        window->leDesireOutHigh->setFocus();
        // Lets the first key replace the 20; without the selection the keys would be added to it.
        window->leDesireOutHigh->selectAll();
        QTest::keyClicks(window->leDesireOutHigh, QStringLiteral("19.5"));
        QCOMPARE(window->leDesireOutHigh->text(), QStringLiteral("19.5"));
        // Still the one from start-up: nothing is told while the typing goes on.
        QCOMPARE(boxes->Boxes().size(), 1);
        QTest::keyClick(window->leDesireOutHigh, Qt::Key_Return);
        QCOMPARE(boxes->Boxes().size(), 2);
        QVERIFY(boxes->Boxes()[1].text.startsWith(QStringLiteral("Unable to write to ")));
        // The bytes are as they were at the beginning, so neither start-up nor the typing got
        // through to the file.
        QCOMPARE(ReadBytes(ConfigPath()), config);
    }

    void runModeSetsTheTitle_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("runMode");
        // A missing key and a text that is not a number both count as 0.
        QTest::newRow("absent") << QByteArray() << "Tovrin (Custom)" << 0;
        QTest::newRow("0") << QByteArray("RunMode=0\n") << "Tovrin (Custom)" << 0;
        QTest::newRow("abc") << QByteArray("RunMode=abc\n") << "Tovrin (Custom)" << 0;
        QTest::newRow("1") << QByteArray("RunMode=1\n") << "Tovrin (Workshop)" << 1;
        // Hexadecimal is understood, so 0x1 gives the same mode as 1.
        QTest::newRow("0x1") << QByteArray("RunMode=0x1\n") << "Tovrin (Workshop)" << 1;
        QTest::newRow("482736") << QByteArray("RunMode=482736\n") << "Tovrin (Full feature)" << 482736;
        // A number without a title of its own keeps the title the window was built with, and
        // RunMode() still returns it unchanged, negative ones included.
        QTest::newRow("2") << QByteArray("RunMode=2\n") << "QUENLAR Amplifier Manager" << 2;
        QTest::newRow("-1") << QByteArray("RunMode=-1\n") << "QUENLAR Amplifier Manager" << -1;
    }

    void runModeSetsTheTitle()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, title);
        QFETCH(int, runMode);
        QVERIFY(WriteBytes(ConfigPath(), "[System]\n" + line));
        boxes->Expect(NoProduct); // no Model saved: start-up asks for a product first
        auto window = Start();
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->Flow().RunMode(), runMode);
    }

    void hasMcuHidesProgram_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("hasMcu");
        QTest::newRow("1") << QByteArray("HasMCU=1\n") << true;
        // Any number other than 0 counts as yes.
        QTest::newRow("5") << QByteArray("HasMCU=5\n") << true;
        QTest::newRow("0") << QByteArray("HasMCU=0\n") << false;
        QTest::newRow("absent") << QByteArray() << false;
        // The value is read as a number, so the word "true" does not switch it on.
        QTest::newRow("true") << QByteArray("HasMCU=true\n") << false;
    }

    void hasMcuHidesProgram()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, hasMcu);
        QVERIFY(WriteBytes(ConfigPath(), "[System]\n" + line));
        boxes->Expect(NoProduct); // no Model saved: start-up asks for a product first
        auto window = Start();
        QCOMPARE(window->Flow().HasMcu(), hasMcu);
        QCOMPARE(window->btnWriteOTP->isHidden(), hasMcu);
        // Only the button disappears; the step's number stays in the window.
        QVERIFY(!window->lblStep6->isHidden());
        // The setting has to reach the link to the board as well, not just the button.
        QCOMPARE(window->Flow().Link().HasMcu(), hasMcu);
    }

    void savedPortChoosesTheEntry_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QByteArray>("saved");
        // Index in the list as found: COM10 stands before COM2, so com2 is entry 2. A combo box
        // without entries has index -1.
        QTest::addColumn<int>("selected");
        const QStringList three{QStringLiteral("COM1"), QStringLiteral("COM10"), QStringLiteral("COM2")};
        QTest::newRow("lower case matches") << three << QByteArray("com2") << 2;
        QTest::newRow("missing takes the first") << three << QByteArray("COM9") << 0;
        QTest::newRow("default COM1") << three << QByteArray() << 0;
        QTest::newRow("no ports") << QStringList() << QByteArray("COM1") << -1;
    }

    void savedPortChoosesTheEntry()
    {
        QFETCH(QStringList, found);
        QFETCH(QByteArray, saved);
        QFETCH(int, selected);
        // Must happen before Start(), which fills the combo box.
        ports = found;
        if (!saved.isEmpty())
            QVERIFY(WriteBytes(ConfigPath(), "[Communication]\nPort=" + saved + "\n"));
        const QByteArray before = ReadBytes(ConfigPath());
        boxes->Expect(NoProduct); // no Model saved: start-up asks for a product first
        auto window = Start();
        QCOMPARE(window->cbxPort->count(), found.size());
        QCOMPARE(window->cbxPort->currentIndex(), selected);
        // The saved name stays in force even when another entry is selected: with COM9 saved and
        // missing, the box shows COM1 but PortName() is still COM9. The case is kept too, so com2
        // does not become COM2.
        QCOMPARE(window->Flow().PortName(), saved.isEmpty() ? QStringLiteral("COM1") : QString::fromUtf8(saved));
        QCOMPARE(ReadBytes(ConfigPath()), before); // the program's choice is not saved
    }
};

// Provides main() with a QApplication; the moc include that follows is needed for a Q_OBJECT class
// declared in a .cpp file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
