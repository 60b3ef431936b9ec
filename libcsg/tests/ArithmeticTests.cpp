// The dexel buffer's arithmetic without GL: the csg() body and N, framing
// projections and boxes, the sampling resolution, the tight box words, the
// regrowth rule, clip planes, the 64-bit measurement sums, the voxel grid
// and capacities, and the CPU reference of the resolve walk.

#include "libcsg/DexelArithmetic.h"

#include "LibOrn/Math/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Dexel;

namespace {

t_Box box(float x0, float y0, float z0, float x1, float y1, float z1)
{
  return t_Box(t_Point(x0, y0, z0), t_Point(x1, y1, z1));
}

// ---- csg() body and N ----

TEST(CSGBody, TwoBrushesGoFromTheHighestDown)
{
  const std::map<int, std::string> e = {{2, "(Id[0]>0)"}, {7, "(Id[1]>0) && ! (Id[2]>0)"}};
  EXPECT_EQ(csgBody(e), "int val = empty;\n"
                        "val = ((Id[1]>0) && ! (Id[2]>0)) ? 7 : val;\n"
                        "val = ((Id[0]>0)) ? 2 : val;\n"
                        "return val;\n");
}

TEST(CSGBody, NoExpressionGivesOnlyTheOpeningAndTheReturn)
{
  EXPECT_EQ(csgBody({}), "int val = empty;\nreturn val;\n");
}

TEST(CSGBody, DefinesTextAndCountRoundTrip)
{
  EXPECT_EQ(definesText(0), "#define N 1\n");
  EXPECT_EQ(definesText(12), "#define N 12\n");
  EXPECT_EQ(definesCount(definesText(0)), 1);
  EXPECT_EQ(definesCount(definesText(12)), 12);
  EXPECT_EQ(definesCount(definesText(32)), 32);
  EXPECT_THROW(definesCount("#define"), std::out_of_range);
  EXPECT_THROW(definesCount("#define N x\n"), std::invalid_argument);
}

// ---- Projections and boxes ----

TEST(Framing, OrthoProjectionKeepsZAndRoundTripsThroughTheProcessingBox)
{
  const t_Box b = box(-3, 2, 5, 7, 4, 11);
  const t_Matrix P = orthoProjection(b);
  // Low z maps to clip z -1 (window depth 0), high z to +1: z is not negated.
  EXPECT_FLOAT_EQ(P.mulPoint(t_Point(0, 0, 5)).z, -1.0f);
  EXPECT_FLOAT_EQ(P.mulPoint(t_Point(0, 0, 11)).z, 1.0f);
  EXPECT_FLOAT_EQ(P.mulPoint(t_Point(-3, 2, 0)).x, -1.0f);
  EXPECT_FLOAT_EQ(P.mulPoint(t_Point(7, 4, 0)).y, 1.0f);
  const t_Box pb = processingBox(P);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(pb.mins[a], b.mins[a], 1e-5f) << a;
    EXPECT_NEAR(pb.maxs[a], b.maxs[a], 1e-5f) << a;
  }
  float n = 0, f = 0;
  zNearFar(P, n, f);
  EXPECT_EQ(n, 1.0f);
  EXPECT_EQ(f, 1.0f);
}

TEST(Framing, PerspectiveNearAndFar)
{
  const t_Matrix P = t_Matrix::perspective(60.0f, 1.0f, 0.5f, 100.0f);
  float n = 0, f = 0;
  zNearFar(P, n, f);
  EXPECT_NEAR(n, 0.5f, 1e-4f);
  EXPECT_NEAR(f, 100.0f, 0.05f);
}

TEST(Framing, SquareFrameOfA100x20x10Box)
{
  const t_Box scene = box(0, 0, 0, 100, 20, 10);
  const t_Box f = squareFrame(scene, scene);
  EXPECT_FLOAT_EQ(f.maxs.x - f.mins.x, 100.0f);
  EXPECT_FLOAT_EQ(f.maxs.y - f.mins.y, 100.0f);
  EXPECT_FLOAT_EQ(f.mins.y, -40.0f);
  EXPECT_FLOAT_EQ(f.mins.z, -1.0f);
  EXPECT_FLOAT_EQ(f.maxs.z, 11.0f);
  const t_Box s = sceneFrame(scene);
  EXPECT_FLOAT_EQ(s.mins.z, -1.0f);
  EXPECT_FLOAT_EQ(s.maxs.z, 11.0f);
  EXPECT_FLOAT_EQ(s.maxs.x, 100.0f);
}

