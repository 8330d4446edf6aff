// The supervisor's page as a browser shows it: tovrin-records writes it, headless Chromium loads
// it with nothing refused or fetched, its picture is not blank, and its figures are the ones the
// records window's statistics tab shows.
#include "HistoryFill.h"
#include "ProgramRun.h"
#include "RecordsWindow.h"
#include "SettingsFolder.h"
#include "Supervision.h"
#include "SupervisionReport.h"

#include <QImage>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTest>

using TestSupport::RunProgram;

namespace {

// Thirty boards of one product, the as-found loaded output shifted from board 20 on; two boards
// out of tolerance and retested; one the meter could not judge.
bool FillHistory(RecordStore &store)
{
    const QDateTime first(QDate(2026, 11, 3), QTime(7, 0), Qt::UTC);
    for (int i = 0; i < 30; ++i) {
        HistoryFill::Board b;
        b.serial = QStringLiteral("LC-%1").arg(i, 4, 10, QLatin1Char('0'));
        b.started = first.addSecs(i * 120);
        b.asFound = {0.0004, i >= 20 ? 5.0200 : (i % 2 == 0 ? 5.0100 : 5.0140)};
        if (i == 7 || i == 23)
            b.gateRefuses = FailReason::OutOfTolerance;
        if (i == 12)
            b.gateRefuses = FailReason::InstrumentFault;
        if (HistoryFill::Record(store, b) < 0)
            return false;
        if (b.gateRefuses == FailReason::OutOfTolerance) {
            b.gateRefuses = FailReason::None;
            b.started = b.started.addSecs(60);
            if (HistoryFill::Record(store, b) < 0)
                return false;
        }
    }
    return true;
}

// The page's text without its markup.
QString TextOf(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html;
}

} // namespace

class TestReportPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBrowserShowsWhatTheWindowShows()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        QVERIFY2(!chromium.isEmpty(), "chromium is not installed: bash scripts/setup installs it");
        TestSupport::SettingsFolder folder;
        const QString database = folder.FilePath(QStringLiteral("history.sqlite"));
        RecordStore store;
        QVERIFY2(store.Open(folder.Path(), database), qPrintable(store.Error()));
        QVERIFY(FillHistory(store));

        const QString page = folder.FilePath(QStringLiteral("line report.html"));
        const auto run = RunProgram(QStringLiteral(TOVRIN_RECORDS),
            {QStringLiteral("report"), QStringLiteral("--html"), page, QStringLiteral("--database"), database});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), QStringLiteral("Report of 32 sessions written to %1").arg(page));

        const QString shot = folder.FilePath(QStringLiteral("page.png"));
        const auto browser = RunProgram(chromium,
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                QStringLiteral("--no-first-run"),
                QStringLiteral("--user-data-dir=") + folder.FilePath(QStringLiteral("profile")),
                QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
                QStringLiteral("--window-size=1100,2400"), QStringLiteral("--screenshot=") + shot,
                QUrl::fromLocalFile(page).toString()});
        QCOMPARE(browser.exitCode, 0);
        // The console's messages, a refused fetch among them, are logged as CONSOLE lines.
        for (const QString &line : browser.err.split(QLatin1Char('\n')))
            QVERIFY2(
                !line.contains(QLatin1String("CONSOLE")) && !line.contains(QLatin1String("Content Security Policy")),
                qPrintable(line));
        const QImage picture(shot);
        QVERIFY2(!picture.isNull(), qPrintable(browser.err.right(2000)));
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        QVERIFY2(colours.size() > 8, "the page's picture is blank");

        // The window, over the same history, unfiltered.
        RecordsWindow window(store);
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        auto *view = window.findChild<QTextBrowser *>(QStringLiteral("statisticsView"));
        QVERIFY(tabs && view);
        tabs->setCurrentWidget(view);
        const QString shown = view->toPlainText();

        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QString error;
        const std::optional<Supervision::Figures> f = Supervision::Read(store, {}, error);
        QVERIFY2(f, qPrintable(error));
        // 32 sessions of 30 serials; the one the meter could not judge is no run, so 29 boards in
        // 31 runs, 27 of them passing first time.
        QCOMPARE(f->all.serials, 29);
        QCOMPARE(f->all.runs, 31);
        const QStringList figures{SupervisionReport::Percent(f->all.FirstPassYield()),
            SupervisionReport::Percent(f->all.FinalYield()), SupervisionReport::Percent(f->all.RetestRate()),
            SupervisionReport::Index(f->products[0].leftCapability.cpk),
            QStringLiteral("Incoming boards have shifted since")};
        QCOMPARE(figures[0], QStringLiteral("93.1 %"));
        for (const QString &figure : figures) {
            QVERIFY2(TextOf(html).contains(figure), qPrintable(figure));
            QVERIFY2(shown.contains(figure), qPrintable(figure));
        }
    }
};

QTEST_MAIN(TestReportPage)
#include "test_report_page.moc"
