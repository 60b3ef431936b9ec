// The array CSG processor on the GPU: the per-brush expressions and their
// committed code, the surface resolve against a CPU walk of the same lists
// on seeded random scenes, incremental population, see-through resolve,
// regrowth, plug-in primitive kinds, ray-cast primitives, the tight box
// and the CPU dump.

#include "GLTestContext.h"
#include "HashTestScenes.h"

#include "libhashbuffer/ArrayCSGProcessor.h"

#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Math/Random.h"
#include "LibOrn/Memory/Array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <vector>

using namespace HashTest;

namespace {

// The texel layout checked by the tests of the surface resolve is x = primitive id, z = depth
// growing with distance, w = brush, with -1 where no surface was found. The see-through resolve
// writes colour to the same target instead, and its w is the share of light still passing.
typedef LibOrn::Math::Tuple<float, 4> t_Texel;
typedef LibOrn::Memory::Array::Array2D<t_Texel> t_Picture;

const int c_ProcW = 64;
// Plays the part of the GPU's committed expression code: it gets one signed counter per CSG id and
// returns the winning brush, or 256 where the point lies in none.
const int c_ProcH = 48;

// The brush at a point from the per-CSG-id counters.
typedef std::function<int(const std::vector<int> &)> t_BrushOf;

// The surface resolve of one pixel on the CPU, from its read-back list:
// (primitive id, 0, depth, brush) of the first change of brush, else
// (0, 0, 0, -1).
t_Texel cpuSurface(const std::vector<uint32_t> &w, uint32_t head, const std::vector<int> &csgIds, int n,
                   const t_BrushOf &brushOf)
{
  // One counter per CSG id, not per primitive, so leaves joined in a union add to the same
  // counter.
  std::vector<int> counters(size_t(n), 0);
  // Beyond any 24-bit depth by more than the 128 units of the test below, so the first record of a
  // list starts a new group whatever its depth.
  uint32_t prevDepth = (1u << 24) + 256u;
  // 256 stands for empty and exceeds the brush numbers 0 to 255, so the std::min at the returns
  // picks the real brush of the two sides.
  int prevInside = 256;
  uint32_t prevData = 0;
  // A record is three words: the index of the next record, depth << 1 | facing, and data. Index 0
  // ends the list, since word 0 is a pixel's head and can never be a record. Stored depths fall
  // along the list, because a larger value is nearer to the eye.
  for (uint32_t k = w[head]; k != 0; k = w[k]) {
    const uint32_t z = w[k + 1] >> 1;
    const uint32_t data = w[k + 2];
    // Records within 128 units of the first of their group count as one surface, and the brush is
    // evaluated between groups only. With an entry at 1000, an exit at 900 joins it (1028 is not
    // below 1000) and the two cancel. An exit at 800 starts a new group (928 < 1000), so the brush
    // is evaluated with the entry counted and the surface is reported at 1000.
    if (z + 128u < prevDepth) {
      const int inside = brushOf(counters);
      if (inside != prevInside) {
        // The change happened at the previous group, so its depth and primitive id are returned,
        // not those of the record just read. Subtracting from 2^24 - 1 turns the stored depth into
        // one that grows with distance.
        return t_Texel(float(prevData & 0xFFFFu), 0.0f, float((1u << 24) - 1u - prevDepth) / 16777216.0f,
                       float(std::min(inside, prevInside)));
      }
      // Set for the first record of a group alone, so later records of the same group alter the
      // counters but not the reported id or depth.
      prevData = data;
      prevInside = inside;
      prevDepth = z;
    }
    // The low 16 bits of the data word are the primitive id, which must be a valid index into
    // csgIds. Ids outside 0 to n - 1 leave the counters untouched.
    const int id = csgIds[data & 0xFFFFu];
    if (id >= 0 && id < n) {
      // Facing 1 enters the primitive and 0 leaves it, so overlapping leaves with one CSG id can
      // take a counter to 2. That is why brush functions test for > 0 and not for 1.
      counters[size_t(id)] += (w[k + 1] & 1u) ? 1 : -1;
    }
  }
  // The last group has no record after it to trigger its evaluation, so it is evaluated here. A
  // list of closed primitives ends with its counters at 0 and falls through to the empty texel.
  const int inside = brushOf(counters);
  if (inside != prevInside) {
    return t_Texel(float(prevData & 0xFFFFu), 0.0f, float((1u << 24) - 1u - prevDepth) / 16777216.0f,
                   float(std::min(inside, prevInside)));
  }
  return t_Texel(0.0f, 0.0f, 0.0f, -1.0f);
}

} // namespace

