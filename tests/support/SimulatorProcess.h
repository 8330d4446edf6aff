#pragma once
// tovrin-boardsim as a child process, spoken to over its console (stdin and stdout): the board
// behind a pseudo-terminal for the end-to-end roads, the line's tests and the benchmarks, whose
// processor time then leaves the simulator's out. Waiting for its answers handles no events of
// ours; the window under test keeps its events until its own next wait.
#include "SimulatorLog.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

namespace TestSupport {

struct SimulatorOptions {
    QString link; // a symbolic link to the port, made at this path; empty: none
    QString log; // the frame log; empty: the simulator's standard error
    bool mcu = false;
    bool paced = false; // at 9600 baud, as a real line
    QString state; // empty: a new board
    double gainErrorPct = 0;
    double offsetMv = 0;
    double sensorErrorPct = 0;
    double times = 1;
    double plus = 0;
    QString unit; // empty: the simulator's default
    quint16 instruments = 0; // the meter on this loopback port, the bridge source on the next; 0: none
    std::optional<quint64> seed; // of the boards "next" brings
    std::optional<double> settlingMs;
    std::optional<double> readingMs;
    int sockets = 1; // a fixture of this many boards, the meter's scanner closing channel k onto the k-th
    QStringList extra; // faults, noise and whatever else the simulator takes

