#pragma once
// Travel planning of one slice: the obstacles (perimeters, their inside and
// outside offsets, the avoided top covers), the router that leads a travel
// around them, the retraction rule, and travels put off to the end of a
// layer.  Reads the record of its settings, filled once per run.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/SegmentTree.h"
#include "libfdm/CurrentPos.h"
#include "libfdm/Layer.h"
#include "libfdm/Path.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <functional>
#include <vector>

class MetricsFDM;
class SlicingPlan;

// What the retraction rule reads: two lengths and, per slice of the plan,
// the values it takes at the slice's middle height.  The defaults are the
// settings' own, on a grid of 0.001 mm.
struct t_RetractParameters
{
  float xyMMPerInt = 0.001f;           // mm per grid unit, > 0
  float noRetractBelowLengthMM = 0.0f; // travel_no_retract_below_length: shorter crossings keep the filament
  // Per slice: travel_max_length_without_retract (mm) and support_retract.
  struct t_Slice
  {
    double maxLengthWithoutRetractMM = 20.0;
    bool supportRetract = true;
  };
  std::vector<t_Slice> slices;

  // The values of slice `slice` (0 .. slices.size() - 1; the assertion
  // "slice > -1 && slice < int(slices.size())" otherwise).
  const t_Slice &at(int slice) const;
};

// The retraction rule of the ordering: its record, the travel's slice (an
// index of params.slices; assertion otherwise), the travel polyline,
// whether the router reported a crossing, the state the travel starts
// from, its end, and the type of the path it leads to -> true when the
// travel retracts.
bool shouldRetract(const t_RetractParameters &params, int slice,
                   const std::vector<LibOrn::Math::Tuple<int, 2>> &pts, bool crossed, const CurrentPos &from,
                   LibOrn::Math::Tuple<int, 2> to, PathType type);

// Acceptance filter of segment-tree queries on travel obstacles: true
// unless the segment belongs to set 1 (the inside offsets).
bool intersect_all_but_inner(void *segmentRef);

// What the travel planner reads.  The defaults are the settings' own.
struct t_TravelParameters
{
  // The widest nozzle of the run (grid units, >= 0): obstacle offsets and
  // the router's steps scale with it.
  float maxNozzleDiameter = 400.0f;
  // Largest number of search states one travel may expand before the
  // router gives up and travels straight (reported as crossing); >= 1.
  int routerExpansionLimit = 4000;
  bool travelStraight = false; // travel_straight: no routing at all
  bool enableZLift = false;    // enable_z_lift: retracting travels may lift
  t_RetractParameters retract;
};

// The record of a run over the slices of `plan` (retraction values at each
// slice's middle height); "support_retract" must be declared (assertion
// otherwise).
t_TravelParameters travelParameters(const MetricsFDM &settings, const SlicingPlan &plan,
                                    float maxNozzleDiameter, int routerExpansionLimit);

class TravelPlanner
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef std::function<bool(const t_RetractParameters &, int, const std::vector<v2i> &, bool,
                             const CurrentPos &, v2i, PathType)>
      t_RetractRule;

  // Obstacles of the travels of one slice (built per layer by the ordering).
  struct TravelData
  {
    // One polygon edge: from vertex `vertex` of polygon `path` of set `set`
    // to the next vertex (cyclically).
    struct t_SegmentRef
    {
      int set = 0;
      int path = 0;
      int vertex = 0;
    };
    // 0 perimeters (simplified by 0.25 w), 1 perimeters offset by -0.75 w,
    // 2 perimeters offset by +2 w, 3 the avoided top covers.
    ClipperLib::Paths contours[4];
    // Sized once; the tree points into it.
    std::vector<t_SegmentRef> segments;
    // Index in `segments` of the first edge of each polygon, per set.
    std::vector<size_t> firstSegment[4];
    SegmentTree tree;
  };

  // A travel whose routing is put off to the end of its layer.
  struct t_travel_call
  {
    int slice = 0;
    CurrentPos from;
    v2i to;
    PathType type = PathType(0); // of the path the travel leads to
    int tool = -1;
    t_RetractRule rule;
    int index = 0; // placeholder position in the layer
  };

  explicit TravelPlanner(const t_TravelParameters &params = t_TravelParameters()) : m_Params(params) {}
  const t_TravelParameters &parameters() const { return m_Params; }

  // The obstacles of a slice: perimeters of the nodes two levels below the
  // root, their inside and outside offsets, and the avoided top covers.
  void buildTravelData(const t_TreePtr &tree, const ClipperLib::Paths &topCovers, TravelData &td) const;
  // A travel polyline from `from` to `to` (both included) around the
  // contours; true when it crosses a perimeter (also when no route was
  // found within the router's bounds: then out is [from, to]; with
  // travelStraight, when the straight line meets any contour).
  bool travelPath_core(int slice, v2i from, v2i to, const TravelData &td, std::vector<v2i> &out) const;
  // The routed travel of slice `slice` (an index of the retraction
  // record) as a path, retracting as the rule says.
  t_PathPtr travelPath(int slice, const CurrentPos &from, const v2i &to, PathType type, int tool,
                       const t_RetractRule &rule, const TravelData &td) const;
  // Records the travel in `calls` (routed later by processTravels into
  // placeholder `index` of the layer); returns a null path.
  t_PathPtr travelPath_delayed(int slice, const CurrentPos &from, const v2i &to, PathType type, int tool,
                               const t_RetractRule &rule, std::vector<t_travel_call> &calls, int index) const;
  // Routes the recorded travels into their placeholders; empties calls.
  void processTravels(const t_LayerPtr &layer, const TravelData &td, std::vector<t_travel_call> &calls) const;

private:
  t_TravelParameters m_Params;
};
