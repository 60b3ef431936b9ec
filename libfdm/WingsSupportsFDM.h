#pragma once
// Wing supports: thin vertical walls ("wings") that start a little below
// each overhang point and grow down slice by slice until they reach the bed
// or land on the print, joined to their points by short connectors.  Groups
// of points first get cradles (libsupports/SupportsCradles.h); the points left
// over get a wall each, or a connector down to the print when the room
// below them is short.  Each wall is printed as a narrow triangle whose
// apex (the rib clamp) stiffens it; the first slice rings the structure
// with anchors.
//
// Phases driven by step(): the shield and the dilated surfaces (one slice
// per call, so that no call holds the interface long), cradles (one per
// call), seeding (one call), then one slice per call from the top down
// (WingsSupportsFDMPropagation.cpp).
// An external structure: inside() is false.  Everything runs on the
// pipeline's thread.
//
// Units: x, y of walls and paths in slice grid units; connector and cradle
// heights in mm above the bottom of the first slice (z0).

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libcore/SegmentTree.h"
#include "libfdm/SupportStructure.h"
#include "libfdm/SupportsCommon.h"
#include "libsupports/SupportsCradles.h"

#include <clipper/clipper.hpp>

#include <cfloat>
#include <list>
#include <set>
#include <vector>

// What the wing supports read of the settings.  The defaults are the keys'
// fallbacks for a 0.4 mm nozzle on a 0.001 mm grid.
struct t_WingsSupportsParameters
{
  float xyMmPerInt = 0.001f; // mm per grid unit, > 0
  float nozzle = 400.0f;     // N, the nozzle of "support_extruder", grid units, > 0
  // "support_wing_angle", degrees: the walls slope by 90 - value, 0 < value < 90.
  float wingAngle = 45.0f;
  // "support_wing_min_width", mm, > 0: the seed walls' length, the base of
  // the target width and the height scale of the taper.
  float wingMinWidth = 5.0f;
  // "support_wing_rib_width", mm, > 0: the cap of the rib clamps and the
  // depth scale of their ramp.
  float wingRibWidth = 5.0f;
  // "support_min_connector_height", mm: connectors only above this room;
  // walls start this far below their point.
  float minConnectorHeight = 2.0f;
  // "support_max_connector_height", mm, as the cradles read it, and as the
  // seeding does (points with this room get a wall): the two differ only
  // without the key, the seeding's fallback being 2 mm.
  float maxConnectorHeight = 8.0f;
  float seedMaxConnectorHeight = 2.0f;
  // "support_anchor_diameter" of the job's settings, mm: the extent of the
  // anchor rings on the first slice.
  float anchorDiameter = 2.0f;
};

// The printer's part of the record (all but anchorDiameter, kept from
// `base`), with the keys' fallbacks.  A support extruder the printer does
// not have is a Fatal error naming the setting.
t_WingsSupportsParameters wingsSupportsParameters(const MetricsFDM &settings, t_WingsSupportsParameters base);
// The job's part (anchorDiameter; its fallback without settings), the
// rest kept from `base`.
t_WingsSupportsParameters wingsSupportsJobParameters(const EnumerableSettings *settings,
                                                     t_WingsSupportsParameters base);

class WingsSupportsFDM : public SupportStructure
{
public:
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef LibOrn::Math::Tuple<int, 2> v2i;

  // One wall in one slice; records of a chain (a seed and its
  // continuations) point at each other across the slices' lists.
  struct t_wall_nfo
  {
    t_wall_nfo *below = nullptr;
    t_wall_nfo *above = nullptr;
    t_wall_nfo *bottom = nullptr;           // lowest wall of the chain, when it ended landing
    std::vector<ClipperLib::IntPoint> path; // the two ends, grid units
    int pinned_end = -1;                    // 0 or 1: the end lying on `host`; -1 none
    t_wall_nfo *host = nullptr;
    float host_param = 0.0f; // position of the pinned end along the host
    bool flipped = false;    // the chain is landing on the print
    float depth = 0.0f;      // mm below the top of the chain
    float height = FLT_MAX;  // mm above the lowest wall of the ended chain
    float width = 0.0f;      // target length, grid units
    bool merged = false;     // ended by merging into its host
    bool seed = true;
    float clamp = FLT_MAX;       // rib clamp length, grid units
    std::vector<int> connectors; // connector indices hanging from a seed
  };

