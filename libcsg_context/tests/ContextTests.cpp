// Realization of a tree: primitive ids, instancing, CSG ids, the table,
// brushes, boxes, errors; the per-brush expressions; regions of interest;
// the processor base.

#include "TestLeaves.h"

#include "GLTestContext.h"

#include "libcsg_context/CSGProcessingContext.h"
#include "libcsg_context/CSGProcessor.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_handle.h"
#include "libcsgtree/CSGTree_merge.h"
#include "libcsgtree/CSGTree_op.h"

#include "LibOrn/Errors/Fatal.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace TestLeaves;

// Storage for the counter that the cache test compares before and after two requests with the same
// key.
int TestLeaves::BoxPrimitive::s_Created = 0;

namespace {

t_CSGTreeHandle op(CSGTree_op::e_csg_op k, t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return t_CSGTreeHandle(new CSGTree_op(k, a, b));
}
t_CSGTreeHandle uni(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return op(CSGTree_op::e_Union, a, b);
}
t_CSGTreeHandle dif(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return op(CSGTree_op::e_Difference, a, b);
}
t_CSGTreeHandle inter(t_CSGTreeHandle a, t_CSGTreeHandle b)
{
  return op(CSGTree_op::e_Intersection, a, b);
}
t_CSGTreeHandle brush(t_CSGTreeHandle child, int b)
{
  return t_CSGTreeHandle(new CSGTree_brush(child, b));
}

// Gives each test a fresh factory and context. A test builds a tree, passes it to realize, and
// then reads the context's records directly or through primitiveOf, table and gpuTable.
class ContextTest : public ::testing::Test
{
protected:
  ContextTest() : m_Factory(64) {}
  void SetUp() override
  {
    // Needs a current GL context before anything else, as the tests create primitives and read
    // buffers back. If this fails, the test body does not run.
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    registerBoxes(m_Factory);
  }

  void realize(t_CSGTreeHandle tree)
  {
    m_Ctx.m_Tree = tree;
    // A failed ASSERT in a helper returns from the helper alone, so the calling test goes on after
    // it.
    ASSERT_TRUE(m_Ctx.realizeCSGTree(m_Factory));
  }

  int32_t primitiveOf(const t_CSGTreeHandle &leaf) const
  {
    // Gives -1 for a leaf that got no primitive. Leaves that share a primitive give the same
    // number.
    auto it = m_Ctx.m_NodePrimitiveIds.find(leaf->uniqueID());
    return it == m_Ctx.m_NodePrimitiveIds.end() ? -1 : it->second;
  }

  std::vector<int32_t> table() const
  {
    return std::vector<int32_t>(m_Ctx.m_PrimIds2CSGIds.get(),
                                m_Ctx.m_PrimIds2CSGIds.get() + m_Ctx.m_NumPrimIds2CSGIds);
  }

  std::vector<int32_t> gpuTable()
  {
    // Sized by the number of primitive records and not by m_NumPrimIds2CSGIds, so the worked scene
    // reads 5 entries of 4 bytes, 20 bytes in all. Comparing the result with table() shows that
    // the upload matches the array in memory.
    std::vector<int32_t> out(m_Ctx.m_Primitives.size());
    glBindBuffer(GL_TEXTURE_BUFFER, m_Ctx.m_PrimIds2CSGIdsBuffer.glId());
    glGetBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    return out;
  }

