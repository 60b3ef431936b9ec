/*
 * Shrinks a fine occupancy grid to a coarse one and turns coarse support segments back into bits
 * of a fine mask. The sizes and factors from scaledGridSize must go unchanged to both scaleVoxels
 * and segmentOnFineGrid. The anchor map that scaleVoxels fills lets segmentOnFineGrid put a
 * segment end on an exact fine anchor. generateSupportElement then draws one segment per call with
 * the voxel counts from supportElementSizes. Drawing only sets bits, so overlapping segments merge
 * and their order does not matter. Grids, map and mask belong to the caller; nothing is kept
 * between calls.
 */
#include "libpillars/SupportVoxels.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cstdint>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

void scaledGridSize(const t_Voxel &fineSizes, int maxResolution, t_Voxel &coarseSizes, t_Voxel &factors)
{
  const float v = float(std::max(maxResolution, 1));
  for (int a = 0; a < 3; ++a) {
    const float o = float(fineSizes[size_t(a)]);
    // Without this branch the division below would be 0 / 0.
    if (fineSizes[size_t(a)] == 0) {
      coarseSizes[size_t(a)] = 0;
      factors[size_t(a)] = 1;
      continue;
    }
    // For o = 10 and v = 4: ceil(2.5) = 3, ceil(10 / 3) = 4 blocks, factor ceil(10 / 4) = 3. The
    // blocks then cover 12 voxels, 2 more than the grid has.
    const float s = std::ceil(o / std::ceil(o / v));
    coarseSizes[size_t(a)] = uint32_t(s);
    factors[size_t(a)] = uint32_t(std::ceil(o / s));
  }
}

namespace {

// scaleVoxels over any fine grid: `at(i)` gives the pair of fine voxel i.
template <class T_Fine>
void scaleVoxelsOf(const t_Voxel &fineSizes, size_t fineCount, const T_Fine &at, const t_Voxel &factors,
                   const t_Voxel &coarseSizes, t_Occupancy &coarsePairs, t_AnchorMap &anchorMap)
{
  // voxelCount saturates instead of wrapping, so sizes whose product overflows cannot pass for a
  // small grid here.
  if (uint64_t(fineCount) != voxelCount(fineSizes) ||
      uint64_t(coarsePairs.size()) != voxelCount(coarseSizes)) {
    throw Fatal("[pillars] scaleVoxels: %zu fine pairs for %u x %u x %u, %zu coarse pairs for %u x %u x %u",
                fineCount, fineSizes[0], fineSizes[1], fineSizes[2], coarsePairs.size(), coarseSizes[0],
                coarseSizes[1], coarseSizes[2]);
  }
  if (factors[0] == 0 || factors[1] == 0 || factors[2] == 0) {
    throw Fatal("[pillars] scaleVoxels: zero scale factor (%u, %u, %u)", factors[0], factors[1], factors[2]);
  }
  const uint64_t Xo = fineSizes[0], Yo = fineSizes[1], Zo = fineSizes[2];
  // Must come before the loops: Xo - 1 and its like would wrap around for a size of 0. The coarse
  // grid may still hold pairs, so they are cleared; the map is left as it is.
  if (Xo == 0 || Yo == 0 || Zo == 0) {
    std::fill(coarsePairs.begin(), coarsePairs.end(), std::make_pair(false, false));
    return;
  }
  const uint64_t Xs = coarseSizes[0], Ys = coarseSizes[1], Zs = coarseSizes[2];
  const uint64_t fx = factors[0], fy = factors[1], fz = factors[2];
  // The full block volume, overhang included, which matches the count because overhanging
  // positions are counted as repeats of the border voxel.
  const double volume = double(fx) * double(fy) * double(fz);
  // Coarse blocks in memory order of the fine grid (each block is counted
  // on its own, so the order changes nothing but the cache misses).
  for (uint64_t Z = 0; Z < Zs; ++Z) {
    for (uint64_t Y = 0; Y < Ys; ++Y) {
      for (uint64_t X = 0; X < Xs; ++X) {
        uint64_t count = 0;
        bool anchor = false;
        // The nesting x, y, z decides which anchor of a block is met first and so enters the map;
        // reordering these loops for speed would change the segment ends.
        for (uint64_t x = X * fx; x < X * fx + fx; ++x) {
          const uint64_t cx = std::min(x, Xo - 1);
          for (uint64_t y = Y * fy; y < Y * fy + fy; ++y) {
            const uint64_t cy = std::min(y, Yo - 1);
            for (uint64_t z = Z * fz; z < Z * fz + fz; ++z) {
              const uint64_t cz = std::min(z, Zo - 1);
              const std::pair<bool, bool> p = at(size_t(cx + Xo * (cy + Yo * cz)));
              count += p.first ? 1 : 0;
              if (p.second) {
                anchor = true;
                // emplace keeps an existing entry. The unclamped x, y, z are stored, but as the
                // walk ascends, a block that starts inside the grid meets the real border voxel
                // before its repeats.
                anchorMap.emplace(t_Voxel{{uint32_t(X), uint32_t(Y), uint32_t(Z)}},
                                  t_Voxel{{uint32_t(x), uint32_t(y), uint32_t(z)}});
              }
            }
          }
        }
        std::pair<bool, bool> &c = coarsePairs[size_t(X + Xs * (Y + Ys * Z))];
        // An anchor makes the block solid however few part voxels it has, so thin anchored
        // features survive. Otherwise half is enough: in a 2 x 2 x 2 block 4 part voxels give
        // true, 3 give false.
        c = anchor ? std::make_pair(true, true) : std::make_pair(double(count) / volume >= 0.5, false);
      }
    }
  }
}

} // namespace

