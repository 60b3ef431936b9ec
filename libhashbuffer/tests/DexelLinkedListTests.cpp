// The fragment-list buffer on the GPU: record counts and the cap, the
// records the mesh insertion program writes (depth, facing, data word, box
// capping, depth slab), appending passes, overflow and regrowth, and the
// resolution changes.

#include "GLTestContext.h"
#include "HashTestScenes.h"

#include "libhashbuffer/DexelLinkedList.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace HashTest;

namespace {

typedef DexelLinkedList::t_Resolution t_Res;

// One record of a pixel's list.
struct t_ListRecord
{
  // A larger depth is nearer to the eye, facing is 1 for a surface entered and 0 for one left, and
  // the low 16 bits of data hold the primitive id.
  uint32_t depth, facing, data;
};

} // namespace

class DexelLinkedListTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_SavedCap = DexelLinkedList::s_MaxBufferSize;
  }
  // The cap is static and some tests lower it. Restoring it here also works after a failed ASSERT
  // in a test body, which a restore at the end of the body would not.
  void TearDown() override { DexelLinkedList::s_MaxBufferSize = m_SavedCap; }

  // The unit square at z = 0 seen head-on from distance 3 (a 32 x 32 view
  // of 60 degrees: about 9 x 9 pixels around the centre are covered).
  static Frustum camera()
  {
    // At distance 3 the view is 2 x 3 x tan 30 = 3.46 units high, so 32 pixels give 9.2 pixels per
    // unit.
    return perspectiveFrustum(t_Vec3(0.5f, 0.5f, 3.0f), t_Vec3(0.5f, 0.5f, 0.0f), 60.0f);
  }

  // One pass drawing the unit square as primitive id within box (world).
  static bool drawSquare(DexelLinkedList &lists, int id, const t_Box &box, float zClipNear = -1e30f,
                         float zClipFar = 1e30f)
  {
    const Frustum f = camera();
    lists.rasterTarget()->bind();
    glViewport(0, 0, GLsizei(lists.resolution().x), GLsizei(lists.resolution().y));
    // Nothing is cleared here, so repeated calls append to the lists. The default slab of -1e30 to
    // 1e30 lets all depths through.
    lists.beginRasterization(f, zClipNear, zClipFar);
    DexelLinkedList::t_InsertionShader &s = lists.insertionShader();
    const t_Matrix VP = f.m_Projection * f.m_View;
    s.u_viewProj.set(VP);
    s.u_InvViewProj.set(VP.inverse());
    // Sends mins and maxs as an array of two vectors, which relies on maxs following mins directly
    // in t_Box.
    s.u_AABB.setArray(&box.mins, 2);
    s.u_PrimId.set(id);
    DexelLinkedList::s_SimpleQuad->render(false);
    // False means that the records did not fit; the overflow tests build on this result.
    const bool ok = lists.endRasterization();
    lists.rasterTarget()->unbind();
    return ok;
  }
  static t_Box bigBox() { return t_Box(t_Vec3(-100, -100, -100), t_Vec3(100, 100, 100)); }

  static std::vector<t_ListRecord> list(DexelLinkedList &lists, unsigned x, unsigned y)
  {
    const std::vector<uint32_t> w = lists.readRecords();
    std::vector<t_ListRecord> out;
    // Follows the links from the pixel's head, nearest record first, until index 0.
    for (uint32_t k = w[x + y * lists.resolution().x]; k != 0; k = w[k]) {
      out.push_back(t_ListRecord{w[k + 1] >> 1, w[k + 1] & 1u, w[k + 2]});
    }
    return out;
  }
  static int coveredPixels(DexelLinkedList &lists)
  {
    const std::vector<uint32_t> w = lists.readRecords();
    int n = 0;
    for (unsigned i = 0; i < lists.resolution().x * lists.resolution().y; ++i) {
      // Counts pixels with a list, not records: two passes over the same pixel still count once.
      n += w[i] != 0 ? 1 : 0;
    }
    return n;
  }

  uint32_t m_SavedCap = 0;
};

