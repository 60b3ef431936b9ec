// Ray-cast leaves drawn into the fragment lists: sphere-traced implicit
// surfaces (single pass and progressive), ray-marched volumes and implicit
// solids, compile errors reported with the user's lines.

#include "RecordingErrorHook.h"
#include "TestDraw.h"

#include "GLTestContext.h"

#include "libcsg_context/RayCastPrimitives.h"

#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws ray-cast leaves through the real GL path and reads the per-pixel fragment lists back to
// compare facings and depths with hand-computed values. A test node carries the leaf's settings, a
// registered reader copies them into a t_RayCastLeaf, and the factory chooses the sphere-traced or
// ray-marched primitive. The fixture's draw() realizes the tree and renders it into a 64 x 64
// raster over a 32 mm cube, so a pixel is 0.5 mm wide and depth equals world z + 16. Lists may be
// read only after a draw and between beginCPUAccess and endCPUAccess.
typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;
typedef LibOrn::Geometry::AAB<3, float> t_Box;

// Leaves standing for the implicit, implicit-solid and volume nodes.
struct TestImplicit : public CSGTree
{
  TestImplicit(t_RayCastLeaf::e_Kind kind, const std::string &code, const t_Box &box)
      : m_Code(code), m_Box(box)
  {
    m_Kind = kind;
  }
  std::string type() const override { return "<testimplicit>"; }
  t_RayCastLeaf::e_Kind m_Kind;
  std::string m_Code;
  t_Box m_Box;
  bool m_Progressive = false;
  float m_Threshold = 0.0f;
  t_Point m_VoxelSize = t_Point(1.0f);
  // One byte per voxel, x running fastest, then y, then z. Stays empty for the kinds that are
  // described by code.
  std::vector<uint8_t> m_Voxels;
  int m_Res[3] = {0, 0, 0};
  // Written back through the leaf's m_SetError callback, so a test can see what was reported to
  // the node.
  bool m_ErrorFlag = false;
  std::string m_ErrorText = "none";
};

// Fills out from a test node and returns false for other node types, leaving out untouched. The
// cast also accepts TestSolid and TestVolume because they derive from TestImplicit, so one reader
// serves all three.
bool readTestImplicit(const t_CSGTreeHandle &node, t_RayCastLeaf &out)
{
  TestImplicit *t = dynamic_cast<TestImplicit *>(node.raw());
  if (t == nullptr) {
    return false;
  }
  out.m_Kind = t->m_Kind;
  out.m_Code = t->m_Code;
  out.m_Box = t->m_Box;
  out.m_Progressive = t->m_Progressive;
  out.m_Threshold = t->m_Threshold;
  out.m_VoxelSize = t->m_VoxelSize;
  // Borrowed, not copied here: the node must stay alive and its vector must not be resized while
  // the leaf is in use.
  out.m_Voxels = t->m_Voxels.data();
  for (int i = 0; i < 3; ++i) {
    out.m_Res[i] = t->m_Res[i];
  }
  // Captures the bare node pointer, so the callback must not be called after the node is gone.
  out.m_SetError = [t](bool error, const std::string &text) {
    t->m_ErrorFlag = error;
    t->m_ErrorText = text;
  };
  return true;
}

t_CSGTreeHandle implicitLeaf(const std::string &code, const t_Box &box, bool progressive = false)
{
  TestImplicit *t = new TestImplicit(t_RayCastLeaf::e_Implicit, code, box);
  t->m_Progressive = progressive;
  return t_CSGTreeHandle(t);
}

// Distinct types: the factory picks the primitive kind by exact node type.
struct TestSolid : public TestImplicit
{
  using TestImplicit::TestImplicit;
};
struct TestVolume : public TestImplicit
{
  using TestImplicit::TestImplicit;
};

// The 32 mm cube that every draw is framed by. It is fixed, not fitted to the tree, so pixel
// columns and depths mean the same in each test.
const t_Box c_RayCastFrame(t_Point(-16, -16, -16), t_Point(16, 16, 16));

