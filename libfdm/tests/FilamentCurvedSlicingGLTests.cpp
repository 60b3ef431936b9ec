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
#include <functional>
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

// The heights that the "; layer z = " comments of the file give, in order.
std::vector<double> layerLabels(const std::string &text)
{
  std::vector<double> z;
  for (size_t at = text.find("; layer z = "); at != std::string::npos;
       at = text.find("; layer z = ", at + 1)) {
    z.push_back(std::strtod(text.c_str() + at + 12, nullptr));
  }
  return z;
}

// Lowest and highest z of the extruding moves.
std::pair<double, double> extrusionHeights(const std::vector<std::vector<GCodeRead::t_Move>> &layers)
{
  double lo = 1e30, hi = -1e30;
  for (const auto &moves : layers) {
    for (const GCodeRead::t_Move &m : moves) {
      lo = std::min({lo, m.z0, m.z1});
      hi = std::max({hi, m.z0, m.z1});
    }
  }
  return std::make_pair(lo, hi);
}

// The middle of the x and y extent of the extruding moves (the bed
// position of a print symmetric about its axis).
std::pair<double, double> centreOf(const std::vector<std::vector<GCodeRead::t_Move>> &layers)
{
  double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (const auto &moves : layers) {
    for (const GCodeRead::t_Move &m : moves) {
      x0 = std::min({x0, m.x0, m.x1});
      x1 = std::max({x1, m.x0, m.x1});
      y0 = std::min({y0, m.y0, m.y1});
      y1 = std::max({y1, m.y0, m.y1});
    }
  }
  return std::make_pair((x0 + x1) / 2.0, (y0 + y1) / 2.0);
}

// A box of the given sides whose lower face is centred at (0, 0, z).
t_CSGTreeHandle boxOn(float x, float y, float h, float z)
{
  const SlicerTest::t_Matrix at = SlicerTest::t_Matrix::translation(SlicerTest::t_Point(-x / 2, -y / 2, z));
  return SlicerTest::placed(csgtree_box(x, y, h, false), at);
}

class CurvedSlicingJob : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_App.m_FilamentMetricsName = BRIVO_BUILD_DIR;
    newService();
  }
  // A service with the fixture's settings: curved 0.2 mm layers following
  // slopes up to 2, 0.1 mm pixels, a brim.
  void newService()
  {
    m_Service.reset(new FilamentSlicer(&m_App));
    m_Service->z_layer_height_mm = 0.2f;
    m_Service->use_different_thickness_first_layer = false;
    m_Service->curved_slicing = true;
    m_Service->curved_slicing_slope = 2.0f;
    m_Service->xy_mm_per_pixel = 0.1f;
    m_Service->add_brim = true;
  }
  // Runs the job and returns the extruding moves of each written layer
  // (the file's text stays in m_GCode).
  std::vector<std::vector<GCodeRead::t_Move>> slice(const t_CSGTreeHandle &scene)
  {
    const std::string file = m_Home.path() + "part.gcode";
    m_Job = runServiceJob(*m_Service, scene, file);
    EXPECT_FALSE(m_Job->error()) << m_Job->errorString();
    m_GCode = TestHome::read(file);
    return layerMoves(m_GCode);
  }

  TestHome m_Home;
  BrivoSlicerApplication m_App;
  std::unique_ptr<FilamentSlicer> m_Service;
  LibOrn::Memory::Pointer::AutoPtr<ApplicationServiceProcessor> m_Job;
  std::string m_GCode;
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

typedef std::vector<std::vector<GCodeRead::t_Move>> t_Layers;

// Extruding moves, in the middle of the bed's x and y extent of the print,
// that lie off a pillar of the given half side and between the second layer
// and 1 mm under the overhang at overhangMM: the supports.
size_t supportMoves(const t_Layers &layers, double pillarHalf, double overhangMM, double t)
{
  const std::pair<double, double> axis = centreOf(layers);
  size_t support = 0;
  for (const auto &moves : layers) {
    for (const GCodeRead::t_Move &m : moves) {
      const double x = m.x1 - axis.first, y = m.y1 - axis.second;
      if ((std::fabs(x) > pillarHalf + 1.0 || std::fabs(y) > pillarHalf + 1.0) && m.z1 > 2 * t &&
          m.z1 < overhangMM - 1.0) {
        ++support;
      }
    }
  }
  return support;
}

// Curved slicing with the settings that add material of their own, and
// parts the field bends unevenly: each run prints on the bed and reaches
// the part's top within a layer; over a flat top it labels its layers at
// rising heights and uses the filament of the same run with flat layers,
// and a part pushed below another's top is printed whole.
struct t_Combination
{
  const char *name;
  std::function<void(FilamentSlicer &)> settings;
  std::function<t_CSGTreeHandle()> scene;
  double top; // mm
  // How the run's filament compares with its flat run's.
  enum e_Filament
  {
    e_NotCompared,
    e_SameFilament, // a flat top: within 5 %, and layers labelled at rising heights
    e_WholePart,    // at least 95 %: no part left out
  } filament;
  // The highest the plan may reach (mm): the top, and as far again as the
  // field pushes a part's top below the highest one.
  double reach;
  std::function<void(const t_Layers &, double)> check; // the case's own, given t
};