struct t_SamplingCase
{
  const char *name;
  float voxel;
  t_Box box;
  bool even;
  int maxViewport;
  int expected;
};

TEST(Framing, SamplingResolution)
{
  const t_SamplingCase cases[] = {
      {"25 mm at 0.1 mm", 0.1f, box(0, 0, 0, 10, 25, 1), false, 16384, 250},
      {"20 mm far from the origin, corners rounded", 0.1f, box(990.037f, 0, 0, 1010.037f, 1, 1), false, 16384,
       200},
      {"half a voxel more", 0.1f, box(0, 0, 0, 20.05f, 1, 1), false, 16384, 201},
      {"odd rounded up to even", 0.1f, box(0, 0, 0, 24.9f, 1, 1), true, 16384, 250},
      {"already even", 0.1f, box(0, 0, 0, 25, 1, 1), true, 16384, 250},
      {"at the viewport limit", 0.1f, box(0, 0, 0, 100, 1, 1), false, 1000, 998},
      {"far beyond the limit", 1e-9f, box(0, 0, 0, 100, 1, 1), false, 1000, 998},
  };
  for (const t_SamplingCase &c : cases) {
    EXPECT_EQ(samplingResolution(c.voxel, c.box, c.even, c.maxViewport), c.expected) << c.name;
  }
}

// Regression: the box reached one pixel below the lowest pixel, so a part
// measured a pixel wider on its low sides.
TEST(Framing, TightBoxWordsSpanTheirPixelsAndOneDepthUnitBeyond)
{
  const t_Box pb = box(0, 0, 0, 64, 64, 16.777216f);
  // Surfaces on pixels 10..20 in x, 5..7 in y, stored depths 1000..2000.
  const uint32_t words[6] = {10, 5, 1000, 20, 7, 2000};
  const t_Box t = tightBoxFromWords(words, 64, pb);
  EXPECT_FLOAT_EQ(t.mins.x, 10.0f); // the lowest pixel's lower edge
  EXPECT_FLOAT_EQ(t.maxs.x, 21.0f); // the highest pixel's upper edge
  EXPECT_FLOAT_EQ(t.mins.y, 5.0f);
  EXPECT_FLOAT_EQ(t.maxs.y, 8.0f);
  const float unit = 16.777216f / 16777216.0f;
  EXPECT_NEAR(t.mins.z, (16777215.0f - 2000.0f - 1.0f) * unit, 1e-5f);
  EXPECT_NEAR(t.maxs.z, (16777215.0f - 1000.0f + 1.0f) * unit, 1e-5f);
  const uint32_t none[6] = {16777216u, 16777216u, 16777216u, 0, 0, 0};
  const t_Box e = tightBoxFromWords(none, 64, pb);
  EXPECT_TRUE(emptyOnSomeAxis(e));
  EXPECT_GT(e.mins.x, e.maxs.x);
  EXPECT_GT(e.mins.y, e.maxs.y);
  EXPECT_GT(e.mins.z, e.maxs.z);
}

// The final frame never cuts a part: a side the tight box found inside the
// scene box gets half a measuring pixel more, a side on its edge none.
TEST(Framing, FramedBoxWidensOnlySidesInsideTheSceneBox)
{
  const t_Box pb = box(-10, -5, -1, 10, 5, 6); // pixels of 20/64 by 10/64 mm
  const t_Box inside = box(-6, -5, 0, 10, 3, 5);
  const t_Box held = framedBox(inside, pb, 64);
  EXPECT_FLOAT_EQ(held.mins.x, -6.0f - 10.0f / 64.0f);
  EXPECT_FLOAT_EQ(held.maxs.x, 10.0f);
  EXPECT_FLOAT_EQ(held.mins.y, -5.0f);
  EXPECT_FLOAT_EQ(held.maxs.y, 3.0f + 5.0f / 64.0f);
  EXPECT_FLOAT_EQ(held.mins.z, 0.0f);
  EXPECT_FLOAT_EQ(held.maxs.z, 5.0f);
  const uint32_t none[6] = {16777216u, 16777216u, 16777216u, 0, 0, 0};
  EXPECT_TRUE(emptyOnSomeAxis(framedBox(tightBoxFromWords(none, 64, pb), pb, 64)));
}

// ---- Regrowth ----

struct t_RegrowCase
{
  unsigned needed;
  bool grows;
  unsigned records;
};

