// Ray-cast primitives populated by the dexel buffer: a sphere-traced
// implicit and a ray-marched voxel volume drawn through the buffer's clip
// planes and insertion program, progressive populations resuming over
// several calls, and their volumes against the exact figures.  The leaf
// kinds are test stand-ins read through the ray-cast leaf readers.

#include "GLTestContext.h"

#include "libcsg/DexelBuffer.h"
#include "libcsg/DexelHostResolve.h"

#include "libcsg_context/RayCastPrimitives.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

const double c_RayCastPi = 3.14159265358979323846;

struct TestImplicitLeaf : public CSGTree
{
  std::string type() const override { return "<testimplicit>"; }
  t_RayCastLeaf m_Leaf;
};
struct TestVolumeLeaf : public TestImplicitLeaf
{
  std::vector<uint8_t> m_Voxels;
};

bool readTestLeaf(const t_CSGTreeHandle &node, t_RayCastLeaf &out)
{
  TestImplicitLeaf *t = dynamic_cast<TestImplicitLeaf *>(node.raw());
  if (t == nullptr) {
    return false;
  }
  out = t->m_Leaf;
  if (TestVolumeLeaf *v = dynamic_cast<TestVolumeLeaf *>(t)) {
    out.m_Voxels = v->m_Voxels.data();
  }
  return true;
}

// A buffer whose factory also knows the test leaves.
class RayCastBuffer : public DexelBuffer
{
public:
  RayCastBuffer()
  {
    m_Factory->registerCreator<TestImplicitLeaf>(
        RasterizablePrimitives::ctorRenderer<SphereTracedPrimitive<DexelBuffer>>);
    m_Factory->registerCreator<TestVolumeLeaf>(
        RasterizablePrimitives::ctorRenderer<RayMarchedPrimitive<DexelBuffer>>);
  }
};

// A sphere-traced implicit in the domain +-10.
t_CSGTreeHandle implicitLeaf(const char *code, bool progressive)
{
  TestImplicitLeaf *t = new TestImplicitLeaf();
  t->m_Leaf.m_Kind = t_RayCastLeaf::e_Implicit;
  t->m_Leaf.m_Code = code;
  t->m_Leaf.m_Box = t_Box(t_Point(-10, -10, -10), t_Point(10, 10, 10));
  t->m_Leaf.m_Progressive = progressive;
  return t_CSGTreeHandle(t);
}

// Sphere of radius 8 mm at the origin.
const char *const c_Sphere = "float distance(vec3 p) { return sphere(p, 8.0); }\n";
// Two spheres of radius 4 mm along z: four crossings on the central rays.
const char *const c_TwoSpheres = "float distance(vec3 p) { return min(sphere(p - vec3(0.0, 0.0, -5.0), 4.0), "
                                 "sphere(p - vec3(0.0, 0.0, 5.0), 4.0)); }\n";

// A 16 x 16 x 16 grid of 1 mm voxels whose centre 8 x 8 x 8 block is solid
// (small values inside).
t_CSGTreeHandle volumeBlock()
{
  TestVolumeLeaf *v = new TestVolumeLeaf();
  v->m_Leaf.m_Kind = t_RayCastLeaf::e_Volume;
  v->m_Leaf.m_Box = t_Box(t_Point(0, 0, 0), t_Point(16, 16, 16));
  v->m_Leaf.m_Threshold = 0.5f;
  v->m_Leaf.m_Res[0] = v->m_Leaf.m_Res[1] = v->m_Leaf.m_Res[2] = 16;
  v->m_Voxels.assign(16 * 16 * 16, 255);
  for (int z = 4; z < 12; ++z) {
    for (int y = 4; y < 12; ++y) {
      for (int x = 4; x < 12; ++x) {
        v->m_Voxels[size_t(x + 16 * (y + 16 * z))] = 0;
      }
    }
  }
  return t_CSGTreeHandle(v);
}

class RayCastPopulationTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    static bool s_Registered = false;
    if (!s_Registered) {
      registerRayCastLeafReader(readTestLeaf);
      s_Registered = true;
    }
  }

  // Volume of leaf (brush 0) framed at res pixels after `populations`
  // populations in the given mode.
  DexelBuffer::t_VolumeAndCOM measure(t_CSGTreeHandle leaf, unsigned res, int populations, bool progressive)
  {
    RayCastBuffer b;
    b.initialize(res, 0);
    b.context()->m_Tree = t_CSGTreeHandle(new CSGTree_brush(leaf, 0));
    b.onSceneChanged();
    t_Box tight;
    b.setOrthographicProjectionFromScene(&tight, int(res));
    b.setScreenRes(int(res));
    for (int i = 0; i < populations; ++i) {
      EXPECT_TRUE(b.populate(progressive));
    }
    return b.calculateVolumeAndCOM_mm3();
  }
};

TEST_F(RayCastPopulationTest, SphereTracedSphereMeasuresItsVolume)
{
  const double exact = 4.0 / 3.0 * c_RayCastPi * 512.0;
  const DexelBuffer::t_VolumeAndCOM r = measure(implicitLeaf(c_Sphere, false), 128, 1, false);
  EXPECT_NEAR(r.x, exact, exact * 0.03);
  EXPECT_NEAR(r.w, 0.0, 0.2);
}

