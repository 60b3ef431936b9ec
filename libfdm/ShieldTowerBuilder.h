#pragma once
// The shield (closed loops around the whole print on every layer) and the
// prime tower (a rectangle beside the print that every extruder primes
// into): their outlines and paths.  Reads the settings and the processor's
// arc tolerance and widest nozzle as start() sets them.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <set>

class MetricsFDM;
class SlicingPlan;

class ShieldTowerBuilder
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Geometry::AAB<2, int> t_Box2i;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Array::Array<t_TreePtr> t_Trees;

  // All three must outlive the object; the two values are read at each use.
  ShieldTowerBuilder(const MetricsFDM *metrics, const double &arcTolerance, const float &maxNozzleDiameter)
      : m_Metrics(metrics), m_ArcTolerance(arcTolerance), m_MaxNozzleDiameter(maxNozzleDiameter)
  {
  }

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
  // A bed position (mm) as a grid point of the part: the box centre plus the
  // position relative to the bed centre, the part offset taken back so that
  // the G-code writer's part-to-bed conversion lands on the bed position.
  v2i bed2part(const t_Box2i &box, v2f p) const;

private:
  const MetricsFDM *m_Metrics;
  const double &m_ArcTolerance;     // grid units
  const float &m_MaxNozzleDiameter; // grid units
};
