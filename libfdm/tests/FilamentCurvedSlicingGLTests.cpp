// Curved slicing from the filament service to the G-code, read back by the
// tests' G-code reader: layers follow the part's top surface.

#include "libfdm/FilamentSlicer/FilamentSlicer.h"
#include "libfdm/FilamentSlicer/FilamentSlicerProcessor.h"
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
    m_Service->z_layer_height_mm = 0.2f;
    m_Service->use_different_thickness_first_layer = false;
    m_Service->curved_slicing = true;
    m_Service->curved_slicing_slope = 2.0f;
    m_Service->xy_mm_per_pixel = 0.1f;
    m_Service->add_brim = true;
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

// A half sphere of radius 8 standing on its flat face.
t_CSGTreeHandle dome()
{
  const SlicerTest::t_Matrix below = SlicerTest::t_Matrix::translation(SlicerTest::t_Point(-9, -9, 0));
  return csgtree_wrap_in_brush(
      csgtree_intersection(csgtree_sphere(8.0f), SlicerTest::placed(csgtree_box(18, 18, 9, false), below)),
      0);
}

TEST_F(CurvedSlicingJob, DomeLayersFollowItsTop)
{
  const auto layers = slice(dome());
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

TEST_F(CurvedSlicingJob, AdhesionPrintsFlatAndThePartStandsOnTheBed)
{
  struct t_Case
  {
    const char *name;
    bool brim;
    int raftLayers;
  };
  const t_Case cases[] = {{"brim", true, 0}, {"raft", false, 3}};
  const double t = 0.2, radius = 8.0;
  for (const t_Case &c : cases) {
    SCOPED_TRACE(c.name);
    m_Service->add_brim = c.brim;
    m_Service->add_raft = c.raftLayers > 0;
    m_Service->raft_layers = c.raftLayers;
    m_Service->raft_top_layers = 1;
    const auto layers = slice(dome());
    std::vector<GCodeRead::t_Move> all;
    for (const auto &moves : layers) {
      all.insert(all.end(), moves.begin(), moves.end());
    }
    ASSERT_FALSE(all.empty());
    // The adhesion aids are symmetric about the dome's axis.
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (const GCodeRead::t_Move &m : all) {
      x0 = std::min({x0, m.x0, m.x1});
      x1 = std::max({x1, m.x0, m.x1});
      y0 = std::min({y0, m.y0, m.y1});
      y1 = std::max({y1, m.y0, m.y1});
    }
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    auto outside = [&](const GCodeRead::t_Move &m) {
      return std::hypot(m.x1 - cx, m.y1 - cy) > radius + 0.5 &&
             std::hypot(m.x0 - cx, m.y0 - cy) > radius + 0.5;
    };
    // Where the part starts: above the raft and its gap, or on the bed.
    double base = t;
    size_t firstPart = 0;
    if (c.raftLayers > 0) {
      ASSERT_GT(layers.size(), size_t(c.raftLayers));
      for (int k = 0; k < c.raftLayers; ++k) {
        const auto &raft = layers[size_t(k)];
        ASSERT_FALSE(raft.empty()) << "raft layer " << k;
        EXPECT_LT(zSpread(raft), 1e-6) << "raft layer " << k;
        EXPECT_TRUE(std::any_of(raft.begin(), raft.end(), outside))
            << "raft layer " << k << " spans the dome";
      }
      base = layers[size_t(c.raftLayers - 1)].front().z1 + double(m_Service->raft_offset_mm) + t;
      firstPart = size_t(c.raftLayers);
    } else {
      size_t aids = 0;
      for (const GCodeRead::t_Move &m : layers.front()) {
        if (outside(m)) {
          ++aids;
          EXPECT_NEAR(m.z0, t, 1e-6);
          EXPECT_NEAR(m.z1, t, 1e-6);
        }
      }
      EXPECT_GT(aids, 0u) << "the brim rings the dome's whole footprint";
    }
    double lowest = 1e30, highest = -1e30;
    for (size_t l = firstPart; l < layers.size(); ++l) {
      for (const GCodeRead::t_Move &m : layers[l]) {
        if (!outside(m)) {
          lowest = std::min({lowest, m.z0, m.z1});
          highest = std::max({highest, m.z0, m.z1});
        }
      }
    }
    EXPECT_NEAR(lowest, base, 1e-3) << "the part's lowest extrusion";
    EXPECT_LE(highest, base - t + radius + t + 1e-3);
    for (const GCodeRead::t_Move &m : all) {
      ASSERT_GE(std::min(m.z0, m.z1), t - 1e-6) << "an extrusion below the first layer, line " << m.line;
    }
  }
}

} // namespace
