// The CSG tree model's own ray-cast leaves populating a dexel buffer: an
// implicit sphere whose radius is a uniform (sphere-traced), implicit solids
// (ray-marched on their voxel grid; one reads a volume uniform) and a voxel
// volume (ray-marched on its texture) give one entering and one leaving
// record per covered pixel;
// an implicit whose GLSL does not compile reports the line of the user's
// code on its node and through the processing context; an implicit drawn
// after another one reads its records through the dexel access functions.

#include "GLTestContext.h"

#include "libcsg_context/tests/RecordingErrorHook.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_volume.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

const double c_LeafPi = 3.14159265358979323846;
const unsigned c_Res = 64;

t_CSGTreeHandle implicitSphere()
{
  CSGTree_implicit *s =
      new CSGTree_implicit("uniform float R;\nfloat distance(vec3 p) { return sphere(p, R); }\n",
                           t_Point(-10, -10, -10), t_Point(10, 10, 10));
  s->m_FloatUniforms["R"] = 8.0f;
  return t_CSGTreeHandle(s);
}

t_CSGTreeHandle implicitSolidSphere()
{
  CSGTree_implicit_solid *s =
      new CSGTree_implicit_solid("float solid(vec3 p) { return length(p) - 8.0; }\n", t_Point(-10, -10, -10),
                                 t_Point(10, 10, 10), t_Point(0.5f));
  return t_CSGTreeHandle(s);
}

// 16^3 voxels of 1 mm, the middle 8^3 solid (small values inside).
t_CSGTreeHandle voxelBlock()
{
  CSGTree_volume::t_GridPtr g(new CSGTree_volume::t_Grid());
  g->allocate(16, 16, 16);
  for (int z = 0; z < 16; ++z) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool solid = x >= 4 && x < 12 && y >= 4 && y < 12 && z >= 4 && z < 12;
        g->at(x, y, z).x = solid ? 0 : 255;
      }
    }
  }
  return t_CSGTreeHandle(new CSGTree_volume(t_Point(1, 1, 1), 0.5f, g));
}

// An implicit solid that is the voxel block read through a volume uniform.
t_CSGTreeHandle solidOfVolumeUniform()
{
  CSGTree_implicit_solid *s = new CSGTree_implicit_solid(
      "uniform sampler3D Block;\nfloat solid(vec3 p) { return texture(Block, p / 16.0).x - 0.5; }\n",
      t_Point(0, 0, 0), t_Point(16, 16, 16), t_Point(0.5f));
  s->m_VolumeTextures["Block"] = CSGTree_implicit::t_VolumeHandle(voxelBlock());
  return t_CSGTreeHandle(s);
}

class TreeLeafPopulationTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // A 64 x 64 buffer holding scene as brush 0, framed around it, populated
  // once in a single pass; with drawsFailed, a view's buffer.
  std::unique_ptr<DexelBuffer> populated(t_CSGTreeHandle scene, bool drawsFailed = false)
  {
    std::unique_ptr<DexelBuffer> b(new DexelBuffer());
    b->m_DrawsFailedScenes = drawsFailed;
    b->initialize(c_Res, 0);
    b->context()->m_Tree = t_CSGTreeHandle(new CSGTree_brush(scene, 0));
    b->onSceneChanged();
    const t_Box box = b->context()->getBoundingBox(t_Matrix());
    m_Frame = Dexel::squareFrame(box, box);
    b->setPerspective(Dexel::orthoProjection(m_Frame));
    b->setView(t_Matrix());
    b->setModel(t_Matrix());
    EXPECT_TRUE(b->populate(false));
    return b;
  }

  // Pixels holding records; every list must be one entering record then
  // one leaving record.
  unsigned coveredPixelsWithClosedPairs(DexelBuffer &b)
  {
    EXPECT_EQ(b.getNumErrors(StaxelizerCheckConsistencyFlags(EvenNumberOfFragments |
                                                             FirstFragmentInListIsFrontFacing |
                                                             AlternatingFrontFacingBackFacing)),
              0u);
    unsigned covered = 0;
    b.beginCPUAccess();
    for (unsigned y = 0; y < c_Res; ++y) {
      for (unsigned x = 0; x < c_Res; ++x) {
        std::vector<unsigned> facings;
        for (unsigned i = b.cpuFirstFragment(x, y); i != 0; i = b.cpuNextFragment(i)) {
          facings.push_back(b.cpuFragmentFacing(i));
        }
        if (facings.empty()) {
          continue;
        }
        ++covered;
        EXPECT_EQ(facings, (std::vector<unsigned>{1u, 0u})) << "pixel " << x << "," << y;
      }
    }
    b.endCPUAccess();
    return covered;
  }

  // Area in mm^2 of one pixel of the last frame.
  double pixelArea() const
  {
    return double(m_Frame.maxs.x - m_Frame.mins.x) * double(m_Frame.maxs.y - m_Frame.mins.y) /
           double(c_Res * c_Res);
  }

  t_Box m_Frame;
};