void scaleVoxels(const t_Voxel &fineSizes, const t_Occupancy &finePairs, const t_Voxel &factors,
                 const t_Voxel &coarseSizes, t_Occupancy &coarsePairs, t_AnchorMap &anchorMap)
{
  scaleVoxelsOf(
      fineSizes, finePairs.size(), [&finePairs](size_t i) { return finePairs[i]; }, factors, coarseSizes,
      coarsePairs, anchorMap);
}

void scaleVoxels(const t_Voxel &fineSizes, const t_OccupancyBits &fineBits, const t_Voxel &factors,
                 const t_Voxel &coarseSizes, t_Occupancy &coarsePairs, t_AnchorMap &anchorMap)
{
  // The shared loop checks only the part count against the grid, yet reads both vectors at the
  // same index.
  if (fineBits.anchor.size() != fineBits.part.size()) {
    throw Fatal("[pillars] scaleVoxels: %zu part bits but %zu anchor bits", fineBits.part.size(),
                fineBits.anchor.size());
  }
  scaleVoxelsOf(
      fineSizes, fineBits.size(),
      [&fineBits](size_t i) { return std::make_pair(bool(fineBits.part[i]), bool(fineBits.anchor[i])); },
      factors, coarseSizes, coarsePairs, anchorMap);
}

t_SupportSegment segmentOnFineGrid(const t_SupportSegment &s, const t_Voxel &coarseSizes,
                                   const t_Voxel &factors, const t_AnchorMap &anchorMap)
{
  // Signed 64-bit arithmetic lets an index past the grid go negative and be clamped: with n = 10,
  // 2 becomes 7 and 12 becomes 0.
  const auto unmirror = [&](uint32_t v, int a) {
    const int64_t n = coarseSizes[size_t(a)];
    return uint32_t(std::min(std::max(n - 1 - int64_t(v), int64_t(0)), std::max(n - 1, int64_t(0))));
  };
  const auto toFine = [&](const t_Voxel &v) {
    // The map is keyed by unmirrored coarse voxels, so unmirroring has to precede the lookup; z is
    // not mirrored.
    const t_Voxel c = {{unmirror(v[0], 0), unmirror(v[1], 1), v[2]}};
    const auto it = anchorMap.find(c);
    if (it != anchorMap.end()) {
      return it->second;
    }
    t_Voxel f;
    for (int a = 0; a < 3; ++a) {
      f[size_t(a)] = c[size_t(a)] * factors[size_t(a)] + factors[size_t(a)] / 2;
    }
    // With a z factor of 4 the block middle would be layer 2, but generateSupportElement widens a
    // pillar's base only when it starts on layer 0.
    if (c[2] * factors[2] == 0) {
      f[2] = 0;
    }
    return f;
  };
  return t_SupportSegment{toFine(s.start), toFine(s.end), s.type};
}

