#include "Settling.h"

#include <algorithm>
#include <cmath>

Settling::Settling(int count, double band, int limit, double slowestTailMs)
    : Settling(count, band, limit, slowestTailMs, {}, false)
{
}

Settling::Settling(int c, double b, int l, double slowest, Noise k, bool confirm)
    : count(static_cast<std::size_t>(std::max(c, confirm ? 2 : 3))), band(b),
      limit(std::max(static_cast<std::size_t>(std::max(l, 0)), 3 * count)), slowestTailMs(std::max(slowest, 0.0)),
      known(k), confirming(confirm)
{
}

Settling Settling::Confirming(int count, double band, Noise known)
{
    return Settling(count, band, std::max(count, 2), 0, known, true);
}

Settling::Line Settling::FitLine(std::size_t from, std::size_t to, double tauMs) const
{
    Line line;
    line.count = static_cast<int>(to - from);
    const double n = static_cast<double>(to - from);
    // With a time constant the line is fitted against e^((t_newest - t) / tau), on which a
    // first-order tail is straight: 1 at the newest reading, 0 where the tail has gone.
    const double newest = recent[to - 1].t;
    const auto axis = [&](double t) { return std::isnan(tauMs) ? t : std::exp((newest - t) / tauMs); };
    double meanT = 0, meanV = 0;
    for (std::size_t i = from; i < to; ++i) {
        meanT += axis(recent[i].t);
        meanV += recent[i].value;
    }
    meanT /= n;
    meanV /= n;
    double stt = 0, stv = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double x = axis(recent[i].t) - meanT;
        stt += x * x;
        stv += x * (recent[i].value - meanV);
    }
    // Readings all at one instant show no slope: the mean is all there is.
    line.slope = stt > 0 ? stv / stt : 0;
    for (std::size_t i = from; i < to; ++i) {
        const double e = recent[i].value - (meanV + line.slope * (axis(recent[i].t) - meanT));
        line.squares += e * e;
    }
    const double fromMean = axis(newest) - meanT;
    line.end = meanV + line.slope * fromMean;
    line.centre = meanT;
    // Kept for Judge, which scales them by the pooled noise.
    line.slopeError = stt > 0 ? 1 / std::sqrt(stt) : 0;
    line.endError = std::sqrt(1 / n + (stt > 0 ? fromMean * fromMean / stt : 0));
    return line;
}

void Settling::Judge(Line &line, double sd)
{
    line.slopeError *= sd;
    line.endError *= sd;
}

std::optional<double> Settling::JudgeConfirm()
{
    Line line = FitLine(0, recent.size(), std::nan(""));
    fit = {};
    fit.freedom = line.count - 2 + std::max(known.freedom, 0);
    fit.squares = line.squares;
    fit.stdDev = fit.freedom > 0 ? std::sqrt((line.squares + known.squares) / fit.freedom) : 0;
    Judge(line, fit.stdDev);
    fit.end = line.end;
    fit.endError = line.endError;
    fit.count = line.count;
    if (std::fabs(line.slope) > TrendSigmas * line.slopeError || 2 * fit.endError > band)
        return std::nullopt;
    return fit.end;
}

std::optional<double> Settling::JudgeFull()
{
    const std::size_t third = recent.size() / 3;
    const std::size_t n = recent.size();
    Line earlier = FitLine(n - 2 * third, n - third, std::nan(""));
    Line last = FitLine(n - third, n, std::nan(""));
    fit = {};
    fit.freedom = earlier.count + last.count - 4;
    fit.squares = earlier.squares + last.squares;
    fit.stdDev = std::sqrt(fit.squares / fit.freedom);
    Judge(earlier, fit.stdDev);
    Judge(last, fit.stdDev);
    fit.end = last.end;
    fit.endError = last.endError;
    fit.count = last.count;
    // Only its own readings' squares go on to a confirmation: they are about one line.
    fit.squares = last.squares;
    fit.freedom = last.count - 2;

    const double s1 = std::fabs(earlier.slope), s2 = std::fabs(last.slope);
    const double window = last.centre - earlier.centre;
    // The slowest tail the two slopes allow: the earlier as small and the later as large as their
    // noise lets them be.
    const double earlierLow = s1 - TrendSigmas * earlier.slopeError;
    const double lastHigh = s2 + TrendSigmas * last.slopeError;
    const bool slowing = earlier.slope * last.slope > 0 && earlierLow > lastHigh;
    bool quietEnough = 2 * fit.endError <= band;
    if (slowing) {
        fit.tauMs = window / std::log(earlierLow / lastHigh);
        // On the tail's own axis the line's end is the output now and its slope what is left; the
        // noise is what is left about both windows' lines there, not about straight ones. What is
        // left is bounded as far as the readings tell it, its slope's noise included.
        Line tail = FitLine(n - third, n, fit.tauMs);
        const Line before = FitLine(n - 2 * third, n - third, fit.tauMs);
        fit.stdDev = std::sqrt((tail.squares + before.squares) / (tail.count + before.count - 4));
        fit.squares = tail.squares;
        Judge(tail, fit.stdDev);
        fit.end = tail.end;
        fit.endError = tail.endError;
        fit.tail = std::fabs(tail.slope) + TrendSigmas * tail.slopeError;
        quietEnough = 2 * fit.endError <= band;
    } else if (s2 <= TrendSigmas * last.slopeError) {
        // Flat within the noise. A tail as slow as the slowest looked for, or as everything since
        // the step, could still hide under it, at most as steep as the later two windows together
        // allow: the readings settle once even that tail is within the band, and then nothing
        // enters U beside the value's standard error, which carries the slope's noise already.
        // Readings stopped by their limit before that state the bound instead.
        Line both = FitLine(n - 2 * third, n, std::nan(""));
        Judge(both, fit.stdDev);
        const double slowest = std::max(slowestTailMs, recent.back().t - recent.front().t);
        const double hidden = (std::fabs(both.slope) + TrendSigmas * both.slopeError) * slowest;
        fit.tail = hidden <= band ? 0 : hidden;
        fit.flat = true;
    } else {
        // Still moving, and not measurably slowing down: no tail can be told yet.
        fit.tail = s2 * (recent.back().t - recent.front().t);
        return std::nullopt;
    }
    fit.told = true;
    // At the limit of readings only noise is left to average, or a tail too slow to tell from it:
    // the value states what it could still be.
    if (fit.flat && recent.size() >= limit)
        return fit.end;
    if (fit.tail > band || !(quietEnough || recent.size() >= limit))
        return std::nullopt;
    return fit.end;
}

std::optional<double> Settling::Final() const
{
    return fit.told && (fit.flat || fit.tail <= band) ? std::optional<double>(fit.end) : std::nullopt;
}

std::optional<double> Settling::Add(double reading, double timeMs)
{
    recent.push_back({timeMs, reading});
    if (recent.size() > limit)
        recent.pop_front();
    if (recent.size() < static_cast<std::size_t>(Wanted()))
        return std::nullopt;
    return confirming ? JudgeConfirm() : JudgeFull();
}
