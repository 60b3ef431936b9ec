#pragma once
// Adhesion aids of the first layer: the brim (loops around the first slice
// with content, joined with the prime tower when they meet) and the raft
// (layers of diagonal lines under the part and the tower).  Reads the
// settings and the processor's arc tolerance as start() sets it.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Layer.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <set>
#include <vector>

class MetricsFDM;
class ShieldTowerBuilder;
class SlicingPlan;

// The raft's line spacing across the rectangle of corners a and b (mm): the
// diagonal divided by max(2, floor(diagonal / spacing) + 1).
float computeGap(const LibOrn::Math::Tuple<float, 2> &a, const LibOrn::Math::Tuple<float, 2> &b,
                 float spacing);
// The end, on one side (false: the side of B.x / A.y, true: the side of A.x
// / B.y), of the part of the line y = c + slope x inside the rectangle with
// the corners A and B (mm).
LibOrn::Math::Tuple<float, 2> findPoint(const bool &side, const float &c, const float &slope,
                                        const LibOrn::Math::Tuple<float, 2> &A,
                                        const LibOrn::Math::Tuple<float, 2> &B);

class BrimRaftBuilder
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Geometry::AAB<2, int> t_Box2i;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef LibOrn::Memory::Array::Array<t_TreePtr> t_Trees;

  // All three must outlive the object; the arc tolerance is read at each use.
  BrimRaftBuilder(const MetricsFDM *metrics, const double &arcTolerance, const ShieldTowerBuilder &tower)
      : m_Metrics(metrics), m_ArcTolerance(arcTolerance), m_Tower(tower)
  {
  }

  // The zigzag of one raft island (grid points, piece after piece), lines
  // `spacingMM` apart at 45 degrees (direction picks which diagonal).
  void createRaft(bool direction, const ClipperLib::Paths &island, std::vector<v2i> &out,
                  float spacingMM) const;
  // Adds the brim loops to the root of the first tree with content, around
  // its footprint (clipped by the shield when there is one).
  void addBrim(const t_Trees &trees, int numSlices, const std::set<int> &extruders, t_Box2i box,
               const ClipperLib::Paths &shieldFootprint) const;
  // Appends the raft layers to `layers`, top raft layer first, under the
  // lowest layer already there (under the first slice's footprint).
  void addRaftLayers(const SlicingPlan *plan, const t_Trees &trees, int numSlices,
                     const std::set<int> &extruders, t_Box2i box, std::vector<t_LayerPtr> &layers) const;

private:
  // What lies on the bed: slice `first`'s footprint, or with curved slicing
  // the union of every slice's (paths of the excluded types left out).
  void bedFootprint(const t_Trees &trees, int numSlices, int first, uint32_t excludedTypes,
                    ClipperLib::Paths &out) const;

  const MetricsFDM *m_Metrics;
  const double &m_ArcTolerance; // grid units
  const ShieldTowerBuilder &m_Tower;
};
