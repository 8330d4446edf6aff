#pragma once
#include <cstddef>
#include <vector>

// A sustained shift of a process's level, told from its scatter by a two-sided tabular CUSUM on
// the standardized values z = (x - centre) / sigma.
namespace Statistics {

// In sigmas. k is half the 1 σ shift the scheme is tuned to find. h = 9 gives, two-sided, an
// in-control run length of about 25 000 points between false alarms (Siegmund's approximation
// 26 000, simulated 25 500) and about 18 points to the alarm once the level has moved by 1 σ.
// 8.8 would just reach 20 000 with a known centre and sigma; taken from the latest 500 points,
// as the line's are, they bring false alarms to about one in 19 000 (simulated), hence the margin.
inline constexpr double CusumReference = 0.5;
inline constexpr double CusumInterval = 9.0;

struct CusumAlarm {
    std::size_t first = 0; // where the sum last left 0 before the alarm: the shift's start
    std::size_t raised = 0; // where the sum passed the decision interval
    std::size_t last = 0; // the last point the alarm still stood at
    int direction = 0; // +1 above the centre, -1 below

    bool operator==(const CusumAlarm &) const = default;
};

// The alarms over values with a known centre and sigma, in order of their raising. An alarm
// stands while the shift goes on: its sum is held at the decision interval and the alarm ends
// when the sum falls back to 0, so a new alarm starts from 0 as after a restart. A sigma that is
// 0 or not finite gives none; a value that is not finite leaves the sums as they were.
std::vector<CusumAlarm> Cusum(const std::vector<double> &values, double centre, double sigma);

} // namespace Statistics
