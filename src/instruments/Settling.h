#pragma once
#include <cmath>
#include <cstddef>
#include <deque>
#include <optional>

// A meter's noise as a fit saw it: the squares of its readings about its line and their degrees of
// freedom.
struct ReadingNoise {
    double squares = 0;
    int freedom = 0;
};

// The rule that decides when an output stepped to a new value has settled, and what the readings
// say of the value it settles to.
//
// A flat reading is not a settled one: a first-order output v(t) = v_end + A e^(-t/tau) still moves
// by slope * tau after its slope is measured. So the readings since the step are cut in thirds (the
// first third holds the step's fast part and is left out), a line is fitted to each of the later
// two, and their slopes tell the tail:
//   - the last slope is within the noise (TrendSigmas standard errors): a tail as slow as the
//     slowest looked for could still hide under it, at most as steep as the noise of the later two
//     windows allows; once even that one is within the band, nothing is left to move that the
//     fitted value's standard error does not already carry;
//   - both slopes have the same sign and the later one is measurably smaller: tau = (time between
//     the windows) / ln(slope ratio), and |last slope| * tau is what the tail can still move the
//     value, carried into U as a rectangle;
//   - otherwise the output is still on its way and more readings are taken.
// The value is the last window's line at the newest reading. It counts as settled when the tail
// left is within `band` and the value's standard error within half of it; a noisy meter's windows
// grow with the readings until that holds or `limit` readings are kept, and the value then states
// the larger standard error. The noise enters once: as the standard error of the fitted value.
class Settling {
public:
    static constexpr int DefaultCount = 12;
    static constexpr int DefaultLimit = 500;
    static constexpr double DefaultSlowestTailMs = 5000;
    // Slopes within this many standard errors are noise.
    static constexpr double TrendSigmas = 2;
    // Readings that confirm an output fed an already settled source: with the meter's noise known
    // from that settle, two show a slope against it; a settle from a step needs far more.
    static constexpr int ConfirmCount = 2;

    using Noise = ReadingNoise;

    // A settle from a step. count: the fewest readings in each window (at least 3). band: the tail
    // and twice the standard error a settled value may keep, in the readings' unit. limit: the
    // most readings kept (at least three windows' worth). slowestTailMs: the slowest time constant
    // of a tail that flat readings must rule out (everything since the step, when that is longer).
    Settling(int count, double band, int limit = DefaultLimit, double slowestTailMs = DefaultSlowestTailMs);
    // A confirmation of an output whose input has not changed for as long as a full settle took:
    // `count` readings (at least 2), judged against `known`, the noise of that settle, pooled with
    // their own; they settle when their slope is within the noise and the standard error within
    // half the band, with no tail.
    static Settling Confirming(int count, double band, Noise known);

    // Takes one reading taken at timeMs; the settled value once the rule holds, else nullopt.
    std::optional<double> Add(double reading, double timeMs);
    // The value of the last judgement when the readings were flat within their noise, or showed a
    // tail within the band, whatever the standard error: for when time is up and only the noise
    // was still being averaged.
    std::optional<double> Final() const;
    // Readings kept, and the fewest the rule needs before it can hold.
    std::size_t Size() const { return recent.size(); }
    int Wanted() const { return static_cast<int>(confirming ? count : 3 * count); }
    double Band() const { return band; }

    // Of the last judgement (meaningful once settled, and for the account of one that did not):
    // the standard deviation of the readings about their lines, the standard uncertainty of the
    // value, the readings the value came from, what the tail can still move it (a half-width), the
    // time constant seen in ms (NaN when the readings were flat, or it could not be told).
    double StdDev() const { return fit.stdDev; }
    double StandardError() const { return fit.endError; }
    int Count() const { return fit.count; }
    double Tail() const { return fit.tail; }
    double TimeConstantMs() const { return fit.tauMs; }
    // The noise the judgement saw, for pooling into a confirmation.
    Noise OwnNoise() const { return {fit.squares, fit.freedom}; }

private:
    struct Sample {
        double t, value;
    };
    struct Line {
        double slope = 0, slopeError = 0, end = 0, endError = 0, centre = 0, squares = 0;
        int count = 0;
    };
    struct Fit {
        double end = 0;
        double stdDev = 0;
        double endError = 0;
        double tail = 0;
        double tauMs = std::nan("");
        bool told = false; // flat, or a tail whose time constant was seen
        bool flat = false;
        double squares = 0;
        int freedom = 0;
        int count = 0;
    };
    Settling(int count, double band, int limit, double slowestTailMs, Noise known, bool confirming);
    // The line through recent[from, to) against time, or against a first-order tail's own axis
    // when tauMs is a number: its slope and value at its newest reading, with their standard
    // errors per unit of noise.
    Line FitLine(std::size_t from, std::size_t to, double tauMs) const;
    static void Judge(Line &line, double sd);
    std::optional<double> JudgeConfirm();
    std::optional<double> JudgeFull();

    std::size_t count;
    double band;
    std::size_t limit;
    double slowestTailMs;
    Noise known;
    bool confirming;
    std::deque<Sample> recent;
    Fit fit;
};