  RasterizablePrimitiveFactory m_Factory;
  CSGProcessingContext m_Ctx;
};

// The worked scene: union(brush 0: union(union(A, B), C), brush 1: difference(D, E)).
struct t_WorkedScene
{
  t_CSGTreeHandle a = unitBox(), b = unitBox(), c = unitBox(), d = unitBox(), e = unitBox();
  t_CSGTreeHandle u1, u2, root;
  t_WorkedScene()
  {
    // The inner unions are kept as members so that a test can ask for the id of the node that
    // heads a union group.
    u2 = uni(a, b);
    u1 = uni(u2, c);
    root = uni(brush(u1, 0), brush(dif(d, e), 1));
  }
};

// Leaves are numbered in the order they are met, left to right, giving 0 to 4. A, B and C are
// joined by unions alone and share CSG id 0, while D and E, the operands of a difference, get 1
// and 2. That makes three CSG ids for five primitives.
TEST_F(ContextTest, WorkedSceneGivesItsPrimitiveIdsCsgIdsTableAndBrushes)
{
  t_WorkedScene s;
  realize(s.root);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 5u);
  const t_CSGTreeHandle leaves[5] = {s.a, s.b, s.c, s.d, s.e};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(primitiveOf(leaves[i]), i);
    EXPECT_EQ(m_Ctx.m_Primitives[size_t(i)].m_PrimitiveId, i);
    EXPECT_EQ(m_Ctx.m_Primitives[size_t(i)].m_Node.raw(), leaves[i].raw());
    EXPECT_EQ(m_Ctx.findNodeFromPrimitiveId(i).raw(), leaves[i].raw());
  }
  EXPECT_EQ(m_Ctx.m_NumCSGIds, 3);
  EXPECT_EQ(table(), (std::vector<int32_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(gpuTable(), (std::vector<int32_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(m_Ctx.m_Brushes, (std::set<int32_t>{0, 1}));
  ASSERT_EQ(m_Ctx.m_UnionGroups.size(), 1u);
  // The group is keyed by u1, the topmost union below the brush, and not by u2 nested inside it.
  EXPECT_EQ(m_Ctx.m_UnionGroups.begin()->first, s.u1->uniqueID());
  EXPECT_EQ(m_Ctx.m_UnionGroups.begin()->second, std::make_pair(0, 3));
  EXPECT_TRUE(m_Ctx.m_SharedNodes.empty());
  // The ids just outside the range 0 to 4 give a null handle instead of failing.
  EXPECT_TRUE(m_Ctx.findNodeFromPrimitiveId(-1).isNull());
  EXPECT_TRUE(m_Ctx.findNodeFromPrimitiveId(5).isNull());
}

// Box a stands twice in brush 0, so the five leaf positions yield four primitives: a is 0, b is 1,
// d is 2 and e is 3.
TEST_F(ContextTest, ANodeUsedTwiceIsOnePrimitiveWithOneCsgIdOfItsOwn)
{
  t_CSGTreeHandle a = unitBox(), b = unitBox(), d = unitBox(), e = unitBox();
  t_CSGTreeHandle root = uni(brush(uni(uni(a, b), a), 0), brush(dif(d, e), 1));
  realize(root);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 4u);
  EXPECT_EQ(m_Ctx.m_SharedNodes, (std::set<_UniqueID>{a->uniqueID()}));
  // A keeps an id of its own; B alone forms the group.
  EXPECT_EQ(table(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(m_Ctx.m_NumCSGIds, 4);
  // The term Id[0] appears once for each use of a, and the group's term Id[1] follows them. The
  // closing false stands for the other side of the root union, which belongs to brush 1.
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0),
            "((((Id[0]>0)) || (Id[0]>0) || (Id[1]>0)) || false)");
  // Two ways of building the text must agree: from a given node, and for a brush of the realized
  // tree.
  EXPECT_EQ(m_Ctx.csgExpression(e_CSGExpGLSL, root, 0, -1), m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0));
}

TEST_F(ContextTest, LeavesWithEqualKeysShareAPrimitiveOnlyWhenPlacedAlike)
{
  t_CSGTreeHandle p = unitBox("k"), q = unitBox("k"), r = unitBox("k"), s = unitBox(""), t = unitBox("");
  r->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(t_Point(5, 0, 0));
  realize(uni(uni(p, q), uni(r, uni(s, t))));
  // p and q: one primitive; r: same key elsewhere, a record of its own with
  // the same cached object; s and t: no key, no sharing.
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 4u);
  EXPECT_EQ(primitiveOf(p), 0);
  EXPECT_EQ(primitiveOf(q), 0);
  EXPECT_EQ(primitiveOf(r), 1);
  EXPECT_EQ(m_Ctx.m_Primitives[0].m_Primitive.raw(), m_Ctx.m_Primitives[1].m_Primitive.raw());
  EXPECT_NE(m_Ctx.m_Primitives[2].m_Primitive.raw(), m_Ctx.m_Primitives[3].m_Primitive.raw());
  // Sharing by key marks both leaves as shared, although each node stands in the tree just once.
  EXPECT_EQ(m_Ctx.m_SharedNodes, (std::set<_UniqueID>{p->uniqueID(), q->uniqueID()}));
  // Both placements are listed under the key: record 0 for p and q, record 1 for the moved r.
  EXPECT_EQ(m_Ctx.m_HashedPrimitives["k"], (std::list<int32_t>{0, 1}));
}

