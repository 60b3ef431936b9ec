// The filament between moves: retraction and priming through the profile,
// the flow dampener of paths with their own mixing ratios, and the path
// measures the layer emission needs.

#include "libfdm/GCode/GCode.h"

#include "LibOrn/Errors/Assert.h"

#include <cmath>

namespace {

// Keeps the extruder position right when filament moves without printing, and reshapes printing
// moves from which part of the filament is withheld. A retraction first pushes out, through
// dampenerReset, what is still held back, then lets the profile return the new position. For a
// printing path, dampening plans how much of its start and end is affected, using the lengths of
// the neighbouring paths, and dampenSegment applies that plan segment by segment. The withheld
// amount is kept per tool in m_EDampener and carries over from path to path, so segments must come
// in printing order.
double distanceMM(const GCode::t_Vec2 &a, const GCode::t_Vec2 &b)
{
  return planarLength(double(a[0]) - double(b[0]), double(a[1]) - double(b[1]));
}

} // namespace

// The profile's return value becomes the new E position, and the retracted flag changes only after
// that call, so a call that throws leaves the flag as it was.
void GCode::moveFilament(bool retracting)
{
  const size_t t = size_t(m_CurrentTool);
  // Retracting and priming alternate: a repeated call does nothing.
  if (m_Retracted[t] == retracting) {
    return;
  }
  // Taken before dampenerReset can change the position, so the time below comes from the net
  // change of both steps.
  const double e0 = m_ExtruderE[t];
  const double speed = retracting ? m_Params.retraction.speed[t] : m_Params.retraction.primeSpeed[t];
  // Withheld filament goes out first: the profile is then given an E position that includes it.
  if (retracting) {
    dampenerReset();
  }
  m_ExtruderE[t] = callProfileForNumber(retracting ? "retract" : "prime", {double(t), m_ExtruderE[t]});
  m_Retracted[t] = retracting;
  // A speed of zero adds no time instead of dividing by zero. 2 mm at 40 mm/s add 0.05 s to both
  // totals.
  if (speed > 0.0) {
    const float dt = float(std::fabs(m_ExtruderE[t] - e0) / speed);
    m_PrintTime_sec += dt;
    m_PrimeRetractTime_sec += dt;
  }
}

void GCode::retract()
{
  moveFilament(true);
}

void GCode::prime()
{
  moveFilament(false);
}

// Pushes out in one E-only move what dampenSegment has withheld. Position and used length both
// grow by it, since the printing moves left it out of both; a remainder of up to 1e-6 is kept.
void GCode::dampenerReset()
{
  const size_t t = size_t(m_CurrentTool);
  if (std::fabs(m_EDampener[t]) > 1e-6f) {
    m_ExtruderE[t] += m_EDampener[t];
    m_FilamentLength[t] += m_EDampener[t];
    m_EDampener[t] = 0.0f;
    move_e(m_ExtruderE[t]);
  }
}

bool GCode::shouldRetractPrinting(int l, int p, int extruder) const
{
  const Layer &lay = layer(l);
  orn_assert(lay.getPaths()[size_t(p)]->isTravel());
  // Spiral layers never retract, whatever the retraction length.
  if (lay.isSpiral()) {
    return false;
  }
  const float len = m_Params.retraction.length[size_t(extruder)];
  return len != 0.0f; // NaN counts as not 0
}

float GCode::pathLength_mm(const Path &path) const
{
  const auto &o = path.outline();
  if (o.size() < 2) {
    return 0.0f;
  }
  double len = 0.0;
  t_Vec2 prev = pix2mm(o[0]);
  for (size_t i = 1; i < o.size(); ++i) {
    const t_Vec2 cur = pix2mm(o[i]);
    len += distanceMM(prev, cur);
    prev = cur;
  }
  return float(len);
}

float GCode::layerPathLength_mm(int l, int p) const
{
  const auto &paths = layer(l).getPaths();
  // The cache holds one layer at a time and is keyed by layer and path count only, so outlines
  // must not change while it is in use. -1 marks a length not yet measured.
  if (m_LengthsLayer != l || m_PathLengths.size() != paths.size()) {
    m_LengthsLayer = l;
    m_PathLengths.assign(paths.size(), -1.0f);
  }
  float &length = m_PathLengths[size_t(p)];
  if (length < 0.0f) {
    length = pathLength_mm(*paths[size_t(p)]);
  }
  return length;
}