// Each test builds a processor through the fixture, runs preProcess, then reads the resolved
// picture or the raw record words back. The camera looks straight at its target, so the centre
// pixel shows what lies on the view axis.
class ArrayCSGProcessorTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // A processor of c_ProcW x c_ProcH holding scene, looking at target from
  // eye.
  std::unique_ptr<ArrayCSGProcessor> processor(t_CSGTreeHandle scene, const t_Vec3 &eye = t_Vec3(0, 0, 60),
                                               const t_Vec3 &target = t_Vec3(0, 0, 0), unsigned records = 0)
  {
    std::unique_ptr<ArrayCSGProcessor> p(new ArrayCSGProcessor());
    // A non-zero records value fixes the starting capacity, which the overflow tests set to 10 to
    // force a population that does not fit.
    p->initialize(DexelLinkedList::t_Resolution(c_ProcW, c_ProcH), records);
    p->setCSGTree(scene);
    // Primitives and expression code are ready after this call. Several tests inspect them without
    // ever calling preProcess.
    p->onSceneChanged();
    p->setFrustum(perspectiveFrustum(eye, target, 40.0f, float(c_ProcW) / float(c_ProcH)));
    return p;
  }
  static t_Picture picture(ArrayCSGProcessor &p)
  {
    t_Picture out;
    p.renderTarget()->readBack(out);
    return out;
  }
  // The result refers into pic. A picture made in the same expression is fine for one check, but a
  // reference that is kept needs a named picture, as in the see-through test.
  static const t_Texel &centre(const t_Picture &pic) { return pic.at(c_ProcW / 2, c_ProcH / 2); }
};

// ---- Expressions ----

TEST_F(ArrayCSGProcessorTest, CommittedCodeListsBrushesFromTheHighestDown)
{
  std::unique_ptr<ArrayCSGProcessor> p =
      processor(csgtree_union(inBrush(boxLeaf(t_Vec3(0, 0, 0), t_Vec3(5, 5, 5)), 0),
                              inBrush(boxLeaf(t_Vec3(6, 0, 0), t_Vec3(9, 5, 5)), 3)));
  const CSGProcessingContext &ctx = *p->m_Context;
  const std::string e0 = ctx.csgExpressionForBrush(e_CSGExpGLSL, 0);
  const std::string e3 = ctx.csgExpressionForBrush(e_CSGExpGLSL, 3);
  // The assignments run from brush 3 down to brush 0 and the last true one wins, so where brushes
  // overlap the lowest number is kept.
  EXPECT_EQ(p->expressions().committedCode(),
            "int val = empty;\nval = (" + e3 + ") ? 3 : val;\nval = (" + e0 + ") ? 0 : val;\nreturn val;\n");
  EXPECT_EQ(p->surfaceShader().csgCode, p->expressions().committedCode());
  // Two boxes in two brushes give two CSG ids, and N is that count.
  EXPECT_EQ(p->surfaceShader().definesCode, "#define N 2\n");
  // The result is true when the code was already up to date and false when it had to change, so
  // clearing the entries turns it to false.
  EXPECT_TRUE(p->updateCSGExpression()) << "nothing changed";
  p->clearCSGExpression();
  EXPECT_FALSE(p->updateCSGExpression()) << "every entry is new again";
}

