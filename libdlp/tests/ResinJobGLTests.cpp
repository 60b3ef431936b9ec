// The resin job in-process on scenes built in code: layer counts and pixel
// size, lit areas against the exact cross-sections (within one pixel rim),
// both slicers, anti-aliasing, drainage holes, progress, and the failures
// that leave a job in error without output.

#include "ResinTestSupport.h"

#include "libdlp/DlpFormat.h"
#include "libdlp/ImageSlicer/StencilFill.h"
#include "libdlp/PhotonFormatv2.h"
#include "libinfiller/InfillerParameters.h"
#include "libinfiller/ProgressiveInfiller.h"

#include "libcsgtree/CSGTree_implicit_solid.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/File.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <tuple>

using namespace ResinTest;

namespace {

const double c_Pi = 3.14159265358979;

// The lit area (mm^2) of a layer: pixels of value v (any non-zero when v is
// negative) times the pixel's area.
double areaOf(const ImageSlicerProcessor &job, const ImageSlicerProcessor::t_Layer &img, int v = -1)
{
  const double px = 1.0 / double(job.m_PixelsPerMM);
  const size_t n = v < 0 ? countLit(img) : countValue(img, v);
  return double(n) * px * px;
}

// |area - exact| within one pixel along the given boundary length (mm).
void expectWithinRim(double area, double exact, double boundary, double px, const std::string &what)
{
  EXPECT_NEAR(area, exact, boundary * px + 2.0 * px * px) << what;
}

class CubeLayers : public ResinJobTest, public ::testing::WithParamInterface<t_SlicerCase>
{
};

// A 10 mm cube at 0.05 mm: 200 layers, the pixel of a 68.04 x 120.96 mm bed
// at 1440 x 2560; layers 0-9 and 190-199 solid, the others a 0.5 mm wall
// ring around an empty inside.
TEST_P(CubeLayers, WallsAroundAHollowInsideAndSolidCovers)
{
  service().m_SlicingAlgorithm = GetParam().algorithm;
  t_JobPtr job = run(cube10());
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  EXPECT_EQ(p.m_UseDexelSlicer, GetParam().dexel);
  EXPECT_FLOAT_EQ(service().xy_mm_per_pixel, 0.04725f);
  ASSERT_EQ(p.m_Images.size(), 200u);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  for (size_t L = 0; L < p.m_Images.size(); ++L) {
    const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    EXPECT_EQ(valuesOf(img), (std::vector<int>{0, 64})) << "layer " << L;
    const bool solid = L < 10 || L >= 190;
    if (solid) {
      expectWithinRim(areaOf(p, img, 64), 100.0, 40.0, px, "solid layer " + std::to_string(L));
    } else {
      expectWithinRim(areaOf(p, img, 64), 19.0, 76.0, px, "ring layer " + std::to_string(L));
    }
    EXPECT_EQ(img.pixel(img.w() / 2, img.h() / 2)[0], solid ? 64 : 0) << "layer " << L;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, CubeLayers, c_BothSlicers, slicerCaseName);

class CutterAboveThePart : public CubeLayers
{
};

// A cylinder 1 mm taller than the 20 x 20 x 10 mm box it is cut from adds
// no layer: 200 layers of 0.05 mm, the last one still material, and the
// header's height is the part's, whichever slicer cuts it.
TEST_P(CutterAboveThePart, AddsNoEmptyLayers)
{
  service().m_SlicingAlgorithm = GetParam().algorithm;
  // A small printer of the same pixel keeps the writer's work small.
  service().bed_size_x_mm = service().bed_size_y_mm = 30.0f;
  service().resolution_x = service().resolution_y = 635.0f;
  setFormat("cbddlp v2");
  t_Scene part = csgtree_difference(csgtree_box(20.0f, 20.0f, 10.0f, false), [] {
    t_Scene c = csgtree_cylinder(4.0f, 11.0f, false);
    c->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(10, 10, 0)) *
                     c->m_Transform;
    return c;
  }());
  t_JobPtr job = run(csgtree_wrap_in_brush(part, 0));
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  EXPECT_EQ(p.m_UseDexelSlicer, GetParam().dexel);
  ASSERT_EQ(p.m_Images.size(), 200u);
  EXPECT_GT(countLit(*p.m_Images.layer(p.m_Images.size() - 1)), 0u);
  const PhotonFormatv2 *writer = dynamic_cast<const PhotonFormatv2 *>(p.m_FileExporter.get());
  ASSERT_NE(writer, nullptr);
  EXPECT_FLOAT_EQ(writer->m_TotalHeight, 10.0f);
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, CutterAboveThePart, c_BothSlicers, slicerCaseName);

TEST_F(ResinJobTest, DiscreteAndPolygonalSlicersAgreeWithinTheRim)
{
  // A union of a box and a sphere: curved and straight edges, one hole-free
  // cross-section per layer.
  t_Scene scene =
      csgtree_wrap_in_brush(csgtree_union(csgtree_box(8.0f, 6.0f, 3.0f, false),
                                          [] {
                                            t_Scene s = csgtree_sphere(2.5f);
                                            s->m_Transform =
                                                LibOrn::Math::Matrix4x4<float>::translation(
                                                    LibOrn::Math::Tuple<float, 3>(4.0f, 3.0f, 3.0f)) *
                                                s->m_Transform;
                                            return s;
                                          }()),
                            0);
  std::vector<double> areas[2];
  double pixel[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    service().m_SlicingAlgorithm = k == 0 ? 1 : 2;
    t_JobPtr job = run(scene);
    ASSERT_FALSE(job->error()) << job->errorString();
    ImageSlicerProcessor &p = processor(job);
    pixel[k] = 1.0 / double(p.m_PixelsPerMM);
    for (const ImageSlicerProcessor::t_LayerPtr &img : ResinTest::layersOf(p.m_Images)) {
      areas[k].push_back(areaOf(p, *img));
    }
  }
  ASSERT_EQ(areas[0].size(), areas[1].size());
  for (size_t L = 0; L < areas[0].size(); ++L) {
    // Outline at most 2 (8 + 6) mm plus the sphere's circle, each side's rim.
    EXPECT_NEAR(areas[0][L], areas[1][L], (28.0 + 2.0 * c_Pi * 2.5) * (pixel[0] + pixel[1]) + 0.05) << L;
  }
}

// With walls at least as thick as the radius there is no inside: each layer
// is the sphere's disc at the layer's mid-height.
TEST_F(ResinJobTest, SphereWithWallsOfItsRadiusIsSolidDiscs)
{
  const float r = 5.0f;
  service().brushes[0].perimeter_thickness_mm = r;
  service().m_SlicingAlgorithm = 1;
  t_JobPtr job = run(sphereOnBed(r));
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 200u);
  const double px = 1.0 / double(p.m_PixelsPerMM), h = 0.05;
  for (size_t L = 0; L < p.m_Images.size(); ++L) {
    const double z = (double(L) + 0.5) * h - double(r);
    const double rho2 = double(r) * double(r) - z * z;
    const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    EXPECT_EQ(countValue(img, 0) + countValue(img, 64), size_t(img.w()) * img.h()) << L;
    expectWithinRim(areaOf(p, img, 64), c_Pi * rho2, 2.0 * c_Pi * std::sqrt(rho2), px,
                    "layer " + std::to_string(L));
  }
}

