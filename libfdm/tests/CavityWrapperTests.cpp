// The cavity wrapper between the slice grid and the engine.

#include "libfdm/CavityWrapper.h"
#include "libfdm/tests/FdmTestHelpers.h"
#include "libfdm/SuperCavityMaker.h"

#include <gtest/gtest.h>

namespace {

// With x0 < x1 and y0 < y1 the corners run counter-clockwise (y up); the path is left open, its
// last point not repeating the first.
ClipperLib::Path square(long long x0, long long y0, long long x1, long long y1)
{
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

} // namespace

class CavityWrapperTest : public FdmTest::FdmFixture
{
};

TEST_F(CavityWrapperTest, Debug)
{
  testing::internal::CaptureStderr();
  std::unique_ptr<FdmTest::TestFDM> m = make();
  m->clearSettings();
  testing::internal::GetCapturedStderr();
  MetricsFDM &s = *m;
  for (int method : {0, 1}) {
  CavityWrapper cw(0, 0.2, 1.0, 0.0, 2, true, method ? CavityMaker::Cross : CavityMaker::Skeletal);
  cw.setMetrics(&s);
  const int n = 6;
  cw.setNumSlices(n);
  // 40 mm in grid units; the cast drops the fraction.
  const long long g = (long long)(40.0 / s.xy_mm_per_int);
  // Three separate passes: the regions of all six slices are in before the first is processed, and
  // all are processed before the first getPaths(), so no slice is read while a neighbour is still
  // waiting.
  for (int i = 0; i < n; ++i) {
    cw.addCavityRegion(i, {square(0, 0, g, g)}, {});
  }
  for (int i = 0; i < n; ++i) {
    cw.processSlice(i);
  }
  for (int i = 0; i < n; ++i) {
    std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> P;
    std::vector<PathDependency> D;
    ClipperLib::Paths A, B, C;
    cw.getPaths(i, 0.0, P, D, A, B, C, &s);
    std::cout << "slice " << i << " region " << cw.region(i).size() << " paths " << P.size() << " A " << A.size() << " B " << B.size() << " C " << C.size() << "\n";
  }
  }
}
