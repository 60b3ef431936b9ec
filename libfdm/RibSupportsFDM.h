#pragma once
// Rib supports: thin vertical walls of one extrusion width that hold
// overhangs inside the print (between printed walls, under a top cover
// over sparse infill).  A rib starts at each required point, runs to the
// nearest solid surface or to a nearby rib, and is carried down slice by
// slice: its anchored end follows what it leans on, its free end recedes by
// at most the rib slope (`inner_support_rib_angle`) per layer, and it ends
// where it meets printed material or leaves the part.
//
// The internal structure: inside() is true, so the points and the surfaces
// it is started on are the printed (true) surfaces.  step(): the first call
// registers where ribs start, each further call one slice from the top
// down.  Results are deterministic (the start order is shuffled with a
// generator seeded with 42 for every slice).  Everything runs on the
// pipeline's thread.
//
// Units: slice grid units; heights in mm.

#include "LibOrn/Math/Tuple.h"
#include "libcore/SegmentTree.h"
#include "libfdm/SupportStructure.h"

#include <clipper/clipper.hpp>

#include <list>
#include <vector>

// What the rib supports read of the settings.  The defaults are the keys'
// fallbacks for a 0.4 mm nozzle on a 0.001 mm grid.
struct t_RibSupportsParameters
{
  float xyMmPerInt = 0.001f; // mm per grid unit, > 0
  float nozzle = 400.0f;     // nozzle of "support_extruder", grid units, > 0
  // "inner_support_rib_angle", degrees: free ends recede by the slope of
  // 90 - value, 0 < value < 90.
  float ribAngle = 45.0f;
};

// The record of a run, with the keys' fallbacks.  A support extruder the
// printer does not have is a Fatal error naming the setting.
t_RibSupportsParameters ribSupportsParameters(const MetricsFDM &settings);

class RibSupportsFDM : public SupportStructure
{
public:
  typedef LibOrn::Math::Tuple<float, 2> v2f;

  struct t_attachement_point
  {
    int x = 0, y = 0; // grid
    int slice = 0;
  };

  // One rib segment in one slice.
  struct t_wall_nfo
  {
    t_wall_nfo *below = nullptr;            // continuation in the slice below
    t_wall_nfo *above = nullptr;            // the segment this one continues
    std::vector<ClipperLib::IntPoint> path; // exactly two points
    int snapped = 1;                        // end (0 or 1) leaning on a surface or a rib
    t_wall_nfo *snapped_wall = nullptr;     // the rib the snapped end leans on; null: a surface
    bool attached = false;                  // the snapped end leans directly on a surface
    float height = 0.0f;                    // mm from the rib's top down to this slice
    bool deleted = false;                   // the rib does not continue below
    float hanging_length = 0.0f;            // longest chain of ribs leaning on this one, grid units
    float anchor_distance = 0.0f;           // from the free end through the ribs leaned on to the surface
  };

  RibSupportsFDM() {}
  // A structure made from its record: setMetrics is then not needed.
  explicit RibSupportsFDM(const t_RibSupportsParameters &parameters) : m_Parameters(parameters) {}

  // Reads the record (see ribSupportsParameters); the metrics need not
  // outlive the call.
  void setMetrics(const MetricsFDM *metrics) override;
  void setNumSlices(int) override {}
  void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &origin) override { m_WorldSpace = origin; }
  void setArcTolerance(double tolerance) override { m_ArcTolerance = tolerance; }
  // The ribs read nothing of the job's settings.
  void setSettings(EnumerableSettings *) override {}
  void start(const t_Trees &trees, const t_SlicePaths &surfaces, const std::vector<t_overhang_point> &points,
             const SlicingPlan *plan) override;
  bool step() override;
  void done() override {}
  float progress() override;
  bool inside() override { return true; }
  // Replaces `lines` with the ribs of the slice clipped to the contours and
  // out of the surfaces; `polygons` untouched.
  void getPaths(int slice, float bottom, float top, ClipperLib::Paths &lines, ClipperLib::Paths &polygons,
                const ClipperLib::Paths &contours, const ClipperLib::Paths &surfaces) override;

  static float computeSnapPos(const t_wall_nfo *w, const v2f &p);
  static void updateDistances(t_wall_nfo &w);
  static bool isDetached(const t_wall_nfo &w);
  static const t_wall_nfo *root(const t_wall_nfo *w);

  // Read by the tests.
  const std::vector<std::list<t_wall_nfo>> &walls() const { return m_Walls; }

private:
  void processSlice(int s);
  void carryDown(int s, t_wall_nfo &w, SegmentTree &T, SegmentTree &T2, float noz, float thick);
  void startRibs(int s, SegmentTree &T, SegmentTree &T2);

  t_RibSupportsParameters m_Parameters;
  const SlicingPlan *m_Plan = nullptr;
  int m_CurrentSlice = -1;
  std::vector<t_overhang_point> m_Points;
  t_SlicePaths m_DilatedSurfaces;
  t_SlicePaths m_Surfaces;
  std::vector<SegmentTree> m_SurfaceTrees;
  std::vector<std::vector<t_attachement_point>> m_AttachementPoints;
  std::vector<std::list<t_wall_nfo>> m_Walls;
  double m_ArcTolerance = 0.25;
  LibOrn::Math::Tuple<float, 2> m_WorldSpace;
  bool m_Registered = false;
};