TEST(Population, BoxPixelsCountTheCoveredPartOfTheFrame)
{
  const t_Box frame = box(0, 0, 0, 20, 10, 5);
  EXPECT_DOUBLE_EQ(boxPixels(box(5, 5, 1, 10, 10, 2), frame, 100), 25.0 * 50.0);
  EXPECT_DOUBLE_EQ(boxPixels(box(-5, -5, 1, 25, 15, 2), frame, 100), 100.0 * 100.0); // clipped to the frame
  EXPECT_EQ(boxPixels(box(30, 0, 0, 40, 10, 1), frame, 100), 0.0);
  EXPECT_EQ(boxPixels(t_Box(), frame, 100), 0.0); // the empty box
}

TEST(Population, ExpectedRecordsScaleWithThePixelArea)
{
  // 1000 records with pixels of 0.2 by 0.1 mm need twice as many with pixels
  // of 0.01 mm2, and a fifth more room.
  EXPECT_DOUBLE_EQ(pixelArea(box(0, 0, 0, 20, 10, 1), 100), 0.02);
  EXPECT_EQ(expectedRecords(1000u, pixelArea(box(0, 0, 0, 20, 10, 1), 100), 0.01), 2400u);
  EXPECT_EQ(expectedRecords(1000u, 0.0, 0.01), 0u);
  EXPECT_EQ(expectedRecords(4000000000u, 1.0, 1e-12), uint64_t(1e18));
}

TEST(Population, RegrowthAtResolution1024)
{
  const unsigned maxRecords = 44040192u; // (2^29 - 8 * 1024^2) / 12
  const t_RegrowCase cases[] = {
      {1000000u, true, 1200000u},
      {44000000u, true, 44040192u}, // between max / 1.2 and max: exactly max
      {44040192u, true, 44040192u},
      {44040193u, false, 0u}, // out of memory
  };
  for (const t_RegrowCase &c : cases) {
    unsigned n = 0;
    EXPECT_EQ(regrownRecordCount(c.needed, maxRecords, n), c.grows) << c.needed;
    if (c.grows) {
      EXPECT_EQ(n, c.records) << c.needed;
    }
  }
}

// ---- Clip planes ----

float side(const t_Plane &p, const t_Point &q)
{
  return p.x * q.x + p.y * q.y + p.z * q.z + p.w;
}

TEST(Population, ClipPlanesKeepExactlyTheBoxRectangleUnderAnOrthographicFrame)
{
  const t_Matrix P = orthoProjection(box(0, 0, -1, 10, 10, 11));
  const t_Box roi = box(2, 3, 0, 4, 6, 10);
  t_Plane planes[4];
  ASSERT_TRUE(clipPlanes(P, t_Matrix(), t_Matrix(), roi, true, planes));
  const t_Point inside[] = {t_Point(3, 4, 5), t_Point(2.01f, 3.01f, -0.5f), t_Point(3.99f, 5.99f, 10.5f)};
  const t_Point outside[] = {t_Point(1.9f, 4, 5), t_Point(4.1f, 4, 5), t_Point(3, 2.9f, 5),
                             t_Point(3, 6.1f, 5)};
  for (const t_Point &q : inside) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(side(planes[i], q), -1e-4f) << "plane " << i;
    }
  }
  for (const t_Point &q : outside) {
    bool cut = false;
    for (int i = 0; i < 4; ++i) {
      cut = cut || side(planes[i], q) < 0.0f;
    }
    EXPECT_TRUE(cut) << q.x << " " << q.y;
  }
}

TEST(Population, ClipPlanesUnderAPerspectiveCamera)
{
  const t_Matrix P = t_Matrix::perspective(60.0f, 1.0f, 1.0f, 100.0f);
  const t_Matrix V = t_Matrix::lookat(t_Point(0, 0, 20), t_Point(0, 0, 0), t_Point(0, 1, 0));
  const t_Box roi = box(-1, -1, -1, 1, 1, 1);
  t_Plane planes[4];
  ASSERT_TRUE(clipPlanes(P, V, t_Matrix(), roi, false, planes));
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(side(planes[i], t_Point(0, 0, 0)), 0.0f) << i;
    EXPECT_GE(side(planes[i], t_Point(0.9f, -0.9f, 0.9f)), 0.0f) << i;
  }
  bool cut = false;
  for (int i = 0; i < 4; ++i) {
    cut = cut || side(planes[i], t_Point(3, 0, 0)) < 0.0f;
  }
  EXPECT_TRUE(cut);
}

