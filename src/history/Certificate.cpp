#include "Certificate.h"

#include "ExportFile.h"
#include "Judge.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

QString Esc(const QString &text) { return text.toHtmlEscaped(); }

QString Utc(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : QStringLiteral("—");
}

QString Value(double v) { return std::isfinite(v) ? QString::number(v, 'f', 4) : QStringLiteral("—"); }
// The figures every report prints: the station's as-left error and this one agree to the digit.
QString Percent(double v) { return std::isfinite(v) ? PercentText(v) + QStringLiteral(" %") : QStringLiteral("—"); }
QString Hex(unsigned v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString Row(const QStringList &cells, bool head = false)
{
    const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
    QString row = QStringLiteral("<tr>");
    for (const QString &c : cells)
        row += QStringLiteral("<%1>%2</%1>").arg(tag, c);
    return row + QStringLiteral("</tr>");
}

QString Table(const QString &rows)
{
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">%1</table>").arg(rows);
}

} // namespace

std::optional<Certificate> Certificate::Load(const RecordStore &store, qint64 sessionId, QString &error)
{
    const std::optional<RecordStore::Session> session = store.FindSession(sessionId);
    if (!session) {
        error = store.Error().isEmpty()
            ? QStringLiteral(
                  "There is no board session %1 in the history. Look up its number in the records window or an export.")
                  .arg(sessionId)
            : store.Error();
        return std::nullopt;
    }
    Certificate c;
    c.session = *session;
    c.steps = store.Steps(sessionId);
    c.foundAndLeft = Judge::Pairs(c.steps);
    c.verdict = VerdictOf(store, sessionId, c.steps);
    // The product as the last step that named one recorded it.
    for (auto s = c.steps.crbegin(); s != c.steps.crend(); ++s)
        if (!s->productModel.isEmpty()) {
            c.productModel = s->productModel;
            c.product = s->product;
            break;
        }
    return c;
}

::Verdict Certificate::VerdictOf(const RecordStore &store, qint64 sessionId, const QList<RecordStore::Step> &steps)
{
    const std::optional<::Verdict> recorded = store.RecordedVerdict(sessionId);
    return recorded ? *recorded : Judge::Of(steps);
}