class RayCastTest : public ::testing::Test
{
protected:
  RayCastTest() : m_Factory(64) {}
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    // The fixture is constructed anew for each test, but the reader registration is global, so it
    // is done once per process. The creators below belong to this fixture's own factory and must
    // be registered every time.
    static bool s_Registered = false;
    if (!s_Registered) {
      registerRayCastLeafReader(readTestImplicit);
      s_Registered = true;
    }
    TestDraw::registerMeshes(m_Factory);
    m_Factory.registerCreator<TestImplicit>(
        RasterizablePrimitives::ctorRenderer<SphereTracedPrimitive<TestDraw::IdStaxelizer>>);
    // Solids and volumes share one primitive class; the leaf's m_Kind tells them apart.
    m_Factory.registerCreator<TestSolid>(
        RasterizablePrimitives::ctorRenderer<RayMarchedPrimitive<TestDraw::IdStaxelizer>>);
    m_Factory.registerCreator<TestVolume>(
        RasterizablePrimitives::ctorRenderer<RayMarchedPrimitive<TestDraw::IdStaxelizer>>);
    m_Stax.initialize(64, 1 << 16);
  }

  // Realizes tree and draws it passes times, framed along world z.
  bool draw(t_CSGTreeHandle tree, int passes = 1, bool progressive = false)
  {
    m_Ctx.m_Tree = tree;
    m_Ctx.realizeCSGTree(m_Factory);
    // Cleared once, before the loop, so that the fragments of successive progressive passes add up
    // in the same lists.
    m_Stax.clear();
    bool ok = true;
    for (int i = 0; i < passes; ++i) {
      // The draw stands to the left of && so that the later passes still run after one has failed.
      ok = TestDraw::drawScene(m_Stax, m_Ctx, Frustum::orthographicProcessingFrustum(c_RayCastFrame, 0),
                               progressive) &&
           ok;
    }
    return ok;
  }

  // One fragment decoded for comparison; facing is 1 where the ray enters the solid and 0 where it
  // leaves.
  struct t_Frag
  {
    unsigned facing;
    float z; // view depth in millimetres from the near side of the frame
    unsigned id;
  };
  // Follows the linked list of pixel (x, y); index 0 marks its end, so an uncovered pixel gives an
  // empty vector. The tests rely on the order being near to far.
  std::vector<t_Frag> list(unsigned x, unsigned y)
  {
    std::vector<t_Frag> out;
    for (unsigned i = m_Stax.cpuFirstFragment(x, y); i != 0; i = m_Stax.cpuNextFragment(i)) {
      out.push_back(t_Frag{m_Stax.cpuFragmentFacing(i),
                           32.0f * (1.0f - float(m_Stax.cpuFragmentDepthRaw(i)) / 16777215.0f),
                           m_Stax.cpuFragmentDataRaw(i) & 0xFFFFu});
    }
    return out;
  }

  // Counts violations over the whole raster: odd lists, lists not starting with an entry, and
  // facings that do not alternate. Zero means that entries and exits pair up in every pixel.
  unsigned closedListErrors()
  {
    return m_Stax.getNumErrors(StaxelizerCheckConsistencyFlags(
        EvenNumberOfFragments | FirstFragmentInListIsFrontFacing | AlternatingFrontFacingBackFacing));
  }

  RasterizablePrimitiveFactory m_Factory;
  CSGProcessingContext m_Ctx;
  TestDraw::IdStaxelizer m_Stax;
};

// Reaches 1 mm beyond the 10 mm sphere on each side, so the domain does not cut the surface.
const t_Box c_Domain(t_Point(-11, -11, -11), t_Point(11, 11, 11));
const char *c_Sphere10 = "float distance(vec3 p) { return sphere(p, 10.0); }\n";

TEST_F(RayCastTest, SphereTracedSphereGivesAnEntryAndAnExitPerCoveredPixelInBothModes)
{
  for (bool progressive : {false, true}) {
    // The progressive case runs three passes although one finds both crossings; the two further
    // passes must add no fragments, or the size check below fails.
    ASSERT_TRUE(draw(implicitLeaf(c_Sphere10, c_Domain, progressive), progressive ? 3 : 1, progressive));
    EXPECT_EQ(closedListErrors(), 0u) << progressive;
    m_Stax.beginCPUAccess();
    std::vector<t_Frag> centre = list(32, 32);
    ASSERT_EQ(centre.size(), 2u) << progressive;
    EXPECT_EQ(centre[0].facing, 1u);
    EXPECT_EQ(centre[1].facing, 0u);
    EXPECT_NEAR(centre[0].z, 6.0f, 0.05f); // z = -10 seen from -16
    EXPECT_NEAR(centre[1].z, 26.0f, 0.05f);
    EXPECT_TRUE(list(2, 2).empty()); // outside the sphere
    m_Stax.endCPUAccess();
  }
}

