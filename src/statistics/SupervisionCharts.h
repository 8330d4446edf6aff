#pragma once
#include "Figure.h"
#include "Supervision.h"

// The supervisor's charts, the same in the records window, on paper and in the browser page.
namespace SupervisionCharts {

// Failures by reason, most frequent first, with the running share as a line.
Figure Pareto(const std::vector<Statistics::ParetoBar> &bars);
// The as-found error over time with its centre, ± 3σ limits and the points where a run rule
// holds; the moving ranges below it with their upper limit.
Figure ControlChart(const Supervision::ProductFigures &product);
// A station's checks of its check standard: the deviation over time, the same chart as above.
Figure CheckChart(const Supervision::CheckSeries &checks);
// How the as-found and the as-left errors spread against the tolerance band.
Figure Distribution(const Supervision::ProductFigures &product);

} // namespace SupervisionCharts
