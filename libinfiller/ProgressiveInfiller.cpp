#include "libinfiller/ProgressiveInfiller.h"

#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"

#include <algorithm>
#include <cmath>

using ClipperLib::IntPoint;
using ClipperLib::Paths;

namespace {

// cos and sin of 45 degrees, the rotation between the grid and the frame in
// which both line families are axis-aligned.
const float c_InvSqrt2 = 0.70710678f;

// The pattern family: lines along the extent axis at positions along the
// position axis, in the rotated frame.
struct t_LineFamily
{
  bool alongX; // family A: lines y' = const (extent along x')
  float m, M;  // rotated box on the position axis
  float e, E;  // rotated box on the extent axis
};

// One line from rotated-frame coordinates back to the grid (truncated).
IntPoint unrotate(float xr, float yr)
{
  const float x = (xr + yr) * c_InvSqrt2;
  const float y = (yr - xr) * c_InvSqrt2;
  return IntPoint(ClipperLib::cInt(x), ClipperLib::cInt(y), 0);
}

} // namespace

std::array<float, 3> ProgressiveInfiller::computeSpacing(int slice, float density, bool stepped,
                                                         int brush) const
{
  if (density < 1.0f) {
    return {{0.0f, 0.0f, 0.0f}};
  }
  const float w = m_Parameters.beadWidthMm;
  const float N = std::floor(w / m_Parameters.gridStepMm + 0.5f);
  auto S = [N](float d) { return N * 4.0f / (d / 100.0f); };
  if (!stepped) {
    const float s = S(density);
    return {{s, s, s}};
  }
  const float k = std::max(1.0f, std::floor(density / 10.0f));
  const float t = 0.1f * k;
  return {{N * 4.0f / t, S(density), N * 4.0f / (t + 0.1f)}};
}

void ProgressiveInfiller::prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z,
                                                double thickness, int brush)
{
  const t_InfillSetting &s = m_Parameters.density;
  const bool varies = s.perHeight();
  if (m_RecomputeSpacing) {
    m_RecomputeSpacing = false;
    m_Spacing = computeSpacing(slice, float(s.atHeight(z)), varies, brush);
  } else if (varies) {
    m_Spacing = computeSpacing(slice, float(s.atHeight(z)), true, brush);
  }
}

bool ProgressiveInfiller::generateInfill(int slice, float z, double thickness, int brush,
                                         const Paths &surface, std::vector<Paths> &out)
{
  orn_assert(!surface.empty());
  const float s = m_Spacing[0];
  const float sd = m_Spacing[2];
  if (s == 0.0f) {
    return true;
  }
  if (s < 0.0f || !(s == s)) {
    return false;
  }
  // Bounding box of the surface, then of its corners in the rotated frame.
  ClipperLib::cInt x0 = surface[0].empty() ? 0 : surface[0][0].X, x1 = x0;
  ClipperLib::cInt y0 = surface[0].empty() ? 0 : surface[0][0].Y, y1 = y0;
  for (const auto &c : surface) {
    for (const IntPoint &p : c) {
      x0 = std::min(x0, p.X);
      x1 = std::max(x1, p.X);
      y0 = std::min(y0, p.Y);
      y1 = std::max(y1, p.Y);
    }
  }
  float xr0 = 3.4e38f, xr1 = -3.4e38f, yr0 = 3.4e38f, yr1 = -3.4e38f;
  const float cx[4] = {float(x0), float(x1), float(x0), float(x1)};
  const float cy[4] = {float(y0), float(y0), float(y1), float(y1)};
  for (int i = 0; i < 4; ++i) {
    const float xr = (cx[i] - cy[i]) * c_InvSqrt2;
    const float yr = (cx[i] + cy[i]) * c_InvSqrt2;
    xr0 = std::min(xr0, xr);
    xr1 = std::max(xr1, xr);
    yr0 = std::min(yr0, yr);
    yr1 = std::max(yr1, yr);
  }

  const float scale = m_Parameters.gridStepMm;
  const float h = z / scale;
  // Where the +h and -h sets of one orientation come closer than half a
  // bead, they cross: only the +h set is drawn.  The distance is measured in
  // double precision and to within half a grid unit (finer than any point of
  // a line): layers that lie exactly half a bead from a crossing, as the
  // layers of a part standing on the bed do at 0.2 mm with a 0.3 mm first
  // layer, would otherwise lose a set, and the infill of every 20th layer,
  // to the rounding of a float height.
  const double q = double(z) / double(scale) / (0.5 * double(s));
  const double f = q - std::floor(q);
  const double gap = double(s) * std::min(f, 1.0 - f);
  const double halfBead = 0.5 * double(m_Parameters.beadWidthMm) / double(scale);
  const bool twoPasses = gap > halfBead - 0.5;
  const float beta = (s == sd) ? 0.0f : (m_Spacing[1] - s) / (sd - s);

  out.resize(2);
  const t_LineFamily families[2] = {{true, yr0, yr1, xr0, xr1}, {false, xr0, xr1, yr0, yr1}};
  const float offsets[2] = {h, -h};
  for (int pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
    const float o = offsets[pass];
    for (int fam = 0; fam < 2; ++fam) {
      const t_LineFamily &F = families[fam];
      const float p0 = std::trunc(F.m / s) * s - s - std::floor(std::fabs(o) / s) * s;
      float ext0 = std::trunc(F.e / s) * s - s;
      float ext1 = F.E + s;
      float pd = 0.0f;
      if (beta != 0.0f) {
        pd = std::trunc(F.m / sd) * sd - sd - std::floor(std::fabs(o) / sd) * sd;
        ext0 = (1.0f - beta) * ext0 + beta * (std::trunc(F.e / sd) * sd - sd);
        ext1 = (1.0f - beta) * ext1 + beta * (F.E + sd);
      }
      Paths lines;
      for (long long k = 0;; ++k) {
        float p = p0 + float(k) * s + o;
        if (!(p < F.M + s)) {
          break;
        }
        if (beta != 0.0f) {
          const float j = std::round((p - o - pd) / sd);
          p = (1.0f - beta) * p + beta * (pd + j * sd + o);
        }
        ClipperLib::Path line;
        if (F.alongX) {
          line.push_back(unrotate(ext0, p));
          line.push_back(unrotate(ext1, p));
        } else {
          line.push_back(unrotate(p, ext0));
          line.push_back(unrotate(p, ext1));
        }
        lines.push_back(line);
      }
      Paths pieces;
      PathTools::clipLinesByRegion(lines, surface, pieces);
      out[size_t(fam)].insert(out[size_t(fam)].end(), pieces.begin(), pieces.end());
    }
  }
  return true;
}
