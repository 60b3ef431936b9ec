// Colour mixing on hand-built layers: when it applies, the shares of the
// micro-layers, the simplex around a layer's colours, the order of the
// micro-layers, the tearing of paths into pieces and the assembly of each
// layer from shield parts, pieces and travels.

#include "ToolpathTestHelpers.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/PCA.h"
#include "libcore/SegmentTree.h"
#include "libfdm/MaterialMixing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ToolpathTest;
using PolygonFixtures::square;

// A named namespace: the fixtures are bases of the tests' classes.
namespace MixingTests {

typedef MaterialMixing::t_Mix t_Mix;
typedef MaterialMixing::t_LayerPtr t_LayerPtr;
typedef LibOrn::Math::Matrix4x4<float> M4;
typedef LibOrn::Math::Tuple<float, 3> v3f;

t_Mix mix(float a, float b, float c = 0.0f, float d = 0.0f, float e = 0.0f)
{
  return t_Mix(a, b, c, d, e);
}

// Grid units of the test settings: 0.001 mm.
int gu(double v)
{
  return int(std::lround(v * 1000.0));
}

t_PathPtr pathOf(const std::vector<v2i> &outline, uint32_t type, bool cyclic, int tool = 0)
{
  return t_PathPtr(new Path(outline, PathType(type), tool, 0, cyclic));
}

// A closed square of side s mm at (x, y) mm, its first vertex repeated.
std::vector<v2i> squareRing(double x, double y, double s)
{
  return {v2i(gu(x), gu(y)), v2i(gu(x + s), gu(y)), v2i(gu(x + s), gu(y + s)), v2i(gu(x), gu(y + s)),
          v2i(gu(x), gu(y))};
}

// The position of a sample, in mm along x and y.
v3f sampleAt(const Path &p, const std::pair<int, float> &s)
{
  const auto &o = p.outline();
  const v2i a = o[size_t(s.first)], b = o[size_t(s.first + 1) % o.size()];
  return v3f(float((a[0] + s.second * (b[0] - a[0])) / 1000.0),
             float((a[1] + s.second * (b[1] - a[1])) / 1000.0), 0.0f);
}

// One mixing nozzle of two inputs: no optimiser, no threshold, no lift,
// perimeter pieces entered at their ends.
class MaterialMixingTest : public ::testing::Test
{
protected:
  MaterialMixing::t_Grid m_Grid;
  t_MixingParameters m_Params;

  void SetUp() override
  {
    m_Params.enableOptimizer = false;
    m_Params.minRatio = 0.0f;
    m_Params.insideDistanceMM = 0.0f;
  }

  // A field of one cell: every point asks for the same channels.
  void uniformField(unsigned char r, unsigned char g = 0)
  {
    m_Grid.allocate(1, 1, 1);
    m_Grid.at(0, 0, 0) = LibOrn::Math::Tuple<unsigned char, 4>(r, g, 0, 0);
  }

  // A mixer of G filaments over m_Grid whose field box is 10 mm wide.
  MaterialMixing mixer(int G)
  {
    t_MixingParameters p = m_Params;
    p.field = std::make_shared<const MaterialMixing::t_Grid>(m_Grid);
    p.fieldTransform = M4::scale(v3f(0.1f, 0.1f, 0.1f));
    p.numBaseFilaments = G;
    MaterialMixing mm(p);
    mm.m_NumMicroLayers = G;
    return mm;
  }

  // One layer record of pure mixtures holding the given colours on one path.
  static MaterialMixing::t_layer_nfo layerOfColours(int G, const std::vector<t_Mix> &colours)
  {
    MaterialMixing::t_layer_nfo nfo;
    nfo.num_micro_layers = G;
    nfo.mixtures.assign(size_t(G), t_Mix());
    nfo.paths.resize(1);
    nfo.paths[0].uses_mixing = true;
    nfo.paths[0].colors = colours;
    nfo.paths[0].samples.assign(colours.size(), std::make_pair(0, 0.0f));
    return nfo;
  }

  // Samples the path on an empty perimeter tree; the shares of each sample
  // come from its position.
  MaterialMixing::t_path_nfo sampled(MaterialMixing &mm, const t_PathPtr &path,
                                     const std::function<t_Mix(const v3f &)> &shares)
  {
    SegmentTree none;
    MaterialMixing::t_path_nfo nfo;
    nfo.uses_mixing = true;
    mm.samplePath(0.2, none, ClipperLib::Paths(), path, nfo);
    for (const auto &s : nfo.samples) {
      nfo.mix_ratios.push_back(shares(sampleAt(*path, s)));
    }
    return nfo;
  }

  // The whole run, its console lines dropped.
  void runQuietly(MaterialMixing &mm, std::vector<t_LayerPtr> &layers)
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mm.run(layers, {});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }

  static t_LayerPtr layerAt(int slice, double top, double thickness = 0.2)
  {
    return t_LayerPtr(new Layer(slice, 0.0, top - thickness, top));
  }
};

// ---- Applicability --------------------------------------------------------------------

struct t_Applicability
{
  const char *name;
  int components;
  int extruders;
  int inputs; // of extruder 0's nozzle
  bool perHeightLayers;
  bool painted;
  bool could;
  bool will;
};

class MixingApplicability : public ToolpathFixture, public ::testing::WithParamInterface<t_Applicability>
{
};