// A box whose copies are the same within 0.03 mm of each other, as a
// sphere's are (its sameness test looks at the translation with a
// tolerance).
struct NearBoxLeaf : public BoxLeaf
{
  // Every copy carries the same key, so whether two of them share a record is left to
  // isSameUnderTransforms.
  NearBoxLeaf() : BoxLeaf(t_Box(t_Point(0, 0, 0), t_Point(1, 1, 1)), "near") {}
  bool isSameUnderTransforms(t_Matrix a, t_Matrix b) const override
  {
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
      d += (a.at(i, 3) - b.at(i, 3)) * (a.at(i, 3) - b.at(i, 3));
    }
    // The squared distance is compared, so the limit is the root of 0.001, about 0.0316. Copies
    // 0.02 apart give 0.0004 and are the same; copies 0.045 apart give 0.002025 and are not.
    // Rotation and scale are not looked at.
    return d < 0.001f;
  }
};

t_CSGTreeHandle nearBoxAt(float x)
{
  t_CSGTreeHandle leaf(new NearBoxLeaf());
  leaf->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(t_Point(x, 0, 0));
  return leaf;
}

// The search for an earlier copy looks at nearby placements only: copies
// on both sides of a cell boundary still share, the earliest copy that is
// the same is the one shared, and many copies in a row each get their own.
TEST_F(ContextTest, CopiesShareTheEarliestSamePrimitiveWhereverTheyStand)
{
  // A leaf type without a creator gets no primitive, so the new type is registered here with the
  // ordinary box primitive.
  m_Factory.registerCreator<NearBoxLeaf>(RasterizablePrimitives::ctorRenderer<BoxPrimitive>);
  const float edge = float(CSGProcessingContext::c_PlaceCellMM);
  // a and b lie on either side of the cell boundary, 0.02 apart. c is 0.045 from a, and d is 0.03
  // from a but 0.015 from c. The union below visits them in the order a, b, c, d, which decides
  // who comes first.
  t_CSGTreeHandle a = nearBoxAt(edge - 0.01f), b = nearBoxAt(edge + 0.01f), c = nearBoxAt(edge + 0.035f),
                  d = nearBoxAt(edge + 0.02f), e = nearBoxAt(-3.0f * edge);
  t_CSGTreeHandle row = nearBoxAt(10.0f);
  for (int i = 1; i < 200; ++i) {
    // Neighbours in the row are 0.5 apart, a squared distance of 0.25, far over the limit, so none
    // of the 200 copies may share.
    row = uni(row, nearBoxAt(10.0f + 0.5f * float(i)));
  }
  realize(uni(uni(uni(a, b), uni(c, d)), uni(e, row)));
  EXPECT_EQ(primitiveOf(b), primitiveOf(a));
  // c is within the limit of b, at 0.025, but b took over a's record and has none of its own.
  // Measured from a, c is too far and gets a new record.
  EXPECT_NE(primitiveOf(c), primitiveOf(a));
  EXPECT_EQ(primitiveOf(d), primitiveOf(a)); // c is the same too, but a came first
  EXPECT_NE(primitiveOf(e), primitiveOf(a));
  // The three are a with b and d, then c, then e; the row adds its 200.
  EXPECT_EQ(m_Ctx.m_Primitives.size(), 3u + 200u);
}

// The second pass must rebuild the records and not append to them: three again, not six. The
// objects behind the keys "x" and "y" come back from the factory.
TEST_F(ContextTest, RealizingTwiceGivesTheSameRecordsAndReusesCachedPrimitives)
{
  t_CSGTreeHandle root = uni(brush(dif(unitBox("x"), unitBox("y")), 2), brush(unitBox(), 3));
  realize(root);
  std::vector<RasterizablePrimitives *> first;
  for (const CSGScenePrimitiveStatus &rec : m_Ctx.m_Primitives) {
    first.push_back(rec.m_Primitive.raw());
  }
  std::vector<int32_t> t1 = table();
  realize(root);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 3u);
  EXPECT_EQ(table(), t1);
  EXPECT_EQ(m_Ctx.m_Primitives[0].m_Primitive.raw(), first[0]);
  EXPECT_EQ(m_Ctx.m_Primitives[1].m_Primitive.raw(), first[1]);
  EXPECT_NE(m_Ctx.m_Primitives[2].m_Primitive.raw(), first[2]); // no key: made again
}