struct t_LeafCase
{
  const char *name;
  t_CSGTreeHandle (*make)();
  double silhouette; // mm^2 seen along z
};

TEST_F(TreeLeafPopulationTest, RealLeavesGiveAnEntryAndAnExitPerCoveredPixel)
{
  const double disc = c_LeafPi * 64.0; // radius 8
  const t_LeafCase cases[] = {
      {"implicit sphere, radius from a uniform", implicitSphere, disc},
      {"implicit solid sphere", implicitSolidSphere, disc},
      {"voxel volume block", voxelBlock, 64.0},
      {"implicit solid reading a volume uniform", solidOfVolumeUniform, 64.0},
  };
  for (const t_LeafCase &c : cases) {
    std::unique_ptr<DexelBuffer> b = populated(c.make());
    ASSERT_EQ(b->context()->m_Primitives.size(), 1u) << c.name;
    RasterizablePrimitives &prim = *b->context()->m_Primitives[0].m_Primitive;
    EXPECT_FALSE(prim.m_Error) << c.name << ": " << prim.errorMessage();
    const unsigned covered = coveredPixelsWithClosedPairs(*b);
    EXPECT_NEAR(double(covered) * pixelArea(), c.silhouette, c.silhouette * 0.08) << c.name;
  }
}

// A view draws what it can and reports the error to the script; any other
// buffer (a service's slicer, a measurement) refuses the scene with the
// report, where it gave an empty shape without a word.
TEST_F(TreeLeafPopulationTest, AnImplicitThatDoesNotCompileReportsTheUsersLine)
{
  t_CSGTreeHandle bad(new CSGTree_implicit("float distance(vec3 p)\n{\n  return sphere(p, 10.0) +;\n}\n",
                                           t_Point(-11, -11, -11), t_Point(11, 11, 11)));
  RecordingErrorHook hook;
  CSGProcessingContext::s_ScriptErrorHook = &hook;
  try {
    populated(csgtree_union(bad, csgtree_box(8, true)));
    ADD_FAILURE() << "a scene with a primitive in error was sliced";
  } catch (const LibOrn::Errors::Fatal &e) {
    const std::string text = e.message();
    EXPECT_EQ(text.rfind("[implicit] GLSL error from implicit referenced in line 7:\n", 0), 0u) << text;
    EXPECT_NE(text.find("(3)"), std::string::npos) << text;
  }
  CSGProcessingContext::s_ScriptErrorHook = nullptr;
  EXPECT_TRUE(hook.m_Reports.empty()); // the caller reports what it catches

  std::unique_ptr<DexelBuffer> b = populated(csgtree_union(bad, csgtree_box(8, true)), true);
  RasterizablePrimitives *prim = nullptr;
  for (CSGScenePrimitiveStatus &p : b->context()->m_Primitives) {
    if (p.m_Node.raw() == bad.raw()) {
      prim = p.m_Primitive.raw();
    }
  }
  ASSERT_NE(prim, nullptr);
  EXPECT_TRUE(prim->m_Error);
  EXPECT_NE(prim->errorMessage().find("(3)"), std::string::npos) << prim->errorMessage();
  const CSGTree_implicit *node = dynamic_cast<const CSGTree_implicit *>(bad.raw());
  EXPECT_TRUE(node->m_HasError);
  EXPECT_EQ(node->m_ErrorMessage, prim->errorMessage());
  // The cube still drew: its pixels hold closed pairs.
  EXPECT_GT(coveredPixelsWithClosedPairs(*b), 0u);

  hook.m_Root = b->context()->m_Tree;
  CSGProcessingContext::s_ScriptErrorHook = &hook;
  EXPECT_TRUE(b->context()->hasErrors(true));
  CSGProcessingContext::s_ScriptErrorHook = nullptr;
  ASSERT_EQ(hook.m_Reports.size(), 1u);
  EXPECT_EQ(hook.m_Reports[0].rfind("[implicit] GLSL error from implicit referenced in line 7:\n", 0), 0u);
  EXPECT_NE(hook.m_Reports[0].find("(3)"), std::string::npos);
}

// Below the tilted plane z = 0.2 x + 0.1 y, in the box +-10.
const char *const c_TiltedSlab = "float distance(vec3 p) { return p.z - (0.2 * p.x + 0.1 * p.y); }\n";
// Above the closest leaving record of its pixel (the plane's) raised by
// 3 mm, with the normal the access functions estimate there; the reference
// dexel lies at the near side of the scene box, so the plane's record is
// the closest leaving one (this leaf's own lies at its box top, z = 10).
const char *const c_ReadsDexels = R"(dexel below(vec3 p)
{
  vec3 s = (u_Model * vec4(p, 1.0)).xyz;
  vec3 c = (s - u_DexelSceneMinCorner) / (u_DexelSceneMaxCorner - u_DexelSceneMinCorner);
  dexel d;
  d.coord.pos = c.xy;
  d.coord.fdepth = MAX_DEPTH - 1u;
  d.facing = 0u;
  d.data = 0u;
  return d;
}
float distance(vec3 p) { return dexelBuffer_getClosest(below(p), ivec2(0)).z + 3.0 - p.z; }
vec3 normal(vec3 p) { return dexelBuffer_getNormal(below(p)); }
)";

