/*
 * Turns stated accuracies and measured noise into one uncertainty, combined in quadrature or as a
 * worst case, and scales it to the span. A NaN contribution carries through the sums to the total.
 */
#include "Uncertainty.h"

namespace Uncertainty {
namespace {
const double Root3 = std::sqrt(3.0);
}

double Accuracy::HalfWidth(double reading) const
{
    const double ofReading = std::fabs(reading) * readingPct / 100;
    // No range part stated: no range needed.
    const double ofRange = rangePct == 0 ? 0 : range * rangePct / 100;
    return ofReading + ofRange;
}

double Budget::Combined() const
{
    const double parts[] = {meterHalfWidth / Root3, sourceHalfWidth / Root3, readingsError, settlingTail / Root3};
    double sum = 0;
    for (const double u : parts)
        sum += u * u;
    return std::sqrt(sum);
}

double Budget::WorstCase() const
{
    // Only the tail is divided by Root3 here: meter and source enter below with their full
    // half-widths, outside the factor coverage.
    const double tail = settlingTail / Root3;
    return meterHalfWidth + sourceHalfWidth + coverage * std::sqrt(readingsError * readingsError + tail * tail);
}

double PercentOfSpan(double expanded, double span) { return span != 0 ? expanded / std::fabs(span) * 100 : Unknown; }

} // namespace Uncertainty
