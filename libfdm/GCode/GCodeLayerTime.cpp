// Minimum layer time by slowing down: a layer that would print faster than
// the minimum time has its printing moves slowed, all by the same factor,
// so that a small part cools between layers.  Travels keep their speed (a
// slow travel oozes), and no printing move goes slower than the slowest
// speed allowed; the minimum time method covers what is left.

#include "libfdm/GCode/GCode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The length and own speed of one printing path of a layer.
struct t_PrintedRun
{
  double length_mm;
  double speed_mm_per_sec;
};

// Aims a little past the minimum: the estimate leaves out the closing gap of
// loops and the priming moves, and a layer that falls short by a fraction
// of a second would still get a whole second of waiting.
const double c_TimeMargin = 1.02;

// The factor of a path of own speed `speed` in a layer slowed by `k`.
double slowDown(double k, double slowest, double speed)
{
  if (!(k < 1.0) || !(speed > 0.0)) {
    return 1.0;
  }
  return std::min(1.0, std::max(k, slowest / speed));
}

} // namespace

double GCode::pathSlowDown(double speed) const
{
  return slowDown(m_LayerSlowDown, m_Params.machine.minLayerTimeSlowestSpeed, speed);
}

void GCode::planLayerSlowDown(int l)
{
  m_LayerSlowDown = 1.0;
  const Layer &lay = layer(l);
  const t_GCodeMachine &machine = m_Params.machine;
  if (!machine.enableMinLayerTime || !machine.minLayerTimeSlowDown || lay.getNumPaths() == 0) {
    return;
  }
  const double minimum = layerValues(l).minLayerTime * c_TimeMargin;
  const double travel = machine.travelSpeed;
  double travelTime = 0.0;
  std::vector<t_PrintedRun> runs;
  bool first = true;
  t_Vec2 end(0.0f, 0.0f);
  const auto &paths = lay.getPaths();
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto &path = paths[i];
    if (path->outline().empty()) {
      continue;
    }
    if (!first) {
      const t_Vec2 start = pix2mm(path->outline().front());
      travelTime += planarLength(double(start[0] - end[0]), double(start[1] - end[1])) / travel;
    }
    first = false;
    end = pix2mm(path->outline().back());
    if (path->isTravel()) {
      travelTime += layerPathLength_mm(l, int(i)) / travel;
    } else {
      runs.push_back({layerPathLength_mm(l, int(i)), selectPathSpeed(l, *path)});
    }
  }
  // The layer's time when slowed by k: longer as k goes down.
  const double slowest = machine.minLayerTimeSlowestSpeed;
  auto timeAt = [&](double k) {
    double t = travelTime;
    for (const t_PrintedRun &r : runs) {
      t += r.length_mm / (r.speed_mm_per_sec * slowDown(k, slowest, r.speed_mm_per_sec));
    }
    return t;
  };
  if (runs.empty() || timeAt(1.0) >= minimum) {
    return;
  }
  // Bisection for the mildest factor that reaches the minimum; the slowest
  // speed may keep every factor short of it, the smallest one is then used.
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    (timeAt(mid) >= minimum ? lo : hi) = mid;
  }
  m_LayerSlowDown = std::max(lo, 1e-6);
}