TEST_F(ArrayCSGProcessorTest, ExpressionContextCountsChangesAndKeepsLeftBrushes)
{
  std::unique_ptr<ArrayCSGProcessor> p = processor(t_CSGTreeHandle(new CSGTree()));
  CSGArrayEvaluationContext &e = p->expressions();
  EXPECT_EQ(p->surfaceShader().definesCode, "#define N 32\n") << "no change from an empty scene";
  e.commitCSGExpressions(*p->m_Context);
  EXPECT_EQ(e.committedCode(), "int val = empty;\nreturn val;\n");
  EXPECT_FALSE(e.onSceneChange(*p->m_Context));
  // No expression is touched here: a new count of ids is enough to report a change, because N in
  // the shader depends on it.
  e.setNumCSGId(7);
  EXPECT_TRUE(e.onSceneChange(*p->m_Context)) << "the count of CSG ids alone";
  // Neither 12 nor 255 is a brush of the scene, which is empty. The entries are set by hand to
  // check the order of the lines (255 before 12) and what the next scene change does with them.
  e.setCSGExpression("(Id[0]>0)", 12);
  e.setCSGExpression("", 255);
  EXPECT_EQ(e.getCSGExpression(5), "");
  e.commitCSGExpressions(*p->m_Context);
  EXPECT_EQ(e.committedCode(),
            "int val = empty;\nval = (false) ? 255 : val;\nval = ((Id[0]>0)) ? 12 : val;\nreturn val;\n");
  // A brush that left the scene keeps its line, false everywhere.
  EXPECT_TRUE(e.onSceneChange(*p->m_Context));
  EXPECT_EQ(e.expressions().size(), 2u);
}

// ---- Surface resolve ----

TEST_F(ArrayCSGProcessorTest, SurfaceResolveMatchesACPUWalkOfTheSameLists)
{
  // The fixed seed makes a failing scene repeatable with the same build. The order in which the
  // coordinates of a box are drawn is up to the compiler, so other builds may see other boxes.
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<float> coord(-12.0f, 12.0f), size(3.0f, 14.0f);
  auto randomBox = [&]() {
    const t_Vec3 lo(coord(random), coord(random), coord(random));
    return boxLeaf(lo, t_Vec3(lo.x + size(random), lo.y + size(random), lo.z + size(random)));
  };
  for (int scene = 0; scene < 6; ++scene) {
    // The four handles are kept because idOf finds the leaves in the context again by their node
    // pointers.
    t_CSGTreeHandle a = randomBox(), b = randomBox(), c = randomBox(), d = randomBox();
    // Brush 0: a minus b; brush 1: c or d (one CSG id for the union).
    std::unique_ptr<ArrayCSGProcessor> p =
        processor(csgtree_union(inBrush(csgtree_difference(a, b), 0), inBrush(csgtree_union(c, d), 1)),
                  t_Vec3(20, 30, 70));
    ASSERT_TRUE(p->preProcess(false));
    const t_Picture gpu = picture(*p);
    const CSGProcessingContext &ctx = *p->m_Context;
    // Indexed by primitive id, not by position in m_Primitives. This relies on the ids running
    // from 0 to size - 1.
    std::vector<int> csgIds(ctx.m_Primitives.size());
    for (const CSGScenePrimitiveStatus &s : ctx.m_Primitives) {
      csgIds[size_t(s.m_PrimitiveId)] = s.m_CSGId;
    }
    auto idOf = [&](const t_CSGTreeHandle &leaf) {
      for (const CSGScenePrimitiveStatus &s : ctx.m_Primitives) {
        if (s.m_Node.raw() == leaf.raw()) {
          return s.m_CSGId;
        }
      }
      return -1;
    };
    const int ia = idOf(a), ib = idOf(b), ic = idOf(c);
    // brushOf reads a single counter for c or d, which is valid only if the union gave both leaves
    // the same CSG id.
    ASSERT_EQ(idOf(d), ic);
    // Restates the scene's expressions by hand. Brush 0 is tested first because the committed code
    // lets the lowest brush win where a minus b overlaps c or d.
    const t_BrushOf brushOf = [&](const std::vector<int> &n) {
      if (n[size_t(ia)] > 0 && !(n[size_t(ib)] > 0)) {
        return 0;
      }
      return n[size_t(ic)] > 0 ? 1 : 256;
    };
    // Read after preProcess and with no further draw between, so the CPU walks the very lists the
    // GPU resolved.
    const std::vector<uint32_t> words = p->readRecords();
    int surfaces = 0;
    for (int y = 0; y < c_ProcH; ++y) {
      for (int x = 0; x < c_ProcW; ++x) {
        const t_Texel expected =
            cpuSurface(words, uint32_t(x + y * c_ProcW), csgIds, ctx.m_NumCSGIds, brushOf);
        const t_Texel &got = gpu.at(x, y);
        // Exact comparison is sound here: ids and brushes are small integers, and a 24-bit depth
        // divided by 2^24 is represented exactly in a float.
        ASSERT_EQ(got.w, expected.w) << "scene " << scene << " pixel " << x << "," << y;
        ASSERT_EQ(got.x, expected.x) << "scene " << scene << " pixel " << x << "," << y;
        ASSERT_EQ(got.z, expected.z) << "scene " << scene << " pixel " << x << "," << y;
        surfaces += expected.w >= 0.0f ? 1 : 0;
      }
    }
    // Guards against an empty pass, in which both sides would agree that all pixels are
    // background.
    EXPECT_GT(surfaces, 0) << scene;
  }
}

