// tovrin-line --batch stopped by a signal from just before it burns a board to past the burn's
// read-back, against the paced simulator. Whatever the moment, the history (its verdict, the certificate's "Registers
// burned") never says "not burned" of a board whose permanent memory changed, nor "burned" of one
// whose memory did not; a stop asked for (SIGTERM, SIGINT, SIGHUP) lets the burn finish, be
// recorded and printed. TOVRIN_TRIALS sets how many trials run (32 by default), TOVRIN_TRIAL_SEED
// which moments they pick; a failing trial names its seed, signal and moment.
#include "BurnPacing.h"
#include "Certificate.h"
#include "ChipMap.h"
#include "LineTest.h"
#include "RecordNames.h"
#include "RecordStore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

#include <signal.h>

using namespace LineTest;

namespace {

constexpr int DefaultTrials = 32;
constexpr quint32 DefaultSeed = 20261216;
// Moments relative to the program enable: from before the burn's records to past its read-back,
// which ends some 330 ms after it at 9600 baud.
constexpr int EarliestMs = -150;
constexpr int LatestMs = 380;

struct Stop {
    int number;
    const char *name;
};
constexpr Stop Stops[] = {{SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

quint32 seed()
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable("TOVRIN_TRIAL_SEED").toUInt(&ok);
    return ok ? value : DefaultSeed;
}

int trials()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("TOVRIN_TRIALS", &ok);
    return ok && value > 0 ? value : DefaultTrials;
}

// The permanent memory as the simulator's dump shows it ("count 68: 0001 0000 …",
// "bank 1 ( 72): 8000 8AAA … used"): address to word.
QMap<int, int> otpOf(const QStringList &dump)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(?:count |bank \d+ \(\s*)(\d+)\)?: ([0-9A-F ]+?)(?: used| empty)?$)"));
    QMap<int, int> words;
    for (const QString &line : dump) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        int address = m.captured(1).toInt();
        for (const QString &word : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words[address++] = static_cast<int>(word.toUInt(nullptr, 16));
    }
    return words;
}

QString show(const QMap<int, int> &changed)
{
    QStringList parts;
    for (auto w = changed.cbegin(); w != changed.cend(); ++w)
        parts << QStringLiteral("%1=%2").arg(w.key()).arg(w.value(), 4, 16, QLatin1Char('0'));
    return parts.isEmpty() ? QStringLiteral("nothing burned") : parts.join(QLatin1Char(' '));
}

int bankOf(int address)
{
    return address >= Chip::RegFirstBank ? (address - Chip::RegFirstBank) / Chip::BankWords + 1 : -1;
}

} // namespace

