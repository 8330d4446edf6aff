#pragma once
#include "Supervision.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

// The supervisor's page: the period's figures, the yield tables, the failure Pareto, capability per
// product and the control charts, with the run rules broken and since when.
namespace SupervisionReport {

// scope: what the rows are (the history and the filters), said under the title.
// One self-contained HTML page: the charts as inline SVG, no script, font or image fetched.
QString Html(const Supervision::Figures &figures, const QString &scope, const QDateTime &made);
// The same as rich text with the charts painted as pictures: the records window's statistics.
void Fill(QTextDocument &document, const Supervision::Figures &figures, const QString &scope, const QDateTime &made);
// The same on A4 paper.
QByteArray Pdf(const Supervision::Figures &figures, const QString &scope, const QDateTime &made);

// Figures as the page prints them: yields in % with one decimal, indices with two, "—" for none.
QString Percent(double fraction);
QString Index(const std::optional<double> &index);

} // namespace SupervisionReport
