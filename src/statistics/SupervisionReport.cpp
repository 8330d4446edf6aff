/*
 * Builds one report body as rich text and hands it out as a browser page, a filled text document
 * or a PDF. Body lays out the sections in order and calls an embed callback wherever a chart
 * belongs, so the outputs differ only in how a Figure becomes markup. Html embeds each chart as
 * SVG. Fill paints it into a picture held by the document and puts in a reference to it, and Pdf
 * runs Fill and prints the result. Percent and Index give the tables their number format.
 */
#include "SupervisionReport.h"

#include <algorithm>

#include "SupervisionCharts.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <functional>

namespace SupervisionReport {

namespace {

using Embed = std::function<QString(const Figure &)>;

// Escapes the text but puts the style in as it stands, so a style must come from the code and not
// from data. Both values go into a single arg call, which replaces the markers in one pass: a "%1"
// inside the text stays as typed.
QString Cell(const QString &text, const QString &style = {})
{
    return style.isEmpty() ? QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped())
                           : QStringLiteral("<td style=\"%1\">%2</td>").arg(style, text.toHtmlEscaped());
}

// Gives the row alone; the caller opens and closes the table and must add its cells in the same
// order as these names.
QString Header(const QStringList &names)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &n : names)
        row += QStringLiteral("<th>%1</th>").arg(n.toHtmlEscaped());
    return row + QStringLiteral("</tr>");
}

// Rows follow the map's key order, so days come out by the text of their key. With no groups only
// the header row is left.
QString YieldTable(const QString &by, const QMap<QString, Statistics::YieldFigures> &groups)
{
    QString html = QStringLiteral("<h3>By %1</h3><table>").arg(by.toHtmlEscaped()) +
        Header({by, QStringLiteral("Boards"), QStringLiteral("Runs"), QStringLiteral("First-pass yield"),
            QStringLiteral("Final yield"), QStringLiteral("Retest rate")});
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        html += QStringLiteral("<tr>") + Cell(it.key().isEmpty() ? QStringLiteral("(none)") : it.key()) +
            Cell(QString::number(it->serials)) + Cell(QString::number(it->runs)) + Cell(Percent(it->FirstPassYield())) +
            Cell(Percent(it->FinalYield())) + Cell(Percent(it->RetestRate())) + QStringLiteral("</tr>");
    return html + QStringLiteral("</table>");
}

// An index that could not be computed gets no style, so its cell shows the plain dash from Index.
QString BandStyle(const std::optional<double> &index)
{
    if (!index)
        return {};
    // The band is taken from the full value, not from the two decimals that Index prints.
    switch (Statistics::BandOf(*index)) {
    case Statistics::CapabilityBand::Capable:
        return QStringLiteral("background:#c8e6c9");
    case Statistics::CapabilityBand::Marginal:
        return QStringLiteral("background:#ffe0b2");
    case Statistics::CapabilityBand::NotCapable:
        return QStringLiteral("background:#ffcdd2");
    }
    return {};
}

// What embed returns goes in unescaped, so it must be finished markup with its own text already
// escaped. Everything taken from the figures, such as models, reasons and warnings, is escaped
// here or in Cell.
QString Body(const Supervision::Figures &f, const QString &scope, const QDateTime &made, const Embed &embed)
{
    // The date is printed as made holds it, with no conversion to local time, unlike the run rule
    // times further down.
    QString html = QStringLiteral("<h1>Line report</h1><p class=\"scope\">%1<br>Made %2</p>")
                       .arg(scope.toHtmlEscaped(), made.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    html += QStringLiteral("<table class=\"summary\">") +
        Header({QStringLiteral("Sessions"), QStringLiteral("Boards"), QStringLiteral("First-pass yield"),
            QStringLiteral("Final yield"), QStringLiteral("Retest rate"), QStringLiteral("Not judged")});
    html += QStringLiteral("<tr>") + Cell(QString::number(f.sessions)) + Cell(QString::number(f.all.serials)) +
        Cell(Percent(f.all.FirstPassYield())) + Cell(Percent(f.all.FinalYield())) + Cell(Percent(f.all.RetestRate())) +
        Cell(QString::number(f.notJudged)) + QStringLiteral("</tr></table>");
    html += QStringLiteral("<p class=\"note\">A board is a serial; it counts on the day of its first run. Sessions the "
                           "station could not judge (instrument, history, port or settings faults, cancelled or "
                           "unfinished) are not runs.</p>");

    html += QStringLiteral("<h2>Yield</h2>") + YieldTable(QStringLiteral("Day"), f.byDay) +
        YieldTable(QStringLiteral("Station"), f.byStation) + YieldTable(QStringLiteral("Product"), f.byProduct);

    html += QStringLiteral("<h2>Failures</h2>") + embed(SupervisionCharts::Pareto(f.pareto));
    // The chart is embedded even when there are no failures; only the table is left out.
    if (!f.pareto.empty()) {
        html += QStringLiteral("<table>") +
            Header({QStringLiteral("Reason"), QStringLiteral("Sessions"), QStringLiteral("Cumulative")});
        // cumulativePct is already in percent, so it is formatted directly; Percent expects a
        // fraction and would multiply it by 100 again.
        for (const Statistics::ParetoBar &b : f.pareto)
            html += QStringLiteral("<tr>") + Cell(b.reason) + Cell(QString::number(b.count)) +
                Cell(QString::number(b.cumulativePct, 'f', 1) + QStringLiteral(" %")) + QStringLiteral("</tr>");
        html += QStringLiteral("</table>");
    }

    html += QStringLiteral("<h2>Capability of the as-left error</h2><table>") +
        Header({QStringLiteral("Product"), QStringLiteral("Tolerance"), QStringLiteral("n"), QStringLiteral("Mean"),
            QStringLiteral("σ within"), QStringLiteral("Cp"), QStringLiteral("Cpk"), QStringLiteral("Ppk")});
    for (const Supervision::ProductFigures &p : f.products) {
        const Statistics::CapabilityFigures &c = p.leftCapability;
        // The remark on n marks thin data without hiding the indices: 29 values are called a weak
        // estimate, 30 are not.
        html += QStringLiteral("<tr>") + Cell(p.model) + Cell(QStringLiteral("± %1 %").arg(p.tolerancePct)) +
            Cell(QString::number(c.n) + (c.n < 30 ? QStringLiteral(" (weak estimate)") : QString())) +
            Cell(QString::number(c.mean, 'f', 4) + QStringLiteral(" %")) +
            Cell(QString::number(c.sigmaWithin, 'f', 4) + QStringLiteral(" %")) + Cell(Index(c.cp), BandStyle(c.cp)) +
            Cell(Index(c.cpk), BandStyle(c.cpk)) + Cell(Index(c.ppk), BandStyle(c.ppk)) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p class=\"note\">Cpk ≥ 1.33 capable (green), 1.00 to 1.33 marginal (amber), "
                           "below 1.00 not capable (red); σ within from the moving range.</p>");

    html += QStringLiteral("<h2>Products</h2>");
    for (const Supervision::ProductFigures &p : f.products) {
        html += QStringLiteral("<h3>%1</h3>").arg(p.model.toHtmlEscaped());
        const QString warning = Supervision::DriftWarning(p);
        // An empty warning means there is nothing to report for this product, so no paragraph is
        // written.
        if (!warning.isEmpty())
            html += QStringLiteral("<p class=\"drift\">%1</p>").arg(warning.toHtmlEscaped());
        // C++ does not fix which operand of + is evaluated first, so embed must not rely on being
        // called in page order. The numbering in Fill allows for this, since each name travels
        // with its own picture.
        html += embed(SupervisionCharts::Distribution(p)) + embed(SupervisionCharts::ControlChart(p));
        if (!p.foundChart.breaks.empty()) {
            html += QStringLiteral("<table>") +
                Header({QStringLiteral("Run rule"), QStringLiteral("From"), QStringLiteral("To")});
            // The first and last of a break are positions in foundAt, which must therefore hold
            // one time for each point of the found chart, in the same order.
            for (const Statistics::RuleBreak &b : p.foundChart.breaks)
                html += QStringLiteral("<tr>") + Cell(Statistics::Describe(b.rule)) +
                    Cell(p.foundAt[b.first].toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))) +
                    Cell(p.foundAt[b.last].toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))) +
                    QStringLiteral("</tr>");
            html += QStringLiteral("</table>");
        }
    }
    if (!f.checks.empty()) {
        html += QStringLiteral("<h2>Check standard</h2><p class=\"note\">Each check of a station's check standard, "
                               "measured as a board is: its deviation from its known outputs. A check out of its "
                               "limits, or breaking a run rule, locks the station.</p>");
        for (const Supervision::CheckSeries &c : f.checks) {
            html += embed(SupervisionCharts::CheckChart(c));
            // The entries of within that are false are the checks out of limits, while the total
            // printed beside them comes from deviations, so the two lists must run in parallel.
            const auto out = std::count(c.within.cbegin(), c.within.cend(), false);
            html += QStringLiteral("<p>%1 checks, %2 out of limits.</p>").arg(c.deviations.size()).arg(out);
        }
    }
    return html;
}