TEST(Population, NoRectangleForAnEmptyBoxOrACornerBehindTheEye)
{
  t_Plane planes[4];
  const t_Matrix P = t_Matrix::perspective(60.0f, 1.0f, 1.0f, 100.0f);
  const t_Matrix V = t_Matrix::lookat(t_Point(0, 0, 20), t_Point(0, 0, 0), t_Point(0, 1, 0));
  EXPECT_FALSE(clipPlanes(P, V, t_Matrix(), t_Box(), false, planes));
  EXPECT_FALSE(clipPlanes(P, V, t_Matrix(), box(-1, -1, -1, 1, 1, 30), false, planes));
}

TEST(Population, OrientationOfMirroringTransforms)
{
  EXPECT_GT(orientationValue(t_Matrix()), 0.0f);
  EXPECT_LT(orientationValue(t_Matrix::scale(t_Point(1, 1, -1))), 0.0f);
  t_Matrix shifted = t_Matrix::scale(t_Point(-2, 1, 1));
  shifted.at(0, 3) = 100.0f; // translation does not count
  EXPECT_FLOAT_EQ(orientationValue(shifted), -2.0f);
}

// ---- Measurements ----

// The stored depth of depth step k of the volume pass (larger nearer).
uint32_t storedDepthOfStep(uint32_t k)
{
  return c_MaxDepth - 1u - (k << c_VolumeDepthShift);
}

TEST(Measurements, PixelVolumeOfAResolvedList)
{
  // One interval from depth step 100 to step 300 (stored depths, larger
  // nearer: the list runs from high to low stored values).
  uint32_t steps = 0, moment = 0;
  pixelVolume({storedDepthOfStep(100), storedDepthOfStep(300)}, steps, moment);
  EXPECT_EQ(steps, 200u);
  EXPECT_NEAR(double(moment) / steps, 200.0, 1.0);
  pixelVolume({}, steps, moment);
  EXPECT_EQ(steps, 0u);
  EXPECT_EQ(moment, 0u);
  // A column through the whole depth keeps both words within 32 bits.
  pixelVolume({c_MaxDepth - 1u, 0u}, steps, moment);
  EXPECT_EQ(steps, c_VolumeDepthSteps - 1u);
  EXPECT_NEAR(double(moment) / steps, c_VolumeDepthSteps / 2.0, 1.0);
}

// The regression of the 32-bit accumulators: a 10 mm cube at 0.1 mm (100 x
// 100 pixels, most depth steps inside) overflows a 32-bit sum of the depth
// moments; the 64-bit sums keep the centre.  The centre lies at the centres
// of the pixels and steps (it was half a pixel low when the indices alone
// were averaged).
TEST(Measurements, SumsOfATenMillimetreCubeDoNotWrap)
{
  const t_Box pb = box(-5, -5, -6, 5, 5, 6);
  const unsigned R = 100;
  // z = -5 and z = +5: steps 1/12 and 11/12 of the depth.
  uint32_t steps = 0, moment = 0;
  pixelVolume({storedDepthOfStep(c_VolumeDepthSteps / 12), storedDepthOfStep(c_VolumeDepthSteps * 11 / 12)},
              steps, moment);
  t_VolumeSums sums;
  uint32_t wrapped = 0;
  for (unsigned y = 0; y < R; ++y) {
    for (unsigned x = 0; x < R; ++x) {
      sums.addPixel(x, y, steps, moment);
      wrapped += moment;
    }
  }
  EXPECT_GT(sums.sz, uint64_t(std::numeric_limits<uint32_t>::max()));
  EXPECT_NE(uint64_t(wrapped), sums.sz);
  const LibOrn::Math::Tuple<double, 4> r = volumeAndCOM(sums, R, pb);
  // One depth step of 12 mm / 65536 each way.
  EXPECT_NEAR(r.x, 1000.0, 100.0 * 2 * 12.0 / c_VolumeDepthSteps);
  EXPECT_NEAR(r.y, 0.0, 1e-9);
  EXPECT_NEAR(r.z, 0.0, 1e-9);
  EXPECT_NEAR(r.w, 0.0, 2 * 12.0 / c_VolumeDepthSteps);
  const LibOrn::Math::Tuple<double, 4> none = volumeAndCOM(t_VolumeSums(), R, pb);
  EXPECT_EQ(none.x, 0.0);
  EXPECT_EQ(none.y, 0.0);
  EXPECT_EQ(none.w, 0.0);
}

