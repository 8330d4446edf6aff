// Writes sessions to a board history as a station would, and says on stdout which step it has
// committed: "step <step id> <serial> <n>". The tests run two at once, or kill one at random.
// Usage: record_writer FOLDER DATABASE TAG SESSIONS STEPS   (SESSIONS 0: one session, forever)
#include "RecordStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: record_writer FOLDER DATABASE TAG SESSIONS STEPS\n");
        return 2;
    }
    const QString tag = args.at(3);
    const int sessions = args.at(4).toInt();
    const int steps = args.at(5).toInt();
    RecordStore store;
    if (!store.Open(args.at(1), args.at(2))) {
        std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
        return 1;
    }
    for (int s = 0; sessions == 0 || s < sessions; ++s) {
        RecordStore::Session head;
        head.station = tag;
        head.operatorName = QStringLiteral("writer");
        head.programVersion = QStringLiteral("test");
        head.started = QDateTime::currentDateTimeUtc();
        head.port = QStringLiteral("simulated");
        head.serial = QStringLiteral("%1-%2").arg(tag).arg(s);
        if (!store.StartSession(head)) {
            std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
            return 1;
        }
        for (int n = 0; sessions == 0 || n < steps; ++n) {
            RecordStore::Step step;
            step.kind = QStringLiteral("Calibrate");
            step.at = QDateTime::currentDateTimeUtc();
            step.outcome = QStringLiteral("Finished");
            step.message = QStringLiteral("%1 %2").arg(head.serial).arg(n);
            step.measurement = RecordStore::Measurement{
                5, 0, 5 + n * 1e-3, n * 1e-3, n * 0.02, n * 0.02, QStringLiteral("typed"), -1, -1, {}};
            if (!store.AppendStep(head.id, step)) {
                std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
                return 1;
            }
            std::printf("step %lld %s %d\n", step.id, qPrintable(head.serial), n);
            std::fflush(stdout);
        }
    }
    return 0;
}
