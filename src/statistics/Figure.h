#pragma once
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <variant>
#include <vector>

class QPainter;

// A chart as a list of plain marks in its own pixel space, so that one drawing serves the window
// and the PDF (through QPainter) and the browser page (as inline SVG).
struct Figure {
    struct Line {
        QPointF from, to;
        QColor color;
        double width = 1;
        bool dashed = false;
    };
    struct Box {
        QRectF rect;
        QColor fill;
    };
    struct Polyline {
        QVector<QPointF> points;
        QColor color;
        double width = 1;
    };
    struct Dot {
        QPointF at;
        double radius = 2.5;
        QColor color;
    };
    enum class Anchor { Start, Middle, End };
    struct Label {
        QPointF at; // the baseline's start, middle or end
        QString text;
        Anchor anchor = Anchor::Start;
        double size = 11; // pixels
        QColor color = Qt::black;
        bool bold = false;
    };
    using Mark = std::variant<Line, Box, Polyline, Dot, Label>;

    double width = 640;
    double height = 300;
    QString title; // said to screen readers and as the SVG's title
    std::vector<Mark> marks;

    void Add(Mark mark) { marks.push_back(std::move(mark)); }

    // Draws the figure scaled into target.
    void Paint(QPainter &painter, const QRectF &target) const;
    // A self-contained <svg> element: no script, no font or image fetched.
    QString Svg() const;
};

// Round tick values (1, 2 or 5 times a power of ten) covering low..high with about `count` steps.
std::vector<double> RoundTicks(double low, double high, int count = 5);
