/*
 * Turns one typed line into an operation on the simulated board and a text to print. Execute
 * splits the line into words, matches the first one and either acts on the board at once or
 * returns an Action for the caller to carry out, as for quit, plug and unplug. Bad arguments give
 * a usage or error text and leave the board as it was. The two parsers are free functions that
 * need no console, and the fault table serves both parsing and printing.
 */
#include "BoardConsole.h"

#include "ChipMap.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

struct FaultName {
    const char *name;
    BoardFault fault;
};
// Read in both directions: ParseFault goes from name to value, faultName from value to name. A new
// fault needs its entry here, and also its name in the help and usage texts, which are written out
// separately.
constexpr FaultName FaultNames[] = {{"none", BoardFault::None}, {"noreply", BoardFault::NoReply},
    {"split", BoardFault::Split}, {"extra", BoardFault::Extra}, {"late", BoardFault::Late},
    {"disconnect", BoardFault::Disconnect}};

QString faultName(BoardFault fault)
{
    for (const auto &f : FaultNames)
        if (f.fault == fault)
            return QString::fromLatin1(f.name);
    // A fault without a table entry prints as an empty string.
    return {};
}

// Pads to four digits with zeros, so 26 gives 001A and the columns of a dump line up.
QString hex4(std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

QString row(const SimulatedBoard &board, int first, int count)
{
    QStringList words;
    for (int a = first; a < first + count; ++a)
        words << hex4(board.Reg(a));
    return words.join(QLatin1Char(' '));
}

} // namespace