t_SupportElementSizes supportElementSizes(const t_PillarSettings &p, float s)
{
  // Pixel sizes scale with s, layer sizes with 1 / h, so the one diagonal connection yields both c
  // and g. For s = 20 and a pillar width of 0.5 mm, r = 5, and a base factor of 1 gives R = 10.
  const float h = p.z_layer_height_mm;
  t_SupportElementSizes e;
  e.r = int(std::lround(s * p.pillar_width_mm * 0.5f));
  e.c = int(std::lround(s * p.diagonal_connection_mm * 0.5f));
  e.g = h > 0 ? int(std::lround(p.diagonal_connection_mm / h * 0.5f)) : 0;
  e.n = h > 0 ? int(std::lround(p.pillar_base_mm / h)) : 0;
  e.R = e.r * (p.pillar_base_width_factor + 1);
  e.w = int(std::lround(s * p.bridge_width_mm * 0.5f));
  e.t = h > 0 ? int(std::lround(p.bridge_thickness_mm / h * 0.5f)) : 0;
  return e;
}

namespace {

// The mask seen as a grid with clipped ranges.
struct t_MaskGrid
{
  std::vector<bool> &bits;
  int64_t X, Y, Z;

  // Does no range check; callers clip first.
  void set(int64_t x, int64_t y, int64_t z) { bits[size_t(x + X * (y + Y * z))] = true; }
  // Sets the rectangle [xa, xb) x [ya, yb) of layer z, clipped.
  void fillRect(int64_t xa, int64_t xb, int64_t ya, int64_t yb, int64_t z)
  {
    if (z < 0 || z >= Z) {
      return;
    }
    for (int64_t x = std::max(xa, int64_t(0)); x < std::min(xb, X); ++x) {
      for (int64_t y = std::max(ya, int64_t(0)); y < std::min(yb, Y); ++y) {
        set(x, y, z);
      }
    }
  }
};

// Voxels closer than r to the line through S along u, x and y in the given
// half-open ranges, z over the inclusive range walked from za to zb.
void drawAlongLine(t_MaskGrid &m, const int64_t S[3], const float u[3], int r, int64_t xa, int64_t xb,
                   int64_t ya, int64_t yb, int64_t za, int64_t zb)
{
  xa = std::max(xa, int64_t(0));
  ya = std::max(ya, int64_t(0));
  xb = std::min(xb, m.X);
  yb = std::min(yb, m.Y);
  // A foot passes za above zb, so the two are sorted before clipping.
  const int64_t zlo = std::max(std::min(za, zb), int64_t(0)), zhi = std::min(std::max(za, zb), m.Z - 1);
  const float r2 = float(r) * float(r);
  for (int64_t x = xa; x < xb; ++x) {
    for (int64_t y = ya; y < yb; ++y) {
      for (int64_t z = zlo; z <= zhi; ++z) {
        const float q[3] = {float(x - S[0]), float(y - S[1]), float(z - S[2])};
        // tau is the length of q along the line; what remains after removing it is the
        // perpendicular offset. This needs u of unit length. With u zero the test becomes a ball
        // around S. The line has no ends here, only the box cuts it off. For a vertical line and r
        // = 2, offset (1, 1) is set (2 < 4) and (2, 0) is not.
        const float tau = u[0] * q[0] + u[1] * q[1] + u[2] * q[2];
        const float dx = q[0] - tau * u[0], dy = q[1] - tau * u[1], dz = q[2] - tau * u[2];
        if (dx * dx + dy * dy + dz * dz < r2) {
          m.set(x, y, z);
        }
      }
    }
  }
}

} // namespace