// The buffer's orientation swap for mirroring placements must not reach
// ray-cast primitives: their facings come from the ray itself.
TEST_F(RayCastTest, AMirroredImplicitKeepsItsFacings)
{
  t_CSGTreeHandle leaf =
      implicitLeaf("float distance(vec3 p) { return box(p, vec3(2.0, 0.0, 0.0), vec3(5.0)); }\n", c_Domain);
  // Unmirrored, the box spans x in [-3, 7]. Column 20 covers x from -6 to -5.5 and column 38 from
  // 3 to 3.5, so both checks below would fail if the mirroring were lost.
  leaf->m_Transform = t_Matrix::scale(t_Point(-1, 1, 1));
  ASSERT_TRUE(draw(leaf));
  EXPECT_LT(m_Ctx.m_Primitives[0].m_Determinant, 0.0f);
  EXPECT_EQ(closedListErrors(), 0u);
  m_Stax.beginCPUAccess();
  // Mirrored: the box spans x in [-7, 3], so pixel column 38 (x = 3.5) is empty.
  EXPECT_EQ(list(20, 32).size(), 2u);
  EXPECT_TRUE(list(38, 32).empty());
  m_Stax.endCPUAccess();
}

// Progressive passes give at most two crossings per pixel each and resume
// where the previous pass stopped.
TEST_F(RayCastTest, ProgressivePassesResumeFromTheirRestartRecords)
{
  const char *twoSpheres =
      "float distance(vec3 p) {\n"
      "  return min(sphere(p - vec3(0.0, 0.0, -6.0), 4.0), sphere(p - vec3(0.0, 0.0, 6.0), 4.0));\n"
      "}\n";
  const size_t expected[] = {2, 4, 4};
  for (int passes = 1; passes <= 3; ++passes) {
    // A new leaf is realized and the lists are cleared for each count, so the result holds the
    // fragments of exactly that many passes.
    ASSERT_TRUE(draw(implicitLeaf(twoSpheres, c_Domain, true), passes, true));
    m_Stax.beginCPUAccess();
    std::vector<t_Frag> centre = list(32, 32);
    m_Stax.endCPUAccess();
    ASSERT_EQ(centre.size(), expected[passes - 1]) << passes << " passes";
    // After one pass only the first two values are compared, so that pass must have found the
    // nearer sphere.
    const float z[4] = {6, 14, 18, 26}; // entries and exits at -10, -2, 2, 10
    for (size_t i = 0; i < centre.size(); ++i) {
      EXPECT_EQ(centre[i].facing, i % 2 == 0 ? 1u : 0u);
      EXPECT_NEAR(centre[i].z, z[i], 0.05f);
    }
  }
}

TEST_F(RayCastTest, ARayStartingInsideTheSolidKeepsTheEntryExitConvention)
{
  // The solid (a big sphere cut by its domain) reaches beyond the far side
  // of the frame: the single-pass ray starts inside it.
  const t_Box deep(t_Point(-11, -11, -11), t_Point(11, 11, 20));
  // The radius of 30 encloses the whole domain, so the domain box alone bounds the solid. Along z
  // it runs from -11 to 20, but the frame ends at 16, and that is where the single-pass ray
  // starts.
  ASSERT_TRUE(draw(implicitLeaf("float distance(vec3 p) { return sphere(p, 30.0); }\n", deep)));
  m_Stax.beginCPUAccess();
  std::vector<t_Frag> centre = list(32, 32);
  m_Stax.endCPUAccess();
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_EQ(centre[0].facing, 1u);
  EXPECT_NEAR(centre[0].z, 5.0f, 0.05f); // the domain's face at z = -11
  EXPECT_EQ(centre[1].facing, 0u);
  // World z = 16 is depth 32. The start has to be recorded as an exit, or the list would hold one
  // lone entry.
  EXPECT_NEAR(centre[1].z, 32.0f, 0.2f); // where the ray started
  EXPECT_EQ(closedListErrors(), 0u);
}

