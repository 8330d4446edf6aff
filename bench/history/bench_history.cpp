// Opening the records window on a large history, its filters, the supervisor's statistics, and the
// CSV export of every session and of every reading, on SQLite. Prints figures only.
// usage: bench_history [--sessions N] [--steps N]   (default 100000 sessions of 6 steps, in a
// temporary folder)
//        bench_history --database HISTORY [--sessions N]   (the statistics alone, three times, over
// a history already made, a file or a PostgreSQL address; with --sessions, N sessions are added to
// it first)
#include "CommandLine.h"
#include "CsvExport.h"
#include "HistoryFill.h"
#include "RecordsWindow.h"
#include "Supervision.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <cstdio>
#include <optional>

namespace {

// Counts from the clock's last start() and keeps the fraction, so 1 500 000 ns give 1.5. The clock
// runs on, so a stage that reuses it has to start it again.
double Ms(const QElapsedTimer &clock) { return clock.nsecsElapsed() / 1e6; }

// The statistics over the whole history, timed; false when they failed.
bool TimedStatistics(const RecordStore &store, const char *which)
{
    QElapsedTimer clock;
    clock.start();
    QString error;
    const std::optional<Supervision::Figures> figures = Supervision::Read(store, {}, error);
    if (!figures) {
        std::printf("statistics failed: %s\n", qPrintable(error));
        return false;
    }
    // The clock is read as an argument, before anything is printed, so the figure is the time of
    // Supervision::Read. The target is only printed: a slower run still returns true.
    std::printf(
        "statistics over %d sessions%s: %.0f ms (target: under 2000 ms)\n", figures->sessions, which, Ms(clock));
    return true;
}

// The first run reads from the disk, the later ones from the system's cache as a supervisor's
// second look does; all are printed.
int StatisticsOf(const QString &database, std::optional<int> adding, int steps)
{
    RecordStore store;
    QTemporaryDir folder;
    // Only adding asks for write access; timing a history already made opens it for reading.
    if (!folder.isValid() ||
        !store.Open(folder.path(), database, adding ? RecordStore::Use::Write : RecordStore::Use::Read)) {
        std::printf("the history could not be opened: %s\n", qPrintable(store.Error()));
        return 1;
    }
    if (adding) {
        QElapsedTimer clock;
        clock.start();
        if (!HistoryFill::Many(store, *adding, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC), steps)) {
            std::printf("the history could not be filled\n");
            return 1;
        }
        std::printf("%d sessions of %d steps added in %.0f ms\n", *adding, steps, Ms(clock));
    }
    // Each run reads the statistics anew through the same open store; the first failure ends the
    // program with status 1.
    for (const char *run : {", run 1", ", run 2", ", run 3"})
        if (!TimedStatistics(store, run))
            return 1;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString usage = QStringLiteral("Usage: bench_history [--sessions N] [--steps N] [--database HISTORY]\n"
                                         "Times opening the records window and exporting every session to CSV.\n");
    if (const auto answered = CommandLine::AnswerHelpOrVersion(argc, argv, "bench_history", usage))
        return *answered;
    // The window is measured, never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads QT_QPA_PLATFORM as it is constructed, so the variable has to be set above it. The
    // widgets below need a QApplication, not just a QCoreApplication.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("sessions"),
        QStringLiteral("Sessions in the history (default 100000)."), QStringLiteral("N"), QStringLiteral("100000")));
    parser.addOption(QCommandLineOption(QStringLiteral("steps"), QStringLiteral("Steps per session (default 6)."),
        QStringLiteral("N"), QStringLiteral("6")));
    parser.addOption(QCommandLineOption(QStringLiteral("database"),
        QStringLiteral("Time only the statistics, over this history (a file or a PostgreSQL address); with "
                       "--sessions, after adding them to it."),
        QStringLiteral("HISTORY")));
    if (const auto exit = CommandLine::Parse(parser, QCoreApplication::arguments()))
        return *exit;
    if (!parser.positionalArguments().isEmpty())
        return CommandLine::Refuse(parser, QStringLiteral("No arguments besides the options, please."));
    bool ok = false;
    const int count = parser.value(QStringLiteral("sessions")).toInt(&ok);
    bool stepsOk = false;
    const int steps = parser.value(QStringLiteral("steps")).toInt(&stepsOk);
    // toInt clears the flag for text such as 1e5 or a number beyond int, while 0 and negatives
    // parse and fall to the range check.
    if (!ok || count < 1 || !stepsOk || steps < 1)
        return CommandLine::Refuse(parser, QStringLiteral("--sessions and --steps need a positive whole number"));
    // value() gives 100000 even when --sessions was not typed, so isSet() decides whether anything
    // is added. Going by the value, a plain --database run would write 100000 sessions into the
    // user's history.
    if (parser.isSet(QStringLiteral("database")))
        return StatisticsOf(parser.value(QStringLiteral("database")),
            parser.isSet(QStringLiteral("sessions")) ? std::optional<int>(count) : std::nullopt, steps);

    // Declared before the store, so destroyed after it: the store is gone by the time the folder
    // and its files are deleted.
    QTemporaryDir folder;
    RecordStore store;
    if (!folder.isValid() || !store.Open(folder.path(), {})) {
        std::printf("the history could not be made: %s\n", qPrintable(store.Error()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    if (!HistoryFill::Many(store, count, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC), steps)) {
        std::printf("the history could not be filled\n");
        return 1;
    }
    // One session more than Many was asked for, which is why the line below prints count + 1.
    HistoryFill::Record(store, {});
    std::printf("history of %d sessions of %d steps made in %.0f ms\n", count + 1, steps, Ms(clock));

    clock.start();
    RecordsWindow window(store);
    window.show();
    // show() leaves painting to the event loop; without this pass the figure would miss the
    // drawing of the first rows.
    QCoreApplication::processEvents();
    std::printf("records window open, first rows shown: %.1f ms\n", Ms(clock));

    // Restarts the shared clock and lets the event loop run before reading it, so that the
    // repainting and other queued work a filter sets off is part of its figure.
    const auto filterTime = [&](const char *what, auto apply) {
        clock.start();
        apply();
        QCoreApplication::processEvents();
        std::printf("filter by %s: %.1f ms\n", what, Ms(clock));
    };
    filterTime("serial", [&] {
        auto *e = window.findChild<QLineEdit *>(QStringLiteral("serialEdit"));
        e->setText(QStringLiteral("SN%1").arg(count / 2));
        // setText() does not emit editingFinished, which otherwise comes with Return or the loss
        // of focus, so it is emitted by hand. With the default count the serial is SN50000.
        Q_EMIT e->editingFinished();
    });
    filterTime("product (a third of the list, counted)", [&] {
        auto *e = window.findChild<QLineEdit *>(QStringLiteral("serialEdit"));
        e->clear();
        auto *p = window.findChild<QLineEdit *>(QStringLiteral("productEdit"));
        p->setText(QStringLiteral("WB-1"));
        Q_EMIT p->editingFinished();
    });
    filterTime("result (no match, the whole list searched)", [&] {
        auto *p = window.findChild<QLineEdit *>(QStringLiteral("productEdit"));
        p->clear();
        Q_EMIT p->editingFinished();
        auto *box = window.findChild<QComboBox *>(QStringLiteral("resultBox"));
        // findData() looks for the stored value, not the text shown. The change of index emits its
        // own signal, so none is emitted by hand. The figure also holds the clearing of the
        // product above.
        box->setCurrentIndex(box->findData(QStringLiteral("Failed")));
    });

    // Reads with an empty filter of its own, so the Failed filter still set in the window does not
    // narrow it.
    if (!TimedStatistics(store, ""))
        return 1;
    clock.start();
    auto *box = window.findChild<QComboBox *>(QStringLiteral("resultBox"));
    // Index 0 takes the place of the Failed filter inside the timed span, so the figure holds this
    // change as well as the tab's.
    box->setCurrentIndex(0);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    tabs->setCurrentWidget(window.findChild<QTextBrowser *>(QStringLiteral("statisticsView")));
    QCoreApplication::processEvents();
    std::printf("statistics tab shown, charts drawn: %.0f ms\n", Ms(clock));

    const QString path = folder.filePath(QStringLiteral("all.csv"));
    clock.start();
    // The filter is empty, whatever the window shows. The file goes into the temporary folder and
    // is deleted with it.
    const CsvExport::Result result = CsvExport::Write(store, {}, path);
    if (!result.ok) {
        std::printf("export failed: %s\n", qPrintable(result.error));
        return 1;
    }
    std::printf("CSV export of %lld sessions: %.0f ms (%.1f MB)\n", static_cast<long long>(result.rows), Ms(clock),
        QFileInfo(path).size() / 1e6);

    const QString readingsPath = folder.filePath(QStringLiteral("readings.csv"));
    clock.start();
    const CsvExport::Result readings = CsvExport::WriteMeasurements(store, {}, readingsPath);
    if (!readings.ok) {
        std::printf("export failed: %s\n", qPrintable(readings.error));
        return 1;
    }
    std::printf("CSV export of %lld readings: %.0f ms (%.1f MB)\n", static_cast<long long>(readings.rows), Ms(clock),
        QFileInfo(readingsPath).size() / 1e6);
    // Reached when every stage ran; no figure, however slow, changes the status.
    return 0;
}
