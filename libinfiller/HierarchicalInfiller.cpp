/*
 * Builds a set of lattice cells once and then, for each slice, draws the traces of the planes that
 * divide them. setCoordSpaces and the parameters feed prepareInfill, which fills m_Cells,
 * m_CellSize and m_DeepestLevel; generateInfill only reads these, so slices may come in any order.
 * prepareInfill works from the finest level to the coarsest, so that a cell brings its ancestors
 * with it. generateInfill samples points along candidate lines, looks up the cell around each
 * point and clips the resulting segments to the surface.
 */
#include "libinfiller/HierarchicalInfiller.h"

#include "libcore/BitBrickGrid.h"
#include "libcore/PathTools.h"

#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/System/Time.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using ClipperLib::Paths;
typedef CellularInfillLocator::v3f v3f;
typedef CellularInfillLocator::v3i v3i;

void CellularInfillLocator::init(float cellSize, float slope)
{
  m_CellSize = cellSize;
  const float b = slope;
  // The slope must not be zero: before scaling to unit length the determinant of the three normals
  // is 4b, and the inverse below needs it non-zero.
  m_N[0] = v3f(1.0f, 0.0f, b) / std::sqrt(1.0f + b * b);
  m_N[1] = v3f(1.0f, -1.0f, -b) / std::sqrt(2.0f + b * b);
  m_N[2] = v3f(1.0f, 1.0f, -b) / std::sqrt(2.0f + b * b);
  for (float &d : m_D) {
    d = 0.0f;
  }
  // Every sample point solves N q = 0.5 + offsets: one inverse per level
  // instead of one per cell.
  const LibOrn::Math::m4x4f n(m_N[0].x, m_N[0].y, m_N[0].z, 0.0f, m_N[1].x, m_N[1].y, m_N[1].z, 0.0f,
                              m_N[2].x, m_N[2].y, m_N[2].z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  const LibOrn::Math::m4x4f inv = n.inverse();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m_Inverse[r][c] = inv.at(r, c);
    }
  }
}

v3i CellularInfillLocator::enclosingCell(const v3f &p) const
{
  v3i c;
  for (int m = 0; m < 3; ++m) {
    const float spacing = m == 0 ? m_CellSize : c_DiagonalFactor * m_CellSize;
    const float d = m_N[m].x * p.x + m_N[m].y * p.y + m_N[m].z * p.z - m_D[m];
    // Dividing by N.x cancels the scaling of the normal, so spacing is measured along x. With cell
    // size 19.2 and slope 1, the point (10, 0, 15) gives 25 / 19.2, index 1, in family 0 and -5 /
    // 27.07, index -1, in the other two.
    c[m] = int(std::floor(d / (m_N[m].x * spacing)));
  }
  return c;
}

v3f CellularInfillLocator::cellCenter(const v3i &c) const
{
  float rhs[3];
  for (int m = 0; m < 3; ++m) {
    const float spacing = m == 0 ? m_CellSize : c_DiagonalFactor * m_CellSize;
    const float h = c[m] >= 0 ? 0.5f : -0.5f;
    rhs[m] = 0.5f + m_D[m] + m_N[m].x * spacing * (float(c[m]) + h);
  }
  v3f p;
  for (int r = 0; r < 3; ++r) {
    p[r] = m_Inverse[r][0] * rhs[0] + m_Inverse[r][1] * rhs[1] + m_Inverse[r][2] * rhs[2];
  }
  return p;
}

void HierarchicalInfiller::setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &,
                                          const v3f &, const v3f &, const v3f &)
{
  m_Box = LibOrn::Geometry::AAB<3, float>(processingMin, processingMin + processingSize);
}

int HierarchicalInfiller::targetLevel(double oneMinusDensity)
{
  const float x = float(oneMinusDensity);
  // The negated test also catches NaN, which then fails the next comparison and gives level 0.
  if (!(x > 0.0f)) {
    // Full density: -log2(0) is unbounded, so the finest level.
    return x <= 0.0f ? c_NumLevels - 1 : 0;
  }
  // A density of 20 % has x = 0.8 and gives level 0, 50 % gives 1 and 90 % gives 3. Clamping
  // before the conversion keeps the value within the range of int.
  const float t = std::round(-std::log2(x));
  return int(std::max(-1.0f, std::min(float(c_NumLevels - 1), t)));
}