TEST_P(MixingApplicability, FollowsTheFieldTheBasesAndTheLayerHeights)
{
  const t_Applicability &c = GetParam();
  m->m_MultiMaterialPrinter = true;
  m->extruder_count = c.extruders;
  *m->extruder_mix_count[0] = c.inputs;
  auto field = m->getSetting("micro_mixing_field");
  field->num_components = c.components;
  if (c.painted) {
    field->editRare().field.allocate(1, 1, 1);
  }
  if (c.perHeightLayers) {
    m->getSetting("z_layer_height_mm")->key_values = {{0.0, 0.2}, {5.0, 0.3}};
  }
  EXPECT_EQ(MaterialMixing::couldBeUsed(m.get()), c.could);
  EXPECT_EQ(MaterialMixing::willBeUsed(m.get()), c.will);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixingApplicability,
    ::testing::Values(t_Applicability{"OneComponent", 1, 2, 1, false, true, false, false},
                      t_Applicability{"TwoComponents", 2, 2, 1, false, true, true, true},
                      t_Applicability{"FiveComponents", 5, 5, 1, false, true, true, true},
                      t_Applicability{"SixComponents", 6, 5, 1, false, true, false, false},
                      t_Applicability{"PerHeightLayers", 3, 3, 1, true, true, false, false},
                      t_Applicability{"Unpainted", 3, 3, 1, false, false, true, false},
                      t_Applicability{"FiveInputNozzle", 5, 1, 5, false, true, true, true},
                      // The features script clamps the field to five components
                      // whatever the extruders: six bases cannot be mixed.
                      t_Applicability{"SixExtruders", 5, 6, 1, false, true, false, false}),
    [](const testing::TestParamInfo<t_Applicability> &i) { return std::string(i.param.name); });

TEST_F(ToolpathFixture, MixingFieldFlatAlongOneAxisLeavesTheLayersUnmixed)
{
  m->m_MultiMaterialPrinter = true;
  m->extruder_count = 2;
  m->gen_shield = true;
  auto field = m->getSetting("micro_mixing_field");
  field->num_components = 2;
  field->editRare().field.allocate(2, 2, 2);
  m->add_brim = false;
  m->m_BrushInfillParameters[0].infill_percentage = 0.0f;
  auto plan = uniformPlan(2);
  for (const float zmax : {0.0f, 4.0f}) {
    field->editRare().field_box_mm = t_Box3f(v3f(5, 5, 0), v3f(15, 25, zmax));
    auto slices = slicesOf(2, [](int) { return ClipperLib::Paths{square(10000, 10000, 10000)}; });
    ToolpathProcessor tp(m.get(), nullptr, nullptr, nullptr);
    int calls = 0;
    tp.m_ColourMixing = [&](const t_MixingParameters &, std::vector<ToolpathProcessor::t_LayerPtr> &,
                            const std::vector<ToolpathProcessor::t_BrushPaths> &) { ++calls; };
    runPipeline(tp, slices, plan.get());
    EXPECT_EQ(calls, zmax > 0.0f ? 1 : 0) << zmax;
  }
}

// ---- Shares and base mixtures ---------------------------------------------------------------

struct t_ShareCase
{
  const char *name;
  std::vector<t_Mix> mixtures;
  t_Mix colour;
  float threshold;
  t_Mix expected;
};

class MixingShares : public MaterialMixingTest, public ::testing::WithParamInterface<t_ShareCase>
{
};

TEST_P(MixingShares, SolveClampAndDropSmallShares)
{
  const t_ShareCase &c = GetParam();
  MaterialMixing mm = mixer(3);
  MaterialMixing::t_layer_nfo nfo = layerOfColours(3, {});
  nfo.mixtures = c.mixtures;
  nfo.num_micro_layers = int(c.mixtures.size());
  const t_Mix r = mm.solveShares(nfo, c.colour, c.threshold);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(r[k], c.expected[k], 1e-5f) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixingShares,
    ::testing::Values(
        t_ShareCase{"PureFilamentsGiveTheColour",
                    {mix(1, 0), mix(0, 1), mix(0, 0, 1)},
                    mix(0.2f, 0.3f, 0.5f),
                    0.0f,
                    mix(0.2f, 0.3f, 0.5f)},
        t_ShareCase{"SmallShareDroppedAndRestRenormalised",
                    {mix(1, 0), mix(0, 1), mix(0, 0, 1)},
                    mix(0.05f, 0.45f, 0.5f),
                    0.1f,
                    mix(0.0f, 0.45f / 0.95f, 0.5f / 0.95f)},
        t_ShareCase{"ZeroShareUntouched",
                    {mix(1, 0), mix(0, 1), mix(0, 0, 1)},
                    mix(0.0f, 0.4f, 0.6f),
                    0.1f,
                    mix(0.0f, 0.4f, 0.6f)},
        // x = (2, -1): the negative share is clamped before renormalising.
        t_ShareCase{"NegativeShareClamped", {mix(0.5f, 0.5f), mix(0, 1)}, mix(1, 0), 0.0f, mix(1, 0)},
        // Every share under the threshold: the largest one takes the sample.
        t_ShareCase{"AllSharesUnderTheThreshold",
                    {mix(1, 0), mix(0, 1), mix(0, 0, 1)},
                    mix(0.3f, 0.3f, 0.4f),
                    0.6f,
                    mix(0, 0, 1)},
        t_ShareCase{"OneMicroLayerTakesAll", {mix(0.2f, 0.8f)}, mix(0.5f, 0.5f), 0.0f, mix(1, 0)}),
    [](const testing::TestParamInfo<t_ShareCase> &i) { return std::string(i.param.name); });

TEST_F(MaterialMixingTest, BaseMixturesArePureFilamentsWithoutTheOptimiser)
{
  MaterialMixing mm = mixer(3);
  mm.m_Layers.push_back(layerOfColours(3, {mix(0.2f, 0.3f, 0.5f), mix(0.6f, 0.1f, 0.3f)}));
  std::vector<t_LayerPtr> none;
  testing::internal::CaptureStderr();
  mm.solve_base_mixtures(none);
  const std::string err = testing::internal::GetCapturedStderr();
  const MaterialMixing::t_layer_nfo &l = mm.m_Layers[0];
  ASSERT_EQ(l.num_micro_layers, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(l.mixtures[size_t(k)], mix(k == 0, k == 1, k == 2)) << k;
  }
  EXPECT_EQ(l.paths[0].mix_ratios[1], mix(0.6f, 0.1f, 0.3f));
  EXPECT_NE(err.find("3 microlayers."), std::string::npos) << err;
}