// Anti-aliased layers hold 0 and 255 with grey edges; option "8" draws 4
// samples per pixel.
TEST_F(ResinJobTest, AntiAliasingGivesGreyEdgesAndOptionEightFourSamples)
{
  service().use_antialiasing = true;
  service().antialising_level = 2;
  service().m_SlicingAlgorithm = 2;
  service().brushes[0].perimeter_thickness_mm = 5.0f;
  service().z_layer_height_mm = 0.25f;
  t_JobPtr job = run(sphereOnBed(5.0f));
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 40u);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxSamples);
  EXPECT_EQ(p.m_NumSamples, std::min(4, int(maxSamples)));
  const ImageSlicerProcessor::t_LayerPtr midLayer = p.m_Images.layer(20);
  const ImageSlicerProcessor::t_Layer &mid = *midLayer;
  const std::vector<int> v = valuesOf(mid);
  ASSERT_GE(v.size(), 3u);
  EXPECT_EQ(v.front(), 0);
  EXPECT_EQ(v.back(), 255);
  // The coverage of the grey levels adds up to the disc within the rim.
  double covered = 0.0;
  for (uint32_t y = 0; y < mid.h(); ++y) {
    for (uint32_t x = 0; x < mid.w(); ++x) {
      covered += double(mid.pixel(x, y)[0]) / 255.0;
    }
  }
  const double px = 1.0 / double(p.m_PixelsPerMM);
  const double z = 20.5 * 0.25 - 5.0, rho2 = 25.0 - z * z;
  expectWithinRim(covered * px * px, c_Pi * rho2, 2.0 * c_Pi * std::sqrt(rho2), px, "anti-aliased disc");
}

// A vertical square hole through the cube gets its own wall, and keeps its
// size: the inside lies between the two walls.
TEST_F(ResinJobTest, AHoleThroughThePartIsWalledAndKeepsItsSize)
{
  service().m_SlicingAlgorithm = 1;
  t_Scene hole = csgtree_box(4.0f, 4.0f, 12.0f, true);
  hole->m_Transform =
      LibOrn::Math::Matrix4x4<float>::translation(LibOrn::Math::Tuple<float, 3>(5, 5, 5)) * hole->m_Transform;
  t_JobPtr job = run(csgtree_wrap_in_brush(csgtree_difference(csgtree_box(10.0f, false), hole), 0));
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 200u);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  for (size_t L : {size_t(0), size_t(50), size_t(100), size_t(199)}) {
    const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    const bool cover = L < 10 || L >= 190;
    // Walls: 10^2 - 9^2 outside, 5^2 - 4^2 around the hole; covers: 100 - 16.
    expectWithinRim(areaOf(p, img, 64), cover ? 84.0 : 28.0, cover ? 56.0 : 92.0, px,
                    "layer " + std::to_string(L));
    const uint32_t cx = img.w() / 2, cy = img.h() / 2;
    auto at = [&](double dx_mm) { return img.pixel(cx + uint32_t(dx_mm / px), cy)[0]; };
    EXPECT_EQ(at(0.0), 0) << L;
    EXPECT_EQ(at(1.8), 0) << "the hole is narrowed in layer " << L;
    EXPECT_EQ(at(2.3), 64) << "no wall around the hole in layer " << L;
    EXPECT_EQ(at(3.5), cover ? 64 : 0) << L;
  }
}

// ---- Drainage holes ------------------------------------------------------------

class DrainageHole : public ResinJobTest
{
protected:
  // The hollow 10 mm cube with a hole of radius 1 at `point` facing `normal`.
  ImageSlicerProcessor &runWithHole(LibOrn::Math::Tuple<float, 3> point, LibOrn::Math::Tuple<float, 3> normal,
                                    int algorithm = 1)
  {
    service().m_SlicingAlgorithm = algorithm;
    m_Plain = run(cube10());
    auto frame = service().drainageHole(0);
    frame->editRare().frame_point = point;
    frame->editRare().frame_normal = normal;
    frame->editRare().frame_radius = 1.0f;
    frame->editRare().frame_set = true;
    m_Holed = run(cube10());
    EXPECT_FALSE(m_Holed->error()) << m_Holed->errorString();
    return processor(m_Holed);
  }
  // Pixels that are 0 in the holed layer and lit in the plain one; their
  // mean pixel centre (x, y) and the plain layer's in `centres`.
  size_t opened(size_t L, std::array<double, 4> *centres = nullptr)
  {
    const ImageSlicerProcessor::t_LayerPtr plain = processor(m_Plain).m_Images.layer(L),
                                           holed = processor(m_Holed).m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &a = *plain, &b = *holed;
    size_t n = 0, lit = 0;
    std::array<double, 4> c = {{0.0, 0.0, 0.0, 0.0}};
    for (uint32_t y = 0; y < a.h(); ++y) {
      for (uint32_t x = 0; x < a.w(); ++x) {
        if (a.pixel(x, y)[0] != 0 && b.pixel(x, y)[0] == 0) {
          ++n;
          c[0] += x + 0.5;
          c[1] += y + 0.5;
        }
        if (a.pixel(x, y)[0] != 0) {
          ++lit;
          c[2] += x + 0.5;
          c[3] += y + 0.5;
        }
      }
    }
    if (centres != nullptr) {
      *centres = {{c[0] / double(std::max<size_t>(n, 1)), c[1] / double(std::max<size_t>(n, 1)),
                   c[2] / double(std::max<size_t>(lit, 1)), c[3] / double(std::max<size_t>(lit, 1))}};
    }
    return n;
  }
  t_JobPtr m_Plain, m_Holed;
};

class DrainageHoleOnTop : public DrainageHole, public ::testing::WithParamInterface<t_SlicerCase>
{
};

