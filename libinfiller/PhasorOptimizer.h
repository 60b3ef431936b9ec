#pragma once
// The kernels behind the phasor plate infill: a regular 3D grid of cells
// over the print box, eight phasor-noise kernels per cell (an offset in the
// cell, a frequency, a phase, a direction).  Directions follow the brush's
// "Infill direction" (theta) and "Inclination direction" (phi) angles,
// spread at random by the isotropy; frequencies follow the density, so the
// waves are m_Spacing mm apart where the density is lowest.  The kernels are
// drawn on the CPU from the C library generator (seeded from the seed and
// the base direction), uploaded, and their phases aligned on the GPU by 64
// steps that each read the previous step's result (so that runs repeat).
//
// Main thread only: init and run need the program's GL context.

#include "AutoBindShader/phasoropt3D.h"

#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/Math/Tuple.h"
#include "libcore/EnumerableSettings.h"
#include "libinfiller/InfillSetting.h"

#include <memory>
#include <vector>

class Phasor3DOptimizer
{
public:
  typedef LibOrn::Math::Tuple<float, 3> v3f;
  typedef EnumerableSettings::t_setting_nfo t_Setting;

  static const int c_KernelsPerCell = 8;
  static const int c_FloatsPerKernel = 8;
  static const int c_Steps = 64;
  // The most cells whose records the CPU array can hold (2^31 bytes).
  static const long long c_MaxCells = 7456540;

  // Keeps copies of the settings; `brush` only names the brush in errors.
  // Computes m_MinDensity and m_Spacing; Fatal when the smallest density is
  // not above 0 % (no spacing, no grid).
  Phasor3DOptimizer(const v3f &origin, const t_InfillSetting &phi, const t_InfillSetting &theta,
                    const t_InfillSetting &iso, const t_InfillSetting &density, int brush = -1);
  ~Phasor3DOptimizer();
  Phasor3DOptimizer(const Phasor3DOptimizer &) = delete;
  Phasor3DOptimizer &operator=(const Phasor3DOptimizer &) = delete;

  // Draws the kernels of a grid of ceil(grid) cells per axis (Fatal naming
  // the brush beyond c_MaxCells or for a grid that is not finite), uploads
  // them and compiles the program.  May be called again.
  void init(const v3f &grid, const v3f &direction, int seed);
  // The CPU half of init: sizes the grid and draws m_Kernels.
  void generateKernels(const v3f &grid, const v3f &direction, int seed);
  // Aligns the phases (64 steps); returns once the GPU has finished.
  void run();
  // The kernel records as they are on the GPU now.
  std::vector<float> readKernels() const;

  // A setting's value at a world position (mm): for a field the voxel
  // sx (p - min) / (max - min) (clamped, truncated) of the field box, its
  // byte at `channel` / 255 mapped onto the setting's limits for channels
  // 0 and 1 (x 100 for higher channels); per-height keys at the height
  // above the grid origin; else the plain value.
  float evaluateField(const v3f &position, const t_InfillSetting &setting, int channel) const;

  // The declared limits of a float or int setting (0 and 1 when absent).
  static void limits(const t_Setting &setting, float &lo, float &hi);

  AutoBindShader::Compute<AutoBindShader::phasoropt3D_precompiled> *m_Compute = nullptr;
  std::unique_ptr<LibOrn::GLHelpers::GLTexBuffer> m_KernelBuffer;
  std::vector<float> m_Kernels; // c_KernelsPerCell x c_FloatsPerKernel floats per cell, cell x fastest
  long long m_NumCells = 0;
  int m_GridX = 0, m_GridY = 0, m_GridZ = 0;
  t_InfillSetting m_Phi, m_Theta, m_Iso, m_Density;
  float m_MinDensity = 100.0f; // percent
  float m_Spacing = 1.5f;      // mm, the edge of a cell
  v3f m_Origin;
  int m_Brush;

private:
  std::unique_ptr<LibOrn::GLHelpers::GLTexBuffer> m_Scratch; // the other half of each step
};
