// A stop signal asks the program to stop while it runs, and is ignored while it ends: a run that
// finished keeps its exit code.
#include "StopSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestStopSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopIsAskedWhileRunningAndIgnoredWhileEnding_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void stopIsAskedWhileRunningAndIgnoredWhileEnding()
    {
        QFETCH(int, signal);
        {
            StopSignals stop;
            QSignalSpy asked(&stop, &StopSignals::StopRequested);
            QCOMPARE(std::raise(signal), 0);
            QTRY_COMPARE(asked.size(), 1);
            QVERIFY(StopSignals::Requested());
        }
        // With the default action back, this would end the test process here.
        QCOMPARE(std::raise(signal), 0);
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "test_stop_signals.moc"
