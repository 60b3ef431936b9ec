#include "libfdm/FilamentSlicer/FilamentSlicerCavity.h"

#include "libfdm/FilamentSlicer/FilamentSlicerSettings.h"
#include "libfdm/cavities/CavityWrapper.h"

LibOrn::Memory::Pointer::AutoPtr<Cavity> makeCavity(const FilamentSlicerSettings &s)
{
  if (!s.gen_cavity || s.cavity_num_iterations <= 0) {
    return LibOrn::Memory::Pointer::AutoPtr<Cavity>();
  }
  const int e = s.brushes[size_t(s.cavity_brush)].extruder;
  const double halfNozzleMm = 0.5 * double(s.nozzle_diameter_mm[e]);
  const CavityMaker::e_TearingMethod method =
      s.cavity_tearing_method == 0 ? CavityMaker::Cross : CavityMaker::Skeletal;
  return LibOrn::Memory::Pointer::AutoPtr<Cavity>(
      new CavityWrapper(s.cavity_brush, halfNozzleMm, 1.0, 0.0, s.cavity_num_iterations, true, method));
}