TEST_F(ContextTest, CsgIdsRestartBelowDifferencesAndIntersections)
{
  // union(A, difference(B, C)) then intersection(union(D, E), F) in one brush.
  t_CSGTreeHandle a = unitBox(), b = unitBox(), c = unitBox(), d = unitBox(), e = unitBox(), f = unitBox();
  realize(brush(uni(uni(a, dif(b, c)), inter(uni(d, e), f)), 0));
  // A forms the top group (0); B and C own ids; D and E a new group; F its own.
  EXPECT_EQ(table(), (std::vector<int32_t>{0, 1, 2, 3, 3, 4}));
  // The nested difference and intersection come first and the top group's term Id[0] last,
  // although A is the first leaf. With the brush at the root there is no other brush to add a
  // false.
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0),
            "((((Id[1]>0) && ! (Id[2]>0))) || (((Id[3]>0)) && (Id[4]>0)) || (Id[0]>0))");
  EXPECT_EQ(m_Ctx.csgExpression(e_CSGExpGLSL, m_Ctx.m_Tree, 0, -1),
            m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0));
}

// A leaf without a primitive leaves no gap in the numbering: a is the second leaf but takes id 0.
TEST_F(ContextTest, UnrealizedLeavesAreSkipped)
{
  t_CSGTreeHandle orphan(new OrphanLeaf());
  t_CSGTreeHandle a = unitBox();
  realize(uni(orphan, a));
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 1u);
  EXPECT_EQ(primitiveOf(orphan), -1);
  EXPECT_EQ(primitiveOf(a), 0);
  EXPECT_TRUE(m_Factory.contains("orphan")); // the null answer is cached
}

// A plain CSGTree node draws nothing, yet hasNoPrimitive stays false for it and turns true once
// the tree handle is null.
TEST_F(ContextTest, EmptyTreeHasNothingButStillCountsAsALeaf)
{
  realize(t_CSGTreeHandle(new CSGTree()));
  EXPECT_TRUE(m_Ctx.m_Primitives.empty());
  EXPECT_EQ(m_Ctx.m_NumCSGIds, 0);
  EXPECT_EQ(m_Ctx.m_NumPrimIds2CSGIds, 0);
  EXPECT_TRUE(m_Ctx.m_Brushes.empty());
  EXPECT_FALSE(m_Ctx.hasNoPrimitive());
  EXPECT_TRUE(m_Ctx.getBoundingBox(LibOrn::Math::Matrix4x4<float>()).isEmpty());
  // The two languages write the constant differently: bare in GLSL, in parentheses in ExprTk.
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0), "false");
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpExprTk, 0), "(false)");
  m_Ctx.m_Tree = t_CSGTreeHandle();
  EXPECT_TRUE(m_Ctx.hasNoPrimitive());
}

TEST_F(ContextTest, BoundingBoxFollowsTransformsAndTheGivenMatrix)
{
  t_CSGTreeHandle a = box(0, 0, 0, 1, 2, 3);
  t_CSGTreeHandle b = box(0, 0, 0, 1, 1, 1);
  b->m_Transform = LibOrn::Math::Matrix4x4<float>::translation(t_Point(10, 0, 0));
  t_CSGTreeHandle root = uni(a, b);
  root->m_Transform = LibOrn::Math::Matrix4x4<float>::scale(2.0f);
  realize(root);
  // Doubled by the root, a ends at (2, 4, 6) and b at (22, 2, 2). The given matrix is applied last
  // and adds 1 in z, hence 1 and 7; applied before the scale it would give 2 and 8.
  CSGProcessingContext::t_Box bb =
      m_Ctx.getBoundingBox(LibOrn::Math::Matrix4x4<float>::translation(t_Point(0, 0, 1)));
  EXPECT_EQ(bb.mins, t_Point(0, 0, 1));
  EXPECT_EQ(bb.maxs, t_Point(22, 4, 7));
}

