#include "Settling.h"

#include <algorithm>
#include <numeric>

Settling::Settling(int count, double band) : count(static_cast<std::size_t>(std::max(count, 1))), band(band) { }

double Settling::Spread() const
{
    if (recent.empty())
        return 0;
    const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
    return *high - *low;
}

std::optional<double> Settling::Add(double reading)
{
    recent.push_back(reading);
    if (recent.size() > count)
        recent.pop_front();
    if (recent.size() < count || Spread() > band)
        return std::nullopt;
    return std::accumulate(recent.begin(), recent.end(), 0.0) / static_cast<double>(recent.size());
}
