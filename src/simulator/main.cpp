// tovrin-boardsim: a simulated amplifier board behind a pseudo-terminal, for training and tests.
#include "AppPaths.h"
#include "BoardConsole.h"
#include "ChipMap.h"
#include "InstrumentRack.h"
#include "CommandLine.h"
#include "MeterProducts.h"
#include "PtyBoardServer.h"
#include "SimulatedBoard.h"
#include "SimulatorWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// The read end [0] is watched by the event loop and the write end [1] is written by onSignal. The
// pipe is global because a signal handler is passed nothing but the signal number; both ends hold
// -1 until main has made the pipe.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where most library calls, Qt's included, are not allowed. It therefore
// only writes one byte with write(), which is permitted there, and leaves the quitting to the
// notifier in main that sees the byte arrive.
void onSignal(int)
{
    const char c = 1;
    // The result is taken only so that ignoring it raises no warning; a handler could do nothing
    // useful about a failed write.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// Prints one answer line in the local 8-bit encoding. Empty text prints nothing, not even a
// newline, so a command without an answer leaves no blank line.
void say(const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Stdout is buffered in blocks when it is a pipe, so without the flush a program waiting for
    // the port line might not see it for a long time.
    std::fflush(stdout);
}

// Reads a numeric option into target. An absent option counts as success and leaves target alone,
// which is how the defaults set by the caller survive. On bad text it reports to stderr and
// returns false; target has then been overwritten by the failed conversion, so the caller has to
// give up rather than go on with it.
bool parseNumber(const QCommandLineParser &p, const QString &name, double &target)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    target = p.value(name).toDouble(&ok);
    if (!ok)
        std::fprintf(stderr, "--%s needs a number\n", qPrintable(name));
    return ok;
}

// "scpi-fault meter|source none|noreply|garbage|overload": the instrument's next reply suffers it.
QString ScpiFault(InstrumentRack &rack, const QString &line)
{
    // simplified() trims the ends and squeezes runs of blanks, so "  scpi-fault   meter  garbage "
    // still splits into exactly three words. The size test comes first in the condition below,
    // which keeps words[1] and words[2] within the list.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    InstrumentFault fault{};
    if (words.size() != 3 || (words[1] != QLatin1String("meter") && words[1] != QLatin1String("source")) ||
        !ParseInstrumentFault(words[2], fault))
        return QStringLiteral("usage: scpi-fault meter|source none|noreply|garbage|overload");
    // The flag picks the instrument: true for the meter, false for the source. By now words[1] can
    // only be one of those two.
    rack.Instruments().SetFault(words[1] == QLatin1String("meter"), fault);
    return QStringLiteral("%1: next reply %2").arg(words[1], words[2]);
}

// The window needs a QApplication before anything else; the console alone does not.
bool wantsGui(int argc, char *argv[])
{
    // The raw arguments are searched because the option parser runs later, once an application
    // object exists, and the kind of that object depends on this answer.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gui") == 0 || std::strcmp(argv[i], "-gui") == 0)
            return true;
    return false;
}

// Upper limit of --sockets. The option's help text spells out the same 16, so the two have to
// change together.
constexpr int MaxSockets = 16;

// Socket k's board in a fixture: the errors given, and a little more of each the further along.
AnalogSetup SocketAnalog(AnalogSetup analog, int k)
{
    // Errors here are fractions, not percent. With a base gain error of 0.015, offset of 5 mV and
    // sensor error of 0.015, socket 3 gets 0.017, 6 mV and 0.014. Socket 1 would get the base
    // values unchanged.
    analog.gainError += 0.001 * (k - 1);
    analog.offsetMv += 0.5 * (k - 1);
    analog.sensorGainError -= 0.0005 * (k - 1);
    return analog;
}

} // namespace

