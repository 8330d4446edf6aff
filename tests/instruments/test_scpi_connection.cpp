// The SCPI line and the meter on it, against a scripted instrument on loopback.
#include "InstrumentError.h"
#include "Meter.h"
#include "ScpiConnection.h"
#include "ScriptedInstrument.h"
#include "Settling.h"

#include <QSocketNotifier>
#include <QTest>

#include <cmath>

#ifdef Q_OS_UNIX
#include "PseudoTerminal.h"
#endif

namespace {
constexpr int ShortTimeoutMs = 300;

MeterSettings SettingsFor(const ScriptedInstrument &instrument)
{
    MeterSettings s;
    s.address = instrument.Address();
    s.timeoutMs = ShortTimeoutMs;
    // Scripted readings come milliseconds apart: no tail of seconds can be told from them.
    s.slowestTailS = 0;
    return s;
}

// A meter whose n-th reading (from 1) is reading(n), each 5 ms late, without end.
ScriptedInstrument::Script EveryReading(std::function<QString(int)> reading)
{
    return [reading = std::move(reading), n = 0](const QString &line) mutable -> QList<Chunk> {
        if (line == QLatin1String("READ?"))
            return {{(reading(++n) + QLatin1Char('\n')).toLatin1(), 5}};
        return {{line.endsWith(QLatin1Char('?')) ? "+0,\"No error\"\n" : ""}};
    };
}

// A meter whose READ? answers come from `reads` in turn; other queries answer as a healthy meter.
ScriptedInstrument::Script MeterScript(QList<QList<Chunk>> reads, QByteArray errorEntry = "+0,\"No error\"\n")
{
    auto left = std::make_shared<QList<QList<Chunk>>>(std::move(reads));
    return [left, errorEntry](const QString &line) -> QList<Chunk> {
        if (line == QLatin1String("*IDN?"))
            return {{"SCRIPTED,DMM,1,0.1\n"}};
        if (line == QLatin1String("SYST:ERR?"))
            return {{errorEntry}};
        if (line == QLatin1String("READ?") && !left->isEmpty())
            return left->takeFirst();
        return {};
    };
}

QString ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const InstrumentError &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
} // namespace

class TestScpiConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An identity with an escape sequence and a bell in it reaches messages and the record
    // without them.
    void controlCharactersOfAReplyDoNotAct()
    {
        ScriptedInstrument instrument([](const QString &line) -> QList<Chunk> {
            if (line == QLatin1String("*IDN?"))
                return {{"ACME\x1b[2J,DMM\x07,SN\x9b"
                         "9,1.0\n"}};
            return {{line.endsWith(QLatin1Char('?')) ? "+0,\"No error\"\n" : ""}};
        });
        Meter meter(SettingsFor(instrument));
        const QString identity = meter.Connect();
        QCOMPARE(identity, QStringLiteral("ACME\uFFFD[2J,DMM\uFFFD,SN\uFFFD9,1.0"));
    }

    void readingIsParsedFromTheReply_data()
    {
        QTest::addColumn<QList<Chunk>>("reply");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("overload");
        QTest::newRow("one line") << QList<Chunk>{{"+1.23456700E+00\n"}} << 1.234567 << false;
        QTest::newRow("CR LF ending") << QList<Chunk>{{"-4.5E-03\r\n"}} << -4.5e-3 << false;
        QTest::newRow("split reply") << QList<Chunk>{{"+2.5000", 0}, {"00E-01\n", 80}} << 0.25 << false;
        QTest::newRow("overload marker") << QList<Chunk>{{"+9.90000000E+37\n"}} << 0.0 << true;
        QTest::newRow("negative overload") << QList<Chunk>{{"-9.9E37\n"}} << 0.0 << true;
    }
    void readingIsParsedFromTheReply()
    {
        QFETCH(QList<Chunk>, reply);
        QFETCH(double, value);
        QFETCH(bool, overload);
        ScriptedInstrument instrument(MeterScript({reply}));
        Meter meter(SettingsFor(instrument));
        QCOMPARE(meter.Connect(), QStringLiteral("SCRIPTED,DMM,1,0.1"));
        const ScpiNumber number = meter.Read();
        QCOMPARE(number.overload, overload);
        QCOMPARE(number.value, value);
    }

    void configureSendsRangeInCLocaleAndChecksTheErrorQueue()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        ScriptedInstrument instrument(MeterScript({}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        meter.Configure(MeterUnit::Function::Current);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(instrument.received, (QStringList{"*IDN?", "CONF:CURR:DC 0.1", "SYST:ERR?"}));
        QCOMPARE(meter.Configured(), MeterUnit::Function::Current);
    }

    void errorQueueEntryAfterConfiguringIsReported()
    {
        ScriptedInstrument instrument(MeterScript({}, "-113,\"Undefined header\"\n"));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        const QString error = ErrorOf([&] { meter.Configure(MeterUnit::Function::Voltage); });
        QVERIFY2(error.contains(QLatin1String("-113")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("CONF:VOLT:DC 10")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("ConfigureVoltage")), qPrintable(error));
        QVERIFY(!meter.Configured());
    }

    void noReplyIsClearedAndAskedOnceMore()
    {
        ScriptedInstrument instrument(MeterScript({{}, {{"+1.5E+00\n"}}}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        QCOMPARE(meter.Read().value, 1.5);
        QCOMPARE(instrument.received, (QStringList{"*IDN?", "READ?", "*CLS", "READ?"}));
    }

    void noReplyAfterTheRetryIsAPlainError()
    {
        ScriptedInstrument instrument(MeterScript({}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        const QString error = ErrorOf([&] { meter.Read(); });
        QVERIFY2(error.contains(QLatin1String("meter")) && error.contains(QLatin1String("\"READ?\"")) &&
                error.contains(instrument.Address()) && error.contains(QLatin1String("switched on")),
            qPrintable(error));
        QCOMPARE(instrument.received, (QStringList{"*IDN?", "READ?", "*CLS", "READ?"}));
    }

    // The first answer comes after the time-out: the retry must not mistake it for its own
    // answer's second half, nor may the next query take the retry's answer.
    void lateReplyDoesNotAnswerTheNextQuery()
    {
        ScriptedInstrument instrument(
            MeterScript({{{"+7.0E+00\n", ShortTimeoutMs + 150}}, {{"+2.0E+00\n", 10}}, {{"+3.0E+00\n"}}}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        const double first = meter.Read().value;
        QVERIFY2(first == 2.0 || first == 7.0, qPrintable(QString::number(first)));
        QTest::qWait(ShortTimeoutMs + 300); // every late byte has arrived
        QCOMPARE(meter.Read().value, 3.0);
    }

    void garbageIsNoReading_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("text") << QByteArray("ERROR\n");
        QTest::newRow("empty line") << QByteArray("\n");
        QTest::newRow("binary") << QByteArray("\x01\xff\x80\n", 4);
        QTest::newRow("two values") << QByteArray("+1.0E+00,+2.0E+00\n");
        QTest::newRow("decimal comma") << QByteArray("1,5\n");
    }
    void garbageIsNoReading()
    {
        QFETCH(QByteArray, reply);
        ScriptedInstrument instrument(MeterScript({{{reply}}}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        const QString error = ErrorOf([&] { meter.Read(); });
        QVERIFY2(error.contains(QLatin1String("not a number")) && error.contains(QLatin1String("[Meter]")),
            qPrintable(error));
    }

    // A reply too long for any answer is the instrument's fault, and none of it, nor anything
    // sent after it on that connection, answers the next query.
    void overlongReplyIsAFaultAndResetsTheLine_data()
    {
        QTest::addColumn<QList<Chunk>>("reply");
        const QByteArray digits(5000, '9');
        QTest::newRow("10 MB without a line end") << QList<Chunk>{{QByteArray(10 * 1024 * 1024, '7')}};
        QTest::newRow("long line, then a number") << QList<Chunk>{{digits + "\n"}, {"+5.0E+00\n", 50}};
        QTest::newRow("long line in small pieces")
            << QList<Chunk>{{digits.left(3000), 0}, {digits.left(3000), 30}, {"\n+5.0E+00\n", 30}};
        QTest::newRow("number, then no line end") << QList<Chunk>{{"+5.0E+00" + digits}};
    }
    void overlongReplyIsAFaultAndResetsTheLine()
    {
        QFETCH(QList<Chunk>, reply);
        ScriptedInstrument instrument(MeterScript({reply, {{"+3.0E+00\n", 150}}}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        const QString error = ErrorOf([&] { meter.Read(); });
        QVERIFY2(error.contains(QLatin1String("The meter at ") + instrument.Address()) &&
                error.contains(QLatin1String("more than 4096 bytes")) && error.contains(QLatin1String("\"READ?\"")) &&
                error.contains(QLatin1String("reset")),
            qPrintable(error));
        QTest::qWait(200); // whatever the old connection still carries has arrived
        QCOMPARE(meter.Read().value, 3.0);
        QCOMPARE(instrument.received, (QStringList{"*IDN?", "READ?", "READ?"}));
    }

    void overloadStopsTheSettledReading()
    {
        ScriptedInstrument instrument(MeterScript({{{"+1.0E+00\n"}}, {{"+9.9E+37\n"}}}));
        Meter meter(SettingsFor(instrument));
        meter.Connect();
        meter.Configure(MeterUnit::Function::Voltage);
        const QString error = ErrorOf([&] { meter.ReadSettled(); });
        QVERIFY2(error.contains(QLatin1String("overload")) && error.contains(QLatin1String("VoltageRange")),
            qPrintable(error));
    }

    // A drift that never slows down has no tail to tell: the board's output did not settle.
    void readingsThatNeverSettleStopAtTheLimit()
    {
        ScriptedInstrument instrument(EveryReading([](int n) { return QStringLiteral("%1").arg(1.0 + 0.001 * n); }));
        MeterSettings s = SettingsFor(instrument);
        s.settleLimitS = 0.6;
        Meter meter(s);
        meter.Connect();
        QString error;
        try {
            meter.ReadSettled();
        } catch (const NotSettledError &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(QLatin1String("did not settle within 0.6 s")) &&
                error.contains(QLatin1String("set it aside as failed")) && error.contains(QLatin1String("SettleLimit")),
            qPrintable(error));
    }

    // A meter too slow to give the readings the rule needs in the time allowed is the station's
    // fault, not the board's.
    void tooFewReadingsAreTheMetersPace()
    {
        ScriptedInstrument instrument(EveryReading([](int) { return QStringLiteral("+1.0E+00"); }));
        MeterSettings s = SettingsFor(instrument);
        s.settleLimitS = 0.02;
        Meter meter(s);
        meter.Connect();
        QString error;
        bool notSettled = false;
        try {
            meter.ReadSettled();
        } catch (const NotSettledError &) {
            notSettled = true;
        } catch (const InstrumentError &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY(!notSettled);
        QVERIFY2(error.contains(QLatin1String("fewer than the 36 the settling rule needs")), qPrintable(error));
    }

    // Readings far noisier than the band, with no trend: when time is up, a value with the larger
    // uncertainty it states, not a failure.
    void noisyReadingsStateTheirUncertaintyWhenTimeIsUp()
    {
        ScriptedInstrument instrument(
            EveryReading([](int n) { return n % 2 ? QStringLiteral("+1.0E+00") : QStringLiteral("+1.1E+00"); }));
        MeterSettings s = SettingsFor(instrument);
        s.settleLimitS = 0.6;
        Meter meter(s);
        meter.Connect();
        const Meter::Settled settled = meter.ReadSettled();
        QVERIFY(std::fabs(settled.value - 1.05) < 0.05);
        const double band = s.voltageRange * s.settleBandPercent / 100;
        QVERIFY(settled.standardError > band);
        QVERIFY(settled.tail > band); // what a tail as slow as the readings could hide under such noise
    }

    void settledReadingComesFromTheSteadyReadings()
    {
        QList<QList<Chunk>> replies{{{"+3.0E+00\n"}}};
        for (int k = 0; k < 8; ++k)
            replies << QList<Chunk>{{"+1.00001E+00\n"}} << QList<Chunk>{{"+1.00003E+00\n"}}
                    << QList<Chunk>{{"+1.00002E+00\n"}};
        ScriptedInstrument instrument(MeterScript(replies));
        MeterSettings s = SettingsFor(instrument);
        s.settleCount = 3;
        Meter meter(s);
        meter.Connect();
        meter.Configure(MeterUnit::Function::Voltage);
        const Meter::Settled settled = meter.ReadSettled();
        // At least three windows of three: the step's reading falls in the first, left out of the
        // fits.
        QVERIFY(settled.taken >= 9);
        QVERIFY2(std::fabs(settled.value - 1.00002) < 2e-5, qPrintable(QString::number(settled.value, 'g', 10)));
        QVERIFY(settled.count >= 3);
        QVERIFY(settled.standardError > 0);
        QCOMPARE(settled.tail, 0.0);
    }

    // A socket read after another's full settle at the same point: two readings do, judged
    // against the noise that settle saw, unless they still trend; the full settle they then go on
    // into keeps them.
    void confirmedReadingFallsBackWhileItTrends_data()
    {
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<double>("knownSigma"); // of the earlier settle's 10 degrees of freedom; 0: none
        QTest::addColumn<int>("reads");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("count");
        // Readings on a line of their own show no noise: only the known noise lets them pass.
        QTest::newRow("steady") << QStringList{"1.00001", "1.00003"} << 1e-5 << 2 << 1.00003 << 2;
        // Without a known noise two readings tell nothing: a full settle of three windows of four,
        // which counts them.
        // (More readings are at hand than the rule needs: the times they come at decide whether
        // it takes a few more.)
        const QStringList steps{"1.00001", "1.00002", "1.00003"};
        QTest::newRow("small steps, noise unknown")
            << (steps + steps + steps + steps + steps + steps + steps + steps) << 0.0 << 12 << 1.00002 << 4;
        // Readings noisier than the settle before them showed: a full settle too.
        const QStringList noisier{"1.00040", "1.00042", "1.00041"};
        QTest::newRow("noisier than known")
            << (noisier + noisier + noisier + noisier + noisier + noisier + noisier + noisier) << 1e-7 << 12 << 1.00041
            << 4;
    }
    void confirmedReadingFallsBackWhileItTrends()
    {
        QFETCH(QStringList, readings);
        QFETCH(double, knownSigma);
        QFETCH(int, reads);
        QFETCH(double, value);
        QFETCH(int, count);
        QList<QList<Chunk>> replies;
        for (const QString &r : std::as_const(readings))
            replies.append(QList<Chunk>{{(r + QLatin1Char('\n')).toLatin1()}});
        ScriptedInstrument instrument(MeterScript(replies));
        MeterSettings s = SettingsFor(instrument);
        s.settleCount = 4;
        Meter meter(s);
        meter.Connect();
        meter.Configure(MeterUnit::Function::Voltage);
        const Meter::Settled settled =
            meter.ReadConfirmed(Settling::ConfirmCount, {10 * knownSigma * knownSigma, knownSigma > 0 ? 10 : 0});
        // The fewest the rule takes: the two confirming readings count among a full settle's.
        const qsizetype taken = instrument.received.count(QStringLiteral("READ?"));
        QVERIFY2(reads == 2 ? taken == 2 : taken >= reads, qPrintable(QString::number(taken)));
        QCOMPARE(settled.taken, taken);
        QVERIFY2(std::fabs(settled.value - value) < 5e-5, qPrintable(QString::number(settled.value, 'g', 10)));
        QVERIFY(settled.count >= count);
    }

    void unreachableInstrumentNamesItsAddress()
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        MeterSettings s;
        s.address = QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort);
        Meter meter(s);
        const QString error = ErrorOf([&] { meter.Connect(); });
        QVERIFY2(error.contains(QLatin1String("cannot be reached")) && error.contains(s.address), qPrintable(error));
    }

    void addressOfNeitherFormNamesTheKeyToCorrect()
    {
        MeterSettings s;
        s.address = QStringLiteral("192.0.2.7:5025");
        Meter meter(s);
        const QString error = ErrorOf([&] { meter.Connect(); });
        QVERIFY2(error.contains(s.address) && error.contains(QLatin1String("Address in [Meter]")), qPrintable(error));
    }

#ifdef Q_OS_UNIX
    // The same queries over a serial line: the test plays the meter on a pseudo-terminal's far end.
    void serialLineCarriesTheSameQueries()
    {
        PseudoTerminal line;
        QVERIFY(line.IsValid());
        QByteArray heard;
        QSocketNotifier notifier(line.MasterFd(), QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            char buffer[256];
            const ssize_t n = ::read(line.MasterFd(), buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, n);
            if (heard.endsWith('\n'))
                line.Write(heard == "READ?\n" ? "+4.2E-01\n" : "SERIAL,DMM,2,1\n");
            if (heard.endsWith('\n'))
                heard.clear();
        });
        MeterSettings s;
        s.address = QStringLiteral("serial:%1?baud=19200").arg(line.SlavePath());
        Meter meter(s);
        QCOMPARE(meter.Connect(), QStringLiteral("SERIAL,DMM,2,1"));
        QCOMPARE(meter.Read().value, 0.42);
    }
#endif

    void lostConnectionIsReportedAtOnce()
    {
        ScriptedInstrument instrument([](const QString &) { return QList<Chunk>{{"", 20, true}}; });
        MeterSettings s = SettingsFor(instrument);
        s.timeoutMs = 60000; // a hang shows as the test's own time-out
        Meter meter(s);
        const QString error = ErrorOf([&] { meter.Connect(); });
        QVERIFY2(
            error.contains(QLatin1String("went away")) && error.contains(QLatin1String("*IDN?")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestScpiConnection)
#include "test_scpi_connection.moc"
