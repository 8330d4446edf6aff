/*
 * Turns finished statistics into Figure values made of lines, boxes, dots and labels placed in
 * figure coordinates, where y grows downwards. Each public function first checks that it has
 * enough data and otherwise returns a small titled note, which also keeps the divisions further
 * down away from zero. Span then picks a value range, Axis maps values into a rectangle and draws
 * the scale, and the data is added on top of that mapping. The product chart and the check
 * standard chart share one drawing routine and differ in their titles, footers and break offsets.
 * No state is kept between calls.
 */
#include "SupervisionCharts.h"

#include "RecordNames.h"

#include <algorithm>
#include <cmath>

namespace SupervisionCharts {

namespace {

const QColor Ink(0x33, 0x33, 0x33);
const QColor Grid(0xdd, 0xdd, 0xdd);
const QColor Found(0x1f, 0x6f, 0xb4);
const QColor Left(0x2e, 0x8b, 0x57);
// Used for whatever counts against a board or a run: Pareto bars, dots in a rule break and the
// tolerance lines. The control limits have their own colour.
const QColor Alarm(0xc6, 0x28, 0x28);
const QColor Limit(0xe0, 0x8a, 0x00);

// As many decimals as the step between ticks needs, never the scientific form.
QString TickText(double v, const std::vector<double> &ticks)
{
    // A lone tick has no step, so 1 stands in and gives no decimals.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
    // A step of 0.05 gives 1.30, rounded up to 2 decimals; a step of 20 gives a negative number,
    // clamped to 0. The 1e-9 keeps a step of 0.1 that is off by a rounding error from asking for 2
    // decimals.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
    return QString::number(v, 'f', decimals);
}

// A plot area with a vertical scale from low to high, ticked at round values.
struct Axis {
    QRectF area;
    // The two must differ, as Y divides by their difference.
    double low = 0, high = 1;

    // Low lies on the bottom edge and high on the top one: with an area from 44 to 224 and a scale
    // of 0 to 10, the value 5 lands at 134.
    double Y(double v) const { return area.bottom() - (v - low) / (high - low) * area.height(); }

