#pragma once
#include <optional>
#include <vector>

namespace Statistics {

// Capability of signed errors against a tolerance ±T around zero, all in the same unit (% of
// span on this line). Cp and Cpk use the within sigma of single readings (mean moving range over
// d2 = 1.128), Ppk the overall sample standard deviation. An index is missing when fewer than
// two errors are given or their sigma is zero.
struct CapabilityFigures {
    int n = 0;
    double mean = 0;
    double sigmaWithin = 0;
    double sigmaOverall = 0;
    std::optional<double> cp;
    std::optional<double> cpk;
    std::optional<double> ppk;
};

CapabilityFigures Capability(const std::vector<double> &errors, double tolerance);

enum class CapabilityBand { Capable, Marginal, NotCapable };
// ≥ 1.33 capable, 1.00 up to 1.33 marginal, below not capable.
CapabilityBand BandOf(double index);

// Mean moving range over d2: the sigma of single readings taken one after another.
double SigmaWithin(const std::vector<double> &values);

} // namespace Statistics