    QStringList Arguments() const
    {
        const auto number = [](double v) { return QString::number(v, 'g', 15); };
        QStringList args;
        if (!link.isEmpty())
            args << QStringLiteral("--link") << link;
        if (!log.isEmpty())
            args << QStringLiteral("--log") << log;
        if (mcu)
            args << QStringLiteral("--mcu");
        if (paced)
            args << QStringLiteral("--paced");
        if (!state.isEmpty())
            args << QStringLiteral("--state") << state;
        if (gainErrorPct != 0)
            args << QStringLiteral("--gain-error") << number(gainErrorPct);
        if (offsetMv != 0)
            args << QStringLiteral("--offset-mv") << number(offsetMv);
        if (sensorErrorPct != 0)
            args << QStringLiteral("--sensor-error") << number(sensorErrorPct);
        if (times != 1)
            args << QStringLiteral("--times") << number(times);
        if (plus != 0)
            args << QStringLiteral("--plus") << number(plus);
        if (!unit.isEmpty())
            args << QStringLiteral("--unit") << unit;
        if (instruments != 0)
            args << QStringLiteral("--instruments") << QString::number(instruments);
        if (seed)
            args << QStringLiteral("--seed") << QString::number(*seed);
        if (settlingMs)
            args << QStringLiteral("--settling") << number(*settlingMs);
        if (readingMs)
            args << QStringLiteral("--reading-ms") << number(*readingMs);
        if (sockets != 1)
            args << QStringLiteral("--sockets") << QString::number(sockets);
        return args + extra;
    }
};

// What a meter on the board's output reads at no load and at load.
struct Meter {
    double noLoad = 0;
    double loaded = 0;
};

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (process.waitForFinished(5000))
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Returns once the simulator serves its port, with its link and instruments when asked for;
    // errorText tells why it does not.
    bool Start(const QString &program, const SimulatorOptions &options, QString *errorText = nullptr)
    {
        given = options;
        log = std::make_unique<SimulatorLog>(options.log);
        const auto fail = [&](const QString &why) {
            if (errorText)
                *errorText = QStringLiteral("%1 %2: %3").arg(program, options.Arguments().join(QLatin1Char(' ')), why);
            return false;
        };
        process.setProgram(program);
        process.setArguments(options.Arguments());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(10000))
            return fail(QStringLiteral("did not start: ") + process.errorString());
        for (int k = 1; k <= options.sockets; ++k)
            if (!TakePort(Command(QString(), QStringLiteral("^port[ 0-9]*: "))))
                return fail(QStringLiteral("named no port"));
        // Its console answers only once the simulator is set up: link and instruments are there.
        const QStringList said = Command(QStringLiteral("meter"), QStringLiteral("^no load: "));
        if (said.isEmpty())
            return fail(QStringLiteral("did not answer on its console"));
        if (!options.link.isEmpty() && !QFileInfo(options.link).isSymLink())
            return fail(QStringLiteral("made no link"));
        const auto instruments = [](const QString &line) { return line.startsWith(QLatin1String("instruments: ")); };
        if (options.instruments != 0 && std::none_of(said.cbegin(), said.cend(), instruments))
            return fail(QStringLiteral("started no instruments"));
        return true;
    }

    // What a program opens: the link when one was made, otherwise the pseudo-terminal itself.
    QString Port() const { return given.link.isEmpty() ? devicePath : given.link; }
    QString DevicePath() const { return devicePath; }
    // A fixture's k-th socket (from 1).
    QString SocketPort(int k) const { return socketPaths.value(k - 1); }
    // A console line for the k-th socket's board alone.
    static QString ToSocket(int k, const QString &line) { return QStringLiteral("socket %1 %2").arg(k).arg(line); }
    const SimulatorOptions &Options() const { return given; }
    const SimulatorLog &Log() const { return *log; }
    bool Running() const { return process.state() == QProcess::Running; }

    // Sends one console line (none when empty) and returns the lines said up to and including the
    // first that matches lastLine, a regular expression; empty when none came in time.
    QStringList Command(const QString &line, const QString &lastLine, int timeoutMs = 5000)
    {
        if (!line.isEmpty()) {
            process.write((line + QLatin1Char('\n')).toLocal8Bit());
            process.waitForBytesWritten(timeoutMs);
        }
        const QRegularExpression last(lastLine);
        QStringList lines;
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (process.canReadLine()) {
                lines << QString::fromLocal8Bit(process.readLine()).trimmed();
                if (last.match(lines.last()).hasMatch())
                    return lines;
            }
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return {};
            process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    bool Power() { return !Command(QStringLiteral("power"), QStringLiteral("^power cycled$")).isEmpty(); }
    bool Fault(const QString &fault)
    {
        return !Command(QStringLiteral("fault ") + fault, QStringLiteral("^fault: ")).isEmpty();
    }
    // The cable pulled now; Plug puts a board (maybe another one) back on a new port, the same link.
    bool Unplug() { return !Command(QStringLiteral("unplug"), QStringLiteral("^unplugged$")).isEmpty(); }
    bool Plug() { return TakePort(Command(QStringLiteral("plug"), QStringLiteral("^port: "))); }
    // A fresh chip in a life state ("new", "programmed 1", "full"): another board on the same port.
    bool State(const QString &state)
    {
        return !Command(QStringLiteral("state ") + state, QStringLiteral("^state: ")).isEmpty();
    }
    // The next board of a line, with its own imperfections.
    bool Next() { return !Command(QStringLiteral("next"), QStringLiteral("^next board")).isEmpty(); }
    // What the meter reads for these sensor inputs (mV/V); nullopt when there is no answer.
    std::optional<Meter> ReadMeter(double zeroMvPerV, double loadedMvPerV)
    {
        const QString line = MeterLine(zeroMvPerV, loadedMvPerV);
        static const QRegularExpression re(QStringLiteral(R"(^no load: (\S+) \S*, loaded: (\S+) \S*$)"));
        const QRegularExpressionMatch m = re.match(line);
        bool ok1 = false, ok2 = false;
        const Meter meter{m.captured(1).toDouble(&ok1), m.captured(2).toDouble(&ok2)};
        if (!m.hasMatch() || !ok1 || !ok2)
            return std::nullopt;
        return meter;
    }
    // "no load: 0.012300 V, loaded: 5.012000 V"; empty when there is no answer.
    QString MeterLine(double zeroMvPerV, double loadedMvPerV)
    {
        const QStringList lines =
            Command(QStringLiteral("meter %1 %2")
                        .arg(QString::number(zeroMvPerV, 'g', 15), QString::number(loadedMvPerV, 'g', 15)),
                QStringLiteral("^no load: "));
        return lines.isEmpty() ? QString() : lines.last();
    }
    QStringList Dump() { return Command(QStringLiteral("dump"), QStringLiteral("^bank 7 ")); }
    // Ends the program by its quit command and waits for it.
    bool Quit()
    {
        process.write("quit\n");
        return process.waitForFinished(5000);
    }

private:
    bool TakePort(const QStringList &said)
    {
        if (said.isEmpty())
            return false;
        static const QRegularExpression named(QStringLiteral(R"(^port(?: (\d+))?: (.*)$)"));
        const QRegularExpressionMatch m = named.match(said.last());
        if (!m.hasMatch())
            return false;
        const int k = m.captured(1).isEmpty() ? 1 : m.captured(1).toInt();
        while (socketPaths.size() < k)
            socketPaths << QString();
        socketPaths[k - 1] = m.captured(2);
        if (k == 1)
            devicePath = m.captured(2);
        return true;
    }

    SimulatorOptions given;
    std::unique_ptr<SimulatorLog> log = std::make_unique<SimulatorLog>();
    QProcess process;
    QString devicePath;
    QStringList socketPaths;
};

} // namespace TestSupport
