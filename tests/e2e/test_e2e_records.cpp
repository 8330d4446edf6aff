// The board history through the real main window against the tovrin-boardsim program: the road
// of one board leaves its session in the store; a store that cannot be written is told once and
// keeps Program from burning anything.
#include "Road.h"

#include "Judge.h"
#include "RecordStore.h"
#include "StepKinds.h"
#include "TfrmMain.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

namespace {

using TestSupport::Kinds;

// Both texts are prefixes, tested with startsWith, so the reason that follows may vary.
// NothingWritten ends in a space because the refusal test joins it directly to NotRecorded.
const QString NotRecorded = QStringLiteral("The board history could not record");
const QString NothingWritten = QStringLiteral("Nothing was written to the board. ");

} // namespace

// Each test builds its own Bench, so a store left by one test is not the one the next test reads.
class TestE2eRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRoadOfOneBoardIsInTheStore_data()
    {
        QTest::addColumn<bool>("measuredAfterCalibrate"); // a new reading typed before Program
        QTest::addColumn<QString>("result");
        QTest::newRow("verified") << true << QStringLiteral("Passed");
        QTest::newRow("not verified") << false << QStringLiteral("NotVerified");
    }
    // Calibrates twice, from the readings as found and as left, then programs and reads the
    // session back through a second RecordStore. The flag decides only whether a third reading is
    // typed before Program.
    void theRoadOfOneBoardIsInTheStore()
    {
        QFETCH(bool, measuredAfterCalibrate);
        QFETCH(QString, result);
        const TProduct product = VoltProduct();
        Bench b;
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(OpenAndValidate(b, 4));
        b.Initialize();
        const Meter found = b.ReadMeter();
        b.TypeMeasured(found);
        b.Calibrate();
        QCOMPARE(b.LastText(), CalFinished);
        const Meter left = b.ReadMeter();
        b.TypeMeasured(left);
        b.Calibrate();
        QCOMPARE(b.LastText(), CalFinished);
        // Taken before Program so that the stored words can be compared with the image the second
        // Calibrate left.
        const RegisterImage image = b.W().Flow().Image();
        // Without a new reading the same numbers are typed again. That gives no Measure step and
        // no as-left value, and the session ends as NotVerified.
        const Meter final = measuredAfterCalibrate ? b.ReadMeter() : left;
        b.TypeMeasured(final);
        b.program.ClickProgramAndAnswer(true);
        QCOMPARE(b.LastText(), ProgramFinished);
        b.program.Click(b.W().btnOpen); // Close

        RecordStore store;
        QVERIFY2(store.Open(b.program.Folder(), QString()), qPrintable(store.Error()));
        const QList<RecordStore::Session> sessions = store.Sessions({});
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.at(0).port, b.sim.Port());
        QCOMPARE(sessions.at(0).productModel, product.Model);
        QCOMPARE(sessions.at(0).result, result);
        QList<RecordStore::Step> steps = store.Steps(sessions.at(0).id);
        const RecordStore::FoundAndLeft pair = Judge::Pairs(steps);
        QVERIFY(pair.asFound);
        // The expected number goes through MeterText and back, so any digits the text drops are
        // dropped on this side too.
        QCOMPARE(pair.asFound->measuredHigh, MeterText(found.loaded).toDouble());
        QCOMPARE(pair.asLeft.has_value(), measuredAfterCalibrate);
        if (measuredAfterCalibrate) {
            QCOMPARE(pair.asLeft->measuredLow, MeterText(final.noLoad).toDouble());
            // The new reading sits between the second Calibrate (index 3) and Program. Taking it
            // out gives both data rows the same eight steps, which also makes the fixed indices 4
            // and 6 below valid.
            QCOMPARE(steps.takeAt(4).kind, QStringLiteral("Measure"));
        }
        QCOMPARE(Kinds(steps),
            (QStringList{
                "Validate", "Initialize", "Calibrate", "Calibrate", "Program", "Burning", "Programmed", "Close"}));
        const RecordStore::Step &program = steps.at(4);
        QVERIFY(program.programming);
        QCOMPARE(program.programming->bank, 1);
        QCOMPARE(program.programming->words.first().value, image.ZeroDac);
        for (const RecordStore::ReadBack &r : steps.at(6).readBack)
            QVERIFY(r.Ok());
    }

    // Everything up to Calibrate works without a history. Only Program is refused, and the board
    // must be as it was afterwards.
    void programIsRefusedWhenTheStoreIsReadOnly()
    {
        const TProduct product = VoltProduct();
        Bench b;
        {
            RecordStore made; // the file exists and is closed before the program starts
            QVERIFY(made.Open(b.program.Folder(), QString()));
        }
        // A header that asks for a newer writer: SQLite opens it read-only, even for root.
        QFile file(b.program.Folder() + QStringLiteral("/records.sqlite"));
        // Byte 18 is the write version in the SQLite header. Only that byte changes, so the file
        // can still be read but not written.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(18) && file.write("\x03", 1) == 1);
        file.close();
        b.program.Recorder().AllowPrefix(NotRecorded);
        b.program.Recorder().AllowPrefix(NothingWritten);
        QVERIFY(b.Begin(product, ImperfectBoard(product), false));
        QVERIFY(b.program.PickPort(b.sim.Port()));
        b.program.Click(b.W().btnOpen);
        QVERIFY2(b.LastText().startsWith(NotRecorded), qPrintable(b.LastText()));
        b.program.Click(b.W().btnChipCheck);
        QCOMPARE(b.LastText(), ValidateOk(4));
        InitializeAndCalibrate(b);
        QCOMPARE(b.LastText(), CalFinished);

        const int mark = b.Mark();
        const auto boxes = b.program.Boxes().size();
        b.program.ClickProgramAndAnswer(true);
        const QStringList told = b.program.Texts().mid(static_cast<int>(boxes));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.at(0).startsWith(NothingWritten + NotRecorded), qPrintable(told.at(0)));
        VERIFY_NOTHING_SENT(b, mark);
        // The failure at the opening was told once; the refusal says it again, nothing else does.
        int notRecorded = 0;
        // Each match adds 1. The refusal starts with NothingWritten, so it is not counted, and the
        // one match left is the box from opening the port.
        for (const QString &text : b.program.Texts())
            notRecorded += text.startsWith(NotRecorded);
        QCOMPARE(notRecorded, 1);
        b.program.Click(b.W().btnChipCheck);
        // Still four programmings left: the refusal used up no bank and left the port open.
        QCOMPARE(b.LastText(), ValidateOk(4));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this .cpp and not
// in a header.
QTEST_MAIN(TestE2eRecords)
#include "test_e2e_records.moc"
