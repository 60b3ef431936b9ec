#pragma once
// Finds where a sliced filament print hangs over empty space: the points
// that a support structure must hold, ordered by height, with the free room
// below each of them.
//
// Input: the toolpath tree of every slice and, per slice, the region the
// slice rests on (its support surface).  Vertices of the tool paths that lie
// outside that region overhang; along each free stretch the required points
// are chosen so that no unsupported span exceeds the maximum bridge length
// (`support_max_bridge_len_mm`) nor departs from its chord by more than
// 1 mm, then points closer than `support_spacing_min_mm` are thinned out.
//
// Units: positions in slice grid units (xy_mm_per_int mm) from the world
// corner, heights and free distances in mm.  Runs on the calling thread; the
// detector keeps no state between runs: what it reads of the settings comes
// in its record, made once per run.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "libcore/OverhangPoint.h"
#include "libfdm/SupportStructure.h"

#include <clipper/clipper.hpp>

#include <vector>

class MetricsFDM;
class SlicingPlan;

// What the detection reads of the settings.  The defaults are the keys'
// fallbacks for a 0.4 mm nozzle on a 0.001 mm grid.
struct t_OverhangDetectorParameters
{
  // The settings' field grid: nx * ny * nz voxels, x fastest; the first
  // byte of a voxel is its value.
  typedef LibOrn::Memory::Array::Array3D<LibOrn::Math::Tuple<unsigned char, 4>> t_Field;

  // "support_max_bridge_len_mm": the longest free span and the spacing of
  // the samples along an edge, mm; 0 or less samples nothing.
  float maxBridgeLenMm = 10.0f;
  // "support_spacing_min_mm": the smallest distance between kept points, mm.
  float spacingMinMm = 2.0f;
  // The nozzle of "support_extruder", grid units, > 0.
  float nozzle = 400.0f;
  // "support_infills": the infill paths of an external support are examined too.
  bool infills = false;
  // "support_overhang_overlap_fraction": the free-distance test widens by
  // 1 - value.
  float overlapFraction = 0.0f;
  // "support_interdiction_field": voxels above 0.75 clear `required`; an
  // empty field tests nothing.  The box it spans, mm, must not be empty
  // with a field.
  t_Field interdiction;
  LibOrn::Geometry::AAB<3, float> interdictionBoxMm;
};

// The record of a run: the keys above with their fallbacks.  A support
// extruder the printer does not have is a Fatal error naming the setting.
t_OverhangDetectorParameters overhangDetectorParameters(const MetricsFDM &settings);

class OverhangDetectorFDM
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef SupportStructure::t_Trees t_Trees;
  typedef SupportStructure::t_SlicePaths t_SlicePaths;

  // mmPerInt: xy_mm_per_int (> 0); worldCorner: world position (mm) of the
  // grid origin.
  OverhangDetectorFDM(float mmPerInt, v2f worldCorner, const t_OverhangDetectorParameters &parameters);

  // Appends the points of every slice (trees fixes the number of slices;
  // surfaces and plan must cover them) to `points`; `inside` for a support
  // standing inside the part (then surfaces are the printed areas, the
  // surface of slice k - 1 holds slice k, and free distances stay FLT_MAX).
  void run(t_Trees trees, const t_SlicePaths &surfaces, const SlicingPlan *plan,
           std::vector<t_overhang_point> &points, bool inside);

  // The points of one slice: `support` is what the slice rests on, `core`
  // the same eroded by half a nozzle.  Paths too short to have a direction
  // (closed with fewer than 3 vertices, open with fewer than 2) are skipped.
  void detectOverhangPoints(int slice, const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &tree,
                            const ClipperLib::Paths &support, const ClipperLib::Paths &core, bool inside,
                            std::vector<t_overhang_point> &out) const;
  // Marks the vertices of one path that must be held (and counts them as
  // supported): both ends of a free open path, and cuts along every free
  // stretch.  outline must not be empty.
  void detectRequiredPoints(bool closed, const std::vector<v2i> &outline, std::vector<bool> &supported,
                            std::vector<bool> &required) const;
  // Keeps, from a list ordered by height, the points at least
  // `support_spacing_min_mm` from every point kept before.
  void filterClosebyPoints(const SlicingPlan *plan, const std::vector<t_overhang_point> &in,
                           std::vector<t_overhang_point> &out) const;
  // The free room below every point (mm; FLT_MAX when nothing blocks it
  // within 100 mm), from the surfaces of the slices below.
  void determineFreeDistances(const t_Trees &trees, const t_SlicePaths &surfaces, const SlicingPlan *plan,
                              std::vector<t_overhang_point> &points) const;

  // Lower slice first.
  static bool lowerFirst(const t_overhang_point &a, const t_overhang_point &b) { return a.slice < b.slice; }

private:
  void subdivide(bool closed, const std::vector<v2i> &outline, std::vector<bool> &supported,
                 std::vector<bool> &required, int left, int right) const;
  void applyInterdiction(const SlicingPlan *plan, std::vector<t_overhang_point> &points) const;

  float m_DeviationMm = 1.0f;
  float m_MmPerInt;
  v2f m_WorldCorner;
  t_OverhangDetectorParameters m_Parameters;
  float m_MaxBridgeLenMm = 0.0f;
};
