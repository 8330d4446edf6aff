// The check standard against the simulator: a check board with known outputs, measured through the
// station as a board is, catches a meter whose gain drifts, locks the station, and leaves the
// boards since its last good check for review.
#include "CatalogueStore.h"
#include "AdminPassword.h"
#include "Certificate.h"
#include "CheckReview.h"
#include "LineTest.h"
#include "LineWindow.h"
#include "LocalSettings.h"
#include "StationPanel.h"
#include "SupervisionReport.h"
#include "Workflow.h"
#include "RecordStore.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

using namespace LineTest;
using TestSupport::SettingsFolder;

namespace {

constexpr int EveryBoards = 2;

TestSupport::ProgramRun CheckRun(const QString &settings, const QString &port)
{
    return TestSupport::RunProgram(QStringLiteral(TOVRIN_LINE),
        {QStringLiteral("--batch"), QStringLiteral("--check-standard"), QStringLiteral("--product"),
            QStringLiteral("LC-5V"), QStringLiteral("--port"), port, QStringLiteral("--settings"), settings});
}

QJsonObject Json(const TestSupport::ProgramRun &run)
{
    return QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
}

// The check board on the simulator, and tovrin.ini naming it with the outputs the board has.
bool RegisterCheckBoard(SimulatorProcess &sim, const SettingsFolder &folder, int everyBoards)
{
    const QString told = sim.Command(QStringLiteral("check"), QStringLiteral("^check board: ")).join(QLatin1Char('\n'));
    const QRegularExpressionMatch values =
        QRegularExpression(QStringLiteral("no load: (\\S+) V, loaded: (\\S+) V")).match(told);
    if (!values.hasMatch())
        return false;
    return folder.Write({.local = StationIni(sim,
                             QStringLiteral("[CheckStandard]\nSerial=CHK-1\nNoLoad=%1\nLoaded=%2\n"
                                            "Uncertainty=0.0001\nEveryBoards=%3\nEveryHours=0\n")
                                 .arg(values.captured(1), values.captured(2))
                                 .arg(everyBoards)
                                 .toUtf8())});
}

} // namespace