void generateSupportElement(const t_SupportElementSizes &e, const t_Voxel &start, const t_Voxel &end,
                            char type, const t_Voxel &fineSizes, std::vector<bool> &mask)
{
  if (uint64_t(mask.size()) != voxelCount(fineSizes)) {
    throw Fatal("[pillars] generateSupportElement: a mask of %zu bits for a grid of %u x %u x %u",
                mask.size(), fineSizes[0], fineSizes[1], fineSizes[2]);
  }
  t_MaskGrid m{mask, int64_t(fineSizes[0]), int64_t(fineSizes[1]), int64_t(fineSizes[2])};
  if (m.X == 0 || m.Y == 0 || m.Z == 0) {
    return;
  }
  const int64_t S[3] = {start[0], start[1], start[2]};
  const int64_t E[3] = {end[0], end[1], end[2]};
  float u[3] = {float(E[0] - S[0]), float(E[1] - S[1]), float(E[2] - S[2])};
  const float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (float &c : u) {
    // Coinciding ends leave u at zero instead of dividing by zero.
    c = len > 1e-9f ? c / len : 0.0f;
  }
  const int64_t xa = std::min(S[0], E[0]) - e.r, xb = std::max(S[0], E[0]) + e.c;
  const int64_t ya = std::min(S[1], E[1]) - e.r, yb = std::max(S[1], E[1]) + e.c;
  switch (type) {
  case 'A':
  case 'D':
    // drawAlongLine sorts its z limits, so ends in the wrong order must be stopped here or they
    // would be drawn all the same.
    if (S[2] <= E[2] + e.g) {
      drawAlongLine(m, S, u, e.r, xa, xb, ya, yb, S[2], std::min(E[2] + e.g, m.Z - 1));
    }
    break;
  case 'F':
    if (S[2] >= std::max(E[2] - e.g, int64_t(0))) {
      drawAlongLine(m, S, u, e.r, xa, xb, ya, yb, std::min(S[2], m.Z - 1), std::max(E[2] - e.g, int64_t(0)));
    }
    break;
  case 'P':
    for (int64_t z = S[2]; z <= std::min(E[2], m.Z - 1); ++z) {
      // With n = 10, layers 0 to 9 get the wide base, but only for a pillar starting on the plate;
      // one standing on a bridge or on the part keeps r throughout.
      const int64_t hw = (z < e.n && S[2] == 0) ? e.R : e.r;
      // Half-open, so the column is 2 * hw wide: hw = 5 at x = 10 covers 5 to 14, and hw = 0 draws
      // nothing.
      m.fillRect(S[0] - hw, S[0] + hw, S[1] - hw, S[1] + hw, z);
    }
    break;
  case 'B': {
    // Spans 2 * t layers: t = 2 at layer 20 fills 18 to 21.
    const int64_t z0 = std::max(S[2] - e.t, int64_t(0)), z1 = std::min(S[2] + e.t, m.Z);
    // A beam runs along one axis, keeping S's other coordinate. Equal x values select the y
    // branch, where both end rows are included.
    if (E[0] < S[0]) {
      for (int64_t a = std::min(S[0], m.X - 1); a >= E[0]; --a) {
        for (int64_t z = z0; z < z1; ++z) {
          m.fillRect(a, a + 1, S[1] - e.w, S[1] + e.w, z);
        }
      }
    } else {
      for (int64_t a = std::min(S[1], m.Y - 1); a >= E[1]; --a) {
        for (int64_t z = z0; z < z1; ++z) {
          m.fillRect(S[0] - e.w, S[0] + e.w, a, a + 1, z);
        }
      }
    }
    break;
  }
  default:
    break;
  }
}

} // namespace PillarsBridges
