#pragma once
// The "Phasor" infill: plates drawn from phasor noise.  Two kernel grids
// (Phasor3DOptimizer), one whose kernels start along x and one along z,
// feed the phasor variant of the cell-field program, which paints plates
// and gaps; the base traces their borders.  The plate spacing follows the
// density, the directions "Infill direction" (theta) and "Inclination
// direction" (phi), spread by "Phasor isotropy".  Besides the kernels the
// program reads three 64^3 fields over the print box: the density, the
// orientation (phi, theta in radians per voxel) and a divergence weight.
//
// Serves filament (PhasorPlateInfiller_fdm, libfdm) and resin (libdlp)
// printing.  Main thread only.

#include "libinfiller/CellularInfiller.h"
#include "libinfiller/PhasorOptimizer.h"

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/Memory/AutoPtr.h"

// One field as the fragment program reads it.
struct t_phasor_field
{
  enum e_Type
  {
    e_Grid = 0,
    e_PerHeight = 1,
    e_Constant = 2
  };
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::GLHelpers::GLTexBuffer> buffer; // R32F
  float val = 0.0f;
  LibOrn::Math::Tuple<int, 3> size = LibOrn::Math::Tuple<int, 3>(0);
  LibOrn::Math::Tuple<float, 3> world_extent = LibOrn::Math::Tuple<float, 3>(0.0f);
  LibOrn::Math::Tuple<float, 3> world_corner = LibOrn::Math::Tuple<float, 3>(0.0f);
  float min = 0.0f, max = 0.0f;
  int type = e_Constant;
  // The values uploaded to `buffer`, kept for inspection.
  std::vector<float> values;
};

// A setting's value at a world position (mm): for a field the voxel
// (s - 1) (p - min) / (max - min) of its box (clamped, truncated), the
// byte at `channel` mapped onto the setting's limits; else the plain value.
// Reads the same voxel value as Phasor3DOptimizer::evaluateField.
float get_field_at(const EnumerableSettings::t_setting_nfo &setting, const LibOrn::Math::Tuple<float, 3> &p,
                   int channel);
// The field record of a setting (not uploaded): a field gives type 0 with
// the raw bytes of `channel` and the setting's limits; per-height keys type
// 1 with (height, value) pairs; else type 2 with the plain value.
t_phasor_field to_field(const EnumerableSettings::t_setting_nfo &setting, int channel);

// What the plates read of a brush's settings (keys end in the brush number).
struct t_PhasorParameters
{
  t_CellularParameters cellular; // its density: the plate spacing
  // "phasor_infill_phi_" and "phasor_infill_theta_", degrees: the
  // inclination and the infill direction; "phasor_infill_iso_", percent:
  // how far the directions spread.
  t_InfillSetting phi = t_InfillSetting::degrees(0.0f);
  t_InfillSetting theta = t_InfillSetting::degrees(0.0f);
  t_InfillSetting iso = t_InfillSetting::percent(50.0f);
  int seed = 1; // "phasor_seed_", 1..1000: the kernels' random sequence
};

class PhasorPlateInfiller : public CellularInfiller
{
public:
  typedef EnumerableSettings::t_setting_nfo t_Setting;

  static const int c_FieldSide = 64;

  PhasorPlateInfiller() {}
  explicit PhasorPlateInfiller(const t_PhasorParameters &parameters) { setParameters(parameters); }
  ~PhasorPlateInfiller() override;

  // The record the next prepareInfill and the slices read.
  void setParameters(const t_PhasorParameters &parameters);

  void setupContext_preShader(void *context, int brush) override;
  // Binds the density as u_Density; its texture (or nothing, for a
  // constant) is entry 0 of the context's texture list.
  void setupContext_postShader(void *context, int brush) override;
  int numPasses() const override { return 1; }
  void setupPass(void *context, int pass, int slice, float z, int brush) override;

  // The base's preparation, then, the first time only, the three fields and
  // the two kernel grids from the record.  Fatal (naming the brush) for a
  // density that reaches 0 % or a grid too large to hold.
  void prepareInfill(int brush) override;
  void setCoordSpaces(const v3f &processingMin, const v3f &processingSize, const v3f &tightMin,
                      const v3f &tightSize, const v3f &contoursMin, const v3f &contoursSize) override;

  // The orientation field: phi then theta (radians) per voxel, sampled at
  // the voxel corners of the print box.
  t_phasor_field dir_field(const t_Setting &phi, const t_Setting &theta) const;
  // The divergence weight: (1 - M) x 255 per voxel, M the largest
  // disagreement of the directions within half a kernel spacing (or twice
  // the isotropy / 100).
  t_phasor_field compute_Div(const t_Setting &phi, const t_Setting &theta, const t_Setting &iso) const;
  // Creates the field's GPU buffer from its values.
  static void upload(t_phasor_field &field);

  v3f m_Extent = v3f(0.0f);
  v3f m_Origin = v3f(0.0f); // hides the base's x, y: the whole corner
  float m_KernelSpacing = 0.0f;
  t_phasor_field m_DensityField, m_OrientationField, m_DivField;
  LibOrn::Memory::Pointer::AutoPtr<Phasor3DOptimizer> m_Optimizer, m_OptimizerOrtho;

protected:
  t_PhasorParameters m_Phasor; // its `cellular` is the base's record

private:
  v3f voxelPosition(int i, int j, int k) const;
  // A c_FieldSide^3 grid over the print box with `channels` values per
  // voxel (all 0) and the given limits.
  t_phasor_field printBoxGrid(float min, float max, int channels) const;
};
