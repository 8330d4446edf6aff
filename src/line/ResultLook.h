#pragma once
// How a board's result looks on the station: the word with its symbol and its colours, the same in
// the window of one board and on each tile of a fixture.
#include "LineRun.h"

#include <QColor>
#include <QString>

class QLabel;

namespace ResultLook {

inline const QColor Green(0x2E, 0x7D, 0x32);
inline const QColor Red(0xC6, 0x28, 0x28);
inline const QColor Amber(0xE6, 0x8A, 0x00);
inline const QColor DarkGreen(0x1B, 0x5E, 0x20);
inline const QColor DarkRed(0xB7, 0x1C, 0x1C);
inline const QColor DarkAmber(0x9A, 0x5B, 0x00);

// "✔ PASS", "✘ FAIL", "⚠ STATION ERROR", "⚠ STOPPED".
QString Word(const LineResult &result);
QString Word(LineOutcome outcome, bool stopped);
// The band behind the word, and the ink of the word in a list.
QColor Band(LineOutcome outcome);
QColor Ink(LineOutcome outcome);

// The label's text as large as its height allows, bold, and no wider than the label.
void FitText(QLabel *label, int height);

} // namespace ResultLook
