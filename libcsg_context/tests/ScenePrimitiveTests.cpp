// Mesh leaves drawn into the fragment lists: records per pixel, primitive
// ids in the data word, shared nodes drawn per occurrence, mirrored
// placements, tessellated leaves.

#include "TestDraw.h"

#include "GLTestContext.h"

#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/engine.h"

#include <gtest/gtest.h>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

class ScenePrimitiveTest : public ::testing::Test
{
protected:
  ScenePrimitiveTest() : m_Factory(64) {}
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    TestDraw::registerMeshes(m_Factory);
    m_Stax.initialize(64, 1 << 16);
  }

  // Realizes tree and draws it framed by box along world z.
  void draw(t_CSGTreeHandle tree, const Frustum::t_Box &box)
  {
    m_Ctx.m_Tree = tree;
    m_Ctx.realizeCSGTree(m_Factory);
    m_Stax.clear();
    ASSERT_TRUE(TestDraw::drawScene(m_Stax, m_Ctx, Frustum::orthographicProcessingFrustum(box, 0)));
  }

  // (facing, id) of pixel (x, y), nearest first.
  std::vector<std::pair<unsigned, unsigned>> list(unsigned x, unsigned y)
  {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (unsigned i = m_Stax.cpuFirstFragment(x, y); i != 0; i = m_Stax.cpuNextFragment(i)) {
      out.push_back(std::make_pair(m_Stax.cpuFragmentFacing(i), m_Stax.cpuFragmentDataRaw(i)));
    }
    return out;
  }

  RasterizablePrimitiveFactory m_Factory;
  CSGProcessingContext m_Ctx;
  TestDraw::IdStaxelizer m_Stax;
};

const Frustum::t_Box c_Frame(t_Point(0, 0, 0), t_Point(64, 64, 64));

TEST_F(ScenePrimitiveTest, TwoBoxesGiveClosedPairsWithTheirIds)
{
  t_CSGTreeHandle a = csgtree_box(16, false);
  t_CSGTreeHandle b = csgtree_box(16, false);
  b->m_Transform = t_Matrix::translation(t_Point(32, 32, 8)) * b->m_Transform; // its own scale kept
  draw(csgtree_union(a, b), c_Frame);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 2u);
  // Same content key, different placement: two records, one cached object.
  EXPECT_EQ(m_Ctx.m_Primitives[0].m_Primitive.raw(), m_Ctx.m_Primitives[1].m_Primitive.raw());
  m_Stax.beginCPUAccess();
  typedef std::vector<std::pair<unsigned, unsigned>> t_List;
  EXPECT_EQ(list(8, 8), (t_List{{1, 0}, {0, 0}}));
  EXPECT_EQ(list(40, 40), (t_List{{1, 1}, {0, 1}}));
  EXPECT_TRUE(list(24, 8).empty());
  m_Stax.endCPUAccess();
  EXPECT_EQ(m_Stax.getNumErrors(StaxelizerCheckConsistencyFlags(15)), 0u);
}

TEST_F(ScenePrimitiveTest, OverlappingAndMirroredBoxesKeepFrontBeforeBack)
{
  t_CSGTreeHandle a = csgtree_box(32, false);
  t_CSGTreeHandle b = csgtree_box(32, false);
  // Mirrored in x and moved back into [16, 48]: the orientation swap keeps
  // its faces' facing right.
  b->m_Transform =
      t_Matrix::translation(t_Point(48, 0, 16)) * t_Matrix::scale(t_Point(-1, 1, 1)) * b->m_Transform;
  draw(csgtree_difference(a, b), c_Frame);
  m_Stax.beginCPUAccess();
  typedef std::vector<std::pair<unsigned, unsigned>> t_List;
  // In the overlap: a enters at z 0, b at 16, a leaves at 32, b at 48.
  EXPECT_EQ(list(20, 10), (t_List{{1, 0}, {1, 1}, {0, 0}, {0, 1}}));
  m_Stax.endCPUAccess();
  EXPECT_LT(m_Ctx.m_Primitives[1].m_Determinant, 0.0f);
  EXPECT_EQ(m_Stax.getNumErrors(EvenNumberOfFragments), 0u);
}

TEST_F(ScenePrimitiveTest, SpheresAreTessellatedAndClosed)
{
  t_CSGTreeHandle s = csgtree_sphere(20);
  s->m_Transform = t_Matrix::translation(t_Point(32, 32, 32)) * s->m_Transform;
  draw(s, c_Frame);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 1u);
  EXPECT_FALSE(m_Ctx.m_Primitives[0].m_Primitive->untransformed_bbox().isEmpty());
  EXPECT_EQ(m_Stax.getNumErrors(StaxelizerCheckConsistencyFlags(
                EvenNumberOfFragments | FirstFragmentInListIsFrontFacing | AlternatingFrontFacingBackFacing)),
            0u);
  m_Stax.beginCPUAccess();
  EXPECT_EQ(list(32, 32).size(), 2u);
  m_Stax.endCPUAccess();
}

TEST_F(ScenePrimitiveTest, AMeshLeafWithoutMeshDrawsNothing)
{
  t_CSGTreeHandle empty(
      new CSGTree_mesh(LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh>(), "none", false, ""));
  draw(csgtree_union(empty, csgtree_box(8, false)), c_Frame);
  ASSERT_EQ(m_Ctx.m_Primitives.size(), 2u);
  EXPECT_TRUE(m_Ctx.m_Primitives[0].m_Primitive->untransformed_bbox().isEmpty());
  EXPECT_EQ(m_Stax.readBackNumInserted(), 2u * 8u * 8u);
}

} // namespace
