// A board that answers with noise, or a line that floods without pause, for 10 s while the
// operator validates: the window keeps handling events, memory stays bounded, and the message
// is the one for a board that gives no proper answer.
#include "BoxRecorder.h"
#include "PseudoTerminal.h"
#include "SettingsFolder.h"
#include "TfrmMain.h"
#include "Workflow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int FloodMs = 10000;

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Plays the far end of the line on its own thread: a flood writes as fast as the line takes it,
// noise writes bursts of random length with random pauses. What the program sends is drained.
class LineSpoiler {
public:
    LineSpoiler(PseudoTerminal &line, bool flood) : thread([this, &line, flood] { Run(line, flood); }) { }
    ~LineSpoiler()
    {
        stop = true;
        thread.join();
    }
    LineSpoiler(const LineSpoiler &) = delete;
    LineSpoiler &operator=(const LineSpoiler &) = delete;

    qint64 BytesWritten() const { return written; }

private:
    void Run(PseudoTerminal &line, bool flood)
    {
        QRandomGenerator random(flood ? 7 : 11);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(FloodMs);
        char drain[4096];
        while (!stop && std::chrono::steady_clock::now() < end) {
            while (::read(line.MasterFd(), drain, sizeof drain) > 0) {
            }
            QByteArray bytes(flood ? 4096 : qsizetype(random.bounded(1, 40)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            const ssize_t n = ::write(line.MasterFd(), bytes.constData(), size_t(bytes.size()));
            if (n > 0)
                written += n;
            if (flood) {
                pollfd pfd{line.MasterFd(), POLLOUT, 0};
                ::poll(&pfd, 1, 10);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(0, 60)));
            }
        }
    }

    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    std::thread thread;
};

} // namespace

class TestLineFlood : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validationOnASpoiltLineEndsInTheRightMessage_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("flood without pause") << true;
        QTest::newRow("noise in bursts") << false;
    }

    void validationOnASpoiltLineEndsInTheRightMessage()
    {
        QFETCH(bool, flood);
        PseudoTerminal line;
        QVERIFY(line.IsValid());
        TestSupport::SettingsFolder folder({.config = "[Communication]\nPort=" + line.SlavePath().toUtf8() +
                                                "\n[System]\nModel=LC-1\n",
            .catalogue = "[LC-1]\nName=Load cell one\n"});
        QVERIFY(folder.Valid());
        TestSupport::BoxRecorder boxes;
        // Random bytes may hold the echo of the marker's request, which reads as a wrong marker.
        boxes.Allow(QStringLiteral("Timeout! Check connection and Power up!"));
        boxes.AllowPrefix(QStringLiteral("Invalid OEM flag! ["));
        TfrmMain window(folder.Path(), [&](const QString &) { return QStringList{line.SlavePath()}; });
        window.show();
        QTest::mouseClick(window.btnOpen, Qt::LeftButton);
        QTRY_VERIFY(window.Flow().PortOpen());

        // The window's own clock: the longest time between two of its ticks.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        const qint64 residentBefore = residentKb();
        qint64 residentMost = residentBefore;
        QTimer memory;
        QObject::connect(&memory, &QTimer::timeout, [&] { residentMost = std::max(residentMost, residentKb()); });
        sinceTick.start();
        tick.start(20);
        memory.start(100);

        QElapsedTimer clock;
        clock.start();
        qint64 spoiledBytes = 0;
        {
            LineSpoiler spoiler(line, flood);
            QTest::mouseClick(window.btnChipCheck, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!boxes.Boxes().isEmpty() && !window.Flow().Busy(), FloodMs + 20000);
            // The line goes on spoiling while the window stands idle with the port open.
            while (clock.elapsed() < FloodMs)
                QTest::qWait(50);
            spoiledBytes = spoiler.BytesWritten();
        }
        QVERIFY(spoiledBytes > 0);
        tick.stop();
        memory.stop();

        qInfo("%s: %lld bytes in %lld ms; longest stall %lld ms; memory grew by %lld kB; \"%s\"",
            flood ? "flood" : "noise", spoiledBytes, clock.elapsed(), longestGap, residentMost - residentBefore,
            qPrintable(boxes.Texts().value(0)));
        QCOMPARE(boxes.Boxes().size(), 1);
        QVERIFY(!window.btnInit->isEnabled());
        QVERIFY(window.btnChipCheck->isEnabled());
        // Generous: the machine is shared, and the sanitizer build is slow.
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the window stalled for %1 ms").arg(longestGap)));
#ifndef __SANITIZE_ADDRESS__ // the address sanitizer holds freed memory back on purpose
        QVERIFY2(residentMost - residentBefore < 200 * 1024,
            qPrintable(QStringLiteral("memory grew by %1 kB").arg(residentMost - residentBefore)));
#endif
    }
};

QTEST_MAIN(TestLineFlood)
#include "test_line_flood.moc"