TEST_F(ArrayCSGProcessorTest, IncrementalPopulationRedrawsOnlyOnChange)
{
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5)), 2));
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_TRUE(p->changedOnLastPopulate());
  EXPECT_EQ(centre(picture(*p)).w, 2.0f);
  // The eye is at z = 60 and the front face at z = 5, so the surface is 55 away. Depth is linear
  // between near 1 and far 500, which gives 54 / 499 = 0.108.
  EXPECT_NEAR(centre(picture(*p)).z, (55.0f - 1.0f) / 499.0f, 1e-4f);
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_FALSE(p->changedOnLastPopulate()) << "same frustum, same scene";
  p->setFrustum(
      perspectiveFrustum(t_Vec3(0, 0, 60), t_Vec3(0, 0, 0), 40.0f, float(c_ProcW) / float(c_ProcH)));
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_FALSE(p->changedOnLastPopulate()) << "an equal frustum changes nothing";
  p->setFrustum(
      perspectiveFrustum(t_Vec3(0, 1, 60), t_Vec3(0, 0, 0), 40.0f, float(c_ProcW) / float(c_ProcH)));
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_TRUE(p->changedOnLastPopulate());
  // With the flag off, even two identical preProcess(true) calls in a row both populate again.
  p->m_AllowIncremental = false;
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_TRUE(p->changedOnLastPopulate());
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_TRUE(p->changedOnLastPopulate());
}

TEST_F(ArrayCSGProcessorTest, MirroredPrimitiveResolvesLikeItsImage)
{
  // The box -5..5 mirrored in x is the same solid: same surface, balanced
  // entering and leaving records.
  t_CSGTreeHandle mirrored = boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5));
  mirrored->m_Transform = t_Matrix::scale(t_Vec3(-1, 1, 1)) * mirrored->m_Transform;
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(mirrored, 0));
  ASSERT_TRUE(p->preProcess(false));
  // A negative determinant reverses the winding of the triangles. If entry and exit were swapped
  // because of it, the box's counter would go to -1 and back to 0, never above 0, and the centre
  // pixel would come out empty.
  EXPECT_LT(p->m_Context->m_Primitives[0].m_Determinant, 0.0f);
  EXPECT_EQ(centre(picture(*p)).w, 0.0f);
  EXPECT_NEAR(centre(picture(*p)).z, (55.0f - 1.0f) / 499.0f, 1e-4f);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(p->hasErrorsCPU());
  testing::internal::GetCapturedStdout();
}