TEST_F(RayCastPopulationTest, ProgressivePopulationsResumeUntilTheSolidIsComplete)
{
  const double one = 4.0 / 3.0 * c_RayCastPi * 64.0;
  // Framing draws in one pass; the measured populations are progressive:
  // each inserts at most two crossings per pixel, so the first gives the
  // near sphere only and the next ones add the far sphere.
  const DexelBuffer::t_VolumeAndCOM first = measure(implicitLeaf(c_TwoSpheres, true), 128, 1, true);
  EXPECT_NEAR(first.x, one, one * 0.05);
  EXPECT_NEAR(first.w, -5.0, 0.3);
  const DexelBuffer::t_VolumeAndCOM all = measure(implicitLeaf(c_TwoSpheres, true), 128, 3, true);
  EXPECT_NEAR(all.x, 2.0 * one, 2.0 * one * 0.05);
  EXPECT_NEAR(all.w, 0.0, 0.3);
}

TEST_F(RayCastPopulationTest, RayMarchedVolumeMeasuresItsSolidVoxels)
{
  const DexelBuffer::t_VolumeAndCOM r = measure(volumeBlock(), 128, 1, false);
  EXPECT_NEAR(r.x, 512.0, 512.0 * 0.05);
  // The marcher reads voxel i's value at grid position i (texel centres at
  // (i + 0.5) / n sampled at (p + 0.5) / n): the block sits half a voxel
  // towards the origin.
  EXPECT_NEAR(r.y, 7.5, 0.2);
  EXPECT_NEAR(r.z, 7.5, 0.2);
  EXPECT_NEAR(r.w, 7.5, 0.2);
}

// In a table of pushed lists (the slicer's), a ray-cast leaf's fragments
// and progress records are claimed as the rasterized ones are: the
// processor resolves the pushed lists of a leaf across a box to the events
// of the sorted ones, also from a table too small at first.  Claimed from
// the insert counter instead, they took the places of the box's records.
// A leaf's program, compiled for the layout of the lists it draws into,
// draws sorted lists again after pushed ones.
TEST_F(RayCastPopulationTest, PushedListsHoldTheRecordsOfEveryProgram)
{
  const auto boxAt = [](const t_Point &mins, const t_Point &maxs) {
    t_CSGTreeHandle c = csgtree_box(maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z, false);
    c->m_Transform = t_Matrix::translation(mins) * c->m_Transform;
    return t_CSGTreeHandle(new CSGTree_brush(c, 3));
  };
  const struct
  {
    const char *name;
    t_CSGTreeHandle leaf, box;
    int populations; // progressive ones when more than one
  } scenes[] = {
      {"sphere-traced", implicitLeaf(c_Sphere, false), boxAt(t_Point(0, -4, -12), t_Point(14, 4, 12)), 1},
      {"progressive", implicitLeaf(c_TwoSpheres, true), boxAt(t_Point(0, -4, -12), t_Point(14, 4, 0)), 3},
      {"ray-marched", volumeBlock(), boxAt(t_Point(8, 0, 0), t_Point(20, 8, 8)), 1},
  };
  const unsigned res = 64;
  typedef std::vector<std::vector<Dexel::t_Event>> t_Pixels;
  // The lists of the scene in a table of each layout in turn (true:
  // pushed), resolved after the last.
  const auto populate = [&](t_CSGTreeHandle scene, int populations, std::vector<bool> layouts,
                            unsigned records, t_Pixels &out) {
    RayCastBuffer b;
    b.initialize(res, records);
    b.context()->m_Tree = scene;
    b.onSceneChanged();
    t_Box tight;
    b.setOrthographicProjectionFromScene(&tight, int(res));
    for (bool push : layouts) {
      // After the framing, whose walk reads sorted lists.  The clear of the
      // resolution takes the layout.
      b.setPushOnly(push);
      b.setScreenRes(int(res));
      testing::internal::CaptureStderr();
      for (int i = 0; i < populations; ++i) {
        ASSERT_TRUE(b.populate(populations > 1));
      }
      testing::internal::GetCapturedStderr();
    }
    Dexel::HostResolver resolver;
    ASSERT_TRUE(b.beginHostResolve(0.001f, resolver));
    Dexel::HostEvents h;
    resolver.resolveRows(0, res, h);
    b.endHostResolve();
    out.assign(res * res, {});
    for (unsigned y = 0; y < res; ++y) {
      for (unsigned x = 0; x < res; ++x) {
        for (uint32_t r = h.first(x, y); r != 0; r = h.next(r)) {
          out[x + res * y].push_back(Dexel::t_Event{h.depthRaw(r), h.facing(r), h.data(r) & 0xFFFFu});
        }
      }
    }
  };
  for (const auto &c : scenes) {
    const t_CSGTreeHandle scene = csgtree_array_union({t_CSGTreeHandle(new CSGTree_brush(c.leaf, 0)), c.box});
    t_Pixels sorted;
    populate(scene, c.populations, {false}, 0, sorted);
    size_t events = 0, leafEvents = 0;
    for (const std::vector<Dexel::t_Event> &l : sorted) {
      events += l.size();
      for (const Dexel::t_Event &e : l) {
        leafEvents += e.data == 0 ? 1 : 0;
      }
    }
    EXPECT_GT(leafEvents, 200u) << c.name;
    EXPECT_GT(events, leafEvents + 200u) << c.name;
    for (unsigned records : {0u, 64u}) {
      t_Pixels pushed;
      populate(scene, c.populations, {true}, records, pushed);
      for (size_t p = 0; p < sorted.size(); ++p) {
        ASSERT_EQ(pushed[p], sorted[p]) << c.name << " " << records << " pixel " << p;
      }
    }
    t_Pixels again;
    populate(scene, c.populations, {true, false}, 0, again);
    for (size_t p = 0; p < sorted.size(); ++p) {
      ASSERT_EQ(again[p], sorted[p]) << c.name << " sorted after pushed, pixel " << p;
    }
  }
}

} // namespace
