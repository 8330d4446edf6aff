// Operators by name: the sign-in of a shift, the window that asks for one before a board when the
// station requires it, and a batch run whose session records the person named.
#include "CatalogueStore.h"
#include "LineTest.h"
#include "LineWindow.h"
#include "OperatorSignIn.h"
#include "Shift.h"
#include "RecordStore.h"
#include "Workflow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using namespace LineTest;
using TestSupport::SettingsFolder;

class TestOperatorSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aSignInLastsTheShiftOrUntilSignOut()
    {
        Shift shift(8, true);
        OperatorSignIn signIn(shift);
        const QDateTime at(QDate(2026, 12, 16), QTime(6, 0), Qt::UTC);
        QVERIFY(!shift.MayStart(at));
        QVERIFY(!signIn.SignIn(QStringLiteral("   ")));
        QCOMPARE(signIn.lblOperator->text(), Shift::AskText());
        // A name goes on records and certificates as read: a direction override would reorder it.
        QVERIFY(!signIn.SignIn(QStringLiteral("Ann \u202EHtims")));
        QVERIFY2(signIn.lblOperator->text().contains(QLatin1String("not printable text (U+202E)")),
            qPrintable(signIn.lblOperator->text()));
        QVERIFY(!shift.MayStart(at));
        // A badge scanned or a name typed, with its stray blanks.
        QVERIFY(shift.SignIn(QStringLiteral("  Ann   Smith "), at));
        QCOMPARE(shift.Person(at.addSecs(8 * 3600 - 1)), QStringLiteral("Ann Smith"));
        QVERIFY(shift.MayStart(at.addSecs(8 * 3600 - 1)));
        // The shift is over: nobody is signed in any more.
        QCOMPARE(shift.Person(at.addSecs(8 * 3600)), QString());
        QVERIFY(!shift.MayStart(at.addSecs(8 * 3600)));
        QVERIFY(signIn.SignIn(QStringLiteral("Bo Lind")));
        QCOMPARE(shift.Person(), QStringLiteral("Bo Lind"));
        QVERIFY(signIn.lblOperator->text().startsWith(QStringLiteral("Signed in: Bo Lind, since ")));
        QVERIFY(!signIn.edtOperator->isVisibleTo(&signIn));
        signIn.SignOut();
        QCOMPARE(shift.Person(), QString());
        QVERIFY(!shift.MayStart());
        QCOMPARE(signIn.lblOperator->text(), Shift::AskText());
        // A station that does not require it runs boards with nobody signed in.
        QVERIFY(Shift(8, false).MayStart());
    }

    void windowAsksWhoRunsTheBoardBeforeIt()
    {
        SettingsFolder folder({.config = QByteArray(),
            .catalogue = Catalogue(),
            .local = QByteArray("[Line]\nOperatorRequired=1\nShiftHours=10\n")});
        Workflow flow(folder.Path());
        LineWindow window(flow, QStringLiteral("/dev/null"));
        window.edtSerial->setText(QStringLiteral("SN1001"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.StartBoard());
        QCOMPARE(window.lblNote->text(), Shift::AskText());
        QCOMPARE(window.tblSteps->rowCount(), 0);
        QCOMPARE(QApplication::focusWidget(), window.signIn->edtOperator);
        window.signIn->edtOperator->setText(QStringLiteral("Ann Smith"));
        QTest::keyClick(window.signIn->edtOperator, Qt::Key_Return);
        QCOMPARE(window.Core().Operators().Person(), QStringLiteral("Ann Smith"));
        // The next scan goes where it belongs: the serial number's field.
        QCOMPARE(QApplication::focusWidget(), window.edtSerial);
        // Signed in, the board goes on past the question (to a port that is no board).
        window.lblNote->clear();
        window.StartBoard();
        QVERIFY(window.lblNote->text() != Shift::AskText());
        QCOMPARE(window.Core().Operators().Person(), QStringLiteral("Ann Smith"));
    }

    void batchRunRecordsThePersonAndRefusesWithoutOneWhenRequired()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(folder.Write({.local = StationIni(sim, QByteArray("[Line]\nOperatorRequired=1\n"))}));
        QVERIFY(sim.Next());
        const QStringList board{QStringLiteral("--batch"), QStringLiteral("--serial"), QStringLiteral("SN2001"),
            QStringLiteral("--product"), QStringLiteral("LC-5V"), QStringLiteral("--port"), sim.Port(),
            QStringLiteral("--settings"), folder.Path()};

        const TestSupport::ProgramRun refused = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE), board);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("--operator")), qPrintable(refused.err));
        QVERIFY(BurnWrites(sim.Log().Frames()).isEmpty());

        const TestSupport::ProgramRun run = TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE),
            board +
                QStringList{QStringLiteral("--operator"), QStringLiteral("Ann Smith"), QStringLiteral("--order"),
                    QStringLiteral("PO-4711")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const qint64 session =
            QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object().value(QStringLiteral("session")).toInteger();
        RecordStore store;
        QVERIFY2(store.Open(folder.Path(), QString(), RecordStore::Use::Read), qPrintable(store.Error()));
        const std::optional<RecordStore::Session> head = store.FindSession(session);
        QVERIFY(head);
        QCOMPARE(head->person, QStringLiteral("Ann Smith"));
        QCOMPARE(head->order, QStringLiteral("PO-4711"));
        QVERIFY(!head->operatorName.isEmpty());
    }
};

QTEST_MAIN(TestOperatorSignIn)
#include "test_operator_sign_in.moc"