TEST_F(MaterialMixingTest, OptimiserFitsAsFewMicroLayersAsTheColoursSpan)
{
  m_Params.enableOptimizer = true;
  MaterialMixing mm = mixer(3);
  // Colours that differ by no more than 1e-4 (no direction to speak of);
  // then colours on a line inside the triangle of the three filaments.
  mm.m_Layers.push_back(layerOfColours(3, {mix(0.2f, 0.5f, 0.3f), mix(0.2001f, 0.4999f, 0.3f),
                                           mix(0.2f, 0.5001f, 0.2999f), mix(0.1999f, 0.5f, 0.3001f)}));
  mm.m_Layers.push_back(layerOfColours(
      3, {mix(0.1f, 0.6f, 0.3f), mix(0.3f, 0.4f, 0.3f), mix(0.5f, 0.2f, 0.3f), mix(0.4f, 0.3f, 0.3f)}));
  std::vector<t_LayerPtr> none;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  mm.solve_base_mixtures(none);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  const MaterialMixing::t_layer_nfo &uniform = mm.m_Layers[0];
  ASSERT_EQ(uniform.num_micro_layers, 1) << err;
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(uniform.mixtures[0][c], mix(0.2f, 0.5f, 0.3f)[c], 1e-4f);
  }
  for (const t_Mix &r : uniform.paths[0].mix_ratios) {
    EXPECT_EQ(r, mix(1, 0));
  }

  const MaterialMixing::t_layer_nfo &line = mm.m_Layers[1];
  ASSERT_EQ(line.num_micro_layers, 2) << err;
  // The two ends of the line, in either order.
  const bool lowFirst = line.mixtures[0][0] < line.mixtures[1][0];
  const t_Mix ends[2] = {mix(0.1f, 0.6f, 0.3f), mix(0.5f, 0.2f, 0.3f)};
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(line.mixtures[size_t(k)][c], ends[lowFirst ? k : 1 - k][c], 1e-4f) << k << " " << c;
    }
  }
  // The middle colour is half of each end.
  EXPECT_NEAR(line.paths[0].mix_ratios[1][0], 0.5f, 1e-4f);
  EXPECT_NE(err.find("selected dims: 1"), std::string::npos) << err;
}

// ---- Simplicial envelope ---------------------------------------------------------------

typedef MaterialMixing::t_Point t_Point;

t_Point point(double x, double y)
{
  t_Point p(2);
  p(0) = x;
  p(1) = y;
  return p;
}

// The analysis of the first two shares of the colours and their projections.
std::vector<t_Point> projected(LibOrn::Math::BatchPCA &pca, const std::vector<t_Point> &colours)
{
  for (const t_Point &c : colours) {
    NEWMAT::ColumnVector x(2);
    x.element(0) = c(0);
    x.element(1) = c(1);
    pca.addSample(x);
  }
  pca.computeTransformation();
  pca.setupProjections();
  std::vector<t_Point> out;
  for (const t_Point &c : colours) {
    NEWMAT::ColumnVector x(2);
    x.element(0) = c(0);
    x.element(1) = c(1);
    const NEWMAT::ColumnVector y = pca.project(x);
    out.push_back(point(y.element(0), y.element(1)));
  }
  return out;
}

// Whether p lies in the triangle (barycentric coordinates above -eps).
bool inTriangle(const std::vector<t_Point> &t, const t_Point &p)
{
  const double d = (t[1](1) - t[2](1)) * (t[0](0) - t[2](0)) + (t[2](0) - t[1](0)) * (t[0](1) - t[2](1));
  const double a = ((t[1](1) - t[2](1)) * (p(0) - t[2](0)) + (t[2](0) - t[1](0)) * (p(1) - t[2](1))) / d;
  const double b = ((t[2](1) - t[0](1)) * (p(0) - t[2](0)) + (t[0](0) - t[2](0)) * (p(1) - t[2](1))) / d;
  return a > -1e-6 && b > -1e-6 && 1.0 - a - b > -1e-6;
}

double triangleArea(const std::vector<t_Point> &t)
{
  return 0.5 *
         std::fabs((t[1](0) - t[0](0)) * (t[2](1) - t[0](1)) - (t[2](0) - t[0](0)) * (t[1](1) - t[0](1)));
}

// n colours on a circle of radius 0.05 around the middle of the filaments.
std::vector<t_Point> circleOfColours(int n)
{
  std::vector<t_Point> c;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    c.push_back(point(0.33 + 0.05 * std::cos(a), 0.33 + 0.05 * std::sin(a) * 0.7));
  }
  return c;
}

TEST(MixingEnvelope, OnALineItIsTheExtremes)
{
  LibOrn::Math::BatchPCA pca(1, 1);
  std::vector<t_Point> points, envelope;
  for (double v : {0.2, 0.7, 0.4}) {
    t_Point p(1);
    p(0) = v;
    points.push_back(p);
  }
  EXPECT_NEAR(MaterialMixing::simplicial_envelope(1, points, envelope, 32768, pca, nullptr), 0.5f, 1e-6f);
  ASSERT_EQ(envelope.size(), 2u);
  EXPECT_NEAR(envelope[0](0), 0.2, 1e-6);
  EXPECT_NEAR(envelope[1](0), 0.7, 1e-6);
}

TEST(MixingEnvelope, SmallestTriangleHoldsEveryColourAndTheLimitKeepsTheBestSoFar)
{
  LibOrn::Math::BatchPCA pca(2, 2);
  const std::vector<t_Point> points = projected(pca, circleOfColours(24));
  std::vector<t_Point> full, limited;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  MaterialMixing::simplicial_envelope(2, points, full, 32768, pca, nullptr);
  const std::string fullOut = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(full.size(), 3u) << fullOut;
  for (const t_Point &p : points) {
    EXPECT_TRUE(inTriangle(full, p));
  }
  EXPECT_EQ(fullOut.find("* Max iterations reached"), std::string::npos);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  MaterialMixing::simplicial_envelope(2, points, limited, 40, pca, nullptr);
  const std::string limitedOut = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(limitedOut.find("* Max iterations reached"), std::string::npos) << limitedOut;
  ASSERT_TRUE(limited.empty() || limited.size() == 3u);
  if (!limited.empty()) {
    for (const t_Point &p : points) {
      EXPECT_TRUE(inTriangle(limited, p));
    }
    EXPECT_GE(triangleArea(limited), triangleArea(full) - 1e-9);
  }
}