// Beyond 65536 primitives the 16-bit id of fragments would alias: refused.
TEST_F(ContextTest, TooManyPrimitivesRaiseFatal)
{
  std::vector<t_CSGTreeHandle> leaves;
  // One leaf more than the limit is the smallest tree that has to be refused.
  for (int i = 0; i < CSGProcessingContext::c_MaxPrimitives + 1; ++i) {
    leaves.push_back(unitBox());
  }
  // A balanced union, built bottom-up.
  while (leaves.size() > 1) {
    // Pairing neighbours halves the list on each turn, so the depth grows with the logarithm of
    // the leaf count. A chain of unions would be nearly as deep as it has leaves, which is hard on
    // a recursive walk.
    std::vector<t_CSGTreeHandle> next;
    for (size_t i = 0; i + 1 < leaves.size(); i += 2) {
      next.push_back(uni(leaves[i], leaves[i + 1]));
    }
    // An odd leaf at the end moves up unpaired: 5 nodes become 3, then 2, then 1.
    if (leaves.size() % 2 == 1) {
      next.push_back(leaves.back());
    }
    leaves.swap(next);
  }
  m_Ctx.m_Tree = leaves[0];
  EXPECT_THROW(m_Ctx.realizeCSGTree(m_Factory), LibOrn::Errors::Fatal);
}

// ---- Errors ----

struct RecordingHook : public CSGScriptErrorHook
{
  t_CSGTreeHandle m_Root;
  bool m_Failed = false;
  std::vector<std::string> m_Reports;
  // Compares the node pointers. While m_Root is null, no real tree counts as a script root.
  bool isScriptRoot(const t_CSGTreeHandle &root) override { return root.raw() == m_Root.raw(); }
  void setScriptError(const t_CSGTreeHandle &) override { m_Failed = true; }
  int32_t primitiveCreationLine(const t_CSGTreeHandle &, const t_CSGTreeHandle &node) override
  {
    // Expects box leaves, since the result of the cast is used directly. Key "first" has a known
    // line, 12; any other key has -1, standing for an unknown line.
    return dynamic_cast<BoxLeaf *>(node.raw())->m_Key == "first" ? 12 : -1;
  }
  void reportNodeError(const t_CSGTreeHandle &, const t_CSGTreeHandle &, const std::string &text) override
  {
    m_Reports.push_back(text);
  }
};

TEST_F(ContextTest, PrimitiveErrorsAreReportedToTheScriptWithTheirLines)
{
  t_CSGTreeHandle a = unitBox("first"), b = unitBox("second"), c = unitBox();
  dynamic_cast<BoxLeaf *>(a.raw())->m_Fails = true;
  dynamic_cast<BoxLeaf *>(b.raw())->m_Fails = true;
  t_CSGTreeHandle root = uni(uni(a, b), c);
  realize(root);
  // Without a script root: true, nothing reported.
  RecordingHook hook;
  CSGProcessingContext::s_ScriptErrorHook = &hook;
  EXPECT_TRUE(m_Ctx.hasErrors(true));
  EXPECT_TRUE(hook.m_Reports.empty());
  // Although box c did not fail, the context now reports that it has nothing to draw.
  EXPECT_TRUE(m_Ctx.hasNoPrimitive());
  hook.m_Root = root;
  // The records outlast the first call: asked again with root as the script root, the context
  // reports both failed leaves and marks the script as failed.
  EXPECT_TRUE(m_Ctx.hasErrors(true));
  EXPECT_TRUE(hook.m_Failed);
  ASSERT_EQ(hook.m_Reports.size(), 2u);
  // Reports come in primitive order and join the line given by the hook with the primitive's own
  // message. An unknown line is printed as -1.
  EXPECT_EQ(hook.m_Reports[0],
            "[implicit] GLSL error from implicit referenced in line 12:\n0(3) : error C0000: syntax error");
  EXPECT_EQ(hook.m_Reports[1],
            "[implicit] GLSL error from implicit referenced in line -1:\n0(3) : error C0000: syntax error");
  // The static pointer refers to a local object, so it is cleared before that object goes out of
  // scope and a later test can reach it.
  CSGProcessingContext::s_ScriptErrorHook = nullptr;
}

