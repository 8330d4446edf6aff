#pragma once
#include <cstddef>
#include <deque>
#include <optional>

// A meter's noise as a fit saw it: the squares of its readings about its line and their degrees of
// freedom.
struct ReadingNoise {
    double squares = 0;
    int freedom = 0;
};

// The rule that decides when a meter's readings have settled. A band alone accepts the slow tail
// of an exponential: three readings close together can still all be on their way. So the last
// `count` readings get a straight line fitted against their times, and they count as settled when
// they lie within the band and the line's drift over the window is no more than their noise can
// explain (twice the slope's standard error) or a fiftieth of the band, whichever is larger. The
// settled value is the line at the newest reading; the largest drift the readings allow over the
// window (the line's own and what its noise could hide) is the residual that enters the
// uncertainty.
class Settling {
public:
    static constexpr int DefaultCount = 12;
    static constexpr double DefaultBandPercentOfRange = 0.005;
    // Slopes within this many standard errors are noise.
    static constexpr double TrendSigmas = 2;
    // A drift this small against the band is taken as none, so that readings without noise settle.
    static constexpr double BandFloor = 0.02;
    // Readings that confirm an output fed an already settled source: with the meter's noise known
    // from that settle, two show a slope against it; a settle from a step needs far more.
    static constexpr int ConfirmCount = 2;

    using Noise = ReadingNoise;

    // count: readings in the fit, at least 3 (a line through two readings shows no noise of its
    // own), or 2 with known: the noise of another fit of the same meter on the same range, pooled
    // with this one's, so that a few readings are judged against a noise better known than they
    // can show.
    Settling(int count, double band, Noise known = {});

    // Takes one reading taken at timeMs; the settled value once the rule holds, else nullopt.
    std::optional<double> Add(double reading, double timeMs);
    // Largest minus smallest of the readings kept; 0 before two readings.
    double Spread() const;
    std::size_t Size() const { return recent.size(); }
    // Readings the rule needs before it can hold.
    int Wanted() const { return static_cast<int>(count); }
    double Band() const { return band; }

    // Of the fit over the readings kept (meaningful once settled): the standard deviation of the
    // readings about it, the standard uncertainty of the settled value it gives (s/sqrt(n) for
    // the mean, a little more for the line's end), their number, and the drift it shows over the
    // window (a magnitude).
    double StdDev() const { return fit.stdDev; }
    double StandardError() const { return fit.endError; }
    int Count() const { return static_cast<int>(recent.size()); }
    double Residual() const { return fit.drift + fit.noiseDrift; }
    // The drift the noise alone could show over the window.
    double NoiseDrift() const { return fit.noiseDrift; }
    // This fit's own noise, for pooling into another's.
    Noise OwnNoise() const { return {fit.squares, Count() - 2}; }

private:
    struct Sample {
        double t, value;
    };
    struct Fit {
        double end = 0; // the line at the newest reading
        double stdDev = 0;
        double endError = 0;
        double drift = 0;
        double noiseDrift = 0;
        double squares = 0; // of the readings about the line
    };
    Fit FitLine() const;

    std::size_t count;
    double band;
    Noise known;
    std::deque<Sample> recent;
    Fit fit;
};
