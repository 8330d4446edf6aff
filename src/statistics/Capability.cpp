/*
 * Derives the mean and both sigmas of the errors first, then each index as a quotient that stays
 * empty unless its sigma is above 0; BandOf grades a single index.
 */
#include "Capability.h"

#include <cmath>
#include <numeric>

namespace Statistics {

namespace {

constexpr double D2 = 1.128; // d2 for moving ranges of two

std::optional<double> Index(double numerator, double sigma)
{
    // Written as a negation so that a NaN sigma, which fails every comparison, gives no index
    // either.
    if (!(sigma > 0))
        return std::nullopt;
    return numerator / sigma;
}

} // namespace

double SigmaWithin(const std::vector<double> &values)
{
    if (values.size() < 2)
        return 0;
    double ranges = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        ranges += std::abs(values[i] - values[i - 1]);
    return ranges / static_cast<double>(values.size() - 1) / D2;
}

CapabilityFigures Capability(const std::vector<double> &errors, double tolerance)
{
    CapabilityFigures f;
    f.n = static_cast<int>(errors.size());
    if (errors.empty())
        return f;
    f.mean = std::accumulate(errors.begin(), errors.end(), 0.0) / f.n;
    if (f.n < 2)
        return f;
    double squares = 0;
    for (double e : errors)
        squares += (e - f.mean) * (e - f.mean);
    f.sigmaOverall = std::sqrt(squares / (f.n - 1));
    f.sigmaWithin = SigmaWithin(errors);
    // With a tolerance of 2 and a mean of 0.5 the limits lie 1.5 and 2.5 away, so 1.5 counts. A
    // mean outside the tolerance makes this negative, and cpk and ppk with it.
    const double nearerLimit = std::min(tolerance - f.mean, f.mean + tolerance);
    f.cp = Index(2 * tolerance, 6 * f.sigmaWithin);
    f.cpk = Index(nearerLimit, 3 * f.sigmaWithin);
    f.ppk = Index(nearerLimit, 3 * f.sigmaOverall);
    return f;
}

CapabilityBand BandOf(double index)
{
    if (index >= 1.33)
        return CapabilityBand::Capable;
    if (index >= 1.0)
        return CapabilityBand::Marginal;
    return CapabilityBand::NotCapable;
}

} // namespace Statistics