// Sums printed length from path `from` in direction `step` until a long travel, the end of the
// layer or `max` stops it. A `from` outside the layer gives 0.
float GCode::continuousRunLength(int l, int from, int step, float max) const
{
  const auto &paths = layer(l).getPaths();
  float sum = 0.0f;
  for (int i = from; i >= 0 && i < int(paths.size()); i += step) {
    const Path &path = *paths[size_t(i)];
    if (path.isTravel()) {
      // Short travels belong to the run but add no length.
      const int t = std::max(0, std::min(MAX_EXTRUDERS - 1, path.getTool()));
      // With a 0.4 mm nozzle a travel of 1 mm is passed over, while one of 1.3 mm ends the run.
      // The tool is clamped above because a travel may carry a negative one.
      if (layerPathLength_mm(l, i) > 3.0f * m_Params.extruders.nozzleDiameter[size_t(t)]) {
        break;
      }
      continue;
    }
    sum += layerPathLength_mm(l, i);
    if (sum > max) {
      return max;
    }
  }
  return std::min(sum, max);
}

// Counts path p itself, unlike the backward measure below, so the two add up to the whole run
// without counting p twice.
float GCode::distanceToEndOfContinuousSequence(int l, int p, float max) const
{
  orn_assert(!layer(l).getPaths()[size_t(p)]->isTravel());
  return continuousRunLength(l, p, 1, max);
}

float GCode::distanceFromStartOfContinuousSequence(int l, int p, float max) const
{
  orn_assert(!layer(l).getPaths()[size_t(p)]->isTravel());
  return continuousRunLength(l, p - 1, -1, max);
}

GCode::t_Vec2 GCode::findLastValidPoint(t_Vec2 pOut, t_Vec2 pIn, t_Vec2 pLast, float dist) const
{
  orn_assert(pOut != pIn);
  orn_assert(distanceMM(pOut, pLast) > dist);
  orn_assert(distanceMM(pIn, pLast) <= dist);
  // Bisection on both sides, so that the path really stops about `dist`
  // short (a one-sided search may land anywhere inside the circle).
  t_Vec2 m = (pOut + pIn) * 0.5f;
  // pOut stays farther than `dist` from pLast and pIn within it, so the crossing always lies
  // between them. From 0.5 mm to 0 mm with `dist` 0.2, the midpoints lie at 0.25, 0.125 and
  // 0.1875. The round limit ends the search when float steps cannot meet the tolerance.
  for (int round = 0; round < 64 && std::fabs(distanceMM(m, pLast) - dist) > m_Params.machine.xyMMPerInt;
       ++round) {
    if (distanceMM(m, pLast) > dist) {
      pOut = m;
    } else {
      pIn = m;
    }
    m = (pOut + pIn) * 0.5f;
  }
  return m;
}

// ---- Flow dampener --------------------------------------------------------------------------

