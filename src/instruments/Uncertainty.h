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
    double readingsError = Unknown; // the settled value's standard uncertainty from the readings' noise
    double settlingTail = 0; // what a slow tail could still move the value (rectangular half-width)
    // How the readings went, for whoever rebuilds U: the range the meter's accuracy was taken
    // at, the readings the value came from and the time constant they showed (NaN: flat).
    double meterRange = Unknown;
    int readings = 0;
    double timeConstantMs = Unknown;
    double coverage = CoverageFactor; // k

    // u_c = sqrt(sum of u_i^2), with u = a / sqrt(3) for the rectangular ones.
    double Combined() const;
    // U = k * u_c.
    double Expanded() const { return coverage * Combined(); }
    // The references at their stated limits in the same direction: their half-widths added as
    // they are, and k times the random parts (readings and tail) in quadrature.
    double WorstCase() const;
};

// U in % of the output span, as errors are stated; NaN for an unknown U or a zero span.
double PercentOfSpan(double expanded, double span);

} // namespace Uncertainty
