#pragma once
#include <cstddef>
#include <deque>
#include <optional>

// The rule that decides when a meter's readings have settled: the last `count` readings all lie
// within a band (largest minus smallest at most `band`, in the readings' unit). The settled value
// is their mean, which also halves the noise a single reading would carry.
class Settling {
public:
    static constexpr int DefaultCount = 3;
    static constexpr double DefaultBandPercentOfRange = 0.005;

    Settling(int count, double band);

    // Takes one reading; the settled value once the rule holds, else nullopt.
    std::optional<double> Add(double reading);
    // Largest minus smallest of the readings kept (at most `count`); 0 before two readings.
    double Spread() const;
    const std::deque<double> &Recent() const { return recent; }
    double Band() const { return band; }

private:
    std::size_t count;
    double band;
    std::deque<double> recent;
};
