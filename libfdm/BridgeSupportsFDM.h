#pragma once
// Bridge supports: a sparse scaffold under the overhang points.  Cradles
// (libsupports/SupportsCradles.h) first hang short bars under groups of points;
// the bridging search (libsupports/BridgingSearch.h) then lays horizontal
// bridges under the cradles and the remaining points and hangs everything
// on lower bridges or on pillars to the bed.  Once finished the scaffold
// graph becomes lists of 3D segments, and each slice cuts them at its
// height: a pillar is a small X cross, a bridge three parallel lines, a
// diagonal a moving cross, tips and connectors short dashes across the
// overhang, and a pillar on the bed gets octagonal anchor rings.
//
// Phases driven by step(): cradles (one per call), then one search
// iteration per call.  An external structure: inside() is false.
//
// Units: the geometry lists and connectors in mm (x, y = grid coordinates
// times xy_mm_per_int; z above the bottom of the first slice); cradle bars
// x, y in grid units, z in mm.  The track preview reads the lists.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/ScaffoldParametersFDM.h"
#include "libfdm/SupportStructure.h"
#include "libsupports/ScaffoldGraph.h"
#include "libsupports/SupportsCradles.h"

#include <utility>
#include <vector>

struct BridgeStep;

// What the bridge supports read of the settings.  The defaults are the
// keys' fallbacks for a 0.4 mm nozzle on a 0.001 mm grid.
struct t_BridgeSupportsParameters
{
  ScaffoldParametersFDM scaffold;  // the scaffold's numbers, for this nozzle and grid
  float xyMmPerInt = 0.001f;       // mm per grid unit, > 0
  float nozzleMm = 0.4f;           // nozzle of "support_extruder", mm, > 0: cradles, anchor ring step
  float minConnectorHeight = 2.0f; // "support_min_connector_height" of the job's settings, mm
  float maxConnectorHeight = 8.0f; // "support_max_connector_height" of the job's settings, mm
};

// The printer's part of the record (the scaffold, the grid and the nozzle),
// the connector heights kept from `base`.  A support extruder the printer
// does not have is a Fatal error naming the setting.
t_BridgeSupportsParameters bridgeSupportsParameters(const MetricsFDM &settings,
                                                    t_BridgeSupportsParameters base);
// The job's part (the connector heights; their fallbacks without
// settings), the rest kept from `base`.
t_BridgeSupportsParameters bridgeSupportsJobParameters(const EnumerableSettings *settings,
                                                       t_BridgeSupportsParameters base);

class BridgeSupportsFDM : public SupportStructure
{
public:
  typedef LibOrn::Math::Tuple<float, 2> v2f;
  typedef LibOrn::Math::Tuple<float, 3> v3f;

  BridgeSupportsFDM() {}
  // A structure made from its record: setMetrics and setSettings are then
  // not needed (each replaces its part of the record).
  explicit BridgeSupportsFDM(const t_BridgeSupportsParameters &parameters) : m_BridgeParameters(parameters) {}
  ~BridgeSupportsFDM() override;

  // Reads the record's part of the metrics (see bridgeSupportsParameters);
  // the metrics need not outlive the call.
  void setMetrics(const MetricsFDM *metrics) override;
  void setNumSlices(int) override {}
  void setWorldSpace(const LibOrn::Math::Tuple<float, 2> &origin) override { m_WorldCorner = origin; }
  void setArcTolerance(double tolerance) override { m_ArcTolerance = tolerance; }
  // Reads the connector heights (their fallbacks without settings).
  void setSettings(EnumerableSettings *settings) override;
  void start(const t_Trees &trees, const t_SlicePaths &supported, const std::vector<t_overhang_point> &points,
             const SlicingPlan *plan) override;
  bool step() override;
  void done() override;
  float progress() override { return 0.0f; }
  bool inside() override { return false; }
  // The slice's anchor rings go to `polygons`; `lines` is replaced by its
  // open lines.  Only the height range matters.
  void getPaths(int slice, float bottom, float top, ClipperLib::Paths &lines, ClipperLib::Paths &polygons,
                const ClipperLib::Paths &contours, const ClipperLib::Paths &supported) override;

  // The scaffold as the previewers draw it, one list per kind: bridges,
  // pillars, connectors, tips and diagonals (anchors are not drawn), each
  // segment in the lists' mm.
  std::vector<std::vector<std::pair<v3f, v3f>>> displayLists() const;

  t_BridgeSupportsParameters m_BridgeParameters;
  // The scaffold's numbers (a copy of the record's), made by start.
  LibOrn::Memory::Pointer::AutoPtr<ScaffoldParameters> m_Parameters;
  LibOrn::Memory::Pointer::AutoPtr<ScaffoldGraph> m_Graph;
  const SlicingPlan *m_SlicingPlan = nullptr;
  BridgeStep *m_BridgeStep = nullptr;
  CradlesStep *m_CradlesStep = nullptr;
  std::vector<t_overhang_point> m_Points;
  std::vector<std::pair<v3f, v3f>> m_Cradles;
  LibOrn::Memory::Array::Array<ClipperLib::Paths> m_Surfaces;
  std::vector<t_overhang_point> m_PointsAfterCradles;
  std::vector<std::pair<v3f, v3f>> m_BridgeSegments;
  std::vector<std::pair<v3f, v3f>> m_PillarSegments; // upper point first
  std::vector<LibOrn::Memory::Pointer::AutoPtr<t_connector>> m_Connectors;
  std::vector<std::pair<std::pair<v3f, v3f>, v2f>> m_TipSegments; // upper, lower, overhang direction
  std::vector<std::pair<v3f, v3f>> m_DiagonalSegments;            // upper point first
  std::vector<v3f> m_Anchors;
  double m_ArcTolerance = 0.25;
  LibOrn::Math::Tuple<float, 2> m_WorldCorner;
};