// Builds everything in order of dependence: application, options, boards, ports, log, consoles,
// instruments, window, then the stdin reader, and runs the event loop. A faulty option value found
// here returns 2; a port, link, log file or instrument listener that cannot be set up returns 1.
// Boards, servers, consoles and the rack are locals that later objects and lambdas refer to, so
// they are declared before their users and stay alive until the loop has ended.
int main(int argc, char *argv[])
{
    // The answer to --help or --version needs no window, and so no display.
    const bool gui = wantsGui(argc, argv) && !CommandLine::AsksForHelpOrVersion(argc, argv);
    // Held by the base class so that the rest of main need not care which kind was made; widgets
    // need the QApplication.
    std::unique_ptr<QCoreApplication> application;
    if (gui)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    // Signals end the event loop properly, so the link is removed.
    if (::pipe(signalPipe) == 0) {
        ::fcntl(signalPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFD, FD_CLOEXEC);
        // The handlers go in only after the pipe exists, since onSignal writes to it.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // Turns the byte from onSignal into an ordinary event, so quit() is called from the event loop
    // and not from inside the handler.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    // Name and version must be set before the parser runs, because --version prints them.
    QCoreApplication::setApplicationName(QStringLiteral("tovrin-boardsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRIN_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("A simulated amplifier board behind a pseudo-terminal. The first line on stdout is\n"
                       "\"port: /dev/pts/N\"; open that port in Tovrin. Line commands on stdin:\n\n") +
        BoardConsole::HelpText() +
        QStringLiteral("\n\nAt end of input on stdin the simulator quits when stdin is a terminal (Ctrl-D) or\n"
                       "--stdin-quit is given; otherwise it keeps running until quit, SIGINT or SIGTERM,\n"
                       "so it can run in the background with stdin from /dev/null.\n\n"
                       "With --instruments, \"scpi-fault meter|source none|noreply|garbage|overload\" spoils\n"
                       "that instrument's next reply (overload: the meter's next reading)."));
    p.addHelpOption();
    p.addVersionOption();
    // An entry with a third string takes a value; one without it is a plain switch that is only
    // asked for with isSet().
    p.addOptions({
        {QStringLiteral("mcu"), QStringLiteral("Board with a microcontroller: replies are the two value bytes only.")},
        {QStringLiteral("marker"),
            QStringLiteral("OEM marker in register %1 (default %2).")
                .arg(int{Chip::RegOemMarker})
                .arg(QString::number(Chip::DefaultOemMarker, 16).toUpper()),
            QStringLiteral("HEX")},
        {QStringLiteral("state"), QStringLiteral("new, programmed:N, full, wrong-marker or cutoff."),
            QStringLiteral("STATE")},
        {QStringLiteral("gain-error"), QStringLiteral("Chip gain error in percent, e.g. 1.5."), QStringLiteral("PCT")},
        {QStringLiteral("offset-mv"), QStringLiteral("Chip output offset in mV."), QStringLiteral("MV")},
        {QStringLiteral("sensor-error"), QStringLiteral("Sensor sensitivity error in percent."), QStringLiteral("PCT")},
        {QStringLiteral("excitation"), QStringLiteral("Sensor excitation in volts (default 5)."), QStringLiteral("V")},
        {QStringLiteral("times"), QStringLiteral("Product TimesFactor: volts = unit * times + plus (default 1)."),
            QStringLiteral("F")},
        {QStringLiteral("plus"), QStringLiteral("Product PlusFactor (default 0)."), QStringLiteral("F")},
        {QStringLiteral("unit"), QStringLiteral("Unit shown by the meter command (default V)."),
            QStringLiteral("TEXT")},
        {QStringLiteral("paced"), QStringLiteral("Pace bytes at 9600 baud (1.04 ms a byte) both ways.")},
        {QStringLiteral("link"), QStringLiteral("Also make a symbolic link PATH to the port."), QStringLiteral("PATH")},
        {QStringLiteral("log"), QStringLiteral("Write the frame log to FILE instead of stderr."),
            QStringLiteral("FILE")},
        {QStringLiteral("instruments"),
            QStringLiteral("Also serve a meter on 127.0.0.1:PORT and a bridge source on PORT+1 (SCPI)."),
            QStringLiteral("PORT")},
        {QStringLiteral("noise"),
            QStringLiteral("The meter's noise: standard deviation in ppm of its range (default 2)."),
            QStringLiteral("PPM")},
        {QStringLiteral("settling"),
            QStringLiteral("Time a step of the source takes to settle to 1 ppm, in ms (default 300)."),
            QStringLiteral("MS")},
        {QStringLiteral("reading-ms"), QStringLiteral("Time one reading of the meter takes, in ms (default 20)."),
            QStringLiteral("MS")},
        {QStringLiteral("meter-drift"),
            QStringLiteral("The meter's gain drifts by this many ppm a minute from the start (default 0)."),
            QStringLiteral("PPM")},
        {QStringLiteral("tail"),
            QStringLiteral("A slow settling tail: part of each step of the source follows this time constant, in ms "
                           "(default none)."),
            QStringLiteral("MS")},
        {QStringLiteral("tail-part"),
            QStringLiteral("The part of each step that follows the slow tail, 0 to 1 (default 0.05)."),
            QStringLiteral("FRACTION")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the random boards that the 'next' command brings."),
            QStringLiteral("N")},
        {QStringLiteral("sockets"),
            QStringLiteral("A fixture of N boards (1 to 16), each on its own port with its own errors, the meter's "
                           "scanner closing channel k onto the k-th board (ROUT:CLOS (@k)); the ports are "
                           "printed as \"port k: PATH\" and \"socket k COMMAND\" sends a console command to one."),
            QStringLiteral("N")},
        {QStringLiteral("stdin-quit"), QStringLiteral("Quit at end of input on stdin even when it is not a terminal.")},
        {QStringLiteral("gui"),
            QStringLiteral("Also show the simulator's window (meter, registers, faults, frames). "
                           "The board then has imperfections unless given otherwise: gain error "
                           "1.5 %, offset 5 mV, sensor error 1.5 %.")},
    });
    // Does not return for --help, --version or an unknown option: it prints its message and ends
    // the process. Code after this point can rely on the options being known ones, but not on
    // their values being valid.
    p.process(app);

    SimulatedBoard board(p.isSet(QStringLiteral("mcu")));
    if (p.isSet(QStringLiteral("marker"))) {
        bool ok = false;
        // The digits are read as hexadecimal with or without the prefix, so 0x1A2B and 1A2B give
        // the same marker. The range is checked on the wider type, before the cast to 16 bits
        // could drop the upper ones.
        const uint marker = p.value(QStringLiteral("marker")).remove(QStringLiteral("0x")).toUInt(&ok, 16);
        if (!ok || marker > 0xFFFF) {
            std::fprintf(stderr, "--marker needs a 16-bit hexadecimal value\n");
            return 2;
        }
        board.SetMarker(static_cast<std::uint16_t>(marker));
    }
    AnalogSetup analog;
    // A training board in the window is a little off, so that Calibrate has something to do.
    double gainPct = gui ? SimulatorWindow::TrainingGainErrorPct : 0.0;
    double sensorPct = gui ? SimulatorWindow::TrainingSensorErrorPct : 0.0;
    // The training values are put in before the options are read, so an explicit option replaces
    // them: --gui --offset-mv 0 gives a board without offset.
    if (gui)
        analog.offsetMv = SimulatorWindow::TrainingOffsetMv;
    // The chain stops at the first bad number, so one message is printed. Gain and sensor errors
    // go to separate variables because they are given in percent, while the setup wants fractions.
    if (!parseNumber(p, QStringLiteral("gain-error"), gainPct) ||
        !parseNumber(p, QStringLiteral("offset-mv"), analog.offsetMv) ||
        !parseNumber(p, QStringLiteral("sensor-error"), sensorPct) ||
        !parseNumber(p, QStringLiteral("excitation"), analog.excitation) ||
        !parseNumber(p, QStringLiteral("times"), analog.timesFactor) ||
        !parseNumber(p, QStringLiteral("plus"), analog.plusFactor))
        return 2;
    // Options that are absent leave the defaults of InstrumentSetup in place. The values are read
    // and checked even without --instruments, though they are used only when a rack is made.
    InstrumentSetup instrumentSetup;
    if (!parseNumber(p, QStringLiteral("noise"), instrumentSetup.noisePpm) ||
        !parseNumber(p, QStringLiteral("settling"), instrumentSetup.settlingMs) ||
        !parseNumber(p, QStringLiteral("tail"), instrumentSetup.tailMs) ||
        !parseNumber(p, QStringLiteral("tail-part"), instrumentSetup.tailPart) ||
        !parseNumber(p, QStringLiteral("reading-ms"), instrumentSetup.readingMs) ||
        !parseNumber(p, QStringLiteral("meter-drift"), instrumentSetup.driftPpmPerMinute))
        return 2;
    if (instrumentSetup.noisePpm < 0 || instrumentSetup.settlingMs < 0 || instrumentSetup.readingMs < 0) {
        std::fprintf(stderr, "--noise, --settling and --reading-ms cannot be negative\n");
        return 2;
    }
    // Percent to fraction: 1.5 becomes 0.015. The offset needs no conversion, as it is in
    // millivolts both on the command line and in the setup.
    analog.gainError = gainPct / 100.0;
    analog.sensorGainError = sensorPct / 100.0;
    board.SetAnalog(analog);
    if (p.isSet(QStringLiteral("state"))) {
        LifeState state{};
        // Filled in by ParseLifeState along with the state; it carries the N of programmed:N.
        int k = 0;
        if (!ParseLifeState(p.value(QStringLiteral("state")), state, k)) {
            std::fprintf(stderr, "--state: new, programmed:N (1..4), full, wrong-marker or cutoff\n");
            return 2;
        }
        board.SetLifeState(state, k);
    }

    int sockets = 1;
    if (p.isSet(QStringLiteral("sockets"))) {
        bool ok = false;
        sockets = p.value(QStringLiteral("sockets")).toInt(&ok);
        if (!ok || sockets < 1 || sockets > MaxSockets) {
            std::fprintf(stderr, "--sockets needs a number from 1 to %d\n", MaxSockets);
            return 2;
        }
    }
    // The fixture's other boards: the same kind, each a little off in its own way.
    std::vector<std::unique_ptr<SimulatedBoard>> others;
    // Socket 1 is the board made above, so the others start at 2. This has to come after marker,
    // analog setup and life state have been applied to that board, because all three are carried
    // over from it.
    for (int k = 2; k <= sockets; ++k) {
        auto other = std::make_unique<SimulatedBoard>(p.isSet(QStringLiteral("mcu")));
        other->SetMarker(board.Marker());
        // Each socket is worked out from the first board's setup, not from its neighbour's, so the
        // steps do not pile up.
        other->SetAnalog(SocketAnalog(analog, k));
        // The same life state: a copy of the first board's chip.
        for (int a = 0; a < Chip::RegisterCount; ++a)
            other->Poke(a, board.Reg(a));
        others.push_back(std::move(other));
    }
    // Plain pointers in socket order, with socket k at index k - 1; servers and consoles use the
    // same numbering. The boards remain owned by main and by others.
    std::vector<SimulatedBoard *> boards{&board};
    for (const auto &other : others)
        boards.push_back(other.get());
    // Socket k's name in what the simulator says: none with one board, so that stays as it was.
    const auto socketName = [sockets](int k) { return sockets == 1 ? QString() : QStringLiteral(" %1").arg(k); };

    std::vector<std::unique_ptr<PtyBoardServer>> servers;
    for (int k = 1; k <= sockets; ++k) {
        auto next = std::make_unique<PtyBoardServer>(
            *boards[static_cast<std::size_t>(k - 1)], p.isSet(QStringLiteral("paced")));
        if (!next->IsOpen()) {
            std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", qPrintable(next->ErrorString()));
            return 1;
        }
        // Must stay ahead of any other output, since users of the simulator take the port from the
        // first line on stdout. One board gives "port: PATH", a fixture "port 1: PATH", "port 2:
        // PATH" and so on.
        say(QStringLiteral("port%1: %2").arg(socketName(k), next->DevicePath()));
        if (p.isSet(QStringLiteral("link"))) {
            QString error;
            // One board gets the link exactly as given. With --sockets 3 and --link /tmp/board the
            // links are /tmp/board-1, /tmp/board-2 and /tmp/board-3, as one name cannot point to
            // several ports.
            const QString link =
                p.value(QStringLiteral("link")) + (sockets == 1 ? QString() : QStringLiteral("-%1").arg(k));
            if (!next->SetLink(link, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        servers.push_back(std::move(next));
    }
    // The first socket's server is the one the window works with.
    PtyBoardServer &server = *servers.front();

    QFile logFile;
    if (p.isSet(QStringLiteral("log"))) {
        logFile.setFileName(p.value(QStringLiteral("log")));
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(logFile.fileName()));
            return 1;
        }
    } else {
        (void)logFile.open(stderr, QIODevice::WriteOnly | QIODevice::Text);
    }
    // Shared by the consoles, the instruments and the window, so that they show the same unit.
    const QString unit = p.isSet(QStringLiteral("unit")) ? p.value(QStringLiteral("unit")) : QStringLiteral("V");
    std::vector<std::unique_ptr<BoardConsole>> consoles;
    for (int k = 1; k <= sockets; ++k) {
        PtyBoardServer *each = servers[static_cast<std::size_t>(k - 1)].get();
        const QString prefix = sockets == 1 ? QString() : QStringLiteral("socket %1 ").arg(k);
        // The prefix is captured by value because it belongs to this turn of the loop, while the
        // lambda runs later. The log file is captured by reference and shared by all sockets, so
        // the prefix is what tells their frames apart.
        QObject::connect(each, &PtyBoardServer::FrameReceived, &app, [&logFile, prefix](const QString &line) {
            logFile.write((prefix + line + QLatin1Char('\n')).toUtf8());
            // Flushed after each frame so that the log can be followed while the simulator runs.
            logFile.flush();
        });
        // Both %1 take the prefix, so the hint can be typed as shown: for socket 2 it reads
        // "socket 2 disconnected; type 'socket 2 plug' for a new port".
        QObject::connect(each, &PtyBoardServer::LineLost, &app,
            [prefix] { say(QStringLiteral("%1disconnected; type '%1plug' for a new port").arg(prefix)); });
        QObject::connect(each, &PtyBoardServer::DevicePathChanged, &app,
            [name = socketName(k)](const QString &path) { say(QStringLiteral("port%1: %2").arg(name, path)); });
        consoles.push_back(std::make_unique<BoardConsole>(*boards[static_cast<std::size_t>(k - 1)], unit));
    }
    BoardConsole &console = *consoles.front();
    if (p.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        const qulonglong seed = p.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok) {
            std::fprintf(stderr, "--seed needs a whole number\n");
            return 2;
        }
        // Each console gets its own seed, so the sockets do not all draw the same boards, yet a
        // run can be repeated: --seed 10 with three sockets seeds them with 10, 11 and 12.
        for (std::size_t k = 0; k < consoles.size(); ++k)
            consoles[k]->SeedNextBoards(seed + k);
    }

    std::unique_ptr<InstrumentRack> rack;
    if (p.isSet(QStringLiteral("instruments"))) {
        bool ok = false;
        const uint port = p.value(QStringLiteral("instruments")).toUInt(&ok);
        // The limit is one below the highest TCP port, 65535, because the source listens on
        // PORT+1. Negative input fails the unsigned conversion and is refused as well.
        if (!ok || port == 0 || port > 65534) {
            std::fprintf(stderr, "--instruments needs a port from 1 to 65534 (the source takes the next one)\n");
            return 2;
        }
        // Has to be set before the rack is made from this setup.
        instrumentSetup.unit = unit;
        rack = std::make_unique<InstrumentRack>(board, instrumentSetup);
        if (sockets > 1)
            rack->SetScannerBoards(boards);
        QString error;
        if (!rack->Listen(static_cast<quint16>(port), &error)) {
            std::fprintf(stderr, "--instruments: %s\n", qPrintable(error));
            return 1;
        }
        // The instruments' commands go in the frame log beside the board's frames.
        QObject::connect(rack.get(), &InstrumentRack::CommandReceived, &app,
            [&logFile, &rack](const QString &instrument, const QString &line) {
                // The time is filled in first with three decimals; instrument and line then go in
                // together, so a percent sign inside a command is not mistaken for a placeholder.
                logFile.write(
                    QStringLiteral("scpi %1 %2 %3\n").arg(rack->NowMs(), 0, 'f', 3).arg(instrument, line).toUtf8());
                logFile.flush();
            });
        say(QStringLiteral("instruments: meter on 127.0.0.1:%1, bridge source on 127.0.0.1:%2")
                .arg(rack->MeterPort())
                .arg(rack->SourcePort()));
    }

    std::unique_ptr<SimulatorWindow> window;
    if (gui) {
        const MeterCatalogue catalogue = LoadMeterCatalogue(AppPaths::SettingsFolder());
        // The window shows the first board of a fixture; the others are reached through their
        // ports and the console.
        window = std::make_unique<SimulatorWindow>(board, &server, unit, catalogue.products);
        // Follow Tovrin's product unless the scaling was given on the command line.
        const bool scalingGiven = p.isSet(QStringLiteral("unit")) || p.isSet(QStringLiteral("times")) ||
            p.isSet(QStringLiteral("plus")) || p.isSet(QStringLiteral("excitation"));
        if (!scalingGiven && !catalogue.savedModel.isEmpty())
            window->cbbProduct->setCurrentText(catalogue.savedModel);
        if (rack)
            window->ShowInstruments(*rack);
        // The button runs the same console command as typing 'next', so both draw from one
        // sequence of random boards.
        window->OfferNextBoard([&console] { return console.Execute(QStringLiteral("next")).text; });
        window->show();
    }

    // With neither a terminal nor --stdin-quit, end of input only stops the reading, and the ports
    // stay served.
    const bool quitAtEof = p.isSet(QStringLiteral("stdin-quit")) || ::isatty(STDIN_FILENO);
    // Holds what has been read but not yet ended by a newline. A read may stop in the middle of a
    // command, or bring several at once.
    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[1024];
        // At most 1024 bytes are taken per event; if more is waiting, the notifier fires again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            stdinNotifier.setEnabled(false); // end of input stays readable: stop watching it
            if (quitAtEof)
                QCoreApplication::quit();
            return;
        }
        input.append(buffer, static_cast<qsizetype>(n));
        qsizetype end;
        // Runs the complete lines in order and leaves an unfinished one in the buffer for the next
        // read. The line is removed before it is executed, so the early continue and return below
        // cannot make it run twice.
        while ((end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(input.left(end));
            input.remove(0, end + 1);
            // Tested before the socket address because the instruments serve the whole fixture,
            // not one board. Without a rack the line goes on to the console like any other.
            if (rack && line.trimmed().startsWith(QLatin1String("scpi-fault"))) {
                say(ScpiFault(*rack, line));
                continue;
            }
            // "socket k COMMAND" is meant for the k-th board; a command without it, for the first.
            std::size_t k = 0;
            QString command = line;
            static const QRegularExpression addressed(QStringLiteral(R"(^\s*socket\s+(\d+)\s+(.*)$)"));
            if (const QRegularExpressionMatch m = addressed.match(line); m.hasMatch()) {
                const int socket = m.captured(1).toInt();
                // A number too large for int converts to 0, so it is refused here too and cannot
                // become an index.
                if (socket < 1 || socket > sockets) {
                    say(QStringLiteral("no socket %1: the fixture has %2").arg(m.captured(1)).arg(sockets));
                    continue;
                }
                k = static_cast<std::size_t>(socket - 1);
                command = m.captured(2);
            }
            // The console only reports unplugging, plugging and quitting as an action; carrying it
            // out is left to the code below, which knows the server and the application.
            const ConsoleResult result = consoles[k]->Execute(command);
            say(result.text);
            // The command may have changed registers or analog values, and the window has no timer
            // that would pick this up.
            if (window)
                window->Refresh();
            if (result.action == ConsoleResult::Action::Quit) {
                // quit() only asks the event loop to end, so the return is needed to keep the
                // lines still in the buffer from being run.
                QCoreApplication::quit();
                return;
            }
            PtyBoardServer &target = *servers[k];
            if (result.action == ConsoleResult::Action::Unplug)
                target.DisconnectLine();
            // Reconnect() is reached only for a plug command, because && stops at the first false
            // test. Its new path is announced through the DevicePathChanged connection above, so
            // only failure is reported here.
            if (result.action == ConsoleResult::Action::Plug && !target.Reconnect())
                say(QStringLiteral("cannot open a pseudo-terminal: %1").arg(target.ErrorString()));
        }
    });

    return QCoreApplication::exec();
}