// Only the first distanceEstimator is renamed, so a second use in the body keeps its name. A
// user's normal function is recognised across spaces and tabs, but not when a newline separates
// vec3 from the name.
TEST_F(RayCastTest, DistanceEstimatorIsRenamedOnceAndNormalsAreRecognised)
{
  struct t_Case
  {
    const char *code;
    const char *renamed;
    // True when no user normal was recognised in the code.
    bool defaultNormal;
  };
  const t_Case cases[] = {
      {"float distanceEstimator(vec3 p) { return 1.0; }", "float distance(vec3 p) { return 1.0; }", true},
      {"float distanceEstimator(vec3 p) { return distanceEstimator(p*2.0); }",
       "float distance(vec3 p) { return distanceEstimator(p*2.0); }", true},
      {"vec3 \t normal ( vec3\tq ) { return q; }", "vec3 \t normal ( vec3\tq ) { return q; }", false},
      {"vec3\nnormal(vec3 q) { return q; }", "vec3\nnormal(vec3 q) { return q; }", true},
  };
  for (const t_Case &c : cases) {
    bool defaultNormal = false;
    EXPECT_EQ(SphereTracedProgram::prepareCode(c.code, defaultNormal), c.renamed);
    EXPECT_EQ(defaultNormal, c.defaultNormal) << c.code;
  }
  ASSERT_TRUE(draw(implicitLeaf("float distanceEstimator(vec3 p) { return sphere(p, 10.0); }\n"
                                "vec3 normal(vec3 p) { return p; }\n",
                                c_Domain)));
  EXPECT_FALSE(m_Ctx.m_Primitives[0].m_Primitive->m_Error);
  EXPECT_EQ(m_Stax.readBackNumInserted() % 2, 0u);
  // Zero is even too, so the parity check alone would pass if nothing had been drawn.
  EXPECT_GT(m_Stax.readBackNumInserted(), 0u);
}

