#pragma once
// Between the resin job's layer images and the support synthesis: the fine
// occupancy grid (one voxel per pixel and per layer) brought down to a
// coarse grid small enough for the synthesis, and the segments it returns
// drawn back into a support mask on the fine grid.
//
// Fine grid sizes Xo, Yo, Zo; voxel (x, y, z) at x + Xo*(y + Yo*z) in the
// occupancy and in the mask alike.  Coarse voxel (X, Y, Z) covers the fine
// voxels X*fx .. X*fx+fx-1 in x, and likewise in y and z.

#include "libpillars/SupportTypes.h"

#include <cmath>
#include <map>
#include <vector>

namespace PillarsBridges {

// From a coarse voxel to the fine anchor voxel it was made from.
typedef std::map<t_Voxel, t_Voxel> t_AnchorMap;

// Coarse sizes and integer factors for at most `maxResolution` (>= 1)
// voxels per axis, per axis from the fine size o and v = maxResolution in
// single precision: size = ceil(o / ceil(o / v)), factor = ceil(o / size).
// An axis of size 0 keeps size 0 and factor 1.
void scaledGridSize(const t_Voxel &fineSizes, int maxResolution, t_Voxel &coarseSizes, t_Voxel &factors);

// Writes every coarse pair: (true, true) for a block holding an anchor
// voxel, else (part voxels / block volume >= 0.5, false).  Blocks that
// overhang the fine grid read its border voxels again.  For each coarse
// anchor the first fine anchor of its block (x, then y, then z ascending)
// enters the map unless the key is already there.  `coarsePairs` must
// already hold Xs*Ys*Zs pairs and `finePairs` Xo*Yo*Zo; otherwise, or with
// a zero factor, LibOrn::Errors::Fatal is thrown and nothing is written.
void scaleVoxels(const t_Voxel &fineSizes, const t_Occupancy &finePairs, const t_Voxel &factors,
                 const t_Voxel &coarseSizes, t_Occupancy &coarsePairs, t_AnchorMap &anchorMap);
// The same from a fine grid held as bits (both vectors Xo*Yo*Zo long).
void scaleVoxels(const t_Voxel &fineSizes, const t_OccupancyBits &fineBits, const t_Voxel &factors,
                 const t_Voxel &coarseSizes, t_Occupancy &coarsePairs, t_AnchorMap &anchorMap);

// A segment of the synthesis (mirrored coarse coordinates) on the fine
// grid: x and y unmirrored and clamped into the coarse grid, then each end
// replaced by its fine anchor when the map holds it, else by the middle of
// its block (x*fx + fx/2 ..., z staying 0 on the bottom layer).
t_SupportSegment segmentOnFineGrid(const t_SupportSegment &s, const t_Voxel &coarseSizes,
                                   const t_Voxel &factors, const t_AnchorMap &anchorMap);

// The resin settings the elements are drawn with (millimetres; the factor
// is a multiple of half the pillar width).
struct t_PillarSettings
{
  float pillar_width_mm = 0;
  int pillar_base_width_factor = 1;
  float pillar_base_mm = 0;
  float bridge_width_mm = 0;
  float bridge_thickness_mm = 0;
  float diagonal_connection_mm = 0;
  float z_layer_height_mm = 0; // > 0
};

// The same values read from any settings object with members of those
// names (the resin settings).
template <class T_Metrics> t_PillarSettings pillarSettingsOf(const T_Metrics &m)
{
  t_PillarSettings p;
  p.pillar_width_mm = m.pillar_width_mm;
  p.pillar_base_width_factor = m.pillar_base_width_factor;
  p.pillar_base_mm = m.pillar_base_mm;
  p.bridge_width_mm = m.bridge_width_mm;
  p.bridge_thickness_mm = m.bridge_thickness_mm;
  p.diagonal_connection_mm = m.diagonal_connection_mm;
  p.z_layer_height_mm = m.z_layer_height_mm;
  return p;
}

// Element sizes in fine voxels, each the nearest integer (halves away from
// zero), s the pixels per millimetre and h the layer height:
//   r = s * pillar width / 2     c = s * diagonal connection / 2
//   g = diagonal connection / h / 2  (layers)   n = pillar base / h (layers)
//   R = r * (base width factor + 1)  w = s * bridge width / 2
//   t = bridge thickness / h / 2 (layers)
struct t_SupportElementSizes
{
  int r = 0, c = 0, g = 0, n = 0, R = 0, w = 0, t = 0;
};
t_SupportElementSizes supportElementSizes(const t_PillarSettings &p, float pixelsPerMM);

// Sets the mask bits of one segment (start S, end E on the fine grid):
//   'A', 'D' voxels closer than r to the line through S and E, in the box
//            [min x - r, max x + c) x [min y - r, max y + c) x [z0, z1 + g];
//   'F'      the same test down from z0 to z1 - g;
//   'P'      a square column of half width r from z0 to z1 (R on the first
//            n layers when it stands on layer 0), at S's x and y;
//   'B'      a beam of half width w and half thickness t from S back to E
//            along x when E.x < S.x, else along y.
// A pillar may start and end in one layer.  Every index is clipped to the
// grid; any other letter, or ends in the other order, draw what their
// ranges hold (possibly nothing).  Throws LibOrn::Errors::Fatal when the
// mask does not hold Xo*Yo*Zo bits.
void generateSupportElement(const t_SupportElementSizes &sizes, const t_Voxel &start, const t_Voxel &end,
                            char type, const t_Voxel &fineSizes, std::vector<bool> &mask);

// The resin job's form: the settings read from the resin service.
template <class T_Service>
void generateSupportElement(const T_Service *service, float pixelsPerMM, const t_Voxel &start,
                            const t_Voxel &end, char type, const t_Voxel &fineSizes, std::vector<bool> &mask)
{
  generateSupportElement(supportElementSizes(pillarSettingsOf(*service), pixelsPerMM), start, end, type,
                         fineSizes, mask);
}

} // namespace PillarsBridges