    void Draw(Figure &f, const QString &unit) const
    {
        const std::vector<double> ticks = RoundTicks(low, high, 4);
        for (double t : ticks) {
            f.Add(Figure::Line{{area.left(), Y(t)}, {area.right(), Y(t)}, Grid, 1, false});
            f.Add(Figure::Label{{area.left() - 6, Y(t) + 4}, TickText(t, ticks), Figure::Anchor::End, 10, Ink});
        }
        f.Add(Figure::Line{area.bottomLeft(), area.topLeft(), Ink, 1, false});
        f.Add(Figure::Line{area.bottomLeft(), area.bottomRight(), Ink, 1, false});
        if (!unit.isEmpty())
            f.Add(Figure::Label{{area.left(), area.top() - 8}, unit, Figure::Anchor::Start, 10, Ink});
    }
};

// low..high widened to hold every value and a margin, never empty.
std::pair<double, double> Span(std::initializer_list<double> fixed, const std::vector<double> &values)
{
    // At least one fixed value is required, since std::min of an empty list is undefined.
    double low = std::min(fixed), high = std::max(fixed);
    for (double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Values that are all equal would give a scale of no height: 2 alone becomes 2 to 3, and 1.92
    // to 3.08 with the margin.
    if (!(high > low))
        high = low + 1;
    const double margin = (high - low) * 0.08;
    return {low - margin, high + margin};
}

Figure Empty(const QString &title, const QString &note)
{
    Figure f;
    f.width = 640;
    f.height = 80;
    f.title = title;
    f.Add(Figure::Label{{12, 24}, title, Figure::Anchor::Start, 13, Ink, true});
    f.Add(Figure::Label{{12, 52}, note, Figure::Anchor::Start, 11, Ink});
    return f;
}

} // namespace

Figure Pareto(const std::vector<Statistics::ParetoBar> &bars)
{
    const QString title = QStringLiteral("Failures by reason");
    if (bars.empty())
        return Empty(title, QStringLiteral("No failed session in these rows."));
    Figure f;
    f.title = title;
    f.height = 320;
    f.Add(Figure::Label{{12, 20}, title, Figure::Anchor::Start, 13, Ink, true});
    int most = 0;
    for (const auto &b : bars)
        most = std::max(most, b.count);
    // The scale ends at the largest count, so the tallest bar fills the plot. The 56 units left
    // free on the right hold the percent labels.
    Axis counts{QRectF(56, 44, f.width - 112, 180), 0, static_cast<double>(most)};
    counts.Draw(f, QStringLiteral("sessions"));
    const double slot = counts.area.width() / static_cast<double>(bars.size());
    QVector<QPointF> running;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double x = counts.area.left() + slot * static_cast<double>(i);
        const double top = counts.Y(bars[i].count);
        // Each bar takes the middle 70 % of its slot, leaving 15 % free on either side.
        f.Add(Figure::Box{QRectF(x + slot * 0.15, top, slot * 0.7, counts.area.bottom() - top), Alarm});
        f.Add(Figure::Label{{x + slot / 2, top - 4}, QString::number(bars[i].count), Figure::Anchor::Middle, 10, Ink});
        // A reason with no description is shown as its stored text, so its bar never goes unnamed.
        const QString name = RecordNames::Describe(RecordNames::ReasonFrom(bars[i].reason));
        f.Add(Figure::Label{{x + slot / 2, counts.area.bottom() + 16}, name.isEmpty() ? bars[i].reason : name,
            Figure::Anchor::Middle, 10, Ink});
        // The running share has its own scale of 0 to 100 % over the same height, independent of
        // the counts: 75 % of the 180 units is 135 above the bottom.
        running << QPointF(x + slot / 2, counts.area.bottom() - bars[i].cumulativePct / 100.0 * counts.area.height());
    }
    f.Add(Figure::Polyline{running, Ink, 1.5});
    for (const QPointF &p : running)
        f.Add(Figure::Dot{p, 3, Ink});
    f.Add(Figure::Label{
        {counts.area.right() + 6, counts.area.top() + 4}, QStringLiteral("100 %"), Figure::Anchor::Start, 10, Ink});
    f.Add(Figure::Label{
        {counts.area.right() + 6, counts.area.bottom() + 4}, QStringLiteral("0 %"), Figure::Anchor::Start, 10, Ink});
    return f;
}

namespace {

// An individuals chart over v (the values from `from` on of what c was made of, so that its breaks'
// indices are shifted by it) and its moving ranges below, with what the points are.
Figure Individuals(const QString &title, const std::vector<double> &v, const Statistics::IndividualsChart &c,
    std::size_t from, const QString &footer)
{
    Figure f;
    f.title = title;
    // The values take 48 to 248, the moving ranges 290 to 370, and the footer sits below them at
    // 392; changing one height means moving the others.
    f.height = 400;
    f.Add(Figure::Label{{12, 20}, title, Figure::Anchor::Start, 13, Ink, true});
    // The limits count towards the range, so their lines stay inside the plot even when every
    // value lies close to the centre.
    const auto [low, high] = Span({c.lower, c.upper}, v);
    const Axis values{QRectF(64, 48, f.width - 120, 200), low, high};
    values.Draw(f, QStringLiteral("% of span"));
    // n points have n - 1 gaps, which puts the first point on the left edge and the last on the
    // right. Callers must pass at least two values.
    const double step = values.area.width() / static_cast<double>(v.size() - 1);
    const auto x = [&](std::size_t i) { return values.area.left() + step * static_cast<double>(i); };
    for (const auto &[level, name, dashed] : {std::tuple{c.centre, QStringLiteral("centre"), false},
             std::tuple{c.upper, QStringLiteral("+3σ"), true}, std::tuple{c.lower, QStringLiteral("−3σ"), true}}) {
        f.Add(Figure::Line{{values.area.left(), values.Y(level)}, {values.area.right(), values.Y(level)},
            dashed ? Limit : Ink, 1, dashed});
        f.Add(Figure::Label{{values.area.right() + 4, values.Y(level) + 4}, name, Figure::Anchor::Start, 10, Ink});
    }
    QVector<QPointF> line;
    for (std::size_t i = 0; i < v.size(); ++i)
        line << QPointF(x(i), values.Y(v[i]));
    f.Add(Figure::Polyline{line, Found, 1.2});
    std::vector<bool> flagged(v.size(), false);
    // Both ends of a break are included. With from at 100, a break from 104 to 106 marks points 4
    // to 6. The subtraction is unsigned, so breaks are expected to start at from or later.
    for (const Statistics::RuleBreak &b : c.breaks)
        for (std::size_t i = b.first - from; i <= b.last - from && i < v.size(); ++i)
            flagged[i] = true;
    for (std::size_t i = 0; i < v.size(); ++i)
        f.Add(Figure::Dot{line[static_cast<int>(i)], flagged[i] ? 3.5 : 2.2, flagged[i] ? Alarm : Found});

    const auto [rangeLow, rangeHigh] = Span({0.0, c.rangeUpper}, c.movingRanges);
    // Span's margin would reach below zero, which no moving range can, so the scale starts at 0:
    // an upper limit of 1 over smaller ranges gives 0 to 1.08.
    const Axis ranges{QRectF(64, 290, f.width - 120, 80), std::max(0.0, rangeLow), rangeHigh};
    ranges.Draw(f, QStringLiteral("moving range"));
    f.Add(Figure::Line{
        {ranges.area.left(), ranges.Y(c.rangeUpper)}, {ranges.area.right(), ranges.Y(c.rangeUpper)}, Limit, 1, true});
    QVector<QPointF> mr;
    // Range i lies between points i and i + 1 and is drawn under the later one, so the first point
    // has none.
    for (std::size_t i = 0; i < c.movingRanges.size(); ++i)
        mr << QPointF(x(i + 1), ranges.Y(c.movingRanges[i]));
    f.Add(Figure::Polyline{mr, Found, 1});
    f.Add(Figure::Label{{values.area.left(), f.height - 8}, footer, Figure::Anchor::Start, 10, Ink});
    return f;
}

// The time is printed in whatever time zone the QDateTime carries, with no conversion.
QString Minute(const QDateTime &at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

} // namespace

Figure ControlChart(const Supervision::ProductFigures &p)
{
    const QString title = QStringLiteral("%1: as-found error over time (individuals and moving range)").arg(p.model);
    // The charted boards: the product's latest.
    const std::vector<double> v(p.foundErrors.begin() + static_cast<std::ptrdiff_t>(p.chartFrom), p.foundErrors.end());
    // The charted part is what counts here, not the product's whole history. Past this check,
    // foundAt has entries for the footer as long as it runs parallel to foundErrors.
    if (v.size() < 2)
        return Empty(title, QStringLiteral("Fewer than two boards measured as found."));
    return Individuals(title, v, p.foundChart, p.chartFrom,
        QStringLiteral("the latest %1 boards, first %2, last %3")
            .arg(v.size())
            .arg(Minute(p.foundAt[p.chartFrom]), Minute(p.foundAt.back())));
}

Figure CheckChart(const Supervision::CheckSeries &s)
{
    const QString title =
        QStringLiteral("%1: check standard %2, deviation of the worse point over time").arg(s.station, s.standard);
    if (s.deviations.size() < 2)
        return Empty(title, QStringLiteral("Fewer than two checks."));
    // The whole series is charted, so the break indices need no shift.
    return Individuals(title, s.deviations, s.chart, 0,
        QStringLiteral("%1 checks, first %2, last %3").arg(s.deviations.size()).arg(Minute(s.at.front()), Minute(s.at.back())));
}

Figure Distribution(const Supervision::ProductFigures &p)
{
    // Both texts go in with a single arg call, so a model name that itself contains %2 is left as
    // it is.
    const QString title = QStringLiteral("%1: errors as found and as left against ±%2 %")
                              .arg(p.model, QString::number(p.tolerancePct, 'g', 6));
    if (p.foundErrors.empty() && p.leftErrors.empty())
        return Empty(title, QStringLiteral("No board measured."));
    std::vector<double> all = p.foundErrors;
    all.insert(all.end(), p.leftErrors.begin(), p.leftErrors.end());
    // Both sets and both tolerance limits share one range, so the bins of the two sets match and
    // the tolerance lines always fall inside the plot.
    const auto [low, high] = Span({-p.tolerancePct, p.tolerancePct}, all);
    constexpr int Bins = 24;
    const double width = (high - low) / Bins;
    const auto counts = [&](const std::vector<double> &values) {
        std::vector<int> bins(Bins, 0);
        // With a tolerance of 0.1 and all errors within it, the range is -0.116 to 0.116 and a bin
        // is about 0.0097 wide, so an error of 0.05 falls in bin 17. The clamp keeps the index
        // inside the vector.
        for (double e : values)
            ++bins[static_cast<std::size_t>(std::clamp(static_cast<int>((e - low) / width), 0, Bins - 1))];
        return bins;
    };
    const std::vector<int> found = counts(p.foundErrors);
    const std::vector<int> left = counts(p.leftErrors);
    // One scale for both sets, so that their bar heights can be compared directly.
    const int most =
        std::max(*std::max_element(found.begin(), found.end()), *std::max_element(left.begin(), left.end()));

    Figure f;
    f.title = title;
    f.height = 300;
    f.Add(Figure::Label{{12, 20}, title, Figure::Anchor::Start, 13, Ink, true});
    const Axis boards{QRectF(56, 48, f.width - 90, 190), 0, static_cast<double>(std::max(most, 1))};
    boards.Draw(f, QStringLiteral("boards"));
    // The same range as the bins, so ticks and tolerance lines agree with the bars.
    const auto x = [&](double e) { return boards.area.left() + (e - low) / (high - low) * boards.area.width(); };
    const double bar = boards.area.width() / Bins;
    // Each bin is split in two, as found on the left half and as left on the right, with a gap of
    // 2 units before the next bin.
    for (int i = 0; i < Bins; ++i) {
        const double left0 = boards.area.left() + bar * i;
        const auto i0 = static_cast<std::size_t>(i);
        f.Add(Figure::Box{
            QRectF(left0 + 1, boards.Y(found[i0]), bar / 2 - 1, boards.area.bottom() - boards.Y(found[i0])), Found});
        f.Add(Figure::Box{
            QRectF(left0 + bar / 2, boards.Y(left[i0]), bar / 2 - 1, boards.area.bottom() - boards.Y(left[i0])), Left});
    }
    for (double t : {-p.tolerancePct, p.tolerancePct})
        f.Add(Figure::Line{{x(t), boards.area.top()}, {x(t), boards.area.bottom()}, Alarm, 1.5, true});
    const std::vector<double> ticks = RoundTicks(low, high, 6);
    for (double t : ticks)
        f.Add(Figure::Label{{x(t), boards.area.bottom() + 16}, TickText(t, ticks), Figure::Anchor::Middle, 10, Ink});
    // The legend also gives the size of each set, which can differ, so taller bars may only mean
    // more boards.
    f.Add(Figure::Box{QRectF(boards.area.left(), f.height - 22, 10, 10), Found});
    f.Add(Figure::Label{{boards.area.left() + 14, f.height - 12},
        QStringLiteral("as found (%1)").arg(p.foundErrors.size()), Figure::Anchor::Start, 10, Ink});
    f.Add(Figure::Box{QRectF(boards.area.left() + 140, f.height - 22, 10, 10), Left});
    f.Add(Figure::Label{{boards.area.left() + 154, f.height - 12},
        QStringLiteral("as left (%1)").arg(p.leftErrors.size()), Figure::Anchor::Start, 10, Ink});
    f.Add(
        Figure::Label{{boards.area.right(), f.height - 12}, QStringLiteral("% of span"), Figure::Anchor::End, 10, Ink});
    return f;
}

} // namespace SupervisionCharts
