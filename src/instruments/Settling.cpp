#include "Settling.h"

#include <algorithm>
#include <cmath>

Settling::Settling(int count, double band, Noise known)
    : count(static_cast<std::size_t>(std::max(count, known.freedom > 0 ? 2 : 3))), band(band), known(known)
{
}

double Settling::Spread() const
{
    if (recent.empty())
        return 0;
    const auto [low, high] = std::minmax_element(
        recent.begin(), recent.end(), [](const Sample &a, const Sample &b) { return a.value < b.value; });
    return high->value - low->value;
}

Settling::Fit Settling::FitLine() const
{
    const double n = static_cast<double>(recent.size());
    double meanT = 0, meanV = 0;
    for (const Sample &s : recent) {
        meanT += s.t;
        meanV += s.value;
    }
    meanT /= n;
    meanV /= n;
    double stt = 0, stv = 0;
    for (const Sample &s : recent) {
        stt += (s.t - meanT) * (s.t - meanT);
        stv += (s.t - meanT) * (s.value - meanV);
    }
    // Readings all at one instant show no slope: the mean is all there is.
    const double slope = stt > 0 ? stv / stt : 0;
    double squares = 0;
    for (const Sample &s : recent) {
        const double e = s.value - (meanV + slope * (s.t - meanT));
        squares += e * e;
    }
    Fit f;
    f.squares = squares;
    f.stdDev = std::sqrt((squares + known.squares) / (n - 2 + std::max(known.freedom, 0)));
    const double window = recent.back().t - recent.front().t;
    f.end = meanV + slope * (recent.back().t - meanT);
    const double fromMean = recent.back().t - meanT;
    f.endError = f.stdDev * std::sqrt(1 / n + (stt > 0 ? fromMean * fromMean / stt : 0));
    f.drift = std::fabs(slope) * window;
    f.noiseDrift = stt > 0 ? TrendSigmas * f.stdDev / std::sqrt(stt) * window : 0;
    return f;
}

std::optional<double> Settling::Add(double reading, double timeMs)
{
    recent.push_back({timeMs, reading});
    if (recent.size() > count)
        recent.pop_front();
    if (recent.size() < count || Spread() > band)
        return std::nullopt;
    fit = FitLine();
    if (fit.drift > std::max(fit.noiseDrift, band * BandFloor))
        return std::nullopt;
    return fit.end;
}