class TestCheckStandard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The meter's gain drifts by 250 ppm a minute. The day's first board waits for a check; a
    // check is due again every EveryBoards boards; the first check out of its limits locks the
    // station with no more than EveryBoards boards passed since the last good one, which the
    // review lists.
    void aDriftingMeterIsCaughtBeforeMoreThanNBoardsPass()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path(), {QStringLiteral("--meter-drift"), QStringLiteral("250")}));
        // The check board's outputs as its calibration gives them: the simulator's true values.
        QVERIFY(RegisterCheckBoard(sim, folder, EveryBoards));

        const BatchRun first = Batch(folder.Path(), QStringLiteral("D0"), sim.Port());
        QCOMPARE(first.exitCode, 3);
        QCOMPARE(first.json.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("CheckStandardDue"));

        QJsonObject failed;
        QStringList sinceGood;
        int passedSinceGood = 0;
        int checks = 0;
        for (int board = 1; board <= 40 && failed.isEmpty(); ++board) {
            QVERIFY(sim.Next());
            const QString serial = QStringLiteral("D%1").arg(board);
            BatchRun run = Batch(folder.Path(), serial, sim.Port());
            if (run.exitCode == 3 &&
                run.json.value(QStringLiteral("reasonCode")).toString() == QLatin1String("CheckStandardDue")) {
                QVERIFY(!sim.Command(QStringLiteral("check"), QStringLiteral("^check board: ")).isEmpty());
                const TestSupport::ProgramRun check = CheckRun(folder.Path(), sim.Port());
                ++checks;
                if (check.exitCode != 0) {
                    failed = Json(check);
                    QCOMPARE(check.exitCode, 3);
                    break;
                }
                QCOMPARE(Json(check).value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
                sinceGood.clear();
                passedSinceGood = 0;
                QVERIFY(sim.Next());
                run = Batch(folder.Path(), serial, sim.Port());
            }
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            sinceGood << serial;
            ++passedSinceGood;
            QVERIFY(passedSinceGood <= EveryBoards);
        }
        QVERIFY2(!failed.isEmpty(), "the drift was never caught");
        QVERIFY2(checks >= 2, "the first check must pass before the drift shows");
        QCOMPARE(failed.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
        QCOMPARE(failed.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("CheckStandard"));
        // Out of its limits, or (a drift shows as a run before that) breaking a rule of the checks' chart;
        // either way long before the meter is 250 ppm off (0.025 % of the span at full load).
        QVERIFY2(failed.value(QStringLiteral("normalizedError")).toDouble() > 1 ||
                !failed.value(QStringLiteral("ruleBroken")).toString().isEmpty(),
            QJsonDocument(failed).toJson().constData());
        QVERIFY(std::fabs(failed.value(QStringLiteral("deviationPct")).toDouble()) < 0.025);

        // The boards since the last good check are named for review, in the line and in the history.
        QStringList listed;
        for (const QJsonValue &v : failed.value(QStringLiteral("review")).toArray())
            listed << v.toObject().value(QStringLiteral("serial")).toString();
        QCOMPARE(listed, sinceGood);
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString(), RecordStore::Use::Read));
        QStringList reviewed;
        for (const RecordStore::Session &s : CheckReview::SinceGoodCheck(
                 store, QDateTime::currentDateTimeUtc().addDays(-1), QSysInfo::machineHostName()))
            reviewed << s.serial;
        QCOMPARE(reviewed, sinceGood);
        const QList<CheckReview::Check> recorded = CheckReview::Checks(store, QDateTime::currentDateTimeUtc().addDays(-1));
        QCOMPARE(recorded.size(), checks);
        QVERIFY(!recorded.back().within);
        // Charted in the report and the records window, the last point the one out of limits.
        Supervision::Figures figures;
        CheckReview::AddTo(figures, recorded);
        QCOMPARE(figures.checks.size(), std::size_t(1));
        QCOMPARE(figures.checks[0].deviations.back(), failed.value(QStringLiteral("deviationPct")).toDouble());
        const QString page = SupervisionReport::Html(figures, QStringLiteral("today"), QDateTime::currentDateTime());
        QVERIFY(page.contains(QLatin1String("check standard CHK-1, deviation of the worse point over time")));
        QVERIFY(page.contains(QStringLiteral("%1 checks, 1 out of limits.").arg(checks)));

        // Locked: the next board is refused until the engineer releases the station.
        QVERIFY(sim.Next());
        const BatchRun locked = Batch(folder.Path(), QStringLiteral("AFTER"), sim.Port());
        QCOMPARE(locked.exitCode, 3);
        QCOMPARE(locked.json.value(QStringLiteral("reasonCode")).toString(), QStringLiteral("CheckStandard"));

        // Released by the engineer, the station still waits for a good check before a board.
        Workflow flow(folder.Path());
        LocalSettings::SetAdminPasswordHash(flow.LocalSettingsFile(), HashAdminPassword(QStringLiteral("engineer")));
        Station station(flow);
        QVERIFY(station.LockedByCheck());
        QCOMPARE(station.Release(QStringLiteral("engineer")), Station::ReleaseResult::Released);
        QVERIFY2(station.CheckDue().contains(QLatin1String("out of its limits")), qPrintable(station.CheckDue()));
        QVERIFY(!Station(flow).Locked());
        QVERIFY(!Station(flow).CheckDue().isEmpty());
    }

    // In the window: Start waits for the check, the panel's Check standard measures it, and the
    // board runs once it is within its limits.
    void theWindowWaitsForTheCheckAndRunsAfterIt()
    {
        SettingsFolder folder({.config = QByteArray(), .catalogue = Catalogue()});
        SimulatorProcess sim;
        QVERIFY(StartLineBoard(sim, folder.Path()));
        QVERIFY(RegisterCheckBoard(sim, folder, 50));
        Workflow flow(folder.Path());
        flow.ChooseProduct(
            CatalogueStore::ReadProduct(flow.CatalogueFile(), QStringLiteral("LC-5V")), Workflow::Remember::ThisRun);
        LineWindow window(flow, sim.Port());
        window.show();
        QVERIFY(window.panel->btnCheckStandard->isVisible());
        QVERIFY2(window.panel->lblCheckStandard->text().contains(QLatin1String("due now")),
            qPrintable(window.panel->lblCheckStandard->text()));
        window.edtSerial->setText(QStringLiteral("W1"));
        QVERIFY(!window.StartBoard());
        QVERIFY2(window.lblNote->text().contains(QLatin1String("check standard CHK-1")), qPrintable(window.lblNote->text()));
        QTest::mouseClick(window.panel->btnCheckStandard, Qt::LeftButton);
        QCOMPARE(window.lblResult->text(), QStringLiteral("✔ CHECK OK"));
        QVERIFY2(window.panel->lblCheckStandard->text().contains(QLatin1String("next after 50 more boards")),
            qPrintable(window.panel->lblCheckStandard->text()));
        QVERIFY(sim.Next());
        window.edtSerial->setText(QStringLiteral("W1"));
        QVERIFY(window.StartBoard());
        QVERIFY2(window.LastResult().Passed(), qPrintable(window.LastResult().reason));
        // The board's certificate says that the station's references still read true before it.
        RecordStore store;
        QVERIFY(store.Open(folder.Path(), QString(), RecordStore::Use::Read));
        QString error;
        const std::optional<Certificate> certificate = Certificate::Load(store, window.LastResult().session, error);
        QVERIFY2(certificate, qPrintable(error));
        QVERIFY2(certificate->Html().contains(QLatin1String("<b>Check standard:</b> CHK-1 measured on this station")) &&
                certificate->Html().contains(QLatin1String("within its limits")),
            qPrintable(certificate->Html()));
    }
};

QTEST_MAIN(TestCheckStandard)
#include "test_check_standard.moc"