TEST_F(TreeLeafPopulationTest, ImplicitReadsTheClosestRecordAndTheNormalOfTheBuffer)
{
  t_CSGTreeHandle slab(new CSGTree_implicit(c_TiltedSlab, t_Point(-10, -10, -10), t_Point(10, 10, 10)));
  t_CSGTreeHandle reader(new CSGTree_implicit(c_ReadsDexels, t_Point(-6, -6, -10), t_Point(6, 6, 10)));
  std::unique_ptr<DexelBuffer> b = populated(csgtree_array_union({slab, reader}));
  ASSERT_EQ(b->context()->m_Primitives.size(), 2u);
  ASSERT_EQ(b->context()->m_Primitives[0].m_Node.raw(), slab.raw()) << "the slab must be drawn first";
  for (CSGScenePrimitiveStatus &p : b->context()->m_Primitives) {
    ASSERT_FALSE(p.m_Primitive->m_Error) << p.m_Primitive->errorMessage();
  }
  // The CPU side of the access functions: a record's point at its pixel's
  // centre, in the frame's box; the closest leaving record to the near side.
  const t_Box frame = b->getProcessingBoxMM();
  const t_Point extent = frame.maxs - frame.mins;
  b->beginCPUAccess();
  auto centre = [&](unsigned x, unsigned y) {
    return t_Point(frame.mins.x + extent.x * (float(x) + 0.5f) / float(c_Res),
                   frame.mins.y + extent.y * (float(y) + 0.5f) / float(c_Res), frame.mins.z);
  };
  auto point = [&](unsigned x, unsigned y, unsigned i) {
    const double depth = 1.0 - double(b->cpuFragmentDepthRaw(i)) / double(Dexel::c_MaxDepth);
    t_Point p = centre(x, y);
    p.z = float(frame.mins.z + extent.z * depth);
    return p;
  };
  // Within one pixel the records differ in depth only: the nearest to the
  // near side is the one of smallest depth.
  auto closest = [&](unsigned x, unsigned y) {
    t_Point best = centre(x, y);
    double bestDistance = 1e16;
    for (unsigned i = b->cpuFirstFragment(x, y); i != 0; i = b->cpuNextFragment(i)) {
      const t_Point q = point(x, y, i);
      if (b->cpuFragmentFacing(i) == 0 && double(q.z - frame.mins.z) < bestDistance) {
        bestDistance = double(q.z - frame.mins.z);
        best = q;
      }
    }
    return best;
  };
  int checked = 0;
  for (unsigned y = 0; y < c_Res; ++y) {
    for (unsigned x = 0; x < c_Res; ++x) {
      const t_Point c = centre(x, y);
      if (std::fabs(c.x) > 5.0f || std::fabs(c.y) > 5.0f) {
        continue; // well inside the reader's box, with neighbours on the slab
      }
      std::vector<unsigned> records;
      for (unsigned i = b->cpuFirstFragment(x, y); i != 0; i = b->cpuNextFragment(i)) {
        records.push_back(i);
      }
      ASSERT_EQ(records.size(), 4u) << "pixel " << x << "," << y;
      // Slab entry (box bottom), slab exit (the plane), reader entry, reader exit.
      const t_Point plane = closest(x, y);
      EXPECT_NEAR(plane.z, 0.2f * c.x + 0.1f * c.y, 0.01f) << "pixel " << x << "," << y;
      const t_Point entry = point(x, y, records[2]);
      EXPECT_NEAR(entry.z, plane.z + 3.0f, 0.01f) << "pixel " << x << "," << y;
      // The normal from the closest records of the four neighbours, negated
      // for leaving records, against the one packed into the reader's record.
      const t_Point dx = closest(x - 1, y) - closest(x + 1, y);
      const t_Point dy = closest(x, y - 1) - closest(x, y + 1);
      t_Point n(dx.y * dy.z - dx.z * dy.y, dx.z * dy.x - dx.x * dy.z, dx.x * dy.y - dx.y * dy.x);
      n = n * (-1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
      const unsigned word = b->cpuFragmentDataRaw(records[2]);
      EXPECT_NEAR(float((word >> 24) & 127u) / 127.0f * 2.0f - 1.0f, n.x, 0.02f) << "pixel " << x << "," << y;
      EXPECT_NEAR(float((word >> 16) & 255u) / 255.0f * 2.0f - 1.0f, n.y, 0.01f) << "pixel " << x << "," << y;
      EXPECT_EQ((word >> 31) != 0u, n.z > 0.0f) << "pixel " << x << "," << y;
      // And the plane's own normal, inward as the formula gives it.
      EXPECT_NEAR(n.x, 0.2f / std::sqrt(1.05f), 0.01f);
      EXPECT_NEAR(n.y, 0.1f / std::sqrt(1.05f), 0.01f);
      ++checked;
    }
  }
  b->endCPUAccess();
  EXPECT_GT(checked, 900);
}

} // namespace
