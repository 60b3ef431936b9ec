#pragma once
// The CPU line infiller of filament prints: straight lines at +45 and -45
// degrees whose positions shift with the slice height, so that across the
// layers each line family sweeps an inclined plane and the infill is a 3D
// lattice rather than a stack of identical layers.
//
// Its spacing follows the brush's density ("infill_percentage_<brush>").
// A density that varies with height changes the pattern in steps of 10 %;
// between two steps the lines slide progressively from the sparser grid
// towards the denser one.  One instance serves one brush.
//
// Lengths are integer slice units (xy_mm_per_int mm) unless stated; heights
// are mm.

#include "libinfiller/InfillSetting.h"
#include "libinfiller/Infiller.h"

#include <array>

// What the progressive lines read of a brush's settings.
struct t_ProgressiveParameters
{
  float beadWidthMm = 0.4f;  // the pattern's wall (infillerWallThickness_mm), > 0
  float gridStepMm = 0.001f; // xy_mm_per_int, > 0
  // "infill_percentage_", percent, constant or per height.
  t_InfillSetting density = t_InfillSetting::percent(20.0f);
};

class ProgressiveInfiller : public virtual Infiller
{
public:
  ProgressiveInfiller() {}
  explicit ProgressiveInfiller(const t_ProgressiveParameters &parameters) : m_Parameters(parameters) {}

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_ProgressiveParameters &parameters) { m_Parameters = parameters; }
  const t_ProgressiveParameters &parameters() const { return m_Parameters; }

  // Each set keeps its own slice state; the settings are only read.
  bool fillsOnAnyThread() const override { return true; }

  void setNumSlices(int count) override { m_NumSlices = count; }
  void setCoordSpaces(const v3f &, const v3f &, const v3f &, const v3f &, const v3f &, const v3f &) override
  {
  }
  // Forces the spacing to be computed again at the next slice.
  void prepareInfill(int brush) override { m_RecomputeSpacing = true; }
  void terminateInfill(int brush) override {}
  // Updates the spacing for a slice whose bottom is z mm (box and thickness
  // unused).  A constant density is computed once per brush.
  void prepareInfillForSlice(int slice, const LibOrn::Geometry::AAB<2, int> &box, float z, double thickness,
                             int brush) override;
  // Appends exactly two groups: lines of direction (1, -1), then lines of
  // direction (1, 1), clipped to `surface` (at least one contour; assertion
  // "!surface.empty()").  True (and no group) when the density is below
  // 1 %; false when the spacing is negative.
  bool generateInfill(int slice, float z, double thickness, int brush, const ClipperLib::Paths &surface,
                      std::vector<ClipperLib::Paths> &out) override;

  // The spacings (grid units) for a density in percent: the sparse step, the
  // exact density and the dense step (all three the same when not
  // `stepped`); (0, 0, 0) below 1 %.  Uses the bead width and the grid
  // step of the record.
  std::array<float, 3> computeSpacing(int slice, float density, bool stepped, int brush) const;

  const std::array<float, 3> &spacing() const { return m_Spacing; }

protected:
  t_ProgressiveParameters m_Parameters;
  int m_NumSlices = 0;
  std::array<float, 3> m_Spacing{{0.0f, 0.0f, 0.0f}};
  bool m_RecomputeSpacing = true;
};