// ---- Expressions ----

TEST_F(ContextTest, WorkedSceneExpressionsInBothLanguagesAndBothForms)
{
  t_WorkedScene s;
  realize(s.root);
  // The root union keeps one operand per brush, and the side belonging to the other brush is
  // written as false. Brush 7 occurs on neither side, so both operands are false.
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 0), "(((Id[0]>0)) || false)");
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 1), "(false || ((Id[1]>0) && ! (Id[2]>0)))");
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpExprTk, 1), "((false) | ((Id[1]>0) & not (Id[2]>0)))");
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 7), "(false || false)");
  for (CSGExpLanguage lang : {e_CSGExpGLSL, e_CSGExpExprTk}) {
    for (int b : {0, 1}) {
      EXPECT_EQ(m_Ctx.csgExpression(lang, s.root, b, -1), m_Ctx.csgExpressionForBrush(lang, b))
          << lang << " " << b;
    }
  }
  // A value outside the enumeration yields an empty string and no error.
  EXPECT_EQ(generateFalseExpression(CSGExpLanguage(5)), "");
}

TEST_F(ContextTest, ABrushOfOnePrimitiveAndHandlesPassThrough)
{
  // Ids 0..3 in brush 0, then a lone primitive with id 4 in brush 1 behind a handle.
  t_CSGTreeHandle lone = unitBox();
  // Operands of differences are not grouped, so these four boxes use up the CSG ids 0 to 3 before
  // the lone box is reached.
  t_CSGTreeHandle first = brush(dif(dif(unitBox(), unitBox()), dif(unitBox(), unitBox())), 0);
  t_CSGTreeHandle second = brush(t_CSGTreeHandle(new CSGTree_handle("h", lone)), 1);
  realize(uni(first, second));
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 1), "(false || (Id[4]>0))");
  // With the operands swapped, the lone box is visited first: its id drops from 4 to 0 and its
  // term moves to the front.
  realize(uni(second, first));
  EXPECT_EQ(m_Ctx.csgExpressionForBrush(e_CSGExpGLSL, 1), "((Id[0]>0) || false)");
}

// ---- Regions of interest ----

TEST_F(ContextTest, RegionsOfInterestClipSubtractedAndIntersectedShapes)
{
  // The boxes d and e overlap from 5 to 10, so the subtracted e is cut to that part while d keeps
  // its whole box. x and y do not touch, so their intersection needs neither of them.
  t_CSGTreeHandle d = box(0, 0, 0, 10, 10, 10), e = box(5, 5, 5, 15, 15, 15);
  t_CSGTreeHandle x = box(0, 0, 0, 1, 1, 1), y = box(5, 5, 5, 6, 6, 6);
  t_CSGTreeHandle far = box(20, 20, 20, 21, 21, 21), lone = box(-3, -3, -3, -2, -2, -2);
  t_CSGTreeHandle root = uni(uni(dif(d, e), inter(x, y)), uni(dif(lone, far), far));
  realize(root);
  for (const CSGScenePrimitiveStatus &rec : m_Ctx.m_Primitives) {
    EXPECT_FALSE(rec.m_Rasterized);
  }
  // Meant for realized leaves: the -1 of a leaf without a primitive is no valid index.
  auto roi = [&](const t_CSGTreeHandle &n) { return m_Ctx.m_Primitives[size_t(primitiveOf(n))].m_ROI; };
  EXPECT_EQ(roi(d).mins, t_Point(0, 0, 0));
  EXPECT_EQ(roi(d).maxs, t_Point(10, 10, 10));
  EXPECT_EQ(roi(e).mins, t_Point(5, 5, 5));
  EXPECT_EQ(roi(e).maxs, t_Point(10, 10, 10));
  EXPECT_TRUE(roi(x).isEmpty());
  EXPECT_TRUE(roi(y).isEmpty());
  // far is subtracted from a shape it misses (empty) and also used alone:
  // its region is the union, its full box.
  EXPECT_EQ(roi(far).mins, t_Point(20, 20, 20));
  EXPECT_EQ(roi(far).maxs, t_Point(21, 21, 21));
  // The recursive form agrees.
  CSGProcessingContext::t_ROIMap map;
  // The returned box spans the whole tree: its low corner comes from lone and its high corner from
  // far. The map is keyed by primitive id.
  CSGProcessingContext::t_Box all = m_Ctx.recomputeROIs(root, map);
  EXPECT_EQ(all.mins, t_Point(-3, -3, -3));
  EXPECT_EQ(all.maxs, t_Point(21, 21, 21));
  EXPECT_EQ(map[primitiveOf(e)].maxs, t_Point(10, 10, 10));
  EXPECT_TRUE(map[primitiveOf(x)].isEmpty());
}

