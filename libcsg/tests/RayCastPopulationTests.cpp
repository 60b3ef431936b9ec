// Ray-cast primitives populated by the dexel buffer: a sphere-traced
// implicit and a ray-marched voxel volume drawn through the buffer's clip
// planes and insertion program, progressive populations resuming over
// several calls, and their volumes against the exact figures.  The leaf
// kinds are test stand-ins read through the ray-cast leaf readers.

#include "GLTestContext.h"

#include "libcsg/DexelBuffer.h"

#include "libcsg_context/RayCastPrimitives.h"

#include "libcsgtree/CSGTree_brush.h"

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

} // namespace