// The hole's slices are moved onto the part's grid: its disc is centred on
// the top face's centre, within half a pixel, whichever slicer cuts.
TEST_P(DrainageHoleOnTop, ItOpensTheCoverAndLeavesTheWallsWhole)
{
  ImageSlicerProcessor &p = runWithHole(LibOrn::Math::Tuple<float, 3>(5, 5, 10),
                                        LibOrn::Math::Tuple<float, 3>(0, 0, 1), GetParam().algorithm);
  EXPECT_EQ(p.m_UseDexelSlicer, GetParam().dexel);
  ASSERT_EQ(p.m_Images.size(), 200u);
  EXPECT_TRUE(p.m_HasHoles);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  // A 1 mm disc through the 10 cover layers, nothing opened below them.
  for (size_t L = 0; L < 200; ++L) {
    std::array<double, 4> c;
    const double area = double(opened(L, &c)) * px * px;
    if (L >= 190) {
      expectWithinRim(area, c_Pi, 2.0 * c_Pi, px, "cover layer " + std::to_string(L));
      const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
      const ImageSlicerProcessor::t_Layer &img = *imgLayer;
      EXPECT_EQ(img.pixel(img.w() / 2, img.h() / 2)[0], 0) << L;
      EXPECT_NEAR(c[0], c[2], 0.5) << "the hole's centre x in layer " << L;
      EXPECT_NEAR(c[1], c[3], 0.5) << "the hole's centre y in layer " << L;
    } else {
      EXPECT_EQ(opened(L), 0u) << "layer " << L;
    }
  }
}

// Holes are drawn straight over the walls, with no parity pass of their
// own, so how their rings are cut into triangles decides what they clear:
// cut in halves rather than as a fan, a staircase ring of the dexel slicer
// cleared 17 pixels outside itself in each cover layer.  The hashes
// (FNV-1a, 64 bits, over the pixels of layers 180 to 199) are those of the
// fans.
TEST_P(DrainageHoleOnTop, ItsLayersKeepTheirPixels)
{
  ImageSlicerProcessor &p = runWithHole(LibOrn::Math::Tuple<float, 3>(5, 5, 10),
                                        LibOrn::Math::Tuple<float, 3>(0, 0, 1), GetParam().algorithm);
  ASSERT_EQ(p.m_Images.size(), 200u);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t L = 180; L < 200; ++L) {
    const ImageSlicerProcessor::t_LayerPtr layer = p.m_Images.layer(L);
    const unsigned char *b = static_cast<const unsigned char *>(layer->raw());
    for (size_t i = 0; i < size_t(layer->w()) * layer->h(); ++i) {
      h = (h ^ b[i]) * 0x100000001b3ull;
    }
  }
  EXPECT_EQ(h, GetParam().dexel ? 0x026984b6085f23e5ull : 0x3167f6970f930465ull) << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, DrainageHoleOnTop, c_BothSlicers, slicerCaseName);

// The hole box starts below the part: its slices begin below layer 0.
TEST_F(DrainageHole, OnTheBottomFaceItOpensTheBottomLayers)
{
  ImageSlicerProcessor &p =
      runWithHole(LibOrn::Math::Tuple<float, 3>(5, 5, 0), LibOrn::Math::Tuple<float, 3>(0, 0, -1));
  EXPECT_LT(p.m_HolesFirstSlice, 0);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  for (size_t L = 0; L < 10; ++L) {
    expectWithinRim(double(opened(L)) * px * px, c_Pi, 2.0 * c_Pi, px, "bottom layer " + std::to_string(L));
  }
  for (size_t L = 10; L < 200; ++L) {
    EXPECT_EQ(opened(L), 0u) << L;
  }
}

// A hole picked above the top runs past the last layer: its extra slices
// are dropped instead of stopping the job.
TEST_F(DrainageHole, ASliceTreeLongerThanThePlanIsClippedToIt)
{
  ImageSlicerProcessor &p =
      runWithHole(LibOrn::Math::Tuple<float, 3>(5, 5, 10.5f), LibOrn::Math::Tuple<float, 3>(0, 0, 1));
  EXPECT_GT(p.m_HolesEndSlice, 205);
  EXPECT_EQ(p.m_SlicesHoles.size(), p.m_Slices.size());
  EXPECT_TRUE(p.done());
}

// ---- The GPU fill against a CPU reference ------------------------------------------

// A job whose layer drawing the test drives itself.
class RasterProbe : public ImageSlicerProcessor
{
public:
  using ImageSlicerProcessor::ImageSlicerProcessor;
  // Slices the scene and prepares the drawing of its layers.
  void prepare()
  {
    std::optional<t_Sliced> sliced;
    while (!(sliced = stepSlicer())) {
    }
    prepareProcess(*sliced);
  }
  void renderOne(int L) { renderLayer(L); }
  // The rings drawn as one layer, each cut in halves (as the rasteriser
  // cuts them) or as a fan from its first point.
  t_LayerPtr drawRings(const ResinLayers::t_LayerPolygons &rings, bool split, bool multisample)
  {
    StencilFanMesh mesh, none, noHoles;
    for (const ResinLayers::t_BrushPolygon &r : rings) {
      if (split) {
        mesh.addRing(r.first);
      } else {
        mesh.addRing(r.first, [](const ClipperLib::IntPoint &q, float &x, float &y) {
          x = float(q.X);
          y = float(q.Y);
        });
      }
    }
    mesh.upload();
    return drawLayer(mesh, none, noHoles, multisample);
  }
};

// Whether the pixel centre (cx + 1/2, cy + 1/2) lies inside the rings by
// the even-odd rule; `onEdge` when it lies on one of their edges.
bool insideEvenOdd(const ResinLayers::t_LayerPolygons &rings, long long cx, long long cy, bool &onEdge)
{
  // Doubled coordinates keep everything in integers.
  const long long px = 2 * cx + 1, py = 2 * cy + 1;
  bool inside = false;
  onEdge = false;
  for (const auto &ring : rings) {
    const ClipperLib::Path &r = ring.first;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      const long long x0 = 2 * r[j].X, y0 = 2 * r[j].Y, x1 = 2 * r[i].X, y1 = 2 * r[i].Y;
      const long long cross = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
      if (cross == 0 && std::min(x0, x1) <= px && px <= std::max(x0, x1) && std::min(y0, y1) <= py &&
          py <= std::max(y0, y1)) {
        onEdge = true;
      }
      if ((y0 > py) != (y1 > py) && (cross > 0) == (y1 > y0)) {
        inside = !inside;
      }
    }
  }
  return inside;
}

TEST_F(ResinJobTest, GpuParityFillMatchesTheEvenOddRuleOnRandomPolygons)
{
  service().m_SlicingAlgorithm = 1;
  RasterProbe probe(&service(), cube10(), "");
  ASSERT_FALSE(probe.error()) << probe.errorString();
  probe.prepare();
  const ImageSlicerProcessor::t_PixelBox box = probe.m_PixelBox;
  const int W = box.maxs[0] - box.mins[0], H = box.maxs[1] - box.mins[1];
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> xs(box.mins[0] - 3, box.maxs[0] + 3),
      ys(box.mins[1] - 3, box.maxs[1] + 3);
  for (int trial = 0; trial < 12; ++trial) {
    ResinLayers::t_LayerPolygons rings;
    const int n = 1 + trial % 3;
    for (int k = 0; k < n; ++k) {
      ClipperLib::Path ring;
      const int points = 3 + int(random() % 7);
      for (int i = 0; i < points; ++i) {
        ring.push_back(ClipperLib::IntPoint(xs(random), ys(random), 0));
      }
      rings.push_back(ResinLayers::t_BrushPolygon(ring, 0));
    }
    probe.m_Slices[0] =
        ResinLayers::PackedLayer(rings); // layer 0 lies within the cover: no zone, the rings' parity only
    probe.renderOne(0);
    const ImageSlicerProcessor::t_LayerPtr imgLayer = probe.m_Images.layer(probe.m_Images.size() - 1);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    size_t mismatches = 0, edges = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        bool onEdge = false;
        const bool in = insideEvenOdd(rings, box.mins[0] + x, box.mins[1] + y, onEdge);
        if (onEdge) {
          ++edges;
          continue;
        }
        mismatches += (img.pixel(uint32_t(x), uint32_t(y))[0] == 64) != in ? 1u : 0u;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "trial " << trial << " (" << edges << " centres on edges)";
  }
}