TEST_F(RayCastTest, ACompileErrorIsReportedOnTheUsersLineAndTheRestStillDraws)
{
  // The stray operator sits on the third line of the user's code, which is the line number the
  // message must carry.
  t_CSGTreeHandle bad = implicitLeaf("float distance(vec3 p)\n{\n  return sphere(p, 10.0) +;\n}\n", c_Domain);
  // At 0.5 mm per pixel the 8 mm cube covers 16 x 16 pixels; with an entry and an exit each that
  // makes 512 records.
  t_CSGTreeHandle cube = csgtree_box(8, true);
  t_CSGTreeHandle root = csgtree_union(bad, cube);
  ASSERT_TRUE(draw(root));
  RasterizablePrimitives &prim = *m_Ctx.m_Primitives[0].m_Primitive;
  EXPECT_TRUE(prim.m_Error);
  EXPECT_NE(prim.errorMessage().find("0:3("), std::string::npos) << prim.errorMessage();
  TestImplicit *node = dynamic_cast<TestImplicit *>(bad.raw());
  EXPECT_TRUE(node->m_ErrorFlag);
  EXPECT_EQ(node->m_ErrorText, prim.errorMessage());
  // Only the cube drew: 8 x 8 pixels, two records each.
  EXPECT_EQ(m_Stax.readBackNumInserted(), 2u * 16u * 16u);
  RecordingErrorHook hook;
  hook.m_Root = root;
  // The hook is a static pointer to a local object and has to be reset before this test returns.
  // The check in between is an EXPECT, which carries on after a failure, so the reset is still
  // reached.
  CSGProcessingContext::s_ScriptErrorHook = &hook;
  EXPECT_TRUE(m_Ctx.hasErrors(true));
  CSGProcessingContext::s_ScriptErrorHook = nullptr;
  ASSERT_EQ(hook.m_Reports.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(hook.m_Reports[0].rfind("[implicit] GLSL error from implicit referenced in line 7:\n", 0), 0u);
  EXPECT_NE(hook.m_Reports[0].find("0:3("), std::string::npos);
}

// A 16^3 volume over [-8, 8]^3 whose middle 8^3 voxels are solid.
t_CSGTreeHandle cubeVolume()
{
  TestVolume *v = new TestVolume(t_RayCastLeaf::e_Volume, "", t_Box(t_Point(-8, -8, -8), t_Point(8, 8, 8)));
  v->m_Threshold = 0.5f;
  for (int i = 0; i < 3; ++i) {
    v->m_Res[i] = 16;
  }
  // 255 lies on the empty side of the threshold and 0 on the solid side. Voxels are 1 mm wide, so
  // indices 4 to 11 cover -4 to 4.
  v->m_Voxels.assign(16 * 16 * 16, 255);
  for (int z = 4; z < 12; ++z) {
    for (int y = 4; y < 12; ++y) {
      for (int x = 4; x < 12; ++x) {
        // For example, voxel (4, 4, 4) is at 4 + 16 * (4 + 16 * 4) = 1092.
        v->m_Voxels[size_t(x + 16 * (y + 16 * z))] = 0;
      }
    }
  }
  return t_CSGTreeHandle(v);
}

TEST_F(RayCastTest, RayMarchedVolumeGivesClosedPairsAtItsSolidVoxels)
{
  ASSERT_TRUE(draw(cubeVolume(), 1, true)); // volumes ignore the permission
  EXPECT_FALSE(m_Ctx.m_Primitives[0].m_Primitive->isProgressive(m_Ctx.m_Primitives[0].m_Node));
  EXPECT_EQ(closedListErrors(), 0u);
  m_Stax.beginCPUAccess();
  std::vector<t_Frag> centre = list(32, 32);
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_EQ(centre[0].facing, 1u);
  EXPECT_EQ(centre[1].facing, 0u);
  // Solid voxels span z in [-4, 4]: within a voxel of the faces.
  EXPECT_NEAR(centre[0].z, 12.0f, 1.0f);
  // World z = 4 is depth 20; the tolerance is one voxel.
  EXPECT_NEAR(centre[1].z, 20.0f, 1.0f);
  // Column 2 covers x from -15 to -14.5, outside the volume's box.
  EXPECT_TRUE(list(2, 32).empty());
  m_Stax.endCPUAccess();
}

// Code sampled on a grid: the function is negative inside the 10 mm sphere, and with a threshold
// of 0 its surface is found to within one 0.5 mm cell, hence the wider tolerance than for sphere
// tracing.
TEST_F(RayCastTest, RayMarchedImplicitSolidGivesClosedPairs)
{
  TestSolid *s =
      new TestSolid(t_RayCastLeaf::e_ImplicitSolid, "float solid(vec3 p) { return length(p) - 10.0; }\n",
                    t_Box(t_Point(-12, -12, -12), t_Point(12, 12, 12)));
  s->m_Threshold = 0.0f;
  s->m_VoxelSize = t_Point(0.5f);
  ASSERT_TRUE(draw(t_CSGTreeHandle(s)));
  EXPECT_FALSE(m_Ctx.m_Primitives[0].m_Primitive->m_Error)
      << m_Ctx.m_Primitives[0].m_Primitive->errorMessage();
  EXPECT_EQ(closedListErrors(), 0u);
  m_Stax.beginCPUAccess();
  std::vector<t_Frag> centre = list(32, 32);
  m_Stax.endCPUAccess();
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_NEAR(centre[0].z, 6.0f, 0.5f);
  EXPECT_NEAR(centre[1].z, 26.0f, 0.5f);
}

TEST_F(RayCastTest, AVolumeWithoutVoxelsIsEmpty)
{
  // Resolution and voxels keep their defaults, 0 and empty. The primitive must then have an empty
  // box and draw nothing, without counting as an error.
  TestVolume *v = new TestVolume(t_RayCastLeaf::e_Volume, "", t_Box(t_Point(-8, -8, -8), t_Point(8, 8, 8)));
  ASSERT_TRUE(draw(t_CSGTreeHandle(v)));
  EXPECT_TRUE(m_Ctx.m_Primitives[0].m_Primitive->untransformed_bbox().isEmpty());
  EXPECT_FALSE(m_Ctx.m_Primitives[0].m_Primitive->m_Error);
  EXPECT_EQ(m_Stax.readBackNumInserted(), 0u);
}

// A single pass stops after 4096 cells: a solid sampled on 5000 cells along
// the ray must still give a closed interval.
TEST_F(RayCastTest, ASinglePassStoppedByItsCellBudgetClosesItsInterval)
{
  TestSolid *v = new TestSolid(t_RayCastLeaf::e_ImplicitSolid, "float solid(vec3 p) { return -1.0; }\n",
                               t_Box(t_Point(-8, -8, -8), t_Point(8, 8, 8)));
  v->m_Threshold = 0.0f;
  // One cell spans the box in x and y, while z is cut into 5000 cells of 0.0032 mm, more than one
  // pass may visit.
  v->m_VoxelSize = t_Point(16.0f, 16.0f, 16.0f / 5000.0f);
  ASSERT_TRUE(draw(t_CSGTreeHandle(v)));
  EXPECT_EQ(closedListErrors(), 0u);
  m_Stax.beginCPUAccess();
  std::vector<t_Frag> centre = list(32, 32);
  m_Stax.endCPUAccess();
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_NEAR(centre[0].z, 8.0f, 0.1f);
  // The march starts at the near face, depth 8, and 4096 cells take it 13.107 mm further, so the
  // closing exit lies at about 21.107 and not at the box's far face, 24.
  EXPECT_NEAR(centre[1].z, 8.0f + 16.0f * 4096.0f / 5000.0f, 0.1f);
}

} // namespace
