#pragma once
// The simulator's line commands (dump, power, fault, meter, state, help, quit), apart from any I/O.
#include "NextBoard.h"
#include "SimulatedBoard.h"

#include <QString>

struct ConsoleResult {
    enum class Action { None, Quit, Plug, Unplug };
    QString text; // what to print, may be empty
    Action action = Action::None;
};

// "new", "programmed N" (also "programmed:N"), "full", "wrong-marker", "cutoff".
bool ParseLifeState(const QString &text, LifeState &state, int &programmings);
// "none", "noreply", "split", "extra", "late", "disconnect".
bool ParseFault(const QString &text, BoardFault &fault);

class BoardConsole {
public:
    explicit BoardConsole(SimulatedBoard &board, QString unit = QStringLiteral("V"));

    ConsoleResult Execute(const QString &line);

    static QString HelpText();
    QString Dump() const;
    // "no load: X V, loaded: Y V"
    QString MeterText(double zeroMvPerV, double loadedMvPerV) const;
    // The boards that 'next' puts on the line follow from this seed.
    void SeedNextBoards(std::uint64_t seed) { nextBoard.Seed(seed); }

private:
    SimulatedBoard &board;
    QString unit;
    NextBoard nextBoard;
};
