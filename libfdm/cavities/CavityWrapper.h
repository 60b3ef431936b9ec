#pragma once
// The internal cavity of one brush as the toolpath processor sees it:
// converts between the slice grid and the integer micrometres of the cavity
// engine, collects each slice's region to hollow, runs the nested-cavity
// engine from the top slice down (one slice per step) and hands back per
// slice the wall paths with their print order, two sets of bridge lines and
// the part of the region no cavity reaches (which gets sparse infill).
//
// Threads: addCavityRegion may run for different slices side by side (each
// slice has its own store); the steps (setMetrics, setNumSlices,
// processSlice in order, getPaths) run on one thread at a time.

#include "libfdm/Cavity.h"
#include "libfdm/cavities/CavityMaker.h"

#include <memory>
#include <vector>

class SuperCavityMaker;

// What the cavity works from: the job's choices (the constructor's
// arguments) and what it reads of the printer's settings (setMetrics).  The
// defaults are a one-level cavity of brush 0 for a 0.4 mm nozzle on a
// 0.001 mm grid.
struct t_CavityParameters
{
  int brush = 0;                      // the brush hollowed, 0..255
  double halfNozzleMm = 0.2;          // kept for reference: the bead width comes from nozzleDiameterMm
  double minErosionThicknessMm = 1.0; // parts of a level thinner than this get no cavity, mm
  double minTubularity = 0.0;         // lower bound of the engine's shape tubularity
  int numLevels = 1;                  // nested cavity levels, clamped to 1..20
  bool singleWall = true;             // one wall between two levels, else a wall each
  CavityMaker::e_TearingMethod method = CavityMaker::Cross;
  // The printer's part:
  float xyMmPerInt = 0.001f;     // mm per grid unit, > 0
  float nozzleDiameterMm = 0.4f; // of the brush's "infill_extruder_", mm, > 0: twice the bead's half width
  int tool = 0;                  // the brush's "infill_extruder_", 0..63: the tool of the wall paths
};

// `base` with the printer's part read for base.brush (held in 0..255).
t_CavityParameters cavityParameters(const MetricsFDM &settings, t_CavityParameters base);

class CavityWrapper : public Cavity
{
public:
  // numLevels: nested cavity levels, clamped to 1..20 (a job asking for 0
  // makes no cavity at all).  halfNozzleMm is kept for reference: the bead
  // width comes from the metrics.  The printer's part comes with setMetrics.
  CavityWrapper(int brush, double halfNozzleMm, double minErosionThicknessMm, double minTubularity,
                int numLevels, bool singleWall, CavityMaker::e_TearingMethod method);
  // A wrapper made from its whole record, its engine made at once:
  // setMetrics is then not needed (it would read the printer's part again).
  explicit CavityWrapper(const t_CavityParameters &parameters);
  ~CavityWrapper() override;

  // Reads the printer's part of the record (see cavityParameters) and makes
  // a new engine; the metrics need not outlive the call.
  void setMetrics(const MetricsFDM *metrics) override;
  void setNumSlices(int num) override;
  // Adds the opening by the half bead width of `region` less `keep`.  Before
  // setMetrics it throws LibOrn::Errors::Fatal.
  void addCavityRegion(int slice, const ClipperLib::Paths &region, const ClipperLib::Paths &keep) override;
  // step 0..n-1 handles slice n - 1 - step; the engine runs one slice ahead.
  void processSlice(int step) override;
  // z and metrics are not read: the tool of the walls is the record's.
  void getPaths(int slice, double z, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                std::vector<PathDependency> &deps, ClipperLib::Paths &bridgesA, ClipperLib::Paths &bridgesB,
                ClipperLib::Paths &notCovered, MetricsFDM *metrics) override;

  int numLevels() const { return m_Parameters.numLevels; }
  const t_CavityParameters &parameters() const { return m_Parameters; }
  // The micrometre path in grid units: rounded, repeats dropped, closed
  // again when `close`; fewer than two points give an empty path.
  void rescalePath(const ClipperLib::Path &in, ClipperLib::Path &out, bool close) const;
  // A cavity path as a printed path of the record's tool; a path of fewer
  // than two grid points gives a path with an empty outline, keeping
  // indices aligned.
  LibOrn::Memory::Pointer::AutoPtr<Path> CLPathToPath(const ClipperLib::Path &path, bool cyclic) const;
  // The uncovered remainder without its thin parts, shrunk by the half width.
  ClipperLib::Paths cleanComplement(const ClipperLib::Paths &complement) const;
  // Micrometres per grid unit (-1 before setMetrics), half bead width.
  double scale() const { return m_Scale; }
  unsigned halfWidth() const { return m_HalfWidth; }
  const ClipperLib::Paths &region(int slice) const { return m_SliceRegions[size_t(slice)]; }
  // The final cavity paths of a level on a slice (micrometres), after processSlice.
  const ClipperLib::Paths &cavity(int level, int slice) const
  {
    return m_SliceCavities[size_t(level)][size_t(slice)];
  }

private:
  void computeDependenciesBetweenCavitiesWalls(int slice,
                                               std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &paths,
                                               std::vector<PathDependency> &deps) const;
  void takeSliceResults(int k, bool previous);
  // The scale and the engine from the record's printer part.
  void makeEngine();

  t_CavityParameters m_Parameters; // numLevels already clamped
  double m_Scale = -1.0;
  int m_NumSlices = 0;
  unsigned m_HalfWidth = 0;
  std::vector<std::vector<ClipperLib::Paths>> m_SliceCavities;
  std::vector<std::vector<std::vector<ClipperLib::Path>>> m_SliceWallsQueryPoints;
  std::vector<ClipperLib::Paths> m_SliceRegions;
  std::vector<ClipperLib::Paths> m_SliceComplements;
  std::vector<ClipperLib::Paths> m_SliceBridgesA, m_SliceBridgesB;
  std::unique_ptr<SuperCavityMaker> m_Maker;
};