TEST(Measurements, VoxelGridAndCapacities)
{
  const t_Box pb = box(0, 0, 0, 10, 10, 20);
  int first[3], count[3];
  voxelGrid(box(1, 2, 4, 6, 4, 10), pb, 100, first, count);
  EXPECT_EQ(first[0], 10);
  EXPECT_EQ(first[1], 20);
  EXPECT_EQ(first[2], 40);
  EXPECT_EQ(count[0], 50);
  EXPECT_EQ(count[1], 20);
  EXPECT_EQ(count[2], 60);
  EXPECT_EQ(voxelCapacity(50, 20, 60), 60000u);
  EXPECT_EQ(voxelCapacity(4000, 4000, 4000), c_MaxVoxelRecords); // no int overflow
  EXPECT_EQ(voxelCapacity(0, 10, 10), 0u);
  EXPECT_EQ(fragmentCapacity(10), 25u);
  EXPECT_EQ(fragmentCapacity(16), 25u);
  EXPECT_EQ(fragmentCapacity(0), 1u);
}

// ---- CPU reference of the resolve walk ----

// Brush 0 = union of CSG ids 0 and 1; brush 3 = CSG id 2.
int twoBrushes(const std::vector<int> &id)
{
  int val = c_EmptyBrush;
  val = id[2] > 0 ? 3 : val;
  val = (id[0] > 0 || id[1] > 0) ? 0 : val;
  return val;
}

t_RawRecord raw(uint32_t depth, uint32_t facing, uint32_t prim, uint32_t normal = 0)
{
  return t_RawRecord{depth, facing, (normal << 16) | prim};
}

TEST(ResolveReference, OverlappingPrimitivesOfOneBrushGiveOneStartAndOneEnd)
{
  const std::vector<int> ids = {0, 1, 2};
  const std::vector<t_RawRecord> list = {raw(9000, 1, 0, 7), raw(8000, 1, 1), raw(6000, 0, 0),
                                         raw(5000, 0, 1, 9)};
  const std::vector<t_Event> ev = resolveList(list, ids, 3, 10, twoBrushes);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], (t_Event{9000, 1, (7u << 16) | 0u}));
  EXPECT_EQ(ev[1], (t_Event{5001, 0, (9u << 16) | 0u}));
}

TEST(ResolveReference, TouchingBrushesEndTheNearerBeforeStartingTheOther)
{
  const std::vector<int> ids = {0, 1, 2};
  // Brush 0 from 9000 to 7000, brush 3 from 7000 to 5000.
  const std::vector<t_RawRecord> list = {raw(9000, 1, 0), raw(7000, 1, 2), raw(7000, 0, 0), raw(5000, 0, 2)};
  const std::vector<t_Event> ev = resolveList(list, ids, 3, 10, twoBrushes);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0], (t_Event{9000, 1, 0}));
  EXPECT_EQ(ev[1], (t_Event{7001, 0, 0}));
  EXPECT_EQ(ev[2], (t_Event{7000, 1, 3}));
  EXPECT_EQ(ev[3], (t_Event{5001, 0, 3}));
}

TEST(ResolveReference, FacesWithinTheFilterWindowFormOneGroup)
{
  const std::vector<int> ids = {0, 1, 2};
  // Two abutting primitives of brush 0: the shared faces 5 units apart.
  const std::vector<t_RawRecord> list = {raw(9000, 1, 0), raw(7004, 0, 0), raw(7000, 1, 1), raw(5000, 0, 1)};
  EXPECT_EQ(resolveList(list, ids, 3, 10, twoBrushes).size(), 2u);
  // With a window smaller than the gap the brush ends and starts again.
  EXPECT_EQ(resolveList(list, ids, 3, 2, twoBrushes).size(), 4u);
}

TEST(ResolveReference, UnknownIdsAndOpenListsAndEmptyPixels)
{
  const std::vector<int> ids = {0, 1, 2, 5};
  // Primitive 3 has CSG id 5 >= N = 3: ignored, so nothing is emitted.
  EXPECT_TRUE(resolveList({raw(9000, 1, 3), raw(5000, 0, 3)}, ids, 3, 10, twoBrushes).empty());
  EXPECT_TRUE(resolveList({}, ids, 3, 10, twoBrushes).empty());
  // An unclosed surface leaves a start without end.
  const std::vector<t_Event> open = resolveList({raw(9000, 1, 2)}, ids, 3, 10, twoBrushes);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].facing, 1u);
}

} // namespace