namespace {

std::ostream &operator<<(std::ostream &os, const v3f &v)
{
  return os << "(" << v.x << "," << v.y << "," << v.z << ")";
}

// The index box of the parents of the cells in [lo, hi]: divisions round
// toward zero, one cell of margin.
void parentBox(const v3i &lo, const v3i &hi, v3i &plo, v3i &phi)
{
  for (int a = 0; a < 3; ++a) {
    // For negative odd indices truncation lies one above the floor, so the margin keeps floorHalf
    // inside the box: lo = -5 gives -3, which is also floorHalf(-5).
    plo[a] = lo[a] / 2 - 1;
    phi[a] = std::max(lo[a] / 2, hi[a] / 2 + 1);
  }
}

int floorHalf(int v)
{
  // Rounds down below zero too: -1 gives -1 and -3 gives -2, where plain division would give 0 and
  // -1 and assign children to the wrong parent.
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

} // namespace

void HierarchicalInfiller::prepareInfill(int brush)
{
  LibOrn::System::Time::Timer timer("HierarchicalInfiller::prepareInfill");
  const t_InfillSetting &S = m_Parameters.density;
  m_CellSize = 48.0f * m_Parameters.beadWidthMm;
  m_Cells.clear();
  m_DeepestLevel = -1;

  const bool field = S.hasField();
  v3f corner = m_Box.mins, extent = m_Box.maxs - m_Box.mins;
  if (field) {
    corner = S.record.rare().field_box_mm.mins;
    extent = S.record.rare().field_box_mm.maxs - S.record.rare().field_box_mm.mins;
  }
  std::cerr << "infiller, corner: " << corner << " extent: " << extent << std::endl;

  CellularInfillLocator locators[c_NumLevels];
  for (int l = 0; l < c_NumLevels; ++l) {
    locators[l].init(m_CellSize / float(1 << l), 1.0f);
  }
  const v3f lo3 = corner - v3f(m_CellSize), hi3 = corner + extent + v3f(m_CellSize);
  v3i lo(1 << 20), hi(-(1 << 20));
  // Before flooring, the indices are linear in the position, so the eight corners of the grown box
  // give the extremes.
  for (int c = 0; c < 8; ++c) {
    const v3f p((c & 1) ? hi3.x : lo3.x, (c & 2) ? hi3.y : lo3.y, (c & 4) ? hi3.z : lo3.z);
    const v3i cell = locators[c_NumLevels - 1].enclosingCell(p);
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], cell[a]);
      hi[a] = std::max(hi[a], cell[a]);
    }
  }

  auto evaluate = [&](int l, const v3i &c) {
    const v3f p = locators[l].cellCenter(c);
    // atPosition already returns one minus the density; atHeight returns percent and is converted.
    const double x = field ? S.atPosition(p) : 1.0 - S.atHeight(double(p.z)) / 100.0;
    return targetLevel(x) >= l;
  };

  BitBrickGrid childMarks; // parents marked by level l + 1, over level l's box
  for (int l = c_NumLevels - 1; l >= 0; --l) {
    v3i plo, phi;
    parentBox(lo, hi, plo, phi);
    BitBrickGrid marks;
    if (l > 0) {
      marks.init(phi.x - plo.x + 1, phi.y - plo.y + 1, phi.z - plo.z + 1);
      marks.fillUniform(false); // bricks get bits of their own at their first mark
    }
    for (int k = lo.z; k <= hi.z; ++k) {
      for (int j = lo.y; j <= hi.y; ++j) {
        for (int i = lo.x; i <= hi.x; ++i) {
          const v3i c(i, j, k);
          bool insert = l == 0;
          // A marked parent is inserted whatever its own density, which closes the set upwards:
          // cell (5, -3, 0) of level 4 brings in (2, -2, 0) of level 3.
          if (!insert && l < c_NumLevels - 1) {
            insert = childMarks.get(i - lo.x, j - lo.y, k - lo.z);
          }
          if (!insert) {
            insert = evaluate(l, c);
          }
          if (!insert) {
            continue;
          }
          m_Cells.insert(v4i(l, i, j, k));
          m_DeepestLevel = std::max(m_DeepestLevel, l);
          if (l > 0) {
            marks.set(floorHalf(i) - plo.x, floorHalf(j) - plo.y, floorHalf(k) - plo.z, true);
          }
        }
      }
    }
    childMarks = std::move(marks);
    // The marks were stored relative to plo, so the next level must start its box there to look
    // them up.
    lo = plo;
    hi = phi;
  }
}

namespace {

// The level of the t-th line of a family (a line every 1/16 of a level-0
// cell): 0 every 16th line, 4 on odd lines.
const int c_LineLevels[16] = {0, 4, 3, 4, 2, 4, 3, 4, 1, 4, 3, 4, 2, 4, 3, 4};

} // namespace