GCode::t_Dampening GCode::dampening(int l, int p, bool microMixing)
{
  const Path &path = *layer(l).getPaths()[size_t(p)];
  const t_GCodeRetraction &dampener = m_Params.retraction;
  const float Ls = dampener.dampenerStart;
  const float Le = dampener.dampenerEnd;
  const float e = dampener.dampenerLength;
  t_Dampening d;
  d.path_len_mm = layerPathLength_mm(l, p);
  const float L = d.path_len_mm;
  if (path.m_HasMixRatios) {
    const float re = Le > 0.0f ? e / Le : 0.0f;
    const float look = 3.0f * m_Params.extruders.nozzleDiameter[size_t(path.getTool())] + Ls + Le;
    const float dFrom = distanceFromStartOfContinuousSequence(l, p, look);
    // The start part is measured from the start of the run, not of the path: with Ls = 5 and 3 mm
    // already printed, only the first 2 mm of this path belong to it.
    d.dampening_len_start = Ls >= dFrom ? std::min(L, Ls - dFrom) : 0.0f;
    const float dTo = distanceToEndOfContinuousSequence(l, p, L + look);
    const float rest = dTo - L;
    if (Le >= rest) {
      d.dampening_len_end = std::min(L, Le - rest);
      // The amount that should be withheld when this path ends, including the share of earlier
      // paths in the end part. With Le = 4, L = 1 and 2 mm still to follow, 1 mm here and 1 mm
      // before give 2 * re.
      d.e_end = (d.dampening_len_end + std::max(Le - dTo, 0.0f)) * re;
    }
    // A run shorter than both parts plus three nozzle widths is not dampened. This also keeps the
    // start and end parts from overlapping, as the assertion on their sum requires.
    if (look > dFrom + dTo) {
      d.dampening_len_start = d.dampening_len_end = d.e_end = 0.0f;
    }
    orn_assert(d.dampening_len_start >= 0.0f && d.dampening_len_end >= 0.0f);
  }
  orn_assert(d.dampening_len_start <= dampener.dampenerStart);
  orn_assert(d.dampening_len_end <= dampener.dampenerEnd);
  orn_assert(d.dampening_len_start <= d.path_len_mm && d.dampening_len_end <= d.path_len_mm);
  orn_assert(d.dampening_len_start + d.dampening_len_end <= d.path_len_mm + 1e-4f);

  const size_t t = size_t(m_CurrentTool);
  if (std::fabs(m_EDampener[t]) > 1e-6f) {
    bool differs = false;
    if (microMixing) {
      for (int i = 0; i < 5; ++i) {
        differs = differs || m_MixingRatios[t][size_t(i)] != path.m_MixRatios[i];
      }
    }
    // Filament withheld under other ratios must leave before the ratios change, or it would be
    // counted towards the wrong mix.
    if (differs) {
      dampenerReset();
    } else if (!path.m_HasMixRatios) {
      dampenerReset();
    } else if (Ls == 0.0f && L > d.dampening_len_end) {
      dampenerReset();
    }
  }
  return d;
}

void GCode::dampenSegment(const t_Dampening &d, double cx, double cy, double qx, double qy, double alongAtQ,
                          double remaining, std::vector<t_SubPoint> &out)
{
  out.clear();
  const size_t t = size_t(m_CurrentTool);
  const t_GCodeRetraction &dampener = m_Params.retraction;
  const double e = dampener.dampenerLength;
  const double Ls = dampener.dampenerStart;
  const double Le = dampener.dampenerEnd;
  double D = m_EDampener[t];
  double extra = 0.0;
  double ax = cx, ay = cy;
  const double seg = planarLength(qx - cx, qy - cy);
  // Give back over the start part.
  if (d.dampening_len_start > 0.0f && D > 0.0 && d.dampening_len_start > alongAtQ - seg && Ls > 0.0) {
    const double r = seg * e / Ls;
    if (r <= D) {
      extra = r;
      D -= r;
    } else {
      // The store runs out within the segment, so it is split there. With e = 0.1, Ls = 2 and D =
      // 0.1, a 3 mm segment would return 0.15; f = 2/3 ends the extra flow after 2 mm.
      const double f = D / r;
      orn_assert(f >= 0.0 && f <= 1.0);
      ax = cx + f * (qx - cx);
      ay = cy + f * (qy - cy);
      out.push_back({ax, ay, D});
      extra = 0.0;
      D = 0.0;
    }
  }
  // Withhold over the end part.
  if (d.dampening_len_end > 0.0f && e > D && d.dampening_len_end > remaining && Le > 0.0) {
    const double r = planarLength(qx - ax, qy - ay) * e / Le;
    const double D2 = D + r;
    if (D2 <= d.e_end) {
      extra -= r;
      D = D2;
    } else {
      // The end part begins within this segment. From D = 0 with e = 0.1, Le = 2 and e_end = 0.1,
      // a 5 mm segment gives D2 = 0.25 and f = 0.6: 3 mm print normally and the last 2 mm withhold
      // 0.1.
      const double f = 1.0 - d.e_end / D2;
      orn_assert(f >= 0.0 && f <= 1.0);
      out.push_back({ax + f * (qx - ax), ay + f * (qy - ay), 0.0});
      extra -= (d.e_end - D);
      D = d.e_end;
    }
  }
  orn_assert(D > -1e-6);
  // Stored for the next segment or path. The last sub-point is q itself, and a negative extra
  // means filament held back.
  m_EDampener[t] = float(D);
  out.push_back({qx, qy, extra});
}