TEST_F(ArrayCSGProcessorTest, RegionOfInterestClipsWhereAPrimitiveIsDrawn)
{
  // A large box intersected with a small one: the large box only matters
  // inside the small one's screen rectangle, so it writes no record
  // outside it.
  t_CSGTreeHandle big = boxLeaf(t_Vec3(-20, -15, -5), t_Vec3(20, 15, 5));
  t_CSGTreeHandle small = boxLeaf(t_Vec3(-2, -2, -2), t_Vec3(2, 2, 2));
  std::unique_ptr<ArrayCSGProcessor> p =
      processor(inBrush(csgtree_op(CSGTree_op::e_Intersection, big, small), 0));
  ASSERT_TRUE(p->preProcess(false));
  int bigId = -1;
  for (const CSGScenePrimitiveStatus &s : p->m_Context->m_Primitives) {
    if (s.m_Node.raw() == big.raw()) {
      bigId = s.m_PrimitiveId;
    }
  }
  ASSERT_GE(bigId, 0);
  const std::vector<uint32_t> w = p->readRecords();
  int inside = 0, outside = 0;
  for (int y = 0; y < c_ProcH; ++y) {
    for (int x = 0; x < c_ProcW; ++x) {
      // The small box reaches only about two or three pixels from the centre and the large one far
      // more than 8, so the window leaves a wide margin on both sides.
      const bool near = std::abs(x - c_ProcW / 2) < 8 && std::abs(y - c_ProcH / 2) < 8;
      for (uint32_t k = w[uint32_t(x + y * c_ProcW)]; k != 0; k = w[k]) {
        if (int(w[k + 2] & 0xFFFFu) == bigId) {
          (near ? inside : outside) += 1;
        }
      }
    }
  }
  // Without this check, a large box that was not drawn at all would also pass the test for no
  // records outside.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(centre(picture(*p)).w, 0.0f);
}

TEST_F(ArrayCSGProcessorTest, ViewAllShowsEveryPrimitiveAsBrushZero)
{
  // Brush 4 is empty (a box minus itself), yet view-all shows the box.
  t_CSGTreeHandle box = boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5));
  std::unique_ptr<ArrayCSGProcessor> p =
      processor(inBrush(csgtree_difference(box, boxLeaf(t_Vec3(-6, -6, -6), t_Vec3(6, 6, 6))), 4));
  ASSERT_TRUE(p->preProcess(false));
  EXPECT_EQ(centre(picture(*p)).w, -1.0f);
  // The hook sets its uniform on the resolve shader and hands unit back unchanged, as it binds
  // nothing of its own.
  p->m_BindHook = [](DexelCSGProcessor::t_ResolveShader &s, int unit, bool) {
    s.u_ViewAll.set(1);
    return unit;
  };
  // Installing the hook alters neither the tree nor the frustum, so the scene is flagged as
  // changed before the second preProcess.
  p->m_SceneChanged = true;
  ASSERT_TRUE(p->preProcess(false));
  EXPECT_EQ(centre(picture(*p)).w, 0.0f);
}

TEST_F(ArrayCSGProcessorTest, SeeThroughResolveCompositesEverySurface)
{
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5)), 0));
  p->m_Opacity = 0.5f;
  ASSERT_TRUE(p->preProcess(false));
  const t_Picture pic = picture(*p);
  const t_Texel &c = centre(pic);
  // Entry face head-on: base (1.2 (0.7, 0.8, 0.9) + 0.5) x 0.5; the exit,
  // 10 mm deep of a 499 mm range, absorbs with atten = (30 x 10/499)^0.75.
  const float atten = std::pow(std::min(30.0f * 10.0f / 499.0f, 1.0f), 0.75f);
  // atten is 0.601^0.75 = 0.683, so w should be about 0.25 x 0.317 = 0.079.
  EXPECT_NEAR(c.w, 0.25f * (1.0f - atten), 2e-3f);
  // The entry face alone gives red (1.2 x 0.7 + 0.5) x 0.5 = 0.67.
  EXPECT_GT(c.x, 0.6f);
  EXPECT_EQ(pic.at(0, 0).w, 1.0f) << "background: nothing in front";
  EXPECT_EQ(pic.at(0, 0).x, 0.0f);
}