QString Certificate::Number(const QString &station, qint64 sessionId)
{
    const QByteArray hash = QCryptographicHash::hash(
        (station + QLatin1Char('/') + QString::number(sessionId)).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("TOV-%1-%2").arg(sessionId).arg(QString::fromLatin1(hash.toHex().left(8)).toUpper());
}

QString Certificate::Verdict() const
{
    const QString tolerance = QStringLiteral("±%1 % of span").arg(QString::number(verdict.tolerancePct));
    if (!foundAndLeft.asLeft)
        return QStringLiteral("%1. Tolerance %2.").arg(verdict.Text(), tolerance);
    // The figure the verdict was given on, as the station printed it.
    const double asLeft = verdict.asLeftPct.value_or(foundAndLeft.asLeft->WorstErrorPct());
    return QStringLiteral("%1. As-left error %2 % of span against a tolerance of %3.")
        .arg(verdict.Text(), PercentText(asLeft), tolerance);
}

QString Certificate::Meter() const
{
    const auto &m = foundAndLeft.asLeft ? foundAndLeft.asLeft : foundAndLeft.asFound;
    if (!m)
        return QStringLiteral("no output was measured");
    if (m->source != QLatin1String("read"))
        return QStringLiteral("typed by the operator");
    return m->instrument.isEmpty() ? QStringLiteral("read from a meter the record does not name")
                                   : QStringLiteral("read from %1").arg(m->instrument);
}

QString Certificate::Html() const
{
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 9pt\">");
    html += QStringLiteral("<h2>Calibration certificate</h2><p><b>Certificate number:</b> %1</p>").arg(Esc(Number()));

    html += QStringLiteral("<h3>Board</h3>");
    html += Table(Row({QStringLiteral("Serial number"),
                      session.serial.isEmpty() ? QStringLiteral("none given") : Esc(session.serial)}) +
        Row({QStringLiteral("Board session"), QString::number(session.id)}) +
        Row({QStringLiteral("Port"), Esc(session.port)}) + Row({QStringLiteral("Station"), Esc(session.station)}) +
        Row({QStringLiteral("Operator"), Esc(session.operatorName)}) +
        Row({QStringLiteral("Program version"), Esc(session.programVersion)}) +
        Row({QStringLiteral("Started"), Utc(session.started)}) + Row({QStringLiteral("Ended"), Utc(session.ended)}) +
        Row({QStringLiteral("Result"), Esc(verdict.Text())}));

    html += QStringLiteral("<h3>Product %1</h3>")
                .arg(productModel.isEmpty() ? QStringLiteral("(none recorded)") : Esc(productModel));
    QString productRows = Row({QStringLiteral("Catalogue value"), QStringLiteral("Recorded")}, true);
    for (auto it = product.cbegin(); it != product.cend(); ++it)
        productRows += Row({Esc(it.key()), Esc(it.value().toString())});
    if (!product.isEmpty())
        html += Table(productRows);

    html += QStringLiteral("<h3>Output before and after adjustment</h3>");
    const auto &found = foundAndLeft.asFound;
    const auto &left = foundAndLeft.asLeft;
    if (!found && !left) {
        html += QStringLiteral("<p>No measured outputs were recorded in this session.</p>");
    } else {
        const RecordStore::Measurement &desired = left ? *left : *found;
        QString rows = Row(
            {QStringLiteral("Point"), QStringLiteral("Desired"), QStringLiteral("As found"),
                QStringLiteral("Error (% of span)"), QStringLiteral("As left"), QStringLiteral("Error (% of span)")},
            true);
        const auto cell = [&left](const std::optional<RecordStore::Measurement> &m, bool high, bool error) {
            if (!m)
                return &m == &left && !error ? QStringLiteral("not measured after the final correction")
                                             : QStringLiteral("—");
            return error ? Percent(high ? m->errorHighPct : m->errorLowPct)
                         : Value(high ? m->measuredHigh : m->measuredLow);
        };
        rows += Row({QStringLiteral("High"), Value(desired.desiredHigh), cell(found, true, false),
            cell(found, true, true), cell(left, true, false), cell(left, true, true)});
        rows += Row({QStringLiteral("Low"), Value(desired.desiredLow), cell(found, false, false),
            cell(found, false, true), cell(left, false, false), cell(left, false, true)});
        html += Table(rows);
        html += QStringLiteral("<p><b>Meter:</b> %1</p>").arg(Esc(Meter()));
        html += QStringLiteral("<p><img src=\"plot\" width=\"420\" height=\"240\"></p>");
    }
    html += QStringLiteral("<p><b>Verdict:</b> %1</p>").arg(Esc(Verdict()));

    html += QStringLiteral("<h3>Registers burned</h3>");
    const RecordStore::Step *program = nullptr;
    const RecordStore::Step *programmed = nullptr;
    bool begun = false;
    for (const RecordStore::Step &s : steps) {
        if (s.programming && !program)
            program = &s;
        begun = begun || (program && s.kind == RecordNames::Of(StepKind::Burning));
        if (program && s.kind == RecordNames::Of(StepKind::Programmed) && !programmed)
            programmed = &s;
    }
    // Refused before the first frame, or recorded and never begun: the bank is as it was.
    const bool nothingSent = programmed ? programmed->outcome == QLatin1String("Refused") : !begun;
    if (!program || nothingSent) {
        html += program ? QStringLiteral("<p>Nothing was burned in this session: the burn was recorded, but no word "
                                         "of it was sent to the board.</p>")
                        : QStringLiteral("<p>Nothing was burned in this session.</p>");
    } else {
        const RecordStore::Programming &p = *program->programming;
        html += QStringLiteral("<p>Bank %1 (count %2), checksum %3, at %4.</p>")
                    .arg(p.bank)
                    .arg(p.count)
                    .arg(Hex(p.checksum))
                    .arg(Utc(program->at));
        QString rows =
            Row({QStringLiteral("Address"), QStringLiteral("Word burned"), QStringLiteral("Read back")}, true);
        for (const RecordStore::Word &w : p.words) {
            QString back = programmed ? QStringLiteral("not read back") : QStringLiteral("outcome unknown");
            if (programmed)
                for (const RecordStore::ReadBack &r : programmed->readBack)
                    if (r.address == w.address)
                        back = r.read
                            ? (r.Ok() ? QStringLiteral("%1 ok") : QStringLiteral("%1 MISMATCH")).arg(Hex(*r.read))
                            : QStringLiteral("no reply");
            rows += Row({QString::number(w.address), Hex(w.value), back});
        }
        html += Table(rows);
        if (programmed)
            html +=
                QStringLiteral("<p>Burn outcome: %1. %2</p>").arg(Esc(programmed->outcome), Esc(programmed->message));
        else
            html += QStringLiteral("<p>Burn outcome: %1.</p>").arg(Esc(RecordNames::Describe(FailReason::BurnInterrupted)));
    }
    html += QStringLiteral("<p style=\"font-size: 7pt\">Issued from the board history by Tovrin %1.</p>")
                .arg(QStringLiteral(TOVRIN_VERSION));
    return html + QStringLiteral("</body></html>");
}