// How a ring is cut into triangles does not change what the parity fill
// lights: rings of many points, crossing themselves and each other, with
// runs of points on one line and repeated points, light exactly the same
// pixels, those on edges included, cut in halves as with a fan from their
// first point, with and without multisampling.
TEST_F(ResinJobTest, TheSplitCutOfARingLightsExactlyWhatItsFanLights)
{
  service().m_SlicingAlgorithm = 1;
  service().use_antialiasing = true;
  service().antialising_level = 2;
  RasterProbe probe(&service(), cube10(), "");
  ASSERT_FALSE(probe.error()) << probe.errorString();
  probe.prepare();
  const ImageSlicerProcessor::t_PixelBox box = probe.m_PixelBox;
  std::mt19937 random(90);
  std::uniform_int_distribution<int> xs(box.mins[0] - 5, box.maxs[0] + 5),
      ys(box.mins[1] - 5, box.maxs[1] + 5);
  for (int trial = 0; trial < 8; ++trial) {
    ResinLayers::t_LayerPolygons rings;
    for (int k = 0; k < 1 + trial % 3; ++k) {
      ClipperLib::Path ring;
      const int points = 3 + int(random() % 60);
      for (int i = 0; i < points; ++i) {
        const int kind = int(random() % 8);
        if (kind == 0 && !ring.empty()) {
          ring.push_back(ring.back()); // a repeated point
        } else if (kind == 1 && ring.size() >= 2) {
          // On the line through the last two points.
          const ClipperLib::IntPoint &a = ring[ring.size() - 2], &b = ring.back();
          ring.push_back(ClipperLib::IntPoint(2 * b.X - a.X, 2 * b.Y - a.Y, 0));
        } else {
          ring.push_back(ClipperLib::IntPoint(xs(random), ys(random), 0));
        }
      }
      rings.push_back(ResinLayers::t_BrushPolygon(ring, 0));
    }
    for (bool multisample : {false, true}) {
      const ImageSlicerProcessor::t_LayerPtr split = probe.drawRings(rings, true, multisample);
      const ImageSlicerProcessor::t_LayerPtr fan = probe.drawRings(rings, false, multisample);
      const size_t n = size_t(split->w()) * split->h();
      const uint8_t *a = static_cast<const uint8_t *>(split->raw()),
                    *b = static_cast<const uint8_t *>(fan->raw());
      EXPECT_TRUE(std::equal(a, a + n, b)) << "trial " << trial << (multisample ? ", multisampled" : "");
      EXPECT_GT(n - size_t(std::count(a, a + n, 0)), 0u) << "trial " << trial << ": nothing lit";
    }
  }
}

// ---- Progress --------------------------------------------------------------------

// The GPU slicer's two steps, then rendering, supports and saving: five.
TEST_F(ResinJobTest, GpuSlicerProgressHasFiveStepsAndEachRunsFromZeroToOne)
{
  service().m_SlicingAlgorithm = 1;
  std::vector<std::pair<int, std::string>> seen;
  double firstRendering = -1.0, lastRendering = -1.0, lastSaving = -1.0;
  t_JobPtr job = run(cube10(), "", [&](ImageSlicerProcessor &p) {
    EXPECT_EQ(p.numProcessingSteps(), 5);
    if (p.done()) {
      return;
    }
    const std::pair<int, std::string> step(p.currentProcessingStep(), p.currentProcessStepDescription());
    if (seen.empty() || seen.back() != step) {
      seen.push_back(step);
    }
    const double f = p.currentProcessStepProgress();
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
    if (step.second == "rendering") {
      if (firstRendering < 0.0) {
        firstRendering = f;
      }
      lastRendering = f;
    }
    if (step.second == "saving") {
      lastSaving = f;
    }
  });
  ASSERT_FALSE(job->error()) << job->errorString();
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                      {0, "slicing"}, {1, "contouring"}, {2, "rendering"}, {4, "saving"}}));
  EXPECT_DOUBLE_EQ(firstRendering, 0.0);
  EXPECT_DOUBLE_EQ(lastRendering, 1.0);
  EXPECT_DOUBLE_EQ(lastSaving, 1.0);
}

// The GPU slicer's contours, a point per pixel edge, are packed into the
// job's layers as each slice is contoured: the slicer never holds the
// contours of a slice once a step has ended, and every layer is packed by
// the time the slicing stage hands over.
TEST_F(ResinJobTest, TheGpuSlicerHandsEachSliceOverAsItIsContoured)
{
  service().m_SlicingAlgorithm = 1;
  size_t stepsSlicing = 0, held = 0, packedBeforeTheHandOver = 0;
  t_JobPtr job = run(cube10(), "", [&](ImageSlicerProcessor &p) {
    if (!p.m_Slicer || p.m_SlicerStep == nullptr) {
      return;
    }
    ++stepsSlicing;
    for (uint32_t i = 0; i < p.m_Slicer->m_Contours.size(); ++i) {
      held += p.m_Slicer->m_Contours[int(i)].empty() ? 0u : 1u;
    }
    packedBeforeTheHandOver = size_t(std::count_if(
        p.m_Slices.begin(), p.m_Slices.end(), [](const ResinLayers::PackedLayer &l) { return !l.empty(); }));
  });
  ASSERT_FALSE(job->error()) << job->errorString();
  EXPECT_GT(stepsSlicing, 200u);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(packedBeforeTheHandOver, 200u);
  EXPECT_EQ(processor(job).m_Images.size(), 200u);
}

// One layer: the progress divides by (layers - 1); it reports done instead.
TEST_F(ResinJobTest, ASingleLayerJobReportsItsProgressAsDone)
{
  service().m_SlicingAlgorithm = 1;
  t_Scene thin = csgtree_wrap_in_brush(csgtree_box(5.0f, 5.0f, 0.05f, false), 0);
  t_JobPtr job = run(thin, "", [](ImageSlicerProcessor &p) {
    if (p.state() == ApplicationServiceProcessor::e_Processing && p.m_CurrentLayer == 1) {
      EXPECT_DOUBLE_EQ(p.currentProcessStepProgress(), 1.0);
    }
  });
  ASSERT_FALSE(job->error()) << job->errorString();
  ASSERT_EQ(processor(job).m_Images.size(), 1u);
  EXPECT_EQ(job->currentProcessStepProgress(), 1.0);
}