t_CSGTreeHandle tOfTheExample()
{
  return csgtree_wrap_in_brush(csgtree_union(boxOn(10, 10, 10, 0), boxOn(30, 10, 3, 10)), 0);
}

t_CSGTreeHandle domeOnAPillar()
{
  const SlicerTest::t_Matrix up = SlicerTest::t_Matrix::translation(SlicerTest::t_Point(0, 0, 6));
  return csgtree_wrap_in_brush(csgtree_union(boxOn(6, 6, 6, 0), SlicerTest::placed(dome(), up)), 0);
}

void wings(FilamentSlicer &s)
{
  s.gen_supports = true;
  s.support_algorithm = 1; // "Wings"
}

// A 10 mm post beside a wide cap 5 mm high.
t_CSGTreeHandle postBesideACap()
{
  return SlicerTest::besideACap(csgtree_cylinder(5.0f, 10.0f, false));
}

// A capsule beside the cap: a cylinder of radius 5, 5 mm high, under a half
// ball (10 mm in all); its own top is curved too.
t_CSGTreeHandle capsuleBesideACap()
{
  const SlicerTest::t_Matrix up = SlicerTest::t_Matrix::translation(SlicerTest::t_Point(0, 0, 5));
  const t_CSGTreeHandle ball =
      SlicerTest::placed(csgtree_intersection(csgtree_sphere(5.0f), boxOn(10, 10, 5, 0)), up);
  return SlicerTest::besideACap(csgtree_union(csgtree_cylinder(5.0f, 5.0f, false), ball));
}

// Four posts of 8, 16, 12 and 20 mm around a wide cap 4 mm high.
t_CSGTreeHandle fourPostsAroundACap()
{
  typedef SlicerTest::t_Matrix M;
  typedef SlicerTest::t_Point P;
  t_CSGTreeHandle scene = csgtree_intersection(
      SlicerTest::placed(csgtree_sphere(40.0f), M::translation(P(0, 0, -36))), boxOn(50, 50, 6, 0));
  const float posts[4][3] = {{-30, 0, 8}, {30, 0, 16}, {0, -30, 12}, {0, 30, 20}};
  for (const auto &p : posts) {
    scene = csgtree_union(
        scene, SlicerTest::placed(csgtree_cylinder(4.0f, p[2], false), M::translation(P(p[0], p[1], 0))));
  }
  return csgtree_wrap_in_brush(scene, 0);
}

// The widest x or y extent (mm) of the extrusions from height z up.
double spanFrom(const t_Layers &layers, double z)
{
  double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (const auto &moves : layers) {
    for (const GCodeRead::t_Move &m : moves) {
      if (std::min(m.z0, m.z1) >= z) {
        x0 = std::min({x0, m.x0, m.x1});
        x1 = std::max({x1, m.x0, m.x1});
        y0 = std::min({y0, m.y0, m.y1});
        y1 = std::max({y1, m.y0, m.y1});
      }
    }
  }
  return x1 < x0 ? 0.0 : std::max(x1 - x0, y1 - y0);
}

// The shield (and the tower) still stand in the top layer: the extrusions
// there reach beyond the highest part, span mm across.
std::function<void(const t_Layers &, double)> shelteredToTheTop(double top, double span)
{
  return [top, span](const t_Layers &layers, double t) { EXPECT_GT(spanFrom(layers, top - t - 1e-3), span); };
}

void shield(FilamentSlicer &s)
{
  s.gen_shield = true;
}