  WingsSupportsFDM() {}
  // A structure made from its record: setMetrics and setSettings are then
  // not needed (each replaces its part of the record).
  explicit WingsSupportsFDM(const t_WingsSupportsParameters &parameters) : m_Parameters(parameters) {}
  ~WingsSupportsFDM() override;

  // Reads the record's part of the metrics (see wingsSupportsParameters);
  // the metrics need not outlive the call.
  void setMetrics(const MetricsFDM *metrics) override;
  void setNumSlices(int) override {}
  void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &origin) override { m_WorldCorner = origin; }
  void setArcTolerance(double tolerance) override { m_ArcTolerance = tolerance; }
  // Reads "support_anchor_diameter" (its fallback without settings).
  void setSettings(EnumerableSettings *settings) override;
  void start(const t_Trees &trees, const t_SlicePaths &supported, const std::vector<t_overhang_point> &points,
             const SlicingPlan *plan) override;
  bool step() override;
  void done() override {}
  float progress() override;
  bool inside() override { return false; }
  void getPaths(int slice, float bottom, float top, ClipperLib::Paths &lines, ClipperLib::Paths &polygons,
                const ClipperLib::Paths &contours, const ClipperLib::Paths &supported) override;

  // Continues every wall of slice s + 1 into slice s (nothing for the top
  // slice but the check of its seeds).
  void processSlice(int s);
  // Rib clamps of the ended chain whose lowest wall is w (in slice d + 1,
  // or in slice 0 when d is 0), upwards.
  void determineRibClamps(int d, t_wall_nfo *w);
  // |p - end0| / |end1 - end0|; 0 for a wall shorter than 1e-6.
  static float computeSnapPos(const t_wall_nfo *w, const v2f &p);

  // Read by the tests and the preview; the wall lists are set up by tests
  // between the seeding and the propagation.
  const std::vector<std::list<t_wall_nfo>> &walls() const { return m_Walls; }
  std::vector<std::list<t_wall_nfo>> &walls() { return m_Walls; }
  const std::vector<t_cradle> &cradles() const { return m_Cradles; }
  const std::vector<LibOrn::Memory::Pointer::AutoPtr<t_connector>> &connectors() const
  {
    return m_Connectors;
  }
  const std::set<int> &droppedConnectors() const { return m_DroppedConnectors; }
  const std::vector<t_overhang_point> &pointsAfterCradles() const { return m_PointsAfterCradles; }
  const t_WingsSupportsParameters &parameters() const { return m_Parameters; }

private:
  // The shield and the dilated surfaces of slice i (slices in increasing
  // order: the shield of a slice grows from the one below).
  void generateShield(uint32_t i);
  void dilateSurfaces(uint32_t i);
  void seed();
  // Phase 2 of one wall u of slice s + 1 (WingsSupportsFDMPropagation.cpp).
  void continueWall(int s, t_wall_nfo &u, SegmentTree &T1, SegmentTree &T2,
                    const SupportsCommon::t_Region &surf, const SupportsCommon::t_Region &shield);
  void endChain(int s, t_wall_nfo &u, bool withBottom);
  void wallContribution(const t_wall_nfo &w, float N, float Rw, float Wm, ClipperLib::Paths &out) const;
  void connectorBars(int d, float zbottom, float ztop, ClipperLib::Paths &bars) const;

  t_WingsSupportsParameters m_Parameters;
  const SlicingPlan *m_SlicingPlan = nullptr;
  CradlesStep *m_CradlesStep = nullptr;
  int m_CurrentSlice = 0;
  std::vector<t_overhang_point> m_Points;
  std::vector<t_cradle> m_Cradles;
  std::vector<t_overhang_point> m_PointsAfterCradles;
  std::vector<LibOrn::Memory::Pointer::AutoPtr<t_connector>> m_Connectors;
  std::set<int> m_DroppedConnectors;
  t_SlicePaths m_Shield;
  t_SlicePaths m_Surfaces;
  std::vector<SegmentTree> m_SurfaceTrees;
  std::vector<std::list<t_wall_nfo>> m_Walls;
  double m_ArcTolerance = 0.25;
  LibOrn::Math::Tuple<float, 2> m_WorldCorner;
  // Preparation: the trees until every slice has its shield and surfaces.
  t_Trees m_Trees;
  uint32_t m_Prepared = 0;
  ClipperLib::Paths m_PreviousShield;
  LibOrn::Memory::Pointer::AutoPtr<CradleParameters> m_CradleParameters;
  bool m_Started = false;
  bool m_Seeded = false;
};