TEST(DexelLinkedListSizes, RecordsFollowTheByteSizeAndTheCap)
{
  // The heads of 2 x 2 pixels take 32 bytes. A size below that must give 0 rather than wrap
  // around, and 100 bytes leave 68 / 12 = 5 whole records.
  EXPECT_EQ(DexelLinkedList::numRecords(31, t_Res(2, 2)), 0u);
  EXPECT_EQ(DexelLinkedList::numRecords(32, t_Res(2, 2)), 0u);
  EXPECT_EQ(DexelLinkedList::numRecords(100, t_Res(2, 2)), 5u);
  EXPECT_EQ(DexelLinkedList::headByteSize(t_Res(1024, 1024)), 8388608u);
  // (2^29 - 2^23) / 12 = 44040192, so the expected counts assume a cap of 2^29 bytes. The heads of
  // 8192 x 8192 pixels alone use that up.
  EXPECT_EQ(DexelLinkedList::numRecords(DexelLinkedList::s_MaxBufferSize, t_Res(1024, 1024)), 44040192u);
  EXPECT_EQ(DexelLinkedList::numRecords(DexelLinkedList::s_MaxBufferSize, t_Res(8192, 8192)), 0u);
}

TEST_F(DexelLinkedListTest, SquareFacingTheEyeGivesOneEnteringRecordPerPixel)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 4096);
  EXPECT_FALSE(DexelLinkedList::isAMDGPU());
  ASSERT_TRUE(drawSquare(lists, 5, bigBox()));
  const std::vector<t_ListRecord> centre = list(lists, 16, 16);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_EQ(centre[0].facing, 1u);
  // View normal (0, 0, 1), primitive id 5.
  EXPECT_EQ(centre[0].data, 0xBF7F0005u);
  // Linear in the eye distance 3 between 1 and 500.
  const double expected = (1.0 - (3.0 - 1.0) / 499.0) * 16777215.0;
  EXPECT_NEAR(double(centre[0].depth), expected, 4.0);
  EXPECT_TRUE(list(lists, 0, 0).empty());
  const int covered = coveredPixels(lists);
  EXPECT_GT(covered, 50);
  EXPECT_LT(covered, 120);
  // The square adds one record per covered pixel, so the insertion counter must equal the pixel
  // count.
  EXPECT_EQ(lists.readBackNumInserted(), unsigned(covered));
  EXPECT_EQ(lists.readBackNumInserted(), unsigned(covered)) << "reading back keeps the count";
}

TEST_F(DexelLinkedListTest, PassesWithoutClearAppendInInsertionOrderAtEqualDepth)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 4096);
  ASSERT_TRUE(drawSquare(lists, 5, bigBox()));
  ASSERT_TRUE(drawSquare(lists, 6, bigBox()));
  const std::vector<t_ListRecord> centre = list(lists, 16, 16);
  ASSERT_EQ(centre.size(), 2u);
  // Both squares have the same depth, so the order of the two ids shows that a later record goes
  // behind an equal one.
  EXPECT_EQ(centre[0].data & 0xFFFFu, 5u);
  EXPECT_EQ(centre[1].data & 0xFFFFu, 6u);
  lists.rasterTarget()->bind();
  lists.clear();
  lists.rasterTarget()->unbind();
  EXPECT_EQ(lists.readBackNumInserted(), 0u);
  EXPECT_EQ(coveredPixels(lists), 0);
}

TEST_F(DexelLinkedListTest, SurfaceIsCappedAtItsBox)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 4096);
  // The square lies behind the box z in [0.5, 1]: its fragments move onto
  // the face the rays leave by (z = 0.5, distance 2.5), with its normal
  // (0, 0, -1), facing away from the eye.  Rays missing the box insert
  // nothing.
  ASSERT_TRUE(drawSquare(lists, 7, t_Box(t_Vec3(0.25f, 0.25f, 0.5f), t_Vec3(0.75f, 0.75f, 1.0f))));
  const std::vector<t_ListRecord> centre = list(lists, 16, 16);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_NEAR(double(centre[0].depth), (1.0 - 1.5 / 499.0) * 16777215.0, 4.0);
  EXPECT_EQ(centre[0].data >> 31, 0u);
  EXPECT_EQ(centre[0].data & 0xFFFFu, 7u);
  // The box is half as wide as the square, so it must cover fewer pixels than the 50 that the
  // whole square exceeds.
  EXPECT_LT(coveredPixels(lists), 50);
  EXPECT_GT(coveredPixels(lists), 4);
}