const t_Combination c_Combinations[] = {
    // Regression: the curved plan reached 20 mm below the part, so supports
    // grew down there and the part printed 20 mm above the bed.
    {"SupportsUnderTheTOfTheExample", wings, tOfTheExample, 13.0, t_Combination::e_SameFilament, 13.0,
     [](const t_Layers &layers, double t) { EXPECT_GT(supportMoves(layers, 5.0, 10.0, t), 0u); }},
    // The supports under the rim stand where the lifted part is far above
    // the bed.
    {"SupportsUnderADomeOnAPillar", wings, domeOnAPillar, 14.0, t_Combination::e_NotCompared, 14.0,
     [](const t_Layers &layers, double t) { EXPECT_GT(supportMoves(layers, 3.0, 6.0, t), 0u); }},
    // Regression: the shield of a 10 mm cube stood 42 mm high, its layers
    // all labelled z = 0.400.
    {"ShieldAroundACube", [](FilamentSlicer &s) { s.gen_shield = true; },
     [] { return csgtree_wrap_in_brush(boxOn(10, 10, 10, 0), 0); }, 10.0, t_Combination::e_SameFilament, 10.0,
     [](const t_Layers &layers, double) {
       EXPECT_EQ(layers.size(), 50u);
       EXPECT_NEAR(extrusionHeights(layers).second, 10.0, 1e-3);
       // The top layer is sheltered too: loops 2 mm and more off the cube.
       const std::pair<double, double> axis = centreOf(layers);
       const auto &top = layers.back();
       EXPECT_TRUE(std::any_of(top.begin(), top.end(), [&axis](const GCodeRead::t_Move &m) {
         return std::fabs(m.x1 - axis.first) > 6.5 || std::fabs(m.y1 - axis.second) > 6.5;
       }));
     }},
    // Regression: the colour-mixing example printed 13 times its flat run's
    // filament with curved slicing (a purging shield on 40 mm of empty
    // slices).
    {"ColourMixingOfTheExample",
     [](FilamentSlicer &s) {
       ASSERT_TRUE(s.loadSettingsFile(std::string(BRIVO_EXAMPLES_DIR) + "/settings/mixing_halves.lua"));
     },
     [] { return csgtree_wrap_in_brush(boxOn(20, 20, 20, 0), 0); }, 20.0, t_Combination::e_SameFilament, 20.0,
     nullptr},
    // Regression: the plan ended at the part's box, so the post's top 5 mm,
    // lifted flat with the cap's top beyond it, were never printed.
    {"PostBesideAWideCap", [](FilamentSlicer &) {}, postBesideACap, 10.0, t_Combination::e_WholePart, 15.0,
     nullptr},
    {"CapsuleBesideAWideCap", [](FilamentSlicer &) {}, capsuleBesideACap, 10.0, t_Combination::e_WholePart,
     15.0, nullptr},
    // Regression: the shield and the tower were printed flat into the slices
    // raised above the part's box, up to 14.6 mm over the 10 mm post.
    {"ShieldAroundAPostTheFieldPushesDown", shield, postBesideACap, 10.0, t_Combination::e_WholePart, 15.0,
     shelteredToTheTop(10.0, 14.0)},
    {"ShieldAndTowerBesideAPostTheFieldPushesDown",
     [](FilamentSlicer &s) {
       s.gen_shield = true;
       s.gen_tower = true;
     },
     postBesideACap, 10.0, t_Combination::e_WholePart, 15.0, shelteredToTheTop(10.0, 14.0)},
    {"ShieldAroundFourPostsAndACap", shield, fourPostsAroundACap, 20.0, t_Combination::e_WholePart, 36.0,
     shelteredToTheTop(20.0, 12.0)},
};

class CurvedSlicingCombination : public CurvedSlicingJob, public ::testing::WithParamInterface<t_Combination>
{
protected:
  // The run's layers and its filament (mm of E), curved or flat.
  std::pair<t_Layers, double> run(bool curved)
  {
    newService();
    GetParam().settings(*m_Service);
    m_Service->curved_slicing = curved;
    const t_Layers layers = slice(GetParam().scene());
    double e = 0.0;
    for (const GCodeRead::t_Move &m : GCodeRead::read(m_GCode).moves) {
      e += m.de;
    }
    return std::make_pair(layers, e);
  }
};

TEST_P(CurvedSlicingCombination, PrintsOnTheBedUpToThePartsTop)
{
  const t_Combination &c = GetParam();
  const double t = 0.2;
  const double flat = c.filament != t_Combination::e_NotCompared ? run(false).second : 0.0;
  const std::pair<t_Layers, double> curved = run(true);
  const t_Layers &layers = curved.first;
  ASSERT_FALSE(layers.empty());
  const std::pair<double, double> z = extrusionHeights(layers);
  EXPECT_NEAR(z.first, t, 1e-3) << "the print stands on the bed";
  EXPECT_LE(z.second, c.top + t + 1e-3) << "nothing above the top and a layer";
  EXPECT_GE(z.second, c.top - t - 1e-3) << "up to the top within a layer";
  EXPECT_LE(layers.size(), size_t(std::ceil(c.reach / t)) + 2);
  if (c.filament == t_Combination::e_SameFilament) {
    const std::vector<double> labels = layerLabels(m_GCode);
    ASSERT_EQ(labels.size(), layers.size());
    for (size_t l = 1; l < labels.size(); ++l) {
      EXPECT_GT(labels[l], labels[l - 1] + 0.1) << "layer " << l;
    }
    ASSERT_GT(flat, 10.0);
    EXPECT_NEAR(curved.second, flat, 0.05 * flat) << "mm of filament";
  } else if (c.filament == t_Combination::e_WholePart) {
    ASSERT_GT(flat, 10.0);
    EXPECT_GE(curved.second, 0.95 * flat) << "mm of filament";
  }
  if (c.check) {
    c.check(layers, t);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, CurvedSlicingCombination, ::testing::ValuesIn(c_Combinations),
                         [](const ::testing::TestParamInfo<t_Combination> &i) {
                           return std::string(i.param.name);
                         });

} // namespace
