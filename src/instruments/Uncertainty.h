#pragma once
#include <cmath>
#include <limits>

// The expanded uncertainty of one measured point, worked out as the GUM does: each contribution
// becomes a standard uncertainty, they combine in quadrature, and k = 2 expands the result.
// All in the output's unit; NaN stands for "not known", and a budget with one unknown part has an
// unknown total, never a smaller one.
namespace Uncertainty {

inline constexpr double CoverageFactor = 2;
inline constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();

// A stated accuracy of "% of reading + % of range": the half-width of its rectangle.
struct Accuracy {
    double readingPct = Unknown;
    double rangePct = Unknown;
    double range = Unknown; // in the unit of the readings; only needed when rangePct is not 0

    double HalfWidth(double reading) const;
};

struct Budget {
    double meterHalfWidth = Unknown; // the meter's stated accuracy at the reading (rectangular)
    double sourceHalfWidth = 0; // the source's, carried to the output (rectangular); 0 without one
    double readingsError = Unknown; // the settled value's standard uncertainty from the spread
    double settlingResidual = 0; // the drift left when the readings were taken as settled (rectangular)

    // u_c = sqrt(sum of u_i^2), with u = a / sqrt(3) for the rectangular ones.
    double Combined() const;
    // U = k * u_c.
    double Expanded() const { return CoverageFactor * Combined(); }
};

// U in % of the output span, as errors are stated; NaN for an unknown U or a zero span.
double PercentOfSpan(double expanded, double span);

} // namespace Uncertainty