TEST_F(DexelLinkedListTest, OnlyTheDepthSlabIsInserted)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 4096);
  // Clip-space z of the square: ((f + n) 3 - 2 f n) / (f - n).
  const float z = (501.0f * 3.0f - 1000.0f) / 499.0f;
  ASSERT_TRUE(drawSquare(lists, 1, bigBox(), z + 0.01f, 1e30f));
  EXPECT_EQ(coveredPixels(lists), 0) << "in front of the slab";
  ASSERT_TRUE(drawSquare(lists, 1, bigBox(), -1e30f, z - 0.01f));
  EXPECT_EQ(coveredPixels(lists), 0) << "behind the slab";
  // No clear is needed before this pass, because the two before it inserted nothing.
  ASSERT_TRUE(drawSquare(lists, 1, bigBox(), z - 0.01f, z + 0.01f));
  EXPECT_GT(coveredPixels(lists), 50);
}

TEST_F(DexelLinkedListTest, OverflowMeasuresTheNeedAndRegrowsByAFifth)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 10);
  EXPECT_EQ(lists.getNumRecords(), 10u);
  EXPECT_FALSE(drawSquare(lists, 1, bigBox()));
  // The counter keeps counting past the capacity, so after a failed pass it holds the number of
  // records the whole draw needs.
  const unsigned need = lists.readBackNumInserted();
  ASSERT_GT(need, 10u);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(lists.adaptSizeAfterFailedPopulate());
  testing::internal::GetCapturedStderr();
  // The product is cut to a whole number: a need of 81, for example, gives 97 records.
  EXPECT_EQ(lists.getNumRecords(), unsigned(float(need) * 1.2f));
  EXPECT_EQ(lists.readBackNumInserted(), 0u) << "regrowth clears";
  EXPECT_TRUE(drawSquare(lists, 1, bigBox()));
  EXPECT_EQ(lists.readBackNumInserted(), need);
}

TEST_F(DexelLinkedListTest, NeedBeyondTheCapLeavesTheBufferAlone)
{
  DexelLinkedList::s_MaxBufferSize = 8u * 32u * 32u + 12u * 20u; // 20 records at 32 x 32
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 10);
  EXPECT_FALSE(drawSquare(lists, 1, bigBox()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lists.adaptSizeAfterFailedPopulate());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[DexelCSGProcessor] *** out of memory ***"), std::string::npos);
  EXPECT_NE(err.find("(32,32)"), std::string::npos);
  // The buffer is not grown part of the way to the 20 records that would fit, since the draw would
  // fail again.
  EXPECT_EQ(lists.getNumRecords(), 10u);
  testing::internal::CaptureStderr();
  // An explicit request is clamped to the cap instead of refused.
  lists.setNumRecords(1000);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("cannot allocate 1000 fragments. Allocating 20 records."),
      std::string::npos);
  EXPECT_EQ(lists.getNumRecords(), 20u);
}

TEST_F(DexelLinkedListTest, ResolutionChangeKeepsTheBytesWhileARecordFits)
{
  DexelLinkedList lists;
  lists.initialize(t_Res(32, 32), 1000);
  const unsigned bytes = lists.recordBuffer().size();
  lists.setResolution(t_Res(40, 30));
  EXPECT_EQ(lists.recordBuffer().size(), bytes);
  // The heads of 40 x 30 pixels take 9600 bytes instead of 8192, so the same buffer holds fewer
  // records.
  EXPECT_EQ(lists.getNumRecords(), (bytes - 8u * 40u * 30u) / 12u);
  EXPECT_EQ(lists.rasterTarget()->w(), 40u);
  // No room left for one record: resized for the previous count.
  const unsigned before = lists.getNumRecords();
  // The heads alone now need 80000 bytes, more than the whole buffer, so it has to be reallocated.
  lists.setResolution(t_Res(100, 100));
  EXPECT_EQ(lists.getNumRecords(), before);
  EXPECT_THROW(lists.setResolution(t_Res(0, 10)), LibOrn::Errors::Fatal);
}
