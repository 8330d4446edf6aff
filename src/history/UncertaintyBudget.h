#pragma once
#include "RecordStore.h"

#include <QList>
#include <QString>

// The uncertainty budget of a session's read values, rebuilt from the parts each reading
// recorded: what a laboratory needs to check U without the station.
namespace UncertaintyBudget {

// U and the worst-case guard as the parts give them, by the station's own budget, in the
// reading's unit; NaN when a part needed is not known.
struct Rebuilt {
    double combined = 0; // u_c
    double expanded = 0; // U = k u_c
    double worstCase = 0; // the references' half-widths added as they are, k times the rest in quadrature
};
Rebuilt Rebuild(const RecordStore::UncertaintyTerms &terms);

// The budget of every read value of the session, point by point, as a text table: each part with
// its half-width or standard uncertainty, its distribution and its share, then u_c, U (rebuilt and
// as recorded) and the worst-case guard; "No value of this session was read by a meter." when
// none was, and a line for each read value recorded before its parts were.
QString Table(qint64 session, const QList<RecordStore::Step> &steps, DecisionRule rule);

} // namespace UncertaintyBudget