// ---- Output ------------------------------------------------------------------------

// The volume in the CTB header comes from the lit pixels at the job's own
// pixel size: a solid 10 mm cube holds 1 ml.
TEST_F(ResinJobTest, CtbOfASolidCubeStoresOneMillilitre)
{
  service().brushes[0].perimeter_thickness_mm = 5.0f;
  // A small printer of the same pixel keeps the writer's work small.
  service().bed_size_x_mm = service().bed_size_y_mm = 20.0f;
  service().resolution_x = service().resolution_y = 423.0f;
  setFormat("ctb");
  const std::string out = m_Home.path() + "cube.ctb";
  t_JobPtr job = run(cube10(), out);
  ASSERT_FALSE(job->error()) << job->errorString();
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x90u);
  float volume = 0.0f;
  std::copy(bytes.begin() + 0x84, bytes.begin() + 0x88, reinterpret_cast<char *>(&volume));
  EXPECT_NEAR(volume, 1.0f, 0.03f);
  EXPECT_FALSE(temporaryLeftOf(out));
}

// Lift layers exist only with supports: without them the writer is told
// exactly the layers it receives (a Photon file checks the count).
TEST_F(ResinJobTest, LiftWithoutSupportsAnnouncesOnlyTheRenderedLayers)
{
  service().lift_print = true;
  service().lift_distance_mm = 1.0f;
  service().m_SlicingAlgorithm = 1;
  setFormat("cbddlp");
  const std::string out = m_Home.path() + "lift.cbddlp";
  t_JobPtr job = run(cube10(), out);
  ASSERT_FALSE(job->error()) << job->errorString();
  EXPECT_TRUE(LibOrn::System::File::exists(out.c_str()));
}

// ---- Infill ----------------------------------------------------------------------------

