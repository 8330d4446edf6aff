/*
 * Renders one list of marks either through a QPainter or as SVG text, and picks round axis ticks.
 * Both renderers visit the marks in list order, so a later mark covers an earlier one. Each has
 * one lambda per mark type, and a type added to the variant does not compile until both handle it.
 * Coordinates stay in the figure's own space, which Paint scales to the target and Svg passes on
 * as the viewBox.
 */
#include "Figure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Inherits the call operator of each lambda given, so that std::visit picks the one taking the
// mark's type.
template <class... T> struct Overloaded : T... {
    using T::operator()...;
};
template <class... T> Overloaded(T...) -> Overloaded<T...>;

QString Escaped(const QString &text) { return text.toHtmlEscaped(); }

QString Num(double v) { return QString::number(v, 'f', 2); }

QString Colour(const QColor &c)
{
    // name() gives #rrggbb without the alpha, so a colour that is not opaque needs the longer
    // form: red at alpha 128 becomes rgba(255,0,0,0.50).
    return c.alpha() == 255
        ? c.name()
        : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(Num(c.alphaF()));
}

} // namespace

void Figure::Paint(QPainter &painter, const QRectF &target) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    // Each axis has its own factor: a 640 by 300 figure in a 1280 by 300 target comes out twice as
    // wide but no taller, text included.
    painter.scale(target.width() / width, target.height() / height);
    for (const Mark &mark : marks)
        std::visit(Overloaded{
                       [&](const Line &l) {
                           QPen pen(l.color, l.width);
                           if (l.dashed)
                               pen.setStyle(Qt::DashLine);
                           painter.setPen(pen);
                           painter.drawLine(l.from, l.to);
                       },
                       [&](const Box &b) { painter.fillRect(b.rect, b.fill); },
                       [&](const Polyline &p) {
                           painter.setPen(QPen(p.color, p.width));
                           painter.drawPolyline(p.points.data(), static_cast<int>(p.points.size()));
                       },
                       [&](const Dot &d) {
                           // Otherwise the dot would be outlined with the pen left by an earlier
                           // mark.
                           painter.setPen(Qt::NoPen);
                           painter.setBrush(d.color);
                           painter.drawEllipse(d.at, d.radius, d.radius);
                       },
                       [&](const Label &t) {
                           QFont font = painter.font();
                           // Font pixel sizes are whole and above 0: 10.6 becomes 11, and 0.3 is
                           // raised to 1.
                           font.setPixelSize(std::max(1, static_cast<int>(std::lround(t.size))));
                           font.setBold(t.bold);
                           painter.setFont(font);
                           painter.setPen(t.color);
                           // drawText starts at the point given, so the anchor is applied by hand:
                           // a middle label 40 wide starts 20 further left. The SVG leaves this to
                           // text-anchor.
                           const double w = QFontMetricsF(font).horizontalAdvance(t.text);
                           const double shift = t.anchor == Anchor::Start ? 0 : t.anchor == Anchor::Middle ? w / 2 : w;
                           painter.drawText(QPointF(t.at.x() - shift, t.at.y()), t.text);
                       },
                   },
            mark);
    painter.restore();
}

QString Figure::Svg() const
{
    // One arg() call with several strings replaces them in a single pass, so a "%1" within the
    // title stays plain text.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" width=\"%1\" "
                                 "height=\"%2\" role=\"img\" font-family=\"sans-serif\"><title>%3</title>")
                      .arg(Num(width), Num(height), Escaped(title));
    for (const Mark &mark : marks)
        svg += std::visit(
            Overloaded{
                [](const Line &l) {
                    return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" "
                                          "stroke-width=\"%6\"%7/>")
                        .arg(Num(l.from.x()), Num(l.from.y()), Num(l.to.x()), Num(l.to.y()), Colour(l.color),
                            Num(l.width), l.dashed ? QStringLiteral(" stroke-dasharray=\"6 4\"") : QString());
                },
                [](const Box &b) {
                    return QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>")
                        .arg(Num(b.rect.x()), Num(b.rect.y()), Num(b.rect.width()), Num(b.rect.height()),
                            Colour(b.fill));
                },
                [](const Polyline &p) {
                    QStringList points;
                    for (const QPointF &at : p.points)
                        points << Num(at.x()) + QLatin1Char(',') + Num(at.y());
                    return QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"%2\" "
                                          "stroke-width=\"%3\"/>")
                        .arg(points.join(QLatin1Char(' ')), Colour(p.color), Num(p.width));
                },
                [](const Dot &d) {
                    return QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>")
                        .arg(Num(d.at.x()), Num(d.at.y()), Num(d.radius), Colour(d.color));
                },
                [](const Label &t) {
                    const QString anchor = t.anchor == Anchor::Start ? QStringLiteral("start")
                        : t.anchor == Anchor::Middle                 ? QStringLiteral("middle")
                                                                     : QStringLiteral("end");
                    return QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"%4\" "
                                          "text-anchor=\"%5\"%6>%7</text>")
                        .arg(Num(t.at.x()), Num(t.at.y()), Num(t.size), Colour(t.color), anchor,
                            t.bold ? QStringLiteral(" font-weight=\"bold\"") : QString(), Escaped(t.text));
                },
            },
            mark);
    return svg + QStringLiteral("</svg>");
}

std::vector<double> RoundTicks(double low, double high, int count)
{
    // The negated comparison also catches NaN; an empty or reversed range gets the single tick
    // low.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || count < 1)
        return {low};
    // The step is the first round value not below the raw one: 0 to 87 in 5 steps gives raw 17.4,
    // power 10 and step 20, hence ticks at 0, 20, 40, 60 and 80.
    const double raw = (high - low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    std::vector<double> ticks;
    // The 1e-9 keeps a tick that lies on a bound: 0.3 / 0.1 comes out just under 3 in doubles, and
    // a bare floor would drop it.
    const auto last = static_cast<long long>(std::floor(high / step + 1e-9));
    // Multiplying a whole k avoids the rounding error that repeated adding of the step would build
    // up.
    for (auto k = static_cast<long long>(std::ceil(low / step - 1e-9)); k <= last; ++k)
        ticks.push_back(static_cast<double>(k) * step);
    return ticks;
}