bool ParseLifeState(const QString &text, LifeState &state, int &programmings)
{
    // Spaces, colons and equals signs all separate, so "programmed 3", "programmed:3" and
    // "Programmed = 3" each give the two parts "programmed" and "3".
    const QStringList parts =
        text.trimmed().toLower().split(QRegularExpression(QStringLiteral("[\\s:=]+")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString &name = parts[0];
    // Single-word states report 0 programmings. The count is reset even when the name is then
    // refused, while state is written only on success.
    programmings = 0;
    if (parts.size() == 1) {
        if (name == QLatin1String("new"))
            state = LifeState::New;
        else if (name == QLatin1String("full"))
            state = LifeState::Full;
        else if (name == QLatin1String("wrong-marker"))
            state = LifeState::WrongMarker;
        else if (name == QLatin1String("cutoff") || name == QLatin1String("cut-off"))
            state = LifeState::CutOff;
        else
            return false;
        return true;
    }
    bool ok = false;
    const int k = parts[1].toInt(&ok);
    // The count is required for "programmed" and refused for the other names: "full 2" fails here,
    // and a bare "programmed" has already failed among the single words.
    if (parts.size() != 2 || name != QLatin1String("programmed") || !ok || k < 1 || k > Chip::MaxProgrammings)
        return false;
    state = LifeState::Programmed;
    programmings = k;
    return true;
}

bool ParseFault(const QString &text, BoardFault &fault)
{
    // The comparison is exact, and Execute lowers only the command word, so "fault Late" is
    // refused. On failure fault keeps its value.
    for (const auto &f : FaultNames)
        if (text == QLatin1String(f.name)) {
            fault = f.fault;
            return true;
        }
    return false;
}

BoardConsole::BoardConsole(SimulatedBoard &b, QString unitName) : board(b), unit(std::move(unitName)) { }

QString BoardConsole::HelpText()
{
    return QStringLiteral(
        "dump                         registers, count registers and banks\n"
        "power                        power cycle: working registers reload from the last bank\n"
        "fault none|noreply|split|extra|late|disconnect [once] [after N]\n"
        "                             faults stay until 'fault none'; 'once' spends one on the next reply;\n"
        "                             'after N' lets N frames pass untouched first\n"
        "meter [zero mV/V] [loaded mV/V]\n"
        "                             what a meter reads at no load and at load (default 0 and 2)\n"
        "state new|programmed N|full|wrong-marker|cutoff\n"
        "                             a fresh chip in that life state (N = 1..4)\n"
        "next                         the next board of a line: a new chip with its own random gain\n"
        "                             error, offset and sensor error within a real board's range\n"
        "check                        the station's check board: burned once with the nominal calibration\n"
        "                             and no analog errors of its own, the same board every time\n"
        "unplug                       pull the cable now: the client sees its port fail\n"
        "plug                         reconnect after a disconnect (a new port path)\n"
        "help                         this text\n"
        "quit                         end the simulator");
}

QString BoardConsole::MeterText(double zeroMvPerV, double loadedMvPerV) const
{
    const MeterPair m = board.MeterReadings(zeroMvPerV, loadedMvPerV);
    // All three values go into one arg call because %3, the unit, appears twice and no inserted
    // text is searched for placeholders again.
    return QStringLiteral("no load: %1 %3, loaded: %2 %3")
        .arg(QString::number(m.noLoad, 'f', 6), QString::number(m.loaded, 'f', 6), unit);
}

QString BoardConsole::Dump() const
{
    QStringList lines;
    lines << QStringLiteral("variant: %1, marker (64): %2, program enable (10): %3, fault: %4%5")
                 .arg(board.HasMcu() ? QStringLiteral("with MCU") : QStringLiteral("without MCU"),
                     hex4(board.Reg(Chip::RegOemMarker)), hex4(board.Reg(Chip::RegProgramEnable)),
                     faultName(board.Fault()),
                     board.Fault() == BoardFault::None ? QString()
                         : board.FaultSticky()         ? QStringLiteral(" (sticky)")
                                                       : QStringLiteral(" (once)"));
    // Eight registers per line, stopping before the marker register, which the first line already
    // shows.
    for (int a = 0; a < Chip::RegOemMarker; a += 8)
        lines << QStringLiteral("reg %1: %2").arg(a, 3).arg(row(board, a, 8));
    lines << QStringLiteral("count 68: %1").arg(row(board, Chip::RegFirstCount, Chip::CountRegisters));
    for (int bank = 1; bank <= Chip::BankCount; ++bank) {
        // A bank counts as used as soon as one of its words is not zero, whatever the count
        // registers say.
        bool used = false;
        for (int w = 0; w < Chip::BankWords; ++w)
            used = used || board.Reg(Chip::BankBase(bank) + w) != 0;
        lines << QStringLiteral("bank %1 (%2): %3 %4")
                     .arg(bank)
                     .arg(Chip::BankBase(bank), 3)
                     .arg(row(board, Chip::BankBase(bank), Chip::BankWords),
                         used ? QStringLiteral("used") : QStringLiteral("empty"));
    }
    return lines.join(QLatin1Char('\n'));
}

ConsoleResult BoardConsole::Execute(const QString &line)
{
    // simplified() folds tabs and repeated blanks into single spaces, so the words hold no blanks.
    // An empty line gives an empty text and no action.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString command = words[0].toLower();
    const QStringList args = words.mid(1);

    if (command == QLatin1String("help"))
        return {HelpText()};
    if (command == QLatin1String("quit") || command == QLatin1String("exit"))
        return {QString(), ConsoleResult::Action::Quit};
    // The board is not touched here. The caller acts on the returned Action, and the empty text
    // leaves any message to it.
    if (command == QLatin1String("plug"))
        return {QString(), ConsoleResult::Action::Plug};
    if (command == QLatin1String("unplug"))
        return {QStringLiteral("unplugged"), ConsoleResult::Action::Unplug};
    if (command == QLatin1String("dump"))
        return {Dump()};
    if (command == QLatin1String("next"))
        return {nextBoard.Swap(board)};
    if (command == QLatin1String("check")) {
        // The setup is copied before the life state changes and written back after it, so the
        // board ends with this copy whatever SetLifeState does to the analog values. Only the
        // three error terms are zeroed; the other settings carry over from the present board.
        AnalogSetup nominal = board.Analog();
        nominal.gainError = 0;
        nominal.offsetMv = 0;
        nominal.sensorGainError = 0;
        board.SetLifeState(LifeState::Programmed, 1);
        board.SetAnalog(nominal);
        return {QStringLiteral("check board: %1").arg(MeterText(0, 2))};
    }
    if (command == QLatin1String("power")) {
        board.PowerCycle();
        return {QStringLiteral("power cycled")};
    }
    if (command == QLatin1String("fault")) {
        BoardFault fault{};
        // Optional words are taken off rest as they are recognised, and anything left over is an
        // error. For "fault late once after 2", once is removed first, then "after 2" sets after
        // to 2 and empties rest. The order is fixed: "after 2 once" leaves three words and gets
        // the usage text.
        QStringList rest = args.mid(1);
        const bool once = !rest.isEmpty() && rest.first() == QLatin1String("once");
        if (once)
            rest.removeFirst();
        int after = 0;
        bool afterOk = true;
        if (rest.size() == 2 && rest[0] == QLatin1String("after")) {
            after = rest[1].toInt(&afterOk);
            afterOk = afterOk && after >= 0;
            rest.clear();
        }
        // The empty check has to come before args[0] is read. ParseFault stands last, so it runs
        // only when the other words are valid.
        if (args.isEmpty() || !rest.isEmpty() || !afterOk || !ParseFault(args[0], fault))
            return {QStringLiteral("usage: fault none|noreply|split|extra|late|disconnect [once] [after N]")};
        // The board takes a sticky flag, the opposite of once: without that word the fault stays
        // until it is replaced.
        board.SetFault(fault, !once, after);
        return {QStringLiteral("fault: %1%2%3")
                    .arg(faultName(fault), once ? QStringLiteral(" (once)") : QString(),
                        after > 0 ? QStringLiteral(" after %1 frames").arg(after) : QString())};
    }
    if (command == QLatin1String("meter")) {
        double inputs[2] = {0.0, 2.0};
        // Also keeps the loop below inside the two-element array. Given "meter 0.5", only the
        // no-load input changes and the loaded one stays at 2.
        if (args.size() > 2)
            return {QStringLiteral("usage: meter [zero mV/V] [loaded mV/V]")};
        for (int i = 0; i < args.size(); ++i) {
            bool ok = false;
            inputs[i] = args[i].toDouble(&ok);
            if (!ok)
                return {QStringLiteral("not a number: %1").arg(args[i])};
        }
        return {MeterText(inputs[0], inputs[1])};
    }
    if (command == QLatin1String("state")) {
        LifeState state{};
        int k = 0;
        // The words are joined again because ParseLifeState does its own splitting. No arguments
        // make an empty text, which it refuses.
        if (!ParseLifeState(args.join(QLatin1Char(' ')), state, k))
            return {QStringLiteral("usage: state new|programmed N|full|wrong-marker|cutoff")};
        board.SetLifeState(state, k);
        return {QStringLiteral("state: %1").arg(args.join(QLatin1Char(' ')))};
    }
    return {QStringLiteral("unknown command '%1'; try help").arg(words[0])};
}
