#pragma once
// The foam infill: space is divided into cells around seed points drawn by
// a deterministic random octree on the GPU, each point belonging to the
// seed nearest under a cone-shaped gauge (the cone of the overhang angle),
// so the cell walls print without overhangs.  The seed density follows the
// brush's density (constant, per layer or a field); "kgon_x_shrink_" and
// "infill_angle_" stretch the cells across a horizontal direction.  Every
// slice sees the same 3D foam.  One pass.
//
#include "libinfiller/CellularInfiller.h"
#include "libinfiller/PolyhedralCells.h"

// What the foam reads of a brush's settings (keys end in the brush number).
struct t_PolyFoamParameters
{
  t_CellularParameters cellular; // its density binds to texture unit 0
  float beadWidthMm = 0.4f;      // the pattern's wall (infillerWallThickness_mm), > 0
  // "infill_angle_", degrees (texture unit 1), and "kgon_x_shrink_",
  // 0.1..1 (unit 2): the direction and degree of the cells' anisotropy.
  t_InfillSetting angle = t_InfillSetting::degrees(0.0f);
  t_InfillSetting shrink{1.0f};
  float minAngle = 45.0f;      // "kgon_min_angle_", 30..60 degrees: the cone's overhang angle
  float normAlpha = 0.5f;      // "kgon_norm_alpha_", 0.1..0.9
  float minPercentage = 20.0f; // "pfoam_min_percentage_", 5..100
};

class PolyFoamInfiller : public CellularInfiller
{
public:
  PolyFoamInfiller() {}
  explicit PolyFoamInfiller(const t_PolyFoamParameters &parameters) { setParameters(parameters); }

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_PolyFoamParameters &parameters);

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

protected:
  t_PolyFoamParameters m_Foam; // its `cellular` is the base's record
};
