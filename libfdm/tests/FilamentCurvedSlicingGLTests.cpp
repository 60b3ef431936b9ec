// Curved slicing from the filament service to the G-code, read back by the
// tests' G-code reader: layers follow the part's top surface.

#include "libfdm/FilamentSlicer.h"
#include "libfdm/FilamentSlicerProcessor.h"
#include "libfdm/tests/GCodeReader.h"

#include "GLTestContext.h"
#include "brivo/BrivoSlicerApplication.h"
#include "brivo/tests/ServiceJob.h"
#include "brivo/tests/TestHome.h"

#include "libcsgtree/engine.h"
#include "libslicer/CurvedSlicing.h"
#include "libslicer/tests/SlicerTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The extruding moves of each layer block ("; layer z = " starts one).
std::vector<std::vector<GCodeRead::t_Move>> layerMoves(const std::string &text)
{
  std::vector<std::vector<GCodeRead::t_Move>> layers;
  const GCodeRead::t_Program g = GCodeRead::read(text);
  std::vector<int> starts; // 1-based line of each block's comment
  int line = 1;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 12, "; layer z = ") == 0) {
      starts.push_back(line);
    }
    if (text[at] == '\n') {
      ++line;
    }
  }
  layers.resize(starts.size());
  for (const GCodeRead::t_Move &m : g.moves) {
    if (!(m.de > 0.0) || !m.xyMoves()) {
      continue;
    }
    const auto after = std::upper_bound(starts.begin(), starts.end(), m.line);
    if (after != starts.begin()) {
      layers[size_t(after - starts.begin() - 1)].push_back(m);
    }
  }
  return layers;
}

double zSpread(const std::vector<GCodeRead::t_Move> &moves)
{
  double lo = 1e30, hi = -1e30;
  for (const GCodeRead::t_Move &m : moves) {
    lo = std::min({lo, m.z0, m.z1});
    hi = std::max({hi, m.z0, m.z1});
  }
  return moves.empty() ? 0.0 : hi - lo;
}

class CurvedSlicingJob : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    m_Service.reset(new FilamentSlicer(&m_App));
    m_Service->z_layer_height_mm                   = 0.2f;
    m_Service->use_different_thickness_first_layer = false;
    m_Service->curved_slicing                      = true;
    m_Service->curved_slicing_slope                = 2.0f;
    m_Service->xy_mm_per_pixel                     = 0.1f;
    // A brim around the first (curved) layer is bent with the field and
    // would set the printer's zero below the part.
    m_Service->add_brim = false;
  }
  // Runs the job and returns the extruding moves of each written layer.
  std::vector<std::vector<GCodeRead::t_Move>> slice(const t_CSGTreeHandle &scene)
  {
    const std::string file = m_Home.path() + "part.gcode";
    m_Job = runServiceJob(*m_Service, scene, file);
    EXPECT_FALSE(m_Job->error()) << m_Job->errorString();
    return layerMoves(TestHome::read(file));
  }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
  std::unique_ptr<FilamentSlicer> m_Service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
};

TEST_F(CurvedSlicingJob, FlatTopGivesPlanarLayers)
{
  const auto layers = slice(csgtree_wrap_in_brush(csgtree_box(10, 10, 4, false), 0));
  size_t printed = 0;
  for (size_t l = 0; l < layers.size(); ++l) {
    if (!layers[l].empty()) {
      ++printed;
      EXPECT_LT(zSpread(layers[l]), 1e-6) << "layer " << l;
    }
  }
  EXPECT_EQ(printed, 20u);
}

TEST_F(CurvedSlicingJob, DomeLayersFollowItsTop)
{
  // A half sphere of radius 8 standing on its flat face.
  const SlicerTest::t_Matrix below = SlicerTest::t_Matrix::translation(SlicerTest::t_Point(-9, -9, 0));
  const t_CSGTreeHandle dome = csgtree_wrap_in_brush(
    csgtree_intersection(csgtree_sphere(8.0f), SlicerTest::placed(csgtree_box(18, 18, 9, false), below)), 0);
  const auto layers = slice(dome);
  ASSERT_FALSE(layers.empty());
  double highest = 0.0, widest = 0.0;
  for (const auto &moves : layers) {
    for (const GCodeRead::t_Move &m : moves) {
      highest = std::max({highest, m.z0, m.z1});
    }
    widest = std::max(widest, zSpread(moves));
  }
  // The top layers bend with the dome by millimetres; nothing rises above
  // the dome's top by more than a layer.
  EXPECT_GT(widest, 2.0);
  EXPECT_LE(highest, 8.0 + 0.2 + 1e-3);
  EXPECT_GT(highest, 8.0 - 0.4);
}

} // namespace