// Shared by the page and the text document. Both read it as Latin-1, so keep other characters out
// of it.
const char *Style = "body{font-family:sans-serif;color:#222;margin:24px;max-width:1000px}"
                    "table{border-collapse:collapse;margin:8px 0 16px}"
                    "th,td{border:1px solid #bbb;padding:3px 8px;text-align:right}"
                    "th{background:#eee}td:first-child,th:first-child{text-align:left}"
                    ".scope,.note{color:#555}.drift{color:#b71c1c;font-weight:bold}svg{display:block;margin:8px 0}";

} // namespace

// Takes a fraction, not a percentage: 0.875 prints as "87.5 %".
QString Percent(double fraction) { return QString::number(fraction * 100.0, 'f', 1) + QStringLiteral(" %"); }

// The dash keeps a missing index apart from a computed one of 0.00.
QString Index(const std::optional<double> &index)
{
    return index ? QString::number(*index, 'f', 2) : QStringLiteral("—");
}

// Inline styles have to stay allowed in the policy, because the style block and the coloured
// capability cells depend on them. The style sheet and the body go into one arg call, so a "%1" in
// a product name or reason is not taken for a marker.
QString Html(const Supervision::Figures &figures, const QString &scope, const QDateTime &made)
{
    // The policy makes the browser refuse anything the page might try to fetch or run.
    return QStringLiteral("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "style-src 'unsafe-inline'\"><title>Line report</title>"
                          "<style>%1</style></head><body>%2</body></html>\n")
        .arg(QString::fromLatin1(Style), Body(figures, scope, made, [](const Figure &f) { return f.Svg(); }));
}

void Fill(QTextDocument &document, const Supervision::Figures &figures, const QString &scope, const QDateTime &made)
{
    // Numbering restarts with each call, so filling the same document again replaces the pictures
    // of the same name.
    int count = 0;
    // Charts go in as pictures drawn at twice their size, so that they stay sharp on paper.
    const QString body = Body(figures, scope, made, [&](const Figure &f) {
        const QString name = QStringLiteral("chart%1").arg(count++);
        // The picture has twice the figure's pixels while the markup below states the single size:
        // a figure 700 wide is painted 1400 wide and shown at 700.
        QImage image(static_cast<int>(f.width * 2), static_cast<int>(f.height * 2), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so the background has to be painted before the
        // chart.
        image.fill(Qt::white);
        QPainter painter(&image);
        f.Paint(painter, QRectF(0, 0, image.width(), image.height()));
        // Painting has to be finished before the image is handed to the document on the next line.
        painter.end();
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
        // These arg calls run one after another, so the title must come last: a "%2" in it would
        // otherwise be filled by a later call.
        return QStringLiteral("<p><img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\"></p>")
            .arg(name)
            .arg(static_cast<int>(f.width))
            .arg(static_cast<int>(f.height))
            .arg(f.title.toHtmlEscaped());
    });
    // The default style sheet applies only to HTML set after it, so it must precede setHtml. The
    // pictures are already registered by then, as Body has run.
    document.setDefaultStyleSheet(QString::fromLatin1(Style));
    document.setHtml(body);
}

QByteArray Pdf(const Supervision::Figures &figures, const QString &scope, const QDateTime &made)
{
    QTextDocument document;
    Fill(document, figures, scope, made);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Page size and resolution have to be set before width and height are read below, since those
    // give the printable area in dots. At 96 dots per inch A4 is about 794 dots wide before
    // margins.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(96);
    writer.setTitle(QStringLiteral("Line report"));
    // Giving the document the writer's printable area makes it break its pages where the paper
    // does.
    document.setPageSize(QSizeF(writer.width(), writer.height()));
    document.print(&writer);
    return bytes;
}

} // namespace SupervisionReport