QImage Certificate::Plot(int width, int height) const
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &found = foundAndLeft.asFound;
    const auto &left = foundAndLeft.asLeft;
    if (!found && !left)
        return image;
    const RecordStore::Measurement &desired = left ? *left : *found;
    // Load in % of the span on x, output on y; the range covers every point with a margin.
    QList<double> ys{desired.desiredLow, desired.desiredHigh};
    for (const auto *m : {&found, &left})
        if (*m)
            ys << (*m)->measuredLow << (*m)->measuredHigh;
    double yMin = *std::min_element(ys.cbegin(), ys.cend());
    double yMax = *std::max_element(ys.cbegin(), ys.cend());
    const double pad = std::max((yMax - yMin) * 0.08, 1e-6);
    yMin -= pad;
    yMax += pad;
    const QRectF area(width * 0.14, height * 0.06, width * 0.8, height * 0.76);
    const auto at = [&](double loadPct, double output) {
        return QPointF(area.left() + area.width() * loadPct / 100.0,
            area.bottom() - area.height() * (output - yMin) / (yMax - yMin));
    };
    QFont font = painter.font();
    font.setPixelSize(std::max(10, height / 22));
    painter.setFont(font);
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawRect(area);
    painter.setPen(Qt::black);
    for (int i = 0; i <= 4; ++i) {
        const double y = yMin + (yMax - yMin) * i / 4.0;
        const QPointF p = at(0, y);
        painter.drawText(
            QRectF(0, p.y() - 10, area.left() - 4, 20), Qt::AlignRight | Qt::AlignVCenter, QString::number(y, 'g', 4));
        const QPointF q = at(i * 25.0, yMin);
        painter.drawText(
            QRectF(q.x() - 30, area.bottom() + 6, 60, 20), Qt::AlignCenter, QStringLiteral("%1 %").arg(i * 25));
    }
    painter.drawText(QRectF(area.left(), area.bottom() + 26, area.width(), 20), Qt::AlignCenter,
        QStringLiteral("Load (% of span); output in the product's unit"));
    painter.setPen(QPen(QColor(120, 120, 120), 2, Qt::DashLine));
    painter.drawLine(at(0, desired.desiredLow), at(100, desired.desiredHigh));
    const auto points = [&](const RecordStore::Measurement &m, const QColor &colour, const QString &name,
                            int legendRow) {
        painter.setPen(QPen(colour, 2));
        painter.setBrush(colour);
        painter.drawLine(at(0, m.measuredLow), at(100, m.measuredHigh));
        for (const QPointF &p : {at(0, m.measuredLow), at(100, m.measuredHigh)})
            painter.drawEllipse(p, 4, 4);
        const QPointF legend(area.left() + 12, area.top() + 16 + legendRow * 20);
        painter.drawEllipse(legend, 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(legend + QPointF(10, 5), name);
    };
    // At this scale the two lines often lie on each other; the legend says how far apart they are.
    const auto name = [](const QString &what, const RecordStore::Measurement &m) {
        return QStringLiteral("%1, error up to %2 % of span").arg(what, PercentText(m.WorstErrorPct()));
    };
    if (found)
        points(*found, QColor(200, 60, 40), name(QStringLiteral("as found"), *found), 0);
    if (left)
        points(*left, QColor(30, 110, 200), name(QStringLiteral("as left"), *left), 1);
    return image;
}

QByteArray Certificate::Pdf() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Calibration certificate %1").arg(Number()));
    writer.setCreator(QStringLiteral("Tovrin %1").arg(QStringLiteral(TOVRIN_VERSION)));
    QTextDocument document;
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("plot")), Plot(840, 480));
    document.setHtml(Html());
    document.print(&writer);
    return bytes;
}

bool Certificate::WritePdf(const QString &path, QString &error) const
{
    const QByteArray pdf = Pdf();
    ExportFile file(path);
    if (!file.Open() || !file.Write(pdf) || !file.Commit()) {
        error =
            QStringLiteral("The certificate %1 was not written: %2.").arg(QDir::toNativeSeparators(path), file.Cause());
        file.Cancel();
        return false;
    }
    return true;
}