TEST(MixingEnvelope, ParallelFacetsNeverMakeATriangle)
{
  // A square's hull: any three of its sides hold a parallel pair.
  LibOrn::Math::BatchPCA pca(2, 2);
  const std::vector<t_Point> points =
      projected(pca, {point(0.3, 0.3), point(0.4, 0.3), point(0.4, 0.4), point(0.3, 0.4)});
  std::vector<t_Point> envelope;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  MaterialMixing::simplicial_envelope(2, points, envelope, 32768, pca, nullptr);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(envelope.empty());
}

TEST(MixingEnvelope, CombinationsComeInLexicographicOrder)
{
  int c[2] = {0, 0};
  bool done = true;
  std::vector<std::string> seen;
  for (MaterialMixing::combination_next(4, 2, c, done); !done;
       MaterialMixing::combination_next(4, 2, c, done)) {
    seen.push_back(std::to_string(c[0]) + std::to_string(c[1]));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"12", "13", "14", "23", "24", "34"}));
  EXPECT_EQ(c[0] * 10 + c[1], 34);
}

// ---- Ordering -------------------------------------------------------------------------

TEST_F(MaterialMixingTest, MixtureUnlikeTheTopOfTheLayerBelowGoesFirst)
{
  MaterialMixing mm = mixer(2);
  for (int l = 0; l < 2; ++l) {
    MaterialMixing::t_layer_nfo nfo = layerOfColours(2, {mix(0.5f, 0.5f), mix(0.5f, 0.5f)});
    nfo.paths[0].mix_ratios.assign(2, mix(0.5f, 0.5f));
    // Below: (1, 0) then (0, 1); above, listed the other way round.
    nfo.mixtures =
        l == 0 ? std::vector<t_Mix>{mix(1, 0), mix(0, 1)} : std::vector<t_Mix>{mix(0, 1), mix(1, 0)};
    nfo.paths[0].mix_ratios[1] = mix(0.25f, 0.75f);
    mm.m_Layers.push_back(nfo);
  }
  std::vector<t_LayerPtr> none;
  mm.solve_ordering(none);
  const MaterialMixing::t_layer_nfo &above = mm.m_Layers[1];
  EXPECT_EQ(above.mixtures[0], mix(1, 0));
  EXPECT_EQ(above.mixtures[1], mix(0, 1));
  // The shares follow their mixtures.
  EXPECT_EQ(above.paths[0].mix_ratios[1], mix(0.75f, 0.25f));
  // The layer below is the first: it keeps its order.
  EXPECT_EQ(mm.m_Layers[0].mixtures[0], mix(1, 0));
  // Equal mixtures everywhere score nothing, whatever the order.
  EXPECT_EQ(mm.evaluateOrdering(1, {0, 1}, {1.0, 1.0}, {1.0, 1.0}) > 0.0, true);
  mm.m_Layers[1].mixtures = mm.m_Layers[0].mixtures = {mix(1, 0), mix(1, 0)};
  EXPECT_EQ(mm.evaluateOrdering(1, {1, 0}, {1.0, 1.0}, {1.0, 1.0}), 0.0);
}

// ---- Field and tearing ---------------------------------------------------------------------

TEST_F(MaterialMixingTest, RedByteAsksForTheFirstFilamentOfTwo)
{
  for (const int red : {255, 0}) {
    uniformField((unsigned char)red);
    MaterialMixing mm = mixer(2);
    SegmentTree none;
    const t_Mix c = mm.mixingField(v3f(3.0f, 4.0f, 0.2f), none, ClipperLib::Paths());
    EXPECT_EQ(c, red == 255 ? mix(1, 0) : mix(0, 1)) << red;
  }
}

TEST_F(MaterialMixingTest, SampleOutsideTheSliceTakesTheColourOfTheNearestPerimeter)
{
  // Four cells over 20 mm along x: the cell at x = 10 mm asks for filament
  // 0, the one at x = 15 mm for filament 1.
  m_Grid.allocate(4, 1, 1);
  m_Grid.at(2, 0, 0) = LibOrn::Math::Tuple<unsigned char, 4>(255, 0, 0, 0);
  MaterialMixing mm = mixer(2);
  mm.m_FieldTransform = M4::scale(v3f(0.05f, 0.05f, 0.05f));
  const std::vector<v2i> ring = squareRing(0, 0, 10);
  SegmentTree perimeters;
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    perimeters.insertSegment(ring[i], ring[i + 1], nullptr);
  }
  const ClipperLib::Paths slice{toClipper(std::vector<v2i>(ring.begin(), ring.end() - 1))};
  // Outside the slice: read at (10, 5) on the perimeter.
  EXPECT_EQ(mm.mixingField(v3f(15.0f, 5.0f, 0.2f), perimeters, slice), mix(1, 0));
  // Inside (on its boundary), or with no perimeter to snap to: read where it is.
  EXPECT_EQ(mm.mixingField(v3f(10.0f, 5.0f, 0.2f), perimeters, slice), mix(1, 0));
  EXPECT_EQ(mm.mixingField(v3f(15.0f, 5.0f, 0.2f), SegmentTree(), slice), mix(0, 1));
}

TEST_F(MaterialMixingTest, UniformFieldTearsEachPathIntoOnePieceOnItsOwnVertices)
{
  uniformField(153); // 0.6 of filament 0
  MaterialMixing mm = mixer(2);
  mm.m_Layers.resize(1);
  mm.m_Layers[0].num_micro_layers = 2;
  mm.m_Layers[0].mixtures = {mix(1, 0), mix(0, 1)};
  const t_LayerPtr layer = layerAt(0, 0.2);
  const float r0 = 153.0f / 255.0f;
  for (const bool cyclic : {true, false}) {
    const std::vector<v2i> outline =
        cyclic ? squareRing(0, 0, 5) : std::vector<v2i>{v2i(0, 0), v2i(gu(3.1), 0), v2i(gu(3.1), gu(2.3))};
    const t_PathPtr path = pathOf(outline, cyclic ? e_Perimeter : e_Infill, cyclic);
    MaterialMixing::t_path_nfo nfo = sampled(mm, path, [r0](const v3f &) { return mix(r0, 1.0f - r0); });
    for (int micro = 0; micro < 2; ++micro) {
      std::vector<t_PathPtr> pieces;
      mm.tearPath(false, layer, 0, micro, path, nfo, pieces);
      ASSERT_EQ(pieces.size(), 1u);
      const Path &p = *pieces[0];
      // A cyclic path's closing sample lands on its first vertex, which
      // the outline already repeats.
      EXPECT_EQ(p.outline(), outline) << cyclic;
      EXPECT_EQ(p.isCyclic(), cyclic);
      const float flow = micro == 0 ? r0 : 1.0f - r0;
      const double z = micro == 0 ? (r0 - 1.0) * 0.2 : 0.0;
      for (size_t i = 0; i < p.m_Flow.size(); ++i) {
        EXPECT_FLOAT_EQ(p.m_Flow[i], flow);
        EXPECT_NEAR(p.m_ZOffset[i], z, 1e-6);
      }
      EXPECT_EQ(p.m_MixRatios[micro], 1.0f);
      EXPECT_TRUE(p.m_HasMixRatios);
    }
  }
}

struct t_TearCase
{
  const char *name;
  uint32_t type;
  float wipe;         // mm
  int zeroFlowPoints; // at the end of the piece
  double endX;        // mm
};

class MixingTear : public MaterialMixingTest, public ::testing::WithParamInterface<t_TearCase>
{
};

// A 10 mm line whose first micro-layer prints the left half only: samples
// every 0.4 mm, the last printed one at 4.8 mm, the first empty at 5.2 mm.
TEST_P(MixingTear, PieceRunsOnAtZeroFlowForTheWipeOrStopsAtAPerimeter)
{
  const t_TearCase &c = GetParam();
  m_Params.wipeLengthMM = c.wipe;
  uniformField(255);
  MaterialMixing mm = mixer(2);
  mm.m_Layers.resize(1);
  mm.m_Layers[0].num_micro_layers = 2;
  mm.m_Layers[0].mixtures = {mix(1, 0), mix(0, 1)};
  const t_PathPtr path = pathOf({v2i(0, 0), v2i(gu(10), 0)}, c.type, false);
  MaterialMixing::t_path_nfo nfo =
      sampled(mm, path, [](const v3f &p) { return p.x < 5.0f ? mix(1, 0) : mix(0, 1); });
  std::vector<t_PathPtr> pieces;
  mm.tearPath(false, layerAt(0, 0.2), 0, 0, path, nfo, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  const Path &p = *pieces[0];
  int zeros = 0;
  while (zeros < int(p.m_Flow.size()) && p.m_Flow[p.m_Flow.size() - 1 - size_t(zeros)] == 0.0f) {
    ++zeros;
  }
  EXPECT_EQ(zeros, c.zeroFlowPoints);
  EXPECT_NEAR(p.outline().back()[0] / 1000.0, c.endX, 1e-3);
  // Along the printed stretch only the ends of the unchanged run remain.
  EXPECT_EQ(p.outline()[0], v2i(0, 0));
  EXPECT_EQ(p.outline()[1], v2i(gu(4.8), 0));
  EXPECT_FALSE(p.isCyclic());
}

INSTANTIATE_TEST_SUITE_P(Cases, MixingTear,
                         ::testing::Values(t_TearCase{"InfillWipe", e_Infill, 1.0f, 5, 6.8},
                                           t_TearCase{"InfillNoWipe", e_Infill, 0.0f, 2, 5.6},
                                           t_TearCase{"ShellWipe", e_Shell, 0.5f, 4, 6.4},
                                           t_TearCase{"Perimeter", e_Perimeter, 1.0f, 1, 5.2}),
                         [](const testing::TestParamInfo<t_TearCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(MaterialMixingTest, CyclicPerimeterEmptyOverAStretchIsOnePieceAcrossItsStart)
{
  uniformField(255);
  MaterialMixing mm = mixer(2);
  mm.m_Layers.resize(1);
  mm.m_Layers[0].num_micro_layers = 2;
  mm.m_Layers[0].mixtures = {mix(1, 0), mix(0, 1)};
  const t_PathPtr path = pathOf(squareRing(0, 0, 10), e_Perimeter, true);
  // Empty along the middle of the top side (y = 10, 2.1 < x < 7.9).
  MaterialMixing::t_path_nfo nfo = sampled(
      mm, path, [](const v3f &p) { return p.y > 9.9f && p.x > 2.1f && p.x < 7.9f ? mix(0, 1) : mix(1, 0); });
  std::vector<t_PathPtr> pieces;
  mm.tearPath(false, layerAt(0, 0.2), 0, 0, path, nfo, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  const Path &p = *pieces[0];
  EXPECT_FALSE(p.isCyclic());
  // From the first printed sample after the stretch (x = 2.0 going left
  // from x = 10: 10 - 0.4 k) round through the start to the first empty one.
  EXPECT_EQ(p.outline().front(), v2i(gu(2.0), gu(10)));
  EXPECT_EQ(p.outline().back(), v2i(gu(7.6), gu(10)));
  EXPECT_EQ(p.m_Flow.back(), 0.0f);
  EXPECT_EQ(p.m_Flow.front(), 1.0f);
  int zeros = 0;
  for (float f : p.m_Flow) {
    zeros += f == 0.0f;
  }
  EXPECT_EQ(zeros, 1);
}

struct t_ZeroFlowCase
{
  const char *name;
  uint32_t type;
  int micro;
  t_Mix left, right; // shares of three filaments left and right of x = 5 mm
  double printedZ;   // z offset of the printed stretch (mm)
  double zeroFlowZ;  // of the zero-flow points after it
};

class MixingZeroFlowHeight : public MaterialMixingTest, public ::testing::WithParamInterface<t_ZeroFlowCase>
{
};

// Where a micro-layer has no share the layer's own formula puts the nozzle
// on what lies below: on the layer below for the first micro-layer. The
// zero-flow points of a wipe or of a perimeter's end hold at least the
// height just printed; the printed points keep theirs.
TEST_P(MixingZeroFlowHeight, ZeroFlowPointsNeverSinkBelowThePointPrintedBeforeThem)
{
  const t_ZeroFlowCase &c = GetParam();
  m_Params.wipeLengthMM = 1.0f;
  uniformField(255);
  MaterialMixing mm = mixer(3);
  mm.m_Layers.resize(1);
  mm.m_Layers[0].num_micro_layers = 3;
  mm.m_Layers[0].mixtures = {mix(1, 0, 0), mix(0, 1, 0), mix(0, 0, 1)};
  const t_PathPtr path = pathOf({v2i(0, 0), v2i(gu(10), 0)}, c.type, false);
  MaterialMixing::t_path_nfo nfo =
      sampled(mm, path, [&c](const v3f &p) { return p.x < 5.0f ? c.left : c.right; });
  std::vector<t_PathPtr> pieces;
  mm.tearPath(false, layerAt(0, 0.2), 0, c.micro, path, nfo, pieces);
  ASSERT_EQ(pieces.size(), 1u);
  const Path &p = *pieces[0];
  ASSERT_EQ(p.m_ZOffset.size(), p.outline().size());
  size_t zeros = 0;
  for (size_t i = 0; i < p.m_Flow.size(); ++i) {
    if (p.m_Flow[i] > 0.0f) {
      EXPECT_NEAR(p.m_ZOffset[i], c.printedZ, 1e-6) << "vertex " << i;
    } else {
      ++zeros;
      EXPECT_NEAR(p.m_ZOffset[i], c.zeroFlowZ, 1e-6) << "vertex " << i;
    }
    EXPECT_GT(p.m_ZOffset[i], -0.2 + 1e-6) << "vertex " << i << " lies on the layer below";
  }
  EXPECT_GE(zeros, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixingZeroFlowHeight,
    ::testing::Values(
        // The first micro-layer: its formula gives -0.2, the layer's bottom.
        t_ZeroFlowCase{"FirstMicroLayerWipe", e_Infill, 0, mix(0.6f, 0.4f, 0), mix(0, 1, 0), -0.08, -0.08},
        t_ZeroFlowCase{"FirstMicroLayerPerimeterEnd", e_Perimeter, 0, mix(1, 0, 0), mix(0, 1, 0), 0.0, 0.0},
        // Printed at (0.2 + 0.3 - 1) x 0.2; where it stops, 0.9 of the
        // layer already stands: the nozzle keeps above that, not lower.
        t_ZeroFlowCase{"SurfaceBelowHigherThanThePrint", e_Infill, 1, mix(0.2f, 0.3f, 0.5f),
                       mix(0.9f, 0, 0.1f), -0.1, -0.02}),
    [](const testing::TestParamInfo<t_ZeroFlowCase> &i) { return std::string(i.param.name); });

// ---- Assembly -------------------------------------------------------------------------

// A layer: a shield ring 20 mm wide around (0, 0), a perimeter ring and an
// infill line inside it.
t_LayerPtr mixedLayer(int slice, double top, bool withShield = true)
{
  t_LayerPtr l = t_LayerPtr(new Layer(slice, 0.0, top - 0.2, top));
  if (withShield) {
    l->addPath(pathOf(squareRing(-3, -3, 16), e_Shield, true));
  }
  l->addPath(pathOf(squareRing(0, 0, 10), e_Perimeter, true));
  l->addPath(pathOf({v2i(gu(1), gu(5)), v2i(gu(9), gu(5))}, e_Infill, false));
  l->addPath(pathOf({v2i(gu(12), gu(0)), v2i(gu(12), gu(3))}, e_Support, false));
  return l;
}

double lengthOf(const Path &p)
{
  return PathTools::lengthOfPath(p.outline());
}

std::vector<t_PathPtr> withType(const std::vector<t_PathPtr> &paths, uint32_t type)
{
  std::vector<t_PathPtr> out;
  for (const t_PathPtr &p : paths) {
    if (p->getPathType() == type) {
      out.push_back(p);
    }
  }
  return out;
}

TEST_F(MaterialMixingTest, MixingNozzlePrimesTheEvenMixThenEachMixtureOnItsPartOfTheShield)
{
  uniformField(128);
  MaterialMixing mm = mixer(2);
  std::vector<t_LayerPtr> layers{mixedLayer(0, 0.2), mixedLayer(1, 0.4)};
  const double chain = lengthOf(*layers[0]->getPaths()[0]);
  runQuietly(mm, layers);
  for (const t_LayerPtr &l : layers) {
    const std::vector<t_PathPtr> shield = withType(l->getPaths(), e_Shield);
    ASSERT_EQ(shield.size(), 3u);
    EXPECT_EQ(shield[0]->m_MixRatios[0], 0.5f);
    EXPECT_EQ(shield[0]->m_MixRatios[4], 0.5f);
    double parts = 0.0;
    for (const t_PathPtr &p : shield) {
      parts += lengthOf(*p);
      EXPECT_EQ(p->getTool(), 0);
    }
    EXPECT_NEAR(parts, chain, 3.0);
    // Part 1 prints mixture 0 and part 2 mixture 1, in the order the layer
    // prints them; the support comes once, after the last shield part.
    const std::vector<t_PathPtr> &paths = l->getPaths();
    const auto at = [&paths](const t_PathPtr &p) {
      return std::find_if(paths.begin(), paths.end(),
                          [&p](const t_PathPtr &q) { return q.raw() == p.raw(); }) -
             paths.begin();
    };
    const std::vector<t_PathPtr> support = withType(paths, e_Support);
    ASSERT_EQ(support.size(), 1u);
    EXPECT_GT(at(support[0]), at(shield[2]));
    EXPECT_LT(at(shield[1]), at(shield[2]));
    EXPECT_NE(shield[1]->m_MixRatios[0], shield[2]->m_MixRatios[0]);
    // Travels: plain, or guided (no retraction).
    for (const t_PathPtr &p : paths) {
      if (p->isTravel()) {
        EXPECT_TRUE(p->getPathType() == 2 || p->getPathType() == 16386) << p->getPathType();
      }
    }
  }
}

// The first micro-layer of an even mix lies 0.1 mm below the layer's top,
// where the shield already stands: travels used to keep the height of the
// piece printed last, along the shield and on to the next piece.
struct t_TravelCase
{
  const char *name;
  bool zLift;     // the writer lifts the plain travels
  float insideMM; // perimeters are entered and left this far inside
};

class MixingTravel : public MaterialMixingTest, public ::testing::WithParamInterface<t_TravelCase>
{
};

// Follows the nozzle through each layer's paths as the writer moves it,
// heights being offsets from the layer's top: it moves in the plane only
// at the top, straight up where it leaves a piece and straight down where
// the next one starts; a travel the writer lifts (no heights of its own)
// starts at the top.
TEST_P(MixingTravel, TravelsKeepTheLayersTopAndComeDownWhereThePieceStarts)
{
  const t_TravelCase &c = GetParam();
  m_Params.enableZLift = c.zLift;
  m_Params.insideDistanceMM = c.insideMM;
  uniformField(128);
  MaterialMixing mm = mixer(2);
  std::vector<t_LayerPtr> layers{mixedLayer(0, 0.2), mixedLayer(1, 0.4)};
  runQuietly(mm, layers);
  size_t rises = 0, descents = 0, lifted = 0;
  for (size_t l = 0; l < layers.size(); ++l) {
    double h = 0.0;
    const std::vector<t_PathPtr> &paths = layers[l]->getPaths();
    for (size_t i = 0; i < paths.size(); ++i) {
      const Path &p = *paths[i];
      const auto &o = p.outline();
      const std::string at = "layer " + std::to_string(l) + ", path " + std::to_string(i);
      if (!p.isTravel()) {
        EXPECT_NEAR(p.m_ZOffset.empty() ? 0.0 : p.m_ZOffset.front(), h, 1e-9) << at;
        h = p.m_ZOffset.empty() ? 0.0 : p.m_ZOffset.back();
        continue;
      }
      if (p.m_ZOffset.empty()) {
        EXPECT_TRUE(c.zLift && p.getPathType() == (e_Travel | e_SwapTravel)) << at;
        EXPECT_EQ(h, 0.0) << at << " is lifted from below the top";
        ++lifted;
        continue;
      }
      ASSERT_EQ(p.m_ZOffset.size(), o.size()) << at;
      // Where the nozzle is not at its start yet, the writer goes there first.
      EXPECT_EQ(p.m_ZOffset[0], 0.0) << at;
      for (size_t k = 1; k < o.size(); ++k) {
        const double z = p.m_ZOffset[k];
        if (o[k] == o[k - 1]) {
          rises += z > h;
          descents += z < h;
        } else {
          EXPECT_TRUE(h == 0.0 && z == 0.0) << at << " moves below the top to vertex " << k;
        }
        h = z;
      }
    }
  }
  EXPECT_GT(rises, 0u);
  EXPECT_GT(descents, 0u);
  EXPECT_EQ(lifted > 0, c.zLift);
}

INSTANTIATE_TEST_SUITE_P(Cases, MixingTravel,
                         ::testing::Values(t_TravelCase{"AtTheirEnds", false, 0.0f},
                                           t_TravelCase{"PerimetersEnteredInside", false, 0.4f},
                                           t_TravelCase{"Lifted", true, 0.4f}),
                         [](const testing::TestParamInfo<t_TravelCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(MaterialMixingTest, SeparateExtrudersPrintEachMicroLayerWithTheLargestShare)
{
  m_Params.toolChoice = true;
  m_Params.enableZLift = true;
  uniformField(128);
  MaterialMixing mm = mixer(2);
  std::vector<t_LayerPtr> layers{mixedLayer(0, 0.2), mixedLayer(1, 0.4)};
  runQuietly(mm, layers);
  for (const t_LayerPtr &l : layers) {
    const std::vector<t_PathPtr> shield = withType(l->getPaths(), e_Shield);
    ASSERT_EQ(shield.size(), 2u);
    for (const t_PathPtr &p : l->getPaths()) {
      if (p->m_HasMixRatios || (p->getPathType() & e_Shield)) {
        const int largest =
            MaterialMixing::largestShare(t_Mix(p->m_MixRatios[0], p->m_MixRatios[1], 0, 0, 0), 2);
        EXPECT_EQ(p->getTool(), largest);
      }
      if (p->isTravel()) {
        EXPECT_TRUE(p->getPathType() == 32770 || p->getPathType() == 16386) << p->getPathType();
        if (p->getPathType() == 32770) {
          EXPECT_TRUE(p->m_ZOffset.empty());
        }
      }
    }
  }
}

TEST_F(MaterialMixingTest, PiecesFarApartFormChainsPrintedInfillFirst)
{
  uniformField(255);
  MaterialMixing mm = mixer(2);
  const double gap = 2.5 * 0.4;
  t_LayerPtr l = layerAt(0, 0.2);
  l->addPath(pathOf(squareRing(-3, -3, 30), e_Shield, true));
  // Two islands, each a contour (index) of its own.
  for (const double x : {0.0, 10.0 + gap}) {
    l->addPath(pathOf(squareRing(x, 0, 10), e_Perimeter, true));
    l->addPath(pathOf({v2i(gu(x + 0.4), gu(0.4)), v2i(gu(x + 9.6), gu(0.4))}, e_Infill, false));
    l->m_Paths[l->m_Paths.size() - 1]->m_Index = l->m_Paths[l->m_Paths.size() - 2]->m_Index = x > 0.0 ? 2 : 1;
  }
  std::vector<t_LayerPtr> layers{l};
  runQuietly(mm, layers);
  std::vector<uint32_t> order;
  for (const t_PathPtr &p : l->getPaths()) {
    if (p->m_HasMixRatios && p->m_MixRatios[0] == 1.0f) {
      order.push_back(p->getPathType() & (e_Perimeter | e_Infill));
    }
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{e_Infill, e_Perimeter, e_Infill, e_Perimeter}));
}

TEST_F(MaterialMixingTest, LayerWithoutShieldStopsTheRun)
{
  uniformField(128);
  MaterialMixing mm = mixer(2);
  std::vector<t_LayerPtr> layers{mixedLayer(0, 0.2), mixedLayer(1, 0.4, false)};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    mm.run(layers, {});
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "no shield contours at layer 1 (empty slicing result?)");
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// A raft under the part has no shield and lies below the field: it keeps
// its paths, prints them from one filament, and the part mixes as it would
// without it, entered from the raft's last point.
struct t_RaftCase
{
  const char *name;
  bool toolChoice; // separate extruders as the base filaments
  int raftFilament;
};

class MixingRaft : public MaterialMixingTest, public ::testing::WithParamInterface<t_RaftCase>
{
};

TEST_P(MixingRaft, PrintsFromItsFilamentAndLeavesThePartAsWithoutIt)
{
  m_Params.toolChoice = GetParam().toolChoice;
  m_Params.raftFilament = GetParam().raftFilament;
  uniformField(128);
  std::vector<t_LayerPtr> plain{mixedLayer(0, 0.7), mixedLayer(1, 0.9)};
  MaterialMixing without = mixer(2);
  runQuietly(without, plain);

  std::vector<t_LayerPtr> layers;
  for (int k = 2; k >= 1; --k) {
    t_LayerPtr raft = layerAt(-k, 0.5 - 0.2 * (k - 1));
    raft->addPath(pathOf({v2i(gu(-4), gu(-4)), v2i(gu(14), gu(14))}, e_Raft, false, GetParam().raftFilament));
    raft->addPath(pathOf({v2i(gu(14), gu(14)), v2i(gu(14), gu(10))}, e_Travel, false));
    raft->addPath(pathOf({v2i(gu(14), gu(10)), v2i(gu(-4), gu(-8))}, e_Raft, false, GetParam().raftFilament));
    layers.push_back(raft);
  }
  const std::vector<t_PathPtr> raftPaths = layers[1]->getPaths();
  layers.push_back(mixedLayer(0, 0.7));
  layers.push_back(mixedLayer(1, 0.9));
  MaterialMixing with = mixer(2);
  runQuietly(with, layers);

  ASSERT_EQ(layers.size(), 4u);
  ASSERT_EQ(layers[1]->getPaths().size(), raftPaths.size());
  for (size_t i = 0; i < raftPaths.size(); ++i) {
    EXPECT_EQ(layers[1]->getPaths()[i].raw(), raftPaths[i].raw()) << "raft path " << i;
  }
  for (int l = 0; l < 2; ++l) {
    for (const t_PathPtr &p : layers[size_t(l)]->getPaths()) {
      for (int c = 0; c < Path::t_Ratios::e_Size; ++c) {
        const float share = !p->isTravel() && c == GetParam().raftFilament ? 1.0f : 0.0f;
        EXPECT_EQ(p->m_MixRatios[c], share) << "raft layer " << l << ", filament " << c;
      }
    }
  }
  // The first part layer opens with the travel from the raft's end onto
  // the shield; the rest is the run without raft, path for path.
  const std::vector<t_PathPtr> &first = layers[2]->getPaths();
  ASSERT_GE(first.size(), 2u);
  EXPECT_TRUE(first[0]->isTravel());
  EXPECT_EQ(first[0]->outline().front(), v2i(gu(-4), gu(-8)));
  EXPECT_TRUE(first[1]->isTravel());
  for (size_t l = 0; l < plain.size(); ++l) {
    const std::vector<t_PathPtr> &a = plain[l]->getPaths();
    const std::vector<t_PathPtr> &b = layers[l + 2]->getPaths();
    const size_t skip = l == 0 ? 2 : 0;
    ASSERT_EQ(b.size(), a.size() + skip) << "layer " << l;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i + skip]->outline(), a[i]->outline()) << "layer " << l << ", path " << i;
      EXPECT_EQ(b[i + skip]->getPathType(), a[i]->getPathType()) << "layer " << l << ", path " << i;
      EXPECT_EQ(b[i + skip]->getTool(), a[i]->getTool()) << "layer " << l << ", path " << i;
      for (int c = 0; c < Path::t_Ratios::e_Size; ++c) {
        EXPECT_EQ(b[i + skip]->m_MixRatios[c], a[i]->m_MixRatios[c]) << "layer " << l << ", path " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixingRaft,
                         ::testing::Values(t_RaftCase{"MixingNozzle", false, 0},
                                           t_RaftCase{"SeparateExtruders", true, 1}),
                         [](const testing::TestParamInfo<t_RaftCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(MaterialMixingTest, TravelToTheShieldStaysNearItsLayerHighAboveTheBed)
{
  // The first micro-layer prints everything, so the layer ends on the
  // second one's shield part; the travel to the next layer's shield must
  // not start at the layer's height above the bed.
  uniformField(255);
  MaterialMixing mm = mixer(2);
  std::vector<t_LayerPtr> layers{mixedLayer(24, 5.0), mixedLayer(25, 5.2)};
  runQuietly(mm, layers);
  for (const t_LayerPtr &l : layers) {
    for (const t_PathPtr &p : l->getPaths()) {
      for (double z : p->m_ZOffset) {
        EXPECT_LE(z, 1e-9);
        EXPECT_GE(z, -0.2 - 1e-9);
      }
    }
  }
}

struct t_RampCase
{
  const char *name;
  std::vector<v2i> outline;
  double za, zb, zc;
  std::vector<double> expected;
};

class MixingRamp : public ::testing::TestWithParam<t_RampCase>
{
};

TEST_P(MixingRamp, TravelClimbsAlongItsLength)
{
  const t_RampCase &c = GetParam();
  t_PathPtr p(new Path(c.outline, e_Travel, 0, -1, false));
  MaterialMixing::addSmoothZToPath(p, c.za, c.zb, c.zc);
  ASSERT_EQ(p->m_ZOffset.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(p->m_ZOffset[i], c.expected[i], 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixingRamp,
    ::testing::Values(
        t_RampCase{"TwoPoints", {v2i(0, 0), v2i(100, 0)}, -0.1, 0.0, 0.0, {-0.1, 0.0}},
        t_RampCase{
            "ThreePoints", {v2i(0, 0), v2i(100, 0), v2i(100, 300)}, -0.2, 0.0, 0.0, {-0.2, -0.15, 0.0}},
        // No length to climb along: the travel arrives at once.
        t_RampCase{"ZeroLength", {v2i(5, 5), v2i(5, 5)}, -0.1, 0.3, 0.3, {-0.1, 0.0}}),
    [](const testing::TestParamInfo<t_RampCase> &i) { return std::string(i.param.name); });

} // namespace MixingTests
