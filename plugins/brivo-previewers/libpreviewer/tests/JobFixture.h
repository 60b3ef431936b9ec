#pragma once
// Small jobs for the geometry builders of the previewers: layers of paths
// on a grid of 1 um units, without a slicer.

#include "plugins/brivo-previewers/libpreviewer/TrackWalk.h"

#include <vector>

namespace PreviewerTests {

typedef LibOrn::Memory::Pointer::AutoPtr<Layer> t_LayerPtr;
typedef std::vector<Path::t_Vertex> t_Outline;

// Layer i from i * 0.2 to (i + 1) * 0.2 mm.
inline t_LayerPtr layer(int i)
{
  return t_LayerPtr(new Layer(i, 0.0, 0.2 * i, 0.2 * (i + 1)));
}

inline LibOrn::Memory::Pointer::AutoPtr<Path> path(const t_Outline &outline, uint32_t type, int tool = 0,
                                                   bool cyclic = false)
{
  return LibOrn::Memory::Pointer::AutoPtr<Path>(new Path(outline, PathType(type), tool, 0, cyclic));
}

// Inputs over `layers`: origin (100, 50, 0), 1 um grid, nozzles of 0.4 mm.
inline nubo::TrackInputs inputs(const std::vector<t_LayerPtr> &layers)
{
  nubo::TrackInputs in;
  in.layers = &layers;
  in.origin = nubo::t_V3(100.0f, 50.0f, 0.0f);
  in.mmPerInt = 0.001f;
  in.nozzleDiameters.assign(64, 0.4f);
  in.layerHeight = 0.2f;
  return in;
}

inline ::testing::AssertionResult near(const nubo::t_V3 &a, const nubo::t_V3 &b, float tolerance = 1e-4f)
{
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(a[i] - b[i]) > tolerance) {
      return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") vs (" << b[0]
                                           << ", " << b[1] << ", " << b[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

} // namespace PreviewerTests
