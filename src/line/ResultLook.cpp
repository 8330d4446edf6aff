/*
 * Maps a board's outcome to its word and colours, and fits a word to its label. The stopped flag
 * matters only for a station error, which it renames to STOPPED.
 */
#include "ResultLook.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace ResultLook {

QString Word(const LineResult &result) { return Word(result.outcome, result.Stopped()); }

QString Word(LineOutcome outcome, bool stopped)
{
    switch (outcome) {
    case LineOutcome::Pass:
        return QStringLiteral("✔ PASS");
    case LineOutcome::Fail:
        return QStringLiteral("✘ FAIL");
    case LineOutcome::StationError:
        break;
    }
    return stopped ? QStringLiteral("⚠ STOPPED") : QStringLiteral("⚠ STATION ERROR");
}

QColor Band(LineOutcome outcome)
{
    return outcome == LineOutcome::Pass ? Green : outcome == LineOutcome::Fail ? Red : Amber;
}

QColor Ink(LineOutcome outcome)
{
    return outcome == LineOutcome::Pass ? DarkGreen : outcome == LineOutcome::Fail ? DarkRed : DarkAmber;
}

// Starts at three quarters of the height, 84 pixels for 113, and shrinks pixel by pixel until the
// text fits; at 10 it stops, fitting or not. The floor of 60 serves a very narrow label.
void FitText(QLabel *label, int height)
{
    label->setFixedHeight(height);
    const int width = std::max(60, label->width() - 12);
    QFont font = label->font();
    font.setBold(true);
    int pixels = height * 3 / 4;
    for (; pixels > 10; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= width)
            break;
    }
    font.setPixelSize(pixels);
    label->setFont(font);
}

} // namespace ResultLook
