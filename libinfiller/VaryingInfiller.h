#pragma once
// Three families of straight lines whose spacing follows the brush's
// density also where it varies in space (per layer or a painted field):
// the shader labels the plane with bands of varying width, built level by
// level over quantised densities so that a band keeps its identity where
// the density changes and new lines appear between existing ones as it
// rises.  Bands are 10 mm wide at 0 % and 1 mm at 100 %; their borders
// move along the pass's direction by 1 mm per mm of height (against it in
// pass 2), tilting each family by 45 degrees.  Three passes, one family
// each.  Reads the base's record only (setCellularParameters).

#include "libinfiller/CellularInfiller.h"

class VaryingInfiller : public CellularInfiller
{
public:
  VaryingInfiller() {}
  explicit VaryingInfiller(const t_CellularParameters &parameters) { setCellularParameters(parameters); }

  void setupContext_preShader(void *context, int brush) override;
  // Binds the density as u_Density on unit 0.
  void setupContext_postShader(void *context, int brush) override;
  int numPasses() const override { return 3; }
  // Pass 0: direction (1, 1)/sqrt 2, phase z; pass 1: (-1, 1)/sqrt 2, z;
  // pass 2: (0, 1), -z.
  void setupPass(void *context, int pass, int slice, float z, int brush) override;
};
