/*
 * Turns the recorded parts of U into plain text that can be checked by hand. Table() walks the
 * steps and their readings, keeps those a meter read and gives each a block: one line when its
 * parts were not recorded, otherwise the padded table Point() builds. Point() has Rebuild() work
 * the figures out again and sets them beside the recorded ones, so a difference shows. Nothing is
 * kept between calls.
 */
#include "UncertaintyBudget.h"

#include "Judge.h"
#include "Uncertainty.h"

#include <QLocale>

#include <cmath>

namespace UncertaintyBudget {
namespace {

// A rectangular distribution of half-width a has the standard uncertainty a / sqrt(3): 0.003 gives
// 0.001732.
const double Root3 = std::sqrt(3.0);

// A part that is not known arrives as NaN and becomes words; 0.00012345 prints as 1.2345e-04 and
// the unit.
QString Value(double value, const QString &unit)
{
    return std::isfinite(value) ? QStringLiteral("%1 %2").arg(QString::number(value, 'e', 4), unit)
                                : QStringLiteral("not known");
}

// One row of the table, its columns padded to line up.
QString Row(const QString &part, const QString &stated, const QString &distribution, const QString &standard,
    const QString &note = {})
{
    // Negative widths left-justify. They are minimum widths: a longer text is kept whole and
    // pushes the columns after it to the right.
    QString line = QStringLiteral("  %1%2%3%4%5")
                       .arg(part, -30)
                       .arg(stated, -16)
                       .arg(distribution, -13)
                       .arg(standard, -16)
                       .arg(note);
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

// Needs r.terms to be set, as it is dereferenced here without a test; Table() tests it first.
QString Point(const RecordStore::Step &step, const RecordStore::Reading &r, double span)
{
    const RecordStore::UncertaintyTerms &t = *r.terms;
    const Rebuilt rebuilt = Rebuild(t);
    const QString &unit = r.unit;
    // Shares are of the variance, not of u: a part of 3 in a u_c of 5 has 9 / 25, printed as 36.0
    // %. An unknown u, or a u_c that is zero or NaN, leaves the column empty.
    const auto share = [&](double u) {
        return std::isfinite(u) && rebuilt.combined > 0
            ? QStringLiteral("%1 % of u_c^2").arg(u * u / (rebuilt.combined * rebuilt.combined) * 100, 0, 'f', 1)
            : QString();
    };
    // The span counts by its size, so a falling output with a negative span still gives a positive
    // percentage: 0.008 on a span of -16 is 0.05000 %.
    const auto pct = [span](double value) {
        return std::isfinite(value) && span != 0
            ? QStringLiteral(" = %1 % of span").arg(value / std::fabs(span) * 100, 0, 'f', 5)
            : QString();
    };
    QStringList lines;
    // Each arg() call fills the lowest numbers left, so the order matters: the id takes %1, the
    // five texts %2 to %6, then the count and the tail. A time constant of 1500 ms prints as 1.5
    // s.
    lines
        << QStringLiteral("Reading %1: %2 %3 %4, %5 step at %6; %7 readings%8")
               .arg(r.id)
               .arg(RecordNames::Of(r.point), QString::number(r.value, 'g', 8), unit, step.kind,
                   r.at.toString(Qt::ISODateWithMs))
               .arg(t.readings)
               .arg(std::isfinite(t.timeConstantMs)
                       ? QStringLiteral(", a tail with a time constant of %1 s").arg(t.timeConstantMs / 1000, 0, 'g', 3)
                       : QStringLiteral(", flat within their noise"));
    lines << Row(QStringLiteral("part"), QStringLiteral("half-width"), QStringLiteral("distribution"),
        QStringLiteral("u"), QStringLiteral("share"));
    lines << Row(QStringLiteral("meter accuracy"), Value(t.meterHalfWidth, unit), QStringLiteral("rectangular"),
        Value(t.meterHalfWidth / Root3, unit),
        share(t.meterHalfWidth / Root3) +
            (std::isfinite(t.meterRange)
                    ? QStringLiteral("  (at its %1 %2 range)").arg(QString::number(t.meterRange, 'g', 6), unit)
                    : QString()));
    lines << Row(QStringLiteral("bridge source accuracy"), Value(t.sourceHalfWidth, unit),
        QStringLiteral("rectangular"), Value(t.sourceHalfWidth / Root3, unit), share(t.sourceHalfWidth / Root3));
    // A standard error is already a standard uncertainty, so it has no half-width and is not
    // divided by Root3.
    lines << Row(QStringLiteral("readings' noise (std. error)"), QStringLiteral("-"), QStringLiteral("normal"),
        Value(t.readingsError, unit), share(t.readingsError));
    lines << Row(QStringLiteral("settling tail"), Value(t.settlingTail, unit), QStringLiteral("rectangular"),
        Value(t.settlingTail / Root3, unit), share(t.settlingTail / Root3));
    lines << Row(QStringLiteral("combined u_c"), QString(), QString(), Value(rebuilt.combined, unit));
    lines << Row(QStringLiteral("U = k u_c, k = %1").arg(t.coverage), QString(), QString(),
        Value(rebuilt.expanded, unit),
        QStringLiteral("recorded %1%2").arg(Value(r.uncertainty, unit), pct(r.uncertainty)));
    lines << Row(QStringLiteral("worst-case guard"), QString(), QString(), Value(rebuilt.worstCase, unit),
        QStringLiteral("recorded %1%2").arg(Value(r.worstCase, unit), pct(r.worstCase)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Rebuilt Rebuild(const RecordStore::UncertaintyTerms &t)
{
    // The arithmetic stays in Uncertainty::Budget, so a change there reaches this table too. The
    // meter's range, the time constant and the number of readings are printed but take no part in
    // it.
    Uncertainty::Budget b;
    b.meterHalfWidth = t.meterHalfWidth;
    b.sourceHalfWidth = t.sourceHalfWidth;
    b.readingsError = t.readingsError;
    b.settlingTail = t.settlingTail;
    b.coverage = t.coverage;
    return {b.Combined(), b.Expanded(), b.WorstCase()};
}

QString Table(qint64 session, const QList<RecordStore::Step> &steps, DecisionRule rule)
{
    QStringList blocks;
    blocks << QStringLiteral("Uncertainty budget of session %1, decision rule %2.")
                  .arg(session)
                  .arg(RecordNames::Of(rule));
    int read = 0;
    for (const RecordStore::Step &step : steps)
        for (const RecordStore::Reading &r : step.readings) {
            if (r.source != QLatin1String("read"))
                continue;
            // Counted before the terms are looked at, so a session whose read values lack their
            // parts does not end with the line that no value was read.
            ++read;
            if (!r.terms)
                blocks << QStringLiteral("Reading %1: %2 %3 %4, recorded before the parts of U were; U %5.")
                              .arg(r.id)
                              .arg(RecordNames::Of(r.point), QString::number(r.value, 'g', 8), r.unit,
                                  Value(r.uncertainty, r.unit));
            else
                blocks << Point(step, r, Judge::ProductSpan(step.product));
        }
    if (read == 0)
        blocks << QStringLiteral("No value of this session was read by a meter.");
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace UncertaintyBudget
