#pragma once
// Adhesion aids of the first layer: the brim (loops around the first slice
// with content, joined with the prime tower when they meet) and the raft
// (layers of diagonal lines under the part and the tower).  Reads the
// record of its settings, filled once per run.

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Layer.h"
#include "libfdm/Nozzles.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <vector>

class MetricsFDM;
class SlicingPlan;

// What the brim and the raft read.  The defaults are the settings' own, on
// a grid of 0.001 mm; lengths in mm unless named otherwise.
struct t_BrimRaftParameters
{
  float xyMMPerInt = 0.001f;   // mm per grid unit, > 0
  double arcTolerance = 1.414; // of round offsets, grid units, > 0
  t_Nozzles nozzles;
  // curved_slicing: the aids ring the shadow of every slice, not the first.
  bool curvedSlicing = false;
  // gen_shield: the brim stops at the shield.
  bool genShield = false;
  float brimDistanceToPrintMM = 1.0f;
  int brimNumContours = 4; // < 1: no brim
  int raftExtruder = 0;    // 0..63
  int raftLayers = 3;      // < 1: no raft
  int raftTopLayers = 2;   // the finer layers on top
  float raftMinSize = 15.0f;
  float raftXYMarginMM = 5.0f;
  float raftLayerHeightMM = 0.3f;
  float raftTopLayerHeightMM = 0.1f;
  float raftLinesSpacingMM = 1.0f;
  float raftTopLinesSpacingMM = 0.8f;
  float raftOffsetMM = 0.2f; // the gap between the raft and the part
  float raftSpeedMultiplier = 1.0f;
};

// The record of the settings, with the run's arc tolerance (grid units).
t_BrimRaftParameters brimRaftParameters(const MetricsFDM &settings, double arcTolerance);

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

  explicit BrimRaftBuilder(const t_BrimRaftParameters &params = t_BrimRaftParameters()) : m_Params(params) {}
  const t_BrimRaftParameters &parameters() const { return m_Params; }

  // The zigzag of one raft island (grid points, piece after piece), lines
  // `spacingMM` apart at 45 degrees (direction picks which diagonal).
  void createRaft(bool direction, const ClipperLib::Paths &island, std::vector<v2i> &out,
                  float spacingMM) const;
  // Adds the brim loops to the root of the first tree with content, around
  // its footprint (clipped by the shield when there is one), joined with
  // the prime tower's footprint (grid units; empty when no tower stands
  // beside the part) when the loops reach it.
  void addBrim(const t_Trees &trees, int numSlices, const ClipperLib::Paths &towerFootprint,
               const ClipperLib::Paths &shieldFootprint) const;
  // Appends the raft layers to `layers`, top raft layer first, under the
  // lowest layer already there: under the first slice's footprint and the
  // tower's (grid units; empty when the run prints no tower), a shield or
  // not.
  void addRaftLayers(const SlicingPlan *plan, const t_Trees &trees, int numSlices,
                     const ClipperLib::Paths &towerFootprint, std::vector<t_LayerPtr> &layers) const;

private:
  // What lies on the bed: slice `first`'s footprint, or with curved slicing
  // the union of every slice's (paths of the excluded types left out).
  void bedFootprint(const t_Trees &trees, int numSlices, int first, uint32_t excludedTypes,
                    ClipperLib::Paths &out) const;

  t_BrimRaftParameters m_Params;
};