TEST_F(ArrayCSGProcessorTest, OverflowRegrowsAndStillResolves)
{
  testing::internal::CaptureStderr();
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5)), 0),
                                                   t_Vec3(0, 0, 60), t_Vec3(0, 0, 0), 10);
  // One preProcess call covers the failed population, the regrowth and the redraw, so the caller
  // sees success at once.
  EXPECT_TRUE(p->preProcess(false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[DexelCSGProcessor] Reallocating records: "), std::string::npos);
  EXPECT_GT(p->getNumRecords(), 10u);
  EXPECT_EQ(centre(picture(*p)).w, 0.0f);
}

TEST_F(ArrayCSGProcessorTest, PopulationBeyondTheCapFailsAndRetriesFromAClear)
{
  // The cap is static and this fixture has no TearDown to put it back. Keep the checks before the
  // restoring line as EXPECT: a failed ASSERT would return early and leave the small cap to later
  // tests.
  const uint32_t saved = DexelLinkedList::s_MaxBufferSize;
  // Heads take 8 bytes per pixel and records 12 bytes, so this cap leaves room for 50 records,
  // fewer than the box needs.
  DexelLinkedList::s_MaxBufferSize = 8u * c_ProcW * c_ProcH + 12u * 50u;
  testing::internal::CaptureStderr();
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5)), 0),
                                                   t_Vec3(0, 0, 60), t_Vec3(0, 0, 0), 10);
  EXPECT_FALSE(p->preProcess(false));
  EXPECT_TRUE(p->clearRequired()) << "incomplete lists are never kept";
  DexelLinkedList::s_MaxBufferSize = saved;
  EXPECT_TRUE(p->preProcess(false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(centre(picture(*p)).w, 0.0f);
}

TEST_F(ArrayCSGProcessorTest, PluginKindsReplaceBuiltInOnes)
{
  static int s_Calls = 0;
  // The counter is static so that the lambda can use it without a capture, and it is reset because
  // its value outlives one run of the test.
  s_Calls = 0;
  t_RasterizablePrimitiveCreators plugin;
  plugin.m_Creators[std::type_index(typeid(CSGTree_mesh))] = [](const t_CSGTreeHandle &leaf) {
    ++s_Calls;
    return RasterizablePrimitives::ctorRenderer<DexelRessources::PrimitiveMesh>(leaf);
  };
  std::unique_ptr<ArrayCSGProcessor> p(new ArrayCSGProcessor());
  p->initialize(DexelLinkedList::t_Resolution(16, 16), 0);
  // Registered before the tree is set, since the creators are called while onSceneChanged builds
  // the primitives.
  p->registerRasterizables(plugin);
  p->setCSGTree(inBrush(
      csgtree_union(boxLeaf(t_Vec3(0, 0, 0), t_Vec3(1, 2, 3)), boxLeaf(t_Vec3(5, 0, 0), t_Vec3(6, 1, 1))),
      0));
  p->onSceneChanged();
  // Equal boxes share one primitive (and one creation).
  EXPECT_EQ(s_Calls, 1);
  // Sharing ends at the primitive: the boxes measure 1 x 2 x 3 and 1 x 1 x 1, yet one creation
  // serves both, while each leaf keeps its own status entry.
  EXPECT_EQ(p->m_Context->m_Primitives.size(), 2u);
}

// ---- Ray-cast primitives ----

TEST_F(ArrayCSGProcessorTest, SphereTracedImplicitResolvesToADisc)
{
  CSGTree_implicit *sphere = new CSGTree_implicit("float distance(vec3 p) { return sphere(p, 8.0); }\n",
                                                  t_Vec3(-10, -10, -10), t_Vec3(10, 10, 10));
  // With progressive insertion off, a single preProcess inserts all crossings of a ray.
  sphere->m_Progressive = false;
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(t_CSGTreeHandle(sphere), 1));
  ASSERT_FALSE(p->m_Context->hasErrors(false));
  ASSERT_TRUE(p->preProcess(true));
  const t_Picture pic = picture(*p);
  EXPECT_EQ(centre(pic).w, 1.0f);
  EXPECT_NEAR(centre(pic).z, (52.0f - 1.0f) / 499.0f, 2e-4f) << "front of the sphere 52 mm away";
  EXPECT_EQ(pic.at(2, 2).w, -1.0f);
  EXPECT_FALSE(p->hasErrorsCPU());
}