// The infill area (mm^2) of one layer on the CPU, and the length (mm) of its
// outline: the progressive lines over the cube's inner square [0.5, 9.5]^2
// mm, widened to the brush's infill thickness and cut to the square.
std::pair<double, double> cpuInfill(const ImageSlicer &s, int L)
{
  const double g = double(s.xy_mm_per_int), h = double(s.z_layer_height_mm);
  ProgressiveInfiller infiller(progressiveParameters(s, 0));
  infiller.prepareInfill(0);
  infiller.prepareInfillForSlice(L, LibOrn::Geometry::AAB<2, int>(), float(L * h), h, 0);
  const ClipperLib::cInt a = ClipperLib::cInt(std::lround(0.5 / g)),
                         b = ClipperLib::cInt(std::lround(9.5 / g));
  const ClipperLib::Paths square = {{{a, a}, {b, a}, {b, b}, {a, b}}};
  std::vector<ClipperLib::Paths> lines;
  EXPECT_TRUE(infiller.generateInfill(L, float(L * h), h, 0, square, lines));
  ClipperLib::ClipperOffset widen;
  for (const ClipperLib::Paths &set : lines) {
    widen.AddPaths(set, ClipperLib::jtRound, ClipperLib::etOpenRound);
  }
  ClipperLib::Paths bands, cut;
  widen.Execute(bands, 0.5 * double(s.brushes[0].infill_thickness_mm) / g);
  ClipperLib::Clipper c;
  c.AddPaths(bands, ClipperLib::ptSubject, true);
  c.AddPaths(square, ClipperLib::ptClip, true);
  c.Execute(ClipperLib::ctIntersection, cut, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0.0, outline = 0.0;
  for (const ClipperLib::Path &ring : cut) {
    area += ClipperLib::Area(ring) * g * g;
    for (size_t i = 0; i < ring.size(); ++i) {
      const ClipperLib::IntPoint &p = ring[i], &q = ring[(i + 1) % ring.size()];
      outline += std::hypot(double(q.X - p.X), double(q.Y - p.Y)) * g;
    }
  }
  return {area, outline};
}

// With "add_infill_0" the cube keeps its covers and its 0.5 mm wall ring
// (64); inside the ring the progressive pattern is drawn with 255 and the
// rest stays 0.  The pattern climbs with the height, its lines stay within
// the ring's inside, and its area matches the CPU's bands within one pixel
// of their outline.
TEST_F(ResinJobTest, InfillDrawsTheProgressivePatternInsideTheWallRing)
{
  service().brushes[0].add_infill = true;
  t_JobPtr job = run(cube10());
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_FALSE(p.m_UseDexelSlicer);
  ASSERT_EQ(p.m_Images.size(), 200u);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  for (size_t L = 0; L < p.m_Images.size(); ++L) {
    const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    const std::string at = "layer " + std::to_string(L);
    if (L < 10 || L >= 190) {
      EXPECT_EQ(valuesOf(img), (std::vector<int>{0, 64})) << at;
      expectWithinRim(areaOf(p, img, 64), 100.0, 40.0, px, at);
      continue;
    }
    EXPECT_EQ(valuesOf(img), (std::vector<int>{0, 64, 255})) << at;
    expectWithinRim(areaOf(p, img, 64), 19.0, 76.0, px, at);
    // Every infill pixel lies inside the ring: its centre within [0.5, 9.5]
    // mm, give or take a pixel.
    for (uint32_t y = 0; y < img.h(); ++y) {
      for (uint32_t x = 0; x < img.w(); ++x) {
        if (img.pixel(x, y)[0] != 255) {
          continue;
        }
        const double mx = (double(p.m_PixelBox.mins[0]) + x + 0.5) * px;
        const double my = (double(p.m_PixelBox.mins[1]) + y + 0.5) * px;
        ASSERT_TRUE(mx > 0.5 - px && mx < 9.5 + px && my > 0.5 - px && my < 9.5 + px)
            << at << " " << x << ", " << y;
      }
    }
  }
  const ImageSlicerProcessor::t_LayerPtr layer50 = p.m_Images.layer(50), layer60 = p.m_Images.layer(60);
  EXPECT_NE(countValue(*layer50, 255), 0u);
  bool climbs = false;
  for (uint32_t i = 0; i < layer50->w() * layer50->h() && !climbs; ++i) {
    climbs = (static_cast<const unsigned char *>(layer50->raw())[i] == 255) !=
             (static_cast<const unsigned char *>(layer60->raw())[i] == 255);
  }
  EXPECT_TRUE(climbs) << "layers 50 and 60 hold the same pattern";
  for (int L : {10, 57, 100, 189}) {
    const std::pair<double, double> cpu = cpuInfill(service(), L);
    EXPECT_GT(cpu.first, 0.0);
    expectWithinRim(areaOf(p, *p.m_Images.layer(size_t(L)), 255), cpu.first, cpu.second, px,
                    "infill of layer " + std::to_string(L));
  }
}

struct t_ResinInfillCase
{
  const char *name;
  int type; // -1: a custom folder holding `shader` (or a cell image when null)
  const char *shader;
};

class ResinInfillTypes : public ResinJobTest, public ::testing::WithParamInterface<t_ResinInfillCase>
{
};

// Each pattern draws infill pixels on the middle layers, all of them inside
// the wall ring, and none on the covers.
TEST_P(ResinInfillTypes, DrawInsideTheWallRing)
{
  service().brushes[0].add_infill = true;
  int type = GetParam().type;
  if (type < 0) {
    const std::string folder = m_Home.path() + "infillers/custom";
    if (GetParam().shader != nullptr) {
      m_Home.write("infillers/custom/shader.glsl", GetParam().shader);
    } else {
      LibOrn::Image::ImageRGB cells{40, 40};
      for (uint32_t y = 0; y < 40; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
          cells.pixel(x, y) =
              LibOrn::Image::ImageRGB::t_Pixel((unsigned char)(x / 10), (unsigned char)(y / 10), 0);
        }
      }
      m_Home.write("infillers/custom/keep", "");
      LibOrn::Image::saveImage((folder + "/cells.png").c_str(), &cells);
      service().m_BrushInfillParameters[0].labeling_mm_per_pixel = 0.1f;
    }
    service().m_InfillerNamesAndLocations.push_back({"custom", folder});
    type = service().m_FirstCustomInfiller + int(service().m_InfillerNamesAndLocations.size()) - 1;
  }
  service().m_BrushInfillParameters[0].infill_type = type;
  t_JobPtr job = run(cube10());
  if (GetParam().type < 0) {
    service().m_InfillerNamesAndLocations.pop_back();
  }
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  const double px = 1.0 / double(p.m_PixelsPerMM);
  size_t infilled = 0;
  for (size_t L = 0; L < p.m_Images.size(); L += 7) {
    const ImageSlicerProcessor::t_LayerPtr imgLayer = p.m_Images.layer(L);
    const ImageSlicerProcessor::t_Layer &img = *imgLayer;
    for (uint32_t y = 0; y < img.h(); ++y) {
      for (uint32_t x = 0; x < img.w(); ++x) {
        if (img.pixel(x, y)[0] != 255) {
          continue;
        }
        ++infilled;
        const double mx = (double(p.m_PixelBox.mins[0]) + x + 0.5) * px;
        const double my = (double(p.m_PixelBox.mins[1]) + y + 0.5) * px;
        ASSERT_TRUE(L >= 10 && L < 190 && mx > 0.5 - px && mx < 9.5 + px && my > 0.5 - px && my < 9.5 + px)
            << "layer " << L << " " << x << ", " << y;
      }
    }
  }
  EXPECT_GT(infilled, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResinInfillTypes,
    ::testing::Values(t_ResinInfillCase{"Cubic", 2, nullptr}, t_ResinInfillCase{"Polyfoam", 3, nullptr},
                      t_ResinInfillCase{"Phasor", 4, nullptr},
                      t_ResinInfillCase{"CustomShader", -1,
                                        "vec4 cellular(vec3 w) { return vec4(fract(floor(w.x) "
                                        "/ 7.0), 0.0, 0.0, 1.0); }\n"},
                      t_ResinInfillCase{"CellImage", -1, nullptr}),
    [](const ::testing::TestParamInfo<t_ResinInfillCase> &i) { return std::string(i.param.name); });

// ---- Failures ------------------------------------------------------------------------

struct t_FailureCase
{
  const char *name;
  std::function<t_Scene()> scene;
  std::function<void(ImageSlicer &)> settings;
  const char *message;
};

class JobFailure : public ResinJobTest, public ::testing::WithParamInterface<t_FailureCase>
{
};

TEST_P(JobFailure, IsReportedWithoutOutput)
{
  if (GetParam().settings) {
    GetParam().settings(service());
  }
  const std::string out = m_Home.path() + "out.wow";
  setFormat("wow");
  if (std::string(GetParam().name) == "ExportFormatOutOfItsList") {
    service().export_format = 12;
  }
  t_JobPtr job = service().start(GetParam().scene(), out);
  int guard = 0;
  while (!job->error() && !job->done() && ++guard < 100000) {
    job->step();
  }
  EXPECT_TRUE(job->error());
  EXPECT_FALSE(job->done());
  EXPECT_NE(job->errorString().find(GetParam().message), std::string::npos) << job->errorString();
  EXPECT_FALSE(LibOrn::System::File::exists(out.c_str()));
  EXPECT_FALSE(temporaryLeftOf(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobFailure,
    ::testing::Values(
        t_FailureCase{"EmptyScene", [] { return t_Scene(new CSGTree()); }, nullptr, "Nothing to slice!"},
        t_FailureCase{"FlatScene",
                      [] { return csgtree_wrap_in_brush(csgtree_box(10.0f, 10.0f, 0.0f, false), 0); },
                      nullptr, "Nothing to slice!"},
        t_FailureCase{"WiderThanTheBed",
                      [] { return csgtree_wrap_in_brush(csgtree_box(68.1f, 10.0f, 2.0f, false), 0); },
                      nullptr, "Geometry exceeds bed size!"},
        t_FailureCase{
            "PolygonalOnAnImplicit",
            [] {
              return csgtree_wrap_in_brush(
                  t_Scene(new CSGTree_implicit_solid(
                      "float solid(vec3 p) { return length(p) - 4.0; }\n", CSGTreeTypes::t_Point(-5, -5, -5),
                      CSGTreeTypes::t_Point(5, 5, 5), CSGTreeTypes::t_Point(0.1f, 0.1f, 0.1f))),
                  0);
            },
            [](ImageSlicer &s) { s.m_SlicingAlgorithm = 2; },
            "Cannot use polygonal slicer on this model ; please select 'Auto' or 'Discrete' slicing "
            "algorithms"},
        t_FailureCase{"ExportFormatOutOfItsList", [] { return cube10(); }, nullptr, "'export_format' 12"},
        t_FailureCase{"InfillTypePastTheList", [] { return cube10(); },
                      [](ImageSlicer &s) {
                        s.brushes[0].add_infill = true;
                        s.m_BrushInfillParameters[0].infill_type = 9;
                      },
                      "brush 0: the infill type '9'"}),
    [](const ::testing::TestParamInfo<t_FailureCase> &i) { return std::string(i.param.name); });

// A scene holding a script that failed: its errors are named, whether or
// not something else was emitted.
TEST_F(ResinJobTest, ScriptErrorsAreNamed)
{
  bool isMesh = false;
  t_Scene broken = m_App.loadFile(
      m_Home.write("broken.lua", "emit(cube(2), 0)\nerror('broken on purpose')\n"), &isMesh, 0);
  ASSERT_FALSE(broken.isNull());
  broken->doRefresh();
  ASSERT_TRUE(broken->hasErrors());
  for (const t_Scene &scene : {broken, csgtree_union(cube10(), broken)}) {
    t_JobPtr job = service().start(scene, m_Home.path() + "out.wow");
    EXPECT_TRUE(job->error());
    EXPECT_EQ(job->errorString(), "Nothing to slice! (script contains error(s))");
  }
}

// A part exactly as wide as the bed less a positive offset fits; a hair
// more does not.  A negative offset gives no room past the bed's width (a
// 70 mm part at -2 mm passed, and the writers cut it to the bed).
TEST_F(ResinJobTest, BedSizeEqualityPasses)
{
  const auto refused = [this](float width) {
    return service().start(csgtree_wrap_in_brush(csgtree_box(width, 5.0f, 0.1f, false), 0), "")->error();
  };
  service().bed_part_offset_x_mm = 2.0f;
  EXPECT_FALSE(refused(66.04f));
  EXPECT_TRUE(refused(66.05f));
  for (float offset : {-2.0f, 0.0f}) {
    service().bed_part_offset_x_mm = offset;
    EXPECT_FALSE(refused(68.04f)) << offset;
    EXPECT_TRUE(refused(68.05f)) << offset;
    EXPECT_TRUE(refused(70.0f)) << offset;
  }
}

// ---- The part on the printer's grid ------------------------------------------------

// Where the writers put a part on the printer's 1440 x 2560 pixels: whole
// at its offset, whole and centred (they drop an offset that would push it
// off the grid), or nowhere: the job fails with "Geometry exceeds bed
// size!" and writes nothing, rather than have the writers cut the part at
// the grid's edges.
enum e_BedFit
{
  e_AtOffset,
  e_Centred,
  e_Refused
};

struct t_BedFitCase
{
  const char *name;
  float x, y;             // the part (1 mm tall), mm
  float offsetX, offsetY; // bed_part_offset_x_mm, bed_part_offset_y_mm
  e_BedFit fit;
  const char *why = ""; // e_Refused: the end of the message
  float pixel = 0.0f;   // xy_mm_per_pixel set by a script; 0: the printer's
};

class PartOnThePrinter : public ResinJobTest,
                         public ::testing::WithParamInterface<std::tuple<t_BedFitCase, t_SlicerCase>>
{
};

TEST_P(PartOnThePrinter, IsPlacedWholeOrRefused)
{
  const t_BedFitCase &c = std::get<0>(GetParam());
  service().m_SlicingAlgorithm = std::get<1>(GetParam()).algorithm;
  service().bed_part_offset_x_mm = c.offsetX;
  service().bed_part_offset_y_mm = c.offsetY;
  service().z_layer_height_mm = 0.25f;
  if (c.pixel > 0.0f) {
    service().xy_mm_per_pixel = c.pixel;
    service().getSetting("xy_mm_per_pixel")->set_by_script = true;
  }
  setFormat("png");
  const std::string out = m_Home.path() + "layers";
  t_JobPtr job = run(csgtree_wrap_in_brush(csgtree_box(c.x, c.y, 1.0f, false), 0), out);
  if (c.fit == e_Refused) {
    ASSERT_TRUE(job->error());
    EXPECT_EQ(job->errorString().rfind("Geometry exceeds bed size! (", 0), 0u) << job->errorString();
    EXPECT_NE(job->errorString().find(c.why), std::string::npos) << job->errorString();
    EXPECT_FALSE(LibOrn::System::File::exists(out.c_str()));
    EXPECT_FALSE(temporaryLeftOf(out));
    return;
  }
  ASSERT_FALSE(job->error()) << job->errorString();
  ImageSlicerProcessor &p = processor(job);
  ASSERT_EQ(p.m_Images.size(), 4u);
  const double px = 68.04 / 1440.0;
  ASSERT_NEAR(1.0 / double(p.m_PixelsPerMM), px, 1e-6) << "layers drawn at the printer's pixel";
  for (size_t L = 0; L < p.m_Images.size(); ++L) {
    const std::string file = out + "/slice_" + std::to_string(L) + ".png";
    std::unique_ptr<LibOrn::Image::Image> loaded(LibOrn::Image::loadImage(file.c_str()));
    const auto *png = dynamic_cast<const LibOrn::Image::ImageL8 *>(loaded.get());
    ASSERT_NE(png, nullptr) << file;
    ASSERT_EQ(png->w(), 1440u);
    ASSERT_EQ(png->h(), 2560u);
    // At the printer's pixel the writer copies the layer pixel for pixel:
    // every lit pixel of the layer is on the grid.
    EXPECT_EQ(countLit(*png), countLit(*p.m_Images.layer(L))) << "lit pixels cut off layer " << L;
    // The lit box, y up (the file's first row is the highest y).
    int x0 = 1440, x1 = -1, y0 = 2560, y1 = -1;
    for (uint32_t r = 0; r < png->h(); ++r) {
      for (uint32_t x = 0; x < png->w(); ++x) {
        if (png->pixel(x, r)[0] != 0) {
          const int y = 2559 - int(r);
          x0 = std::min(x0, int(x));
          x1 = std::max(x1, int(x));
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
      }
    }
    EXPECT_NEAR(x1 - x0 + 1, c.x / px, 1.0) << "layer " << L;
    EXPECT_NEAR(y1 - y0 + 1, c.y / px, 1.0) << "layer " << L;
    const bool atOffset = c.fit == e_AtOffset;
    EXPECT_NEAR((x0 + x1 + 1) / 2.0, 720.0 + (atOffset ? c.offsetX / px : 0.0), 1.5) << "layer " << L;
    EXPECT_NEAR((y0 + y1 + 1) / 2.0, 1280.0 + (atOffset ? c.offsetY / px : 0.0), 1.5) << "layer " << L;
  }
}

const t_BedFitCase c_BedFitCases[] = {
    {"FitsAtItsOffset", 40.0f, 20.0f, -10.0f, 0.0f, e_AtOffset},
    {"FitsAtItsOffsetInY", 20.0f, 60.0f, 0.0f, 25.0f, e_AtOffset},
    {"FitsCentredNotAtANegativeOffset", 60.0f, 20.0f, -10.0f, 0.0f, e_Centred},
    {"FitsCentredNotAtAPositiveOffset", 50.0f, 20.0f, 10.0f, 0.0f, e_Centred},
    {"FitsCentredNotAtItsOffsetInY", 20.0f, 110.0f, 0.0f, -10.0f, e_Centred},
    {"AsWideAsTheBed", 68.04f, 20.0f, 0.0f, 0.0f, e_Centred},
    {"AsWideAsTheBedAtANegativeOffset", 68.04f, 20.0f, -10.0f, 0.0f, e_Centred},
    {"AsDeepAsTheBedAtANegativeOffset", 20.0f, 120.96f, 0.0f, -10.0f, e_Centred},
    // The report: a 75 mm part at -10 mm passed, and every layer was cut
    // to the bed's 68.04 mm.
    {"WiderThanTheBedAtANegativeOffset", 75.0f, 20.0f, -10.0f, 0.0f, e_Refused,
     "the part measures 75 mm along x, more than bed_size_x_mm 68.04)"},
    {"WiderThanTheBed", 75.0f, 20.0f, 0.0f, 0.0f, e_Refused,
     "the part measures 75 mm along x, more than bed_size_x_mm 68.04)"},
    {"WiderThanTheBedAtAPositiveOffset", 75.0f, 20.0f, 10.0f, 0.0f, e_Refused,
     "the part measures 75 mm along x, more than bed_size_x_mm 68.04 less bed_part_offset_x_mm 10)"},
    {"DeeperThanTheBedAtANegativeOffset", 20.0f, 125.0f, 0.0f, -10.0f, e_Refused,
     "the part measures 125 mm along y, more than bed_size_y_mm 120.96)"},
    {"DeeperThanTheBed", 20.0f, 125.0f, 0.0f, 0.0f, e_Refused, "more than bed_size_y_mm 120.96)"},
    {"DeeperThanTheBedAtAPositiveOffset", 20.0f, 125.0f, 0.0f, 10.0f, e_Refused,
     "the part measures 125 mm along y, more than bed_size_y_mm 120.96 less bed_part_offset_y_mm 10)"},
    // A positive offset takes its room from the bed: 60 mm at 10 mm was
    // printed centred.
    {"NoRoomLeftByAPositiveOffset", 60.0f, 20.0f, 10.0f, 0.0f, e_Refused,
     "the part measures 60 mm along x, more than bed_size_x_mm 68.04 less bed_part_offset_x_mm 10)"},
    {"NoRoomLeftByAPositiveOffsetInY", 20.0f, 111.0f, 0.0f, 10.0f, e_Refused,
     "the part measures 111 mm along y, more than bed_size_y_mm 120.96 less bed_part_offset_y_mm 10)"},
    {"AsWideAsTheRoomLeftByAPositiveOffset", 58.04f, 20.0f, 10.0f, 0.0f, e_Centred},
    // The box fits, its pixels of 0.3 mm do not: 227 of them make 68.1 mm.
    {"CoarsePixelsRoundThePartPastTheEdge", 68.03f, 20.0f, 0.0f, 0.0f, e_Refused, "(layer 0 lights 14", 0.3f},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartOnThePrinter,
                         ::testing::Combine(::testing::ValuesIn(c_BedFitCases), c_BothSlicers),
                         [](const ::testing::TestParamInfo<std::tuple<t_BedFitCase, t_SlicerCase>> &i) {
                           return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
                         });

// The box of a turned primitive is its turned box, and the box of a
// difference still holds what it cuts away: a 67 mm part measured so was
// refused ("the part measures 68.8 mm").  A part that fits is printed
// whole, measured exactly from its meshes or left to its layers when the
// GPU measures it.
class LooseBoxOfAPartThatFits : public ResinJobTest, public ::testing::WithParamInterface<t_SlicerCase>
{
};

TEST_P(LooseBoxOfAPartThatFits, IsPrintedWhole)
{
  using LibOrn::Math::Matrix4x4;
  using LibOrn::Math::Tuple;
  service().m_SlicingAlgorithm = GetParam().algorithm;
  service().z_layer_height_mm = 0.5f;
  service().bed_part_offset_x_mm = -10.0f;
  setFormat("png");
  t_Scene turned = csgtree_cylinder(33.5f, 1.0f, false);
  turned->m_Transform =
      Matrix4x4<float>::rotation(Tuple<float, 3>(0, 0, 1), float(M_PI / 4.0)) * turned->m_Transform;
  t_Scene ends = csgtree_union(csgtree_box(10.0f, 30.0f, 3.0f, true), [] {
    t_Scene b = csgtree_box(10.0f, 30.0f, 3.0f, true);
    b->m_Transform = Matrix4x4<float>::translation(Tuple<float, 3>(77.0f, 0, 0)) * b->m_Transform;
    return b;
  }());
  ends->m_Transform = Matrix4x4<float>::translation(Tuple<float, 3>(1.5f, 10.0f, 0)) * ends->m_Transform;
  t_Scene trimmed = csgtree_difference(csgtree_box(80.0f, 20.0f, 1.0f, false), ends);
  int n = 0;
  for (const t_Scene &part : {turned, trimmed}) {
    const std::string out = m_Home.path() + "layers" + std::to_string(n++);
    t_JobPtr job = run(csgtree_wrap_in_brush(part, 0), out);
    ASSERT_FALSE(job->error()) << job->errorString();
    ImageSlicerProcessor &p = processor(job);
    ASSERT_FALSE(p.m_Images.empty());
    std::unique_ptr<LibOrn::Image::Image> loaded(LibOrn::Image::loadImage((out + "/slice_0.png").c_str()));
    const auto *png = dynamic_cast<const LibOrn::Image::ImageL8 *>(loaded.get());
    ASSERT_NE(png, nullptr) << out;
    EXPECT_GT(countLit(*png), 0u);
    EXPECT_EQ(countLit(*png), countLit(*p.m_Images.layer(0))) << "lit pixels cut off " << out;
  }
}

INSTANTIATE_TEST_SUITE_P(BothSlicers, LooseBoxOfAPartThatFits, c_BothSlicers, slicerCaseName);

// B9J files hold the layer at its own size: no grid to leave, nothing cut.
TEST_F(ResinJobTest, CoarsePixelsPastTheEdgeFitAB9jFile)
{
  service().xy_mm_per_pixel = 0.3f;
  service().getSetting("xy_mm_per_pixel")->set_by_script = true;
  service().z_layer_height_mm = 0.25f;
  const t_Scene part = csgtree_wrap_in_brush(csgtree_box(68.03f, 20.0f, 1.0f, false), 0);
  setFormat("b9j");
  const std::string b9j = m_Home.path() + "part.b9j";
  t_JobPtr job = run(part, b9j);
  ASSERT_FALSE(job->error()) << job->errorString();
  EXPECT_TRUE(LibOrn::System::File::exists(b9j.c_str()));
  setFormat("wow");
  EXPECT_TRUE(run(part, m_Home.path() + "part.wow")->error());
}

// What a difference cuts away does not count against the bed.
TEST_F(ResinJobTest, TheBedCheckMeasuresTheMaterialNotTheCutters)
{
  t_Scene cutter = csgtree_box(100.0f, 2.0f, 2.0f, true);
  t_Scene part = csgtree_wrap_in_brush(csgtree_difference(csgtree_box(10.0f, false), cutter), 0);
  EXPECT_FALSE(service().start(part, "")->error());
}

} // namespace