// Both subtracted boxes are clipped to a, whose box bounds the inner difference as well. b keeps 8
// to 10 of its 8 to 12, and c loses its part below x = 0, leaving 0 to 2.
TEST_F(ContextTest, NestedDifferencesClipToTheFirstOperand)
{
  t_CSGTreeHandle a = box(0, 0, 0, 10, 10, 10), b = box(8, 8, 8, 12, 12, 12), c = box(-5, 0, 0, 2, 1, 1);
  realize(dif(dif(a, b), c));
  EXPECT_EQ(m_Ctx.m_Primitives[1].m_ROI.mins, t_Point(8, 8, 8));
  EXPECT_EQ(m_Ctx.m_Primitives[1].m_ROI.maxs, t_Point(10, 10, 10));
  EXPECT_EQ(m_Ctx.m_Primitives[2].m_ROI.mins, t_Point(0, 0, 0));
  EXPECT_EQ(m_Ctx.m_Primitives[2].m_ROI.maxs, t_Point(2, 1, 1));
}

// A merge joins any number of children: its region is the union of theirs
// (the list-based pass used to stop on nodes with more than two children).
TEST_F(ContextTest, MergesOfManyChildrenJoinTheirRegions)
{
  t_CSGTreeHandle a = box(0, 0, 0, 1, 1, 1), b = box(2, 0, 0, 3, 1, 1), c = box(4, 0, 0, 5, 1, 1);
  // The cut ends at x = 2.5, inside b and short of c, so b keeps 2 to 2.5 and c keeps nothing.
  t_CSGTreeHandle cut = box(0, 0, 0, 2.5f, 1, 1);
  t_CSGTreeHandle merge(new CSGTree_merge({a, b, c}));
  t_CSGTreeHandle root = dif(cut, merge);
  realize(root);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 4u);
  EXPECT_EQ(m_Ctx.m_Primitives[size_t(primitiveOf(b))].m_ROI.maxs, t_Point(2.5f, 1, 1));
  EXPECT_TRUE(m_Ctx.m_Primitives[size_t(primitiveOf(c))].m_ROI.isEmpty());
  CSGProcessingContext::t_ROIMap map;
  CSGProcessingContext::t_Box all = m_Ctx.recomputeROIs(root, map);
  // The difference is bounded by its first operand, so the merge reaching out to x = 5 does not
  // widen the result.
  EXPECT_EQ(all.maxs, t_Point(2.5f, 1, 1));
  EXPECT_TRUE(map[primitiveOf(c)].isEmpty());
}

// ---- Processor base ----

struct NullProcessor : public CSGProcessor
{
  // The least that makes a processor: the overrides do nothing, leaving the behaviour of the base
  // class to be tested.
  explicit NullProcessor(std::unique_ptr<CSGProcessingContext> &c) : CSGProcessor(c) {}
  void onSceneChanged() override {}
  void setOrthographicProjectionFromScene(int) override {}
};

TEST_F(ContextTest, ProcessorNotesOnlyRealFrustumChanges)
{
  std::unique_ptr<CSGProcessingContext> ctx(new CSGProcessingContext());
  NullProcessor p(ctx);
  // The processor takes the context over and leaves the caller's pointer empty, so from here on it
  // is reached through p.m_Context.
  EXPECT_EQ(ctx, nullptr);
  EXPECT_FALSE(p.m_FrustumChanged);
  Frustum f;
  f.setPerspective(LibOrn::Math::Matrix4x4<float>::ortho(-1, 1, -1, 1, 1, 2));
  p.setFrustum(f);
  EXPECT_TRUE(p.m_FrustumChanged);
  EXPECT_TRUE(p.m_Frustum.m_FlipOrient);
  // Reset by hand so that the next call shows whether it raises the flag again.
  p.m_FrustumChanged = false;
  f.m_FlipOrient = false; // a flag alone is no change
  p.setFrustum(f);
  EXPECT_FALSE(p.m_FrustumChanged);
  // The stored frustum is left as it was, so the flag passed in with unchanged matrices is not
  // taken over either.
  EXPECT_TRUE(p.m_Frustum.m_FlipOrient);
  t_CSGTreeHandle a = unitBox();
  p.setCSGTree(a);
  p.m_Context->realizeCSGTree(m_Factory);
  EXPECT_EQ(p.findNodeFromPrimitiveId(0).raw(), a.raw());
  EXPECT_TRUE(p.findNodeFromPrimitiveId(1).isNull());
}