TEST_F(ArrayCSGProcessorTest, ProgressiveImplicitFillsInOverSeveralFrames)
{
  // Two spheres along the view axis: four crossings per central ray, two
  // per progressive step.
  const char *code = "float distance(vec3 p) { return min(sphere(p - vec3(0.0, 0.0, -5.0), 4.0), sphere(p - "
                     "vec3(0.0, 0.0, 5.0), 4.0)); }\n";
  CSGTree_implicit *leaf = new CSGTree_implicit(code, t_Vec3(-10, -10, -10), t_Vec3(10, 10, 10));
  ASSERT_TRUE(leaf->m_Progressive);
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(t_CSGTreeHandle(leaf), 0));
  auto centreCount = [&]() {
    const std::vector<uint32_t> w = p->readRecords();
    int n = 0;
    // The same walk as in cpuSurface, from the head word of the centre pixel (32 + 24 x 64 =
    // 1568).
    for (uint32_t k = w[c_ProcW / 2 + (c_ProcH / 2) * c_ProcW]; k != 0; k = w[k]) {
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(p->preProcess(true));
  // The spheres span z = 9 to 1 and -1 to -9, so the central ray crosses at distances 51, 59, 61
  // and 69. The first step yields the first pair.
  EXPECT_EQ(centreCount(), 2);
  EXPECT_EQ(centre(picture(*p)).w, 0.0f) << "the near sphere shows at once";
  // Neither scene nor frustum has changed, so an incremental preProcess must still continue
  // unfinished rays and append to the lists already there.
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_EQ(centreCount(), 4);
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_EQ(centreCount(), 4) << "the ray is finished";
}

TEST_F(ArrayCSGProcessorTest, ImplicitWithAGLSLErrorDrawsNothing)
{
  CSGTree_implicit *bad = new CSGTree_implicit("float distance(vec3 p) { return sphere(p 8.0); }\n",
                                               t_Vec3(-10, -10, -10), t_Vec3(10, 10, 10));
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(t_CSGTreeHandle(bad), 0));
  // The error is known before any draw, and bad is read through its raw pointer, so p must still
  // hold the scene here.
  EXPECT_TRUE(bad->m_HasError);
  EXPECT_TRUE(p->m_Context->hasErrors(false));
  // A leaf that failed to compile does not make the population fail; it just adds no records.
  ASSERT_TRUE(p->preProcess(true));
  EXPECT_EQ(centre(picture(*p)).w, -1.0f);
}

TEST_F(ArrayCSGProcessorTest, RayMarchedVolumeResolvesToItsSolidBlock)
{
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid());
  grid->allocate(16, 16, 16);
  for (int z = 0; z < 16; ++z) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool solid = x >= 4 && x < 12 && y >= 4 && y < 12 && z >= 4 && z < 12;
        // Value 0 is solid and 255 empty, against the threshold 0.5 given to the volume below. The
        // solid voxels 4 to 11 form a block from 4 to 12 mm on each axis.
        grid->at(x, y, z) = CSGTree_volume::t_Voxel(solid ? 0 : 255);
      }
    }
  }
  CSGTree_volume *volume = new CSGTree_volume(t_Vec3(1, 1, 1), 0.5f, grid);
  std::unique_ptr<ArrayCSGProcessor> p =
      processor(inBrush(t_CSGTreeHandle(volume), 0), t_Vec3(8, 8, 60), t_Vec3(8, 8, 8));
  ASSERT_TRUE(p->preProcess(true));
  const t_Picture pic = picture(*p);
  EXPECT_EQ(centre(pic).w, 0.0f);
  // The block's front face at z = 12 (within a voxel), 48 mm away.
  EXPECT_NEAR(centre(pic).z * 499.0f + 1.0f, 48.0f, 1.0f);
  EXPECT_EQ(pic.at(2, 2).w, -1.0f);
}

// ---- Tight box ----

