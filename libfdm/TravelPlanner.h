#pragma once
// Travel planning of one slice: the obstacles (perimeters, their inside and
// outside offsets, the avoided top covers), the router that leads a travel
// around them, the retraction rule, and travels put off to the end of a
// layer.  Reads the settings and the processor's widest nozzle and router
// bound as start() and the caller set them.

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

// The retraction rule of the ordering: settings, slice index, middle height
// of the slice (mm), the travel polyline, whether the router reported a
// crossing, the state the travel starts from, its end, and the type of the
// path it leads to -> true when the travel retracts.  Reads
// "travel_max_length_without_retract" at that height, and "support_retract"
// (must be declared: assertion "false") between two support paths.
bool shouldRetract(const MetricsFDM *metrics, int slice, double z,
                   const std::vector<LibOrn::Math::Tuple<int, 2>> &pts, bool crossed, const CurrentPos &from,
                   LibOrn::Math::Tuple<int, 2> to, PathType type);

// Acceptance filter of segment-tree queries on travel obstacles: true
// unless the segment belongs to set 1 (the inside offsets).
bool intersect_all_but_inner(void *segmentRef);

class TravelPlanner
{
public:
  typedef LibOrn::Math::Tuple<int, 2> v2i;
  typedef LibOrn::Memory::Pointer::AutoPtr<Path> t_PathPtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_TreePtr;
  typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
  typedef std::function<bool(const MetricsFDM *, int, double, const std::vector<v2i> &, bool,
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
    double z = 0.0; // mm, middle height of the slice
    CurrentPos from;
    v2i to;
    PathType type = PathType(0); // of the path the travel leads to
    int tool = -1;
    t_RetractRule rule;
    int index = 0; // placeholder position in the layer
  };

  // All three must outlive the object; the two values are read at each use.
  TravelPlanner(const MetricsFDM *metrics, const float &maxNozzleDiameter, const int &routerExpansionLimit)
      : m_Metrics(metrics), m_MaxNozzleDiameter(maxNozzleDiameter),
        m_RouterExpansionLimit(routerExpansionLimit)
  {
  }

  // The obstacles of a slice: perimeters of the nodes two levels below the
  // root, their inside and outside offsets, and the avoided top covers.
  void buildTravelData(const t_TreePtr &tree, const ClipperLib::Paths &topCovers, TravelData &td) const;
  // A travel polyline from `from` to `to` (both included) around the
  // contours; true when it crosses a perimeter (also when no route was
  // found within the router's bounds: then out is [from, to]; with
  // "travel_straight", when the straight line meets any contour).
  bool travelPath_core(int slice, v2i from, v2i to, const TravelData &td, std::vector<v2i> &out) const;
  // The routed travel as a path, retracting as the rule says.
  t_PathPtr travelPath(int slice, double z, const CurrentPos &from, const v2i &to, PathType type, int tool,
                       const t_RetractRule &rule, const TravelData &td) const;
  // Records the travel in `calls` (routed later by processTravels into
  // placeholder `index` of the layer); returns a null path.
  t_PathPtr travelPath_delayed(int slice, double z, const CurrentPos &from, const v2i &to, PathType type,
                               int tool, const t_RetractRule &rule, std::vector<t_travel_call> &calls,
                               int index) const;
  // Routes the recorded travels into their placeholders; empties calls.
  void processTravels(const t_LayerPtr &layer, const TravelData &td, std::vector<t_travel_call> &calls) const;

private:
  const MetricsFDM *m_Metrics;
  const float &m_MaxNozzleDiameter; // grid units
  const int &m_RouterExpansionLimit;
};
