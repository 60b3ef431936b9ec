#pragma once
// The foam infill: space is divided into cells around seed points drawn by
// a deterministic random octree on the GPU, each point belonging to the
// seed nearest under a cone-shaped gauge (the cone of the overhang angle),
// so the cell walls print without overhangs.  The seed density follows the
// brush's density (constant, per layer or a field); "kgon_x_shrink_" and
// "infill_angle_" stretch the cells across a horizontal direction.  Every
// slice sees the same 3D foam.  One pass.
//
// Settings of the brush (keys end in the brush number): "infill_percentage_"
// (unit 0), "infill_angle_" (unit 1), "kgon_x_shrink_" (unit 2),
// "kgon_min_angle_", "kgon_norm_alpha_", "pfoam_min_percentage_".

#include "libinfiller/CellularInfiller.h"
#include "libinfiller/PolyhedralCells.h"

class PolyFoamInfiller : public CellularInfiller
{
public:
  void setupContext_preShader(void *context, int brush) override;
  void setupContext_postShader(void *context, int brush) override;
  int numPasses() const override { return 1; }
  // Sizes the cells, builds the cone, its cell ordering and the ordering
  // texture, sets the foam uniforms and binds the textures.  Logs the base
  // cell size and the cone on standard error.
  void setupPass(void *context, int pass, int slice, float z, int brush) override;

  // Smallest value of the brush's density over the whole print (%):
  // the constant, the smallest key value, or the smallest field texel
  // mapped to the setting's range; FLT_MAX when there is none.
  float getMinDensity(int brush) const;
  // The base cell size (mm) of `brush` (1 / J, 100 when J < 0.01) and the
  // width factor of the seed density (0.4 mm / bead, times the anisotropy
  // fit when density and shrink are both constants).
  void cellSizing(int brush, float &cellMM, float &widthAdjust) const;
  // The cone and cell ordering of `brush` (what setupPass uploads).
  void buildCone(int brush, t_cone_nfo &cone, std::vector<std::pair<float, Vec3<int>>> &ordering,
                 float &apex) const;
};

class PolyFoamInfiller_fdm : public CellularInfillerBase_fdm<PolyFoamInfiller>
{
};
