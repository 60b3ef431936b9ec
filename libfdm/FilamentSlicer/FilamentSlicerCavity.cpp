/*
 * Turns the cavity settings into a CavityWrapper, and words the complaint when the chosen brush is
 * absent from the scene. Both functions first ask cavityAskedFor, so stale cavity settings have no
 * effect while the feature is off.
 */
#include "libfdm/FilamentSlicer/FilamentSlicerCavity.h"

#include "libfdm/FilamentSlicer/FilamentSlicerSettings.h"
#include "libfdm/cavities/CavityWrapper.h"

bool cavityAskedFor(const FilamentSlicerSettings &s)
{
  return s.gen_cavity && s.cavity_num_iterations > 0;
}

LibOrn::Memory::Pointer::AutoPtr<Cavity> makeCavity(const FilamentSlicerSettings &s)
{
  if (!cavityAskedFor(s)) {
    return LibOrn::Memory::Pointer::AutoPtr<Cavity>();
  }
  // The width follows the extruder that prints the cavity's brush: a 0.4 mm nozzle gives 0.2.
  const int e = s.brushes[size_t(s.cavity_brush)].extruder;
  const double halfNozzleMm = 0.5 * double(s.nozzle_diameter_mm[e]);
  const CavityMaker::e_TearingMethod method =
      s.cavity_tearing_method == 0 ? CavityMaker::Cross : CavityMaker::Skeletal;
  return LibOrn::Memory::Pointer::AutoPtr<Cavity>(
      new CavityWrapper(s.cavity_brush, halfNozzleMm, 1.0, 0.0, s.cavity_num_iterations, true, method));
}

std::string cavityBrushProblem(const FilamentSlicerSettings &s, const std::set<int> &sceneBrushes)
{
  if (!cavityAskedFor(s) || sceneBrushes.count(s.cavity_brush) != 0) {
    return std::string();
  }
  std::string held;
  // The set iterates in ascending order, so brushes 2 and 0 read "0, 2"; an empty set drops the
  // parenthesis below.
  for (int b : sceneBrushes) {
    held += (held.empty() ? "" : ", ") + std::to_string(b);
  }
  const std::string brush = std::to_string(s.cavity_brush);
  return "Setting 'cavity_brush' is " + brush + " but the scene has no brush " + brush +
         (held.empty() ? std::string() : " (its brushes: " + held + ")");
}