TEST_F(ArrayCSGProcessorTest, TightBoxOfAHalfCutBox)
{
  // A 20 x 10 x 10 box minus its right half: the tight box keeps the left
  // half only, within one pixel and one depth unit; the scene box keeps
  // both primitives (0..21, -1..11, -1..11).
  std::unique_ptr<ArrayCSGProcessor> p(new ArrayCSGProcessor());
  p->initialize(DexelLinkedList::t_Resolution(16, 16), 0);
  p->setCSGTree(inBrush(csgtree_difference(boxLeaf(t_Vec3(0, 0, 0), t_Vec3(20, 10, 10)),
                                           boxLeaf(t_Vec3(10, -1, -1), t_Vec3(21, 11, 11))),
                        0));
  p->onSceneChanged();
  // The call also changes the processor: it sets the resolution to 128 and leaves m_Frustum fitted
  // to the result.
  const t_Box T = p->orthographicProjectionFromScene(128);
  EXPECT_EQ(p->resolution().x, 128u);
  const t_Box S = p->m_Context->getBoundingBox(t_Matrix());
  // The first frame is the scene box (z widened by 1 mm on each side):
  // pixels of 21/128 mm in x and 12/128 mm in y, depth units of 14/2^24 mm.
  const float unit[3] = {21.0f / 128.0f, 12.0f / 128.0f, 14.0f / 16777216.0f};
  const t_Vec3 lo(0, 0, 0), hi(10, 10, 10);
  for (int i = 0; i < 3; ++i) {
    // In numbers, the tolerance is about 0.164 mm in x, 0.094 mm in y and 0.00002 mm in z, where
    // the rounding term outweighs the depth unit.
    const float tol = unit[i] * 1.001f + 2e-6f * 10.0f;
    EXPECT_NEAR(T.mins[i], lo[i], tol) << i;
    EXPECT_NEAR(T.maxs[i], hi[i], tol) << i;
  }
  // The scene box counts the subtracted box too, so it reaches 21 although nothing solid lies
  // beyond 10.
  EXPECT_NEAR(S.maxs.x, 21.0f, 1e-5f);
  // The processing frustum is square around the tight box.
  const t_Box P = p->m_Frustum.getProcessingBoxMM();
  EXPECT_NEAR(P.maxs.x - P.mins.x, P.maxs.y - P.mins.y, 1e-4f);
  EXPECT_LE(P.mins.x, T.mins.x + 1e-4f);
  EXPECT_GE(P.maxs.x, T.maxs.x - 1e-4f);
}

TEST_F(ArrayCSGProcessorTest, TightBoxFallsBackOnTheSceneBoxWhenNothingFits)
{
  const uint32_t saved = DexelLinkedList::s_MaxBufferSize;
  std::unique_ptr<ArrayCSGProcessor> p(new ArrayCSGProcessor());
  p->initialize(DexelLinkedList::t_Resolution(16, 16), 0);
  p->setCSGTree(inBrush(boxLeaf(t_Vec3(0, 0, 0), t_Vec3(20, 10, 10)), 0));
  p->onSceneChanged();
  // Lowered after the scene is set up, so that the measuring pass is what runs out: 10 records are
  // left at 128 x 128.
  DexelLinkedList::s_MaxBufferSize = 8u * 128u * 128u + 12u * 10u;
  testing::internal::CaptureStderr();
  const t_Box T = p->orthographicProjectionFromScene(128);
  testing::internal::GetCapturedStderr();
  DexelLinkedList::s_MaxBufferSize = saved;
  EXPECT_EQ(T.mins, t_Vec3(0, 0, 0));
  EXPECT_EQ(T.maxs, t_Vec3(20, 10, 10));
  EXPECT_EQ(p->m_Opacity, 1.0f) << "restored";
}

TEST_F(ArrayCSGProcessorTest, CPUDumpBalancesAClosedPrimitive)
{
  std::unique_ptr<ArrayCSGProcessor> p = processor(inBrush(boxLeaf(t_Vec3(-5, -5, -5), t_Vec3(5, 5, 5)), 0));
  ASSERT_TRUE(p->preProcess(false));
  // Taken before the dump to show at the end that reading the lists on the CPU leaves the record
  // counter as it was.
  const unsigned before = p->readBackNumInserted();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(p->hasErrorsCPU());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Begin dump\n"), 0u);
  EXPECT_NE(out.find("primId=0 facing=1 depth="), std::string::npos);
  EXPECT_NE(out.find("primId=0 facing=0 depth="), std::string::npos);
  EXPECT_NE(out.find("Filter event detected"), std::string::npos);
  EXPECT_EQ(p->readBackNumInserted(), before);
}
