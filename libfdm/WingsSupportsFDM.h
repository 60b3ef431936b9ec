#pragma once
// Wing supports: thin vertical walls ("wings") that start a little below
// each overhang point and grow down slice by slice until they reach the bed
// or land on the print, joined to their points by short connectors.  Groups
// of points first get cradles (libfdm/SupportsCradles.h); the points left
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
  ~WingsSupportsFDM() override;

  void setMetrics(const MetricsFDM *metrics) override { m_Metrics = metrics; }
  void setNumSlices(int) override {}
  void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &origin) override { m_WorldCorner = origin; }
  void setArcTolerance(double tolerance) override { m_ArcTolerance = tolerance; }
  void setSettings(EnumerableSettings *settings) override { m_Settings = settings; }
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

private:
  // The shield and the dilated surfaces of slice i (slices in increasing
  // order: the shield of a slice grows from the one below).
  void generateShield(uint32_t i);
  void dilateSurfaces(uint32_t i);
  void seed();
  float setting(const char *key, float fallback) const;
  // Phase 2 of one wall u of slice s + 1 (WingsSupportsFDMPropagation.cpp).
  void continueWall(int s, t_wall_nfo &u, SegmentTree &T1, SegmentTree &T2,
                    const SupportsCommon::t_Region &surf, const SupportsCommon::t_Region &shield);
  void endChain(int s, t_wall_nfo &u, bool withBottom);
  void wallContribution(const t_wall_nfo &w, float N, float Rw, float Wm, ClipperLib::Paths &out) const;
  void connectorBars(int d, float zbottom, float ztop, ClipperLib::Paths &bars) const;

  const MetricsFDM *m_Metrics = nullptr;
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
  EnumerableSettings *m_Settings = nullptr;
  // Preparation: the trees until every slice has its shield and surfaces.
  t_Trees m_Trees;
  uint32_t m_Prepared = 0;
  ClipperLib::Paths m_PreviousShield;
  LibOrn::Memory::Pointer::AutoPtr<CradleParameters> m_CradleParameters;
  bool m_Started = false;
  bool m_Seeded = false;
};