bool HierarchicalInfiller::generateInfill(int slice, float z, double thickness, int brush,
                                          const Paths &surface, std::vector<Paths> &out)
{
  const t_InfillSetting &S = m_Parameters.density;
  if (!S.hasField() && S.atHeight(double(z)) < 5.0) {
    return true;
  }
  const float g = m_Parameters.gridStepMm;
  float bx0 = 3.4e38f, by0 = 3.4e38f, bx1 = -3.4e38f, by1 = -3.4e38f;
  for (const ClipperLib::Path &c : surface) {
    for (const ClipperLib::IntPoint &p : c) {
      const float x = float(p.X) * g + m_Box.mins.x, y = float(p.Y) * g + m_Box.mins.y;
      bx0 = std::min(bx0, x);
      bx1 = std::max(bx1, x);
      by0 = std::min(by0, y);
      by1 = std::max(by1, y);
    }
  }
  if (bx0 > bx1) {
    out.emplace_back();
    return true;
  }
  const float L = std::max(bx1 - bx0, by1 - by0);
  const float cx = 0.5f * (bx0 + bx1), cy = 0.5f * (by0 + by1);
  const float x0 = cx - 0.5f * L, x1 = cx + 0.5f * L, y0 = cy - 0.5f * L, y1 = cy + 0.5f * L;

  CellularInfillLocator locators[c_NumLevels - 1];
  for (int l = 0; l < c_NumLevels - 1; ++l) {
    locators[l].init(m_CellSize / float(1 << l), 1.0f);
  }
  const float step = 0.5f * m_Parameters.beadWidthMm;
  auto isOn = [&](int level, float x, float y) {
    if (level == 0) {
      return true;
    }
    // A line of level l splits cells of level l - 1, so it is drawn only where such a cell exists;
    // the finest level needs no locator here.
    const v3i c = locators[level - 1].enclosingCell(v3f(x, y, z));
    return m_Cells.count(v4i(level - 1, c.x, c.y, c.z)) != 0;
  };
  auto toGrid = [&](float x, float y) {
    return ClipperLib::IntPoint(ClipperLib::cInt((x - m_Box.mins.x) / g),
                                ClipperLib::cInt((y - m_Box.mins.y) / g), 0);
  };

  Paths segments;
  bool upward = true;
  for (int fam = 0; fam < 3; ++fam) {
    const float s = fam == 0 ? m_CellSize : CellularInfillLocator::c_DiagonalFactor * m_CellSize;
    const float sigma = fam == 0 ? 1.0f : -1.0f;
    auto f = [s](float v) { return std::floor(v / s) * s; };
    // This shift and the other terms of u0 are multiples of s, so t = 0 falls on a level-0 plane
    // wherever the surface lies, and t can index c_LineLevels.
    const float shift = sigma * s * std::floor(z / s);
    float u0 = 0.0f, u1 = 0.0f;
    if (fam == 0) {
      u0 = f(x0) + shift - 2.0f * s;
      u1 = shift + x1 + 2.0f * s;
    } else if (fam == 1) {
      u0 = f(x0) + shift - f(y0) - 2.0f * s;
      u1 = shift + x1 - f(y0) + L + 2.0f * s;
    } else {
      u0 = f(x0) + shift + f(y0) - 2.0f * s;
      u1 = shift + x1 + f(y0) + L + 2.0f * s;
    }
    const float fL = f(L);
    // Solves each family's plane for x at height z: x + z = u, x - y - z = u - fL and x + y - z =
    // u.
    auto lineX = [&](float u, float y) { return fam == 0 ? u - z : (fam == 1 ? y + u - fL + z : u - y + z); };
    const float du = s * 0.0625f;
    for (long long t = 0;; ++t) {
      const float u = u0 + float(t) * du;
      if (!(u < u1)) {
        break;
      }
      const int level = c_LineLevels[t % 16];
      const bool dir = upward;
      // Flipped before the skip below, so a line's direction does not depend on how deep the cells
      // go.
      upward = !upward;
      if (level - 1 > m_DeepestLevel) {
        continue; // no cell of that level: the line is off everywhere
      }
      bool open = false;
      ClipperLib::IntPoint start;
      float lastX = 0.0f, lastY = 0.0f;
      for (long long n = 0;; ++n) {
        const float y = dir ? y0 + float(n) * step : y1 - float(n) * step;
        if (dir ? !(y < y1) : !(y >= y0)) {
          break;
        }
        const float x = lineX(u, y);
        lastX = x;
        lastY = y;
        const bool on = isOn(level, x, y);
        if (on && !open) {
          open = true;
          start = toGrid(x, y);
        } else if (!on && open) {
          open = false;
          // The piece ends at the first sample that is off, one step of half a bead in y past the
          // last one that is on.
          segments.push_back({start, toGrid(x, y)});
        }
      }
      if (open) {
        segments.push_back({start, toGrid(lastX, lastY)});
      }
    }
  }
  Paths clipped;
  PathTools::clipLinesByRegion(segments, surface, clipped);
  out.push_back(clipped);
  return true;
}
