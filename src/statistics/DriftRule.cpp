#include "DriftRule.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Statistics {

std::vector<CusumAlarm> Cusum(const std::vector<double> &values, double centre, double sigma)
{
    std::vector<CusumAlarm> alarms;
    if (!(sigma > 0) || !std::isfinite(sigma))
        return alarms;
    struct Side {
        int direction;
        double sum = 0;
        std::size_t from = 0;
        std::optional<std::size_t> standing; // the alarm that stands, by index
    };
    Side sides[] = {{+1, 0, 0, {}}, {-1, 0, 0, {}}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double z = (values[i] - centre) / sigma;
        if (!std::isfinite(z))
            continue;
        for (Side &s : sides) {
            const double was = s.sum;
            s.sum = std::max(0.0, was + s.direction * z - CusumReference);
            if (was == 0 && s.sum > 0)
                s.from = i;
            if (s.standing) {
                if (s.sum > 0) {
                    alarms[*s.standing].last = i;
                    // Held at h: once the level is back the alarm ends some h / k = 18 points
                    // later, however far the level had moved.
                    s.sum = std::min(s.sum, CusumInterval);
                } else {
                    s.standing.reset();
                }
            } else if (s.sum > CusumInterval) {
                s.standing = alarms.size();
                alarms.push_back({s.from, i, i, s.direction});
                s.sum = CusumInterval;
            }
        }
    }
    return alarms;
}

} // namespace Statistics