// ---- Factory and cache ----

TEST_F(ContextTest, FactoryCachesByKeyAndEvictsTheOldestSmallestKeyFirst)
{
  // A factory of its own, so that the entry counts below start from zero.
  RasterizablePrimitiveFactory factory(64);
  registerBoxes(factory);
  t_CSGTreeHandle leaf = unitBox();
  const int before = BoxPrimitive::s_Created;
  RasterizablePrimitiveFactory::t_Primitive p1 = factory.createPrimitive("a", leaf);
  RasterizablePrimitiveFactory::t_Primitive p2 = factory.createPrimitive("a", leaf);
  EXPECT_EQ(p1.raw(), p2.raw());
  EXPECT_EQ(BoxPrimitive::s_Created, before + 1);
  // No key: a new object each time, nothing cached.
  EXPECT_NE(factory.createPrimitive("", leaf).raw(), factory.createPrimitive("", leaf).raw());
  EXPECT_EQ(factory.numEntries(), 1u);
  // Fill to 64, then one more: exactly one eviction.
  for (int i = 1; i < 64; ++i) {
    // Keys run from "k101" to "k163", 63 of them, which with "a" makes 64. Starting at 101 gives
    // equal lengths, so alphabetical and numerical order agree when equal stamps are settled by
    // the smallest key.
    factory.createPrimitive("k" + std::to_string(100 + i), leaf);
  }
  EXPECT_EQ(factory.numEntries(), 64u);
  // Stamps are milliseconds: let the clock move so that "a" becomes the
  // most recent and "k101" (the oldest of the rest) goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Asking for a cached key renews its stamp, which saves "a" from the eviction that "z", the 65th
  // key, sets off.
  factory.createPrimitive("a", leaf);
  RasterizablePrimitiveFactory::t_Primitive last = factory.createPrimitive("z", leaf);
  EXPECT_FALSE(last.isNull());
  EXPECT_EQ(factory.numEntries(), 64u);
  EXPECT_TRUE(factory.contains("a"));
  EXPECT_FALSE(factory.contains("k101"));
  // A type without creator gives null, cached without asking again.
  t_CSGTreeHandle orphan(new OrphanLeaf());
  EXPECT_TRUE(factory.createPrimitive("o", orphan).isNull());
  EXPECT_TRUE(factory.contains("o"));
  // A null leaf is an error of the caller and throws, unlike a type without a creator, whose null
  // answer is cached.
  EXPECT_THROW(factory.createPrimitive("n", t_CSGTreeHandle()), LibOrn::Errors::Fatal);
}

TEST_F(ContextTest, SharedQuadLivesWhilePrimitivesDo)
{
  // Starts from zero living primitives; the fixture's own factory and context have made none yet.
  ASSERT_EQ(RasterizablePrimitives::s_RefCounter, 0);
  EXPECT_TRUE(RasterizablePrimitives::s_SimpleQuad.isNull());
  {
    BoxPrimitive one;
    EXPECT_FALSE(RasterizablePrimitives::s_SimpleQuad.isNull());
    {
      BoxPrimitive two;
      EXPECT_EQ(RasterizablePrimitives::s_RefCounter, 2);
    }
    // The inner primitive is gone but one still lives, so the quad must stay. It is released when
    // the count returns to zero.
    EXPECT_FALSE(RasterizablePrimitives::s_SimpleQuad.isNull());
  }
  EXPECT_TRUE(RasterizablePrimitives::s_SimpleQuad.isNull());
}

} // namespace
