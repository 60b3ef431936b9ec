#pragma once
// The shield (closed loops around the whole print on every layer) and the
// prime tower (a rectangle beside the print that every extruder primes
// into): their outlines and paths.  Reads the record of its settings,
// filled once per run.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Nozzles.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <set>
#include <vector>

class MetricsFDM;
class SlicingPlan;

// What the shield and the tower read.  The defaults are the settings' own,
// on a grid of 0.001 mm; lengths in mm unless named otherwise.
struct t_ShieldTowerParameters
{
  float xyMMPerInt = 0.001f;        // mm per grid unit, > 0
  double arcTolerance = 1.414;      // of round offsets, grid units, > 0
  float maxNozzleDiameter = 400.0f; // widest nozzle of the run, grid units; 0: no tower
  t_Nozzles nozzles;
  // The shield: loops shield_distance_to_part_mm off the print.
  bool genShield = false;
  float shieldDistanceMM = 2.0f;
  int shieldNumContours = 1;     // loops per layer
  int shieldBrimNumContours = 3; // more loops on the first layer
  // Colour mixing runs (MetricsFDM::mixingWillBeUsed): the shield rings
  // the convex hull and takes as many loops as purging the mixing nozzle
  // needs.
  bool mixing = false;
  int mixCount = 1;      // filaments extruder 0 mixes, 1..5
  int extruderCount = 1; // 1..64
  float purgeVolumeMM3 = 24.0f;
  // Minimum layer time (enable_min_layer_time) by the tower (method 0) or
  // the shield (method 1): they slow down to last it.
  bool minLayerTime = false;
  int minLayerTimeMethod = 0;
  // Per slice of the plan, at its middle height: min_layer_time_sec and
  // print_speed_mm_per_sec (both > 0).
  struct t_Slice
  {
    double minLayerTimeSec = 3.0;
    double printSpeedMMs = 40.0;
  };
  std::vector<t_Slice> slices;
  // The tower: a rectangle of the given sides with a brim, beside the
  // part's lower left corner or centred at a bed position.
  float towerSideXMM = 10.0f;
  float towerSideYMM = 15.0f;
  int towerBrimNumContours = 12;
  bool towerAtLocation = false;
  LibOrn::Math::Tuple<float, 2> towerLocationMM = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f);
  // The bed (bed_size_*_mm) and the part's offset on it
  // (bed_part_offset_*_mm).
  LibOrn::Math::Tuple<float, 2> bedSizeMM = LibOrn::Math::Tuple<float, 2>(100.0f, 100.0f);
  LibOrn::Math::Tuple<float, 2> bedPartOffsetMM = LibOrn::Math::Tuple<float, 2>(0.0f, 0.0f);

  // The values of slice `slice` (0 .. slices.size() - 1; the assertion
  // "slice > -1 && slice < int(slices.size())" otherwise).
  const t_Slice &at(int slice) const;
};

// The record of a run over the slices of `plan`, with the run's arc
// tolerance and widest nozzle (grid units).
t_ShieldTowerParameters shieldTowerParameters(const MetricsFDM &settings, const SlicingPlan &plan,
                                              double arcTolerance, float maxNozzleDiameter);

class ShieldTowerBuilder
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Geometry::AAB<2, int> t_Box2i;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Array::Array<t_TreePtr> t_Trees;

  explicit ShieldTowerBuilder(const t_ShieldTowerParameters &params = t_ShieldTowerParameters())
      : m_Params(params)
  {
  }
  const t_ShieldTowerParameters &parameters() const { return m_Params; }

  // Adds the shield loops to the root of every tree; out receives the
  // shield's footprint on the first layer.
  void generateShield(const SlicingPlan *plan, t_Trees &trees, ClipperLib::Paths &out) const;
  // The tower's rectangle (one path of four corners), empty without
  // extruders or nozzle width.
  void computeTowerOutline(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const;
  // The outline grown by the tower's brim and one nozzle width.
  void computeTowerFootprint(const std::set<int> &extruders, t_Box2i box, ClipperLib::Paths &out) const;
  // The lines extruder number `rank` prints in the tower on slice `slice`.
  void computeTowerPaths(int slice, const ClipperLib::Paths &outline, int rank,
                         const std::set<int> &extruders, ClipperLib::Paths &out) const;
  // The speed multiplier of the tower lines `lines` of slice `slice`
  // (grid units): 1, or below it (down to 0) when the tower keeps the
  // minimum layer time and would print faster than that alone.
  float towerSpeed(int slice, const ClipperLib::Paths &lines) const;
  // A bed position (mm) as a grid point of the part: the box centre plus the
  // position relative to the bed centre, the part offset taken back so that
  // the G-code writer's part-to-bed conversion lands on the bed position.
  v2i bed2part(const t_Box2i &box, v2f p) const;

private:
  t_ShieldTowerParameters m_Params;
};