class TestLineStoppedMidBurn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        folder = std::make_unique<TestSupport::SettingsFolder>(
            TestSupport::SettingsTexts{.config = QByteArray(), .catalogue = Catalogue()});
        QVERIFY(StartLineBoard(sim, folder->Path()));
        QVERIFY(folder->Write({.local = StationIni(sim)}));
        log = std::make_unique<TestSupport::SimulatorLog>(sim.Options().log);
        // One board undisturbed: when its program enable came is the first guess of the next's.
        QVERIFY(sim.Next());
        QProcess station;
        QVERIFY(Run(station, QStringLiteral("KT0"), [] { return false; }));
        QCOMPARE(station.exitCode(), 0);
        QVERIFY(enabledMs > 0);
    }

    void historyTellsWhatTheBoardHolds_data()
    {
        QTest::addColumn<int>("stop"); // index into Stops
        QTest::addColumn<int>("momentMs"); // after the program enable; before it, as the last board had it
        QRandomGenerator pick(seed());
        for (int trial = 1; trial <= trials(); ++trial) {
            const int stop = (trial - 1) % 4;
            const int momentMs = static_cast<int>(pick.bounded(EarliestMs, LatestMs + 1));
            QTest::addRow("%d (seed %u): %s %d ms %s the program enable", trial, seed(), Stops[stop].name,
                std::abs(momentMs), momentMs < 0 ? "before" : "after")
                << stop << momentMs;
        }
    }
    void historyTellsWhatTheBoardHolds()
    {
        QFETCH(int, stop);
        QFETCH(int, momentMs);
        const Stop signal = Stops[stop];
        QVERIFY(sim.Next());
        const QMap<int, int> before = otpOf(sim.Dump());
        QCOMPARE(before.size(), Chip::CountRegisters + Chip::BankCount * Chip::BankWords);
        const QString serial = QStringLiteral("KT%1").arg(++serialNumber);

        const qint64 expectedEnableMs = enabledMs;
        TestSupport::WakeUpProbe probe;
        QProcess station;
        bool delivered = false;
        QVERIFY(Run(station, serial, [&] {
            const qint64 at = momentMs < 0 || thisEnableMs < 0 ? expectedEnableMs + momentMs : thisEnableMs + momentMs;
            if (clock.elapsed() < at || (momentMs >= 0 && thisEnableMs < 0))
                return false;
            delivered = ::kill(station.processId(), signal.number) == 0;
            return true;
        }));
        const QStringList printed =
            QString::fromUtf8(station.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        QMap<int, int> changed;
        const QMap<int, int> after = otpOf(sim.Dump());
        for (auto w = after.cbegin(); w != after.cend(); ++w)
            if (before.value(w.key()) != w.value())
                changed[w.key()] = w.value();
        int boardBank = -1;
        for (const int address : changed.keys())
            boardBank = std::max(boardBank, bankOf(address));

        RecordStore store;
        QVERIFY2(store.Open(folder->Path(), {}, RecordStore::Use::Read), qPrintable(store.Error()));
        RecordStore::Filter filter;
        filter.serial = serial;
        const QList<RecordStore::Session> sessions = store.Sessions(filter);
        QCOMPARE(sessions.size(), 1);
        const QList<RecordStore::Step> steps = store.Steps(sessions[0].id);
        QString error;
        const std::optional<Certificate> certificate = Certificate::Load(store, sessions[0].id, error);
        QVERIFY2(certificate, qPrintable(error));
        const Verdict &verdict = certificate->SessionVerdict();
        const bool saysBurned = verdict.result == VerdictResult::Passed ||
            verdict.result == VerdictResult::NotVerified || verdict.reason == FailReason::BurnNotReadBack;
        const bool saysUnknown = verdict.reason == FailReason::BurnInterrupted;
        const bool certificateSaysNothing = certificate->Html().contains(QLatin1String("Nothing was burned"));

        const QString story =
            QStringLiteral("%1 %2 (exit %3, printed %4); history: %5 %6 bank %7, certificate: %8; "
                           "board: %9")
                .arg(QLatin1String(signal.name),
                    delivered ? QStringLiteral("delivered") : QStringLiteral("not delivered (ended)"))
                .arg(station.exitCode())
                .arg(printed.join(QLatin1Char(' ')), RecordNames::Of(verdict.result), RecordNames::Of(verdict.reason))
                .arg(verdict.bank)
                .arg(certificateSaysNothing ? QStringLiteral("nothing burned") : QStringLiteral("registers burned"),
                    show(changed));
        qInfo("%s", qPrintable(story));

        QVERIFY2(certificateSaysNothing == !(saysBurned || saysUnknown), qPrintable(story));
        if (changed.isEmpty()) {
            QVERIFY2(!saysBurned, qPrintable(story));
        } else {
            QVERIFY2(saysBurned || saysUnknown, qPrintable(story));
            QVERIFY2(verdict.bank == boardBank, qPrintable(story));
        }
        // What the history read back is what the board holds.
        for (const RecordStore::Step &step : steps)
            for (const RecordStore::ReadBack &word : step.readBack)
                if (word.read)
                    QVERIFY2(after.value(word.address) == *word.read, qPrintable(story));

        if (signal.number == SIGKILL)
            return;
        // Asked to stop, the station ends the run with its line; a burn it began it finishes, reads
        // back and records first.
        QCOMPARE(station.exitStatus(), QProcess::NormalExit);
        QVERIFY2(printed.size() == 1, qPrintable(story));
        const QJsonObject json = QJsonDocument::fromJson(printed[0].toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("session")).toInteger(), sessions[0].id);
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), RecordNames::Of(verdict.result));
        QVERIFY2(json.value(QStringLiteral("burned")).toBool() == !changed.isEmpty(), qPrintable(story));
        if (changed.isEmpty())
            return;
        QVERIFY2(saysBurned, qPrintable(story));
        // Words lost to burn pauses this host swallowed are no fault of the stop.
        if (verdict.reason == FailReason::BurnNotReadBack) {
            const TestSupport::Pacing pacing = TestSupport::JudgePacing(runFrames, probe);
            if (pacing.bunched && !pacing.judged)
                QSKIP(qPrintable(story + QStringLiteral("; ") + pacing.text));
            QVERIFY2(!pacing.bunched, qPrintable(story + QStringLiteral("; ") + pacing.text));
        }
        QCOMPARE(json.value(QStringLiteral("bank")).toInt(), boardBank);
        for (const RecordStore::Step &step : steps)
            if (step.programming)
                for (const RecordStore::Word &word : step.programming->words)
                    QVERIFY2(after.value(word.address) == word.value, qPrintable(story));
    }

private:
    // Starts the station on the board and follows the frame log until it ends, calling fire on
    // every look until fire returns true. Notes when the program enable came (thisEnableMs, from
    // the start; enabledMs keeps the last one seen) and keeps the run's frames.
    bool Run(QProcess &station, const QString &serial, const std::function<bool()> &fire)
    {
        log->TakeLines(); // the frames of earlier runs
        station.start(QStringLiteral(TOVRIN_LINE),
            {QStringLiteral("--batch"), QStringLiteral("--serial"), serial, QStringLiteral("--product"),
                QStringLiteral("LC-5V"), QStringLiteral("--port"), sim.Port(), QStringLiteral("--settings"),
                folder->Path()});
        if (!station.waitForStarted(10000))
            return false;
        clock.start();
        thisEnableMs = -1;
        runFrames.clear();
        bool fired = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                for (const QString &line : log->TakeLines()) {
                    const std::optional<Frame> f = TestSupport::ParseFrame(line);
                    if (f)
                        runFrames << *f;
                    if (thisEnableMs < 0 && f && f->write && f->reg == Chip::RegProgramEnable &&
                        f->value == Chip::ProgramEnableOn)
                        thisEnableMs = clock.elapsed();
                }
                fired = fired || (station.state() == QProcess::Running && fire());
                return station.state() == QProcess::NotRunning;
            },
            60000);
        if (thisEnableMs >= 0)
            enabledMs = thisEnableMs;
        if (!ended) {
            station.kill();
            station.waitForFinished();
        }
        return ended;
    }

private:
    std::unique_ptr<TestSupport::SettingsFolder> folder;
    SimulatorProcess sim;
    std::unique_ptr<TestSupport::SimulatorLog> log;
    QElapsedTimer clock; // since the station started
    qint64 thisEnableMs = -1;
    qint64 enabledMs = -1;
    QList<Frame> runFrames;
    int serialNumber = 0;
};

QTEST_GUILESS_MAIN(TestLineStoppedMidBurn)
#include "test_line_stopped_mid_burn.moc"
