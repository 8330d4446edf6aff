/*
 * Sorts each added percentage into one of a fixed set of counters and draws them as bars, green
 * for the bins within tolerance and red for the last one. Add only counts and asks for a repaint;
 * the scaling is worked out anew in paintEvent.
 */
#include "ErrorHistogram.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ErrorHistogram::ErrorHistogram(QWidget *parent) : QWidget(parent), counts(Bins, 0)
{
    setMinimumSize(240, 120);
    setAccessibleName(QStringLiteral("As-left error in % of tolerance"));
}

int ErrorHistogram::BinOf(double percent)
{
    // NaN and infinity have to be caught before the cast below, since converting them to int is
    // undefined.
    if (!std::isfinite(percent) || percent >= 100.0)
        return Bins - 1;
    // The sign is dropped and the fraction cut off: 37 and -37 both give bin 3, and 99.9 gives bin
    // 9.
    return std::clamp(static_cast<int>(std::fabs(percent) / 10.0), 0, Bins - 2);
}

void ErrorHistogram::Add(double percent)
{
    ++counts[BinOf(percent)];
    update();
}

void ErrorHistogram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QFontMetrics metrics(font());
    const int labelHeight = metrics.height() + 4;
    // The space on top holds two lines of text: the title, and the count above a bar of full
    // height.
    const QRect plot = rect().adjusted(6, 2 * labelHeight + 2, -6, -labelHeight);
    painter.setPen(palette().text().color());
    painter.drawText(
        rect().adjusted(6, 2, -6, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("As-left error, % of tolerance"));
    // At least 1, so that the bar heights do not divide by zero while nothing has been counted.
    const int most = std::max(1, *std::max_element(counts.cbegin(), counts.cend()));
    const double width = plot.width() / double(Bins);
    for (int i = 0; i < Bins; ++i) {
        const int height = static_cast<int>(plot.height() * counts[i] / double(most));
        const QRectF bar(plot.left() + i * width + 1, plot.bottom() - height, width - 2, height);
        painter.fillRect(bar, i == Bins - 1 ? QColor(0xC6, 0x28, 0x28) : QColor(0x2E, 0x7D, 0x32));
        if (counts[i] > 0)
            painter.drawText(QRectF(bar.left(), bar.top() - labelHeight, bar.width(), labelHeight),
                Qt::AlignHCenter | Qt::AlignBottom, QString::number(counts[i]));
    }
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (int mark : {0, 5, 10}) {
        const QString text = mark == 10 ? QStringLiteral("100+") : QString::number(mark * 10);
        // Marks stand on bin edges, not bin centres: 5 is the edge between bins 4 and 5, labelled
        // 50. The box reaches one bin width to each side to centre the text there.
        painter.drawText(QRectF(plot.left() + mark * width - width, plot.bottom() + 2, 2 * width, labelHeight),
            Qt::AlignHCenter | Qt::AlignTop, text);
    }
}
