// The dexel buffer on the GPU (small resolutions): initialisation, scene
// changes and expressions, population with its regrowth and failures,
// framing and the tight box, the front surface, resolve, and the
// measurements against independent figures.

#include "GLTestContext.h"

#include "libcsg/DexelArithmetic.h"
#include "libcsg/DexelBuffer.h"

#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"
#include "libcsgtree/CSGTree_op.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/Array.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using LibOrn::Memory::Pointer::AutoPtr;

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Geometry::AAB<3, float> t_Box;
typedef LibOrn::Math::Tuple<float, 3> t_Point;

const double c_Pi = 3.14159265358979323846;

// Opens the buffer's state to the tests.
class TestBuffer : public DexelBuffer
{
public:
  using DexelBuffer::m_NeedsClear;
  using DexelBuffer::m_ShRender;
  using DexelBuffer::m_ShResolve;
  using DexelBuffer::m_ShVolume;

  // endRasterization reports an overflow for the next `failures` passes.
  int m_ForcedFailures = 0;
  bool endRasterization() override
  {
    const bool ok = DexelBuffer::endRasterization();
    if (m_ForcedFailures > 0) {
      --m_ForcedFailures;
      return false;
    }
    return ok;
  }

  // (stored depth, facing, data) of pixel (x, y), front to back.
  struct t_Frag
  {
    unsigned depth, facing, data;
  };
  std::vector<t_Frag> walk(unsigned x, unsigned y)
  {
    std::vector<t_Frag> out;
    for (unsigned i = cpuFirstFragment(x, y); i != 0; i = cpuNextFragment(i)) {
      out.push_back(t_Frag{cpuFragmentDepthRaw(i), cpuFragmentFacing(i), cpuFragmentDataRaw(i)});
    }
    return out;
  }
};

t_CSGTreeHandle cube(float side, const t_Point &centre)
{
  t_CSGTreeHandle c = csgtree_box(side, true);
  c->m_Transform = t_Matrix::translation(centre) * c->m_Transform;
  return c;
}

t_CSGTreeHandle box(const t_Point &mins, const t_Point &maxs)
{
  t_CSGTreeHandle c = csgtree_box(maxs.x - mins.x, maxs.y - mins.y, maxs.z - mins.z, false);
  c->m_Transform = t_Matrix::translation(mins) * c->m_Transform;
  return c;
}

t_CSGTreeHandle brush(t_CSGTreeHandle child, int b)
{
  return t_CSGTreeHandle(new CSGTree_brush(child, b));
}

t_CSGTreeHandle uni(const std::vector<t_CSGTreeHandle> &nodes)
{
  return csgtree_array_union(nodes);
}

class DexelBufferTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  // A buffer of res pixels holding scene, framed around it (no tight box).
  std::unique_ptr<TestBuffer> framed(t_CSGTreeHandle scene, unsigned res, unsigned records = 0)
  {
    std::unique_ptr<TestBuffer> b(new TestBuffer());
    b->initialize(res, records);
    b->context()->m_Tree = scene;
    b->onSceneChanged();
    const t_Box sceneBox = b->context()->getBoundingBox(t_Matrix());
    b->setPerspective(Dexel::orthoProjection(Dexel::squareFrame(sceneBox, sceneBox)));
    b->setView(t_Matrix());
    b->setModel(t_Matrix());
    return b;
  }
};

// ---- Initialisation and scene changes ----

TEST_F(DexelBufferTest, InitializeAllocatesFourRecordsPerPixel)
{
  TestBuffer b;
  EXPECT_FALSE(b.changedOnLastPopulate());
  b.initialize(512, 0);
  EXPECT_EQ(b.getNumRecords(), 1048576u);
  EXPECT_EQ(b.getNumPrimitives(), 32);
  b.setNumPrimitives(0);
  EXPECT_EQ(b.getNumPrimitives(), 1);
  b.setNumPrimitives(12);
  EXPECT_EQ(b.getNumPrimitives(), 12);
}

TEST_F(DexelBufferTest, SceneChangeCommitsTheBodyOfTwoBrushesOnlyWhenItChanged)
{
  std::unique_ptr<TestBuffer> b =
      framed(uni({brush(cube(4, t_Point(0, 0, 0)), 2), brush(cube(4, t_Point(6, 0, 0)), 7)}), 64);
  const std::map<int, std::string> &e = b->csgExpressions();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(b->csgBody(), "int val = empty;\nval = (" + e.at(7) + ") ? 7 : val;\nval = (" + e.at(2) +
                              ") ? 2 : val;\nreturn val;\n");
  EXPECT_EQ(b->getNumPrimitives(), b->context()->m_NumCSGIds);
  const unsigned program = b->m_ShResolve.program().handle();
  b->onSceneChanged(); // nothing changed: no recompilation
  EXPECT_EQ(b->m_ShResolve.program().handle(), program);
}

// A framed (and so resolved) buffer has compiled neither the shading, the
// render configuration nor the measures: a slicer never draws them.  A
// measure compiles its own program alone, and a new expression leaves the
// render configuration to its next use again.
TEST_F(DexelBufferTest, ProgramsAreCompiledByTheirFirstUse)
{
  std::unique_ptr<TestBuffer> b = framed(brush(cube(4, t_Point(0, 0, 0)), 0), 64);
  const unsigned all = DexelBuffer::e_RenderProgram | DexelBuffer::e_FrontSurfaceProgram |
                       DexelBuffer::e_VolumeProgram | DexelBuffer::e_ToVoxelsProgram |
                       DexelBuffer::e_GetFragsProgram | DexelBuffer::e_NormalsProgram |
                       DexelBuffer::e_ShadeProgram;
  EXPECT_EQ(b->pendingPrograms(), all);
  EXPECT_EQ(b->m_ShVolume.program().handle(), 0u);
  EXPECT_EQ(b->m_ShRender.program().handle(), 0u);
  ASSERT_TRUE(b->populate(false));
  EXPECT_NEAR(b->calculateVolumeAndCOM_mm3().x, 64.0, 64.0 * 0.01);
  EXPECT_NE(b->m_ShVolume.program().handle(), 0u);
  EXPECT_EQ(b->pendingPrograms(), all & ~unsigned(DexelBuffer::e_VolumeProgram));
  b->shadingShader();
  EXPECT_EQ(b->pendingPrograms() & DexelBuffer::e_ShadeProgram, 0u);
}

TEST_F(DexelBufferTest, ANullContextFailsOnTheOperationsThatNeedIt)
{
  DexelBuffer b{DexelBuffer::t_ContextPtr()};
  b.initialize(16, 0);
  EXPECT_THROW(b.onSceneChanged(), LibOrn::Errors::Fatal);
  EXPECT_THROW(b.populate(false), LibOrn::Errors::Fatal);
}

// ---- Population ----

TEST_F(DexelBufferTest, PopulationIsIncrementalAndFollowsTheMatrices)
{
  std::unique_ptr<TestBuffer> b = framed(brush(cube(4, t_Point(0, 0, 0)), 0), 64);
  ASSERT_TRUE(b->populate(false));
  EXPECT_TRUE(b->changedOnLastPopulate());
  ASSERT_TRUE(b->populate(false));
  EXPECT_FALSE(b->changedOnLastPopulate());
  b->setPerspective(b->getPerspective()); // same matrix: no clear
  EXPECT_FALSE(b->m_NeedsClear);
  t_Matrix P = b->getPerspective();
  P.at(0, 3) += 0.01f;
  b->setPerspective(P);
  EXPECT_TRUE(b->m_NeedsClear);
  ASSERT_TRUE(b->populate(false));
  EXPECT_TRUE(b->changedOnLastPopulate());
  // Every covered pixel holds the cube's two faces, entering first.
  b->beginCPUAccess();
  const std::vector<TestBuffer::t_Frag> mid = b->walk(32, 32);
  b->endCPUAccess();
  ASSERT_EQ(mid.size(), 2u);
  EXPECT_EQ(mid[0].facing, 1u);
  EXPECT_EQ(mid[1].facing, 0u);
  EXPECT_GT(mid[0].depth, mid[1].depth);
}

TEST_F(DexelBufferTest, AnOverflowGrowsTheTableOnceFromTheMeasuredNeed)
{
  std::unique_ptr<TestBuffer> b = framed(brush(cube(4, t_Point(0, 0, 0)), 0), 64, 16);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(b->populate(false));
  const std::string log = testing::internal::GetCapturedStderr();
  const unsigned needed = b->readBackNumInserted();
  EXPECT_EQ(needed, 2u * 64u * 64u);
  EXPECT_NE(log.find("[DexelBuffer] Num required records: "), std::string::npos) << log;
  EXPECT_NE(log.find("[DexelBuffer] Reallocating records: " + std::to_string(unsigned(needed * 1.2f))),
            std::string::npos)
      << log;
  EXPECT_EQ(b->getNumRecords(), unsigned(needed * 1.2f));
}

// The regression of the failed fill: a population whose lists were cut
// short must make the next one start from a clear, not append to them and
// report success over truncated lists.
TEST_F(DexelBufferTest, AFailedFillMakesTheNextFillClear)
{
  std::unique_ptr<TestBuffer> b = framed(brush(cube(4, t_Point(0, 0, 0)), 0), 64);
  b->m_ForcedFailures = 2; // the pass and its retry
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b->populate(true));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("sorry, something went wrong"), std::string::npos) << log;
  EXPECT_TRUE(b->m_NeedsClear);
  ASSERT_TRUE(b->populate(true));
  EXPECT_TRUE(b->changedOnLastPopulate());
  b->beginCPUAccess();
  EXPECT_EQ(b->walk(32, 32).size(), 2u);
  b->endCPUAccess();
}

TEST_F(DexelBufferTest, MirroredPrimitivesKeepTheirFacing)
{
  t_CSGTreeHandle c = cube(4, t_Point(0, 0, 0));
  c->m_Transform = t_Matrix::scale(t_Point(1, 1, -1)) * c->m_Transform;
  std::unique_ptr<TestBuffer> b = framed(brush(c, 0), 64);
  const bool flip = b->getOrientation();
  ASSERT_TRUE(b->populate(false));
  EXPECT_EQ(b->getOrientation(), flip);
  b->beginCPUAccess();
  const std::vector<TestBuffer::t_Frag> mid = b->walk(32, 32);
  b->endCPUAccess();
  ASSERT_EQ(mid.size(), 2u);
  EXPECT_EQ(mid[0].facing, 1u);
  EXPECT_EQ(mid[1].facing, 0u);
}

// ---- Front surface ----

TEST_F(DexelBufferTest, TheLowerBrushWinsTheFrontSurface)
{
  // Brushes 5 and 2 overlap in x 4..6 with the same front face (z = 0).
  std::unique_ptr<TestBuffer> b = framed(uni({brush(box(t_Point(0, 0, 0), t_Point(6, 10, 10)), 5),
                                              brush(box(t_Point(4, 0, 0), t_Point(10, 10, 10)), 2)}),
                                         64);
  ASSERT_TRUE(b->populate(false));
  DexelBuffer::t_RenderTargetPtr target(new DexelBuffer::t_RenderTarget(64, 64));
  b->generateFrontFacingPointBuffer(target);
  LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<float, 4>> px;
  target->readBack(px);
  // Pixels 0..63 span x 0..10: x = 1 -> pixel 6, x = 5 -> 32, x = 9 -> 57.
  EXPECT_EQ(px.at(6, 32).w, 5.0f);
  EXPECT_EQ(px.at(32, 32).w, 2.0f);
  EXPECT_EQ(px.at(57, 32).w, 2.0f);
  EXPECT_NEAR(px.at(32, 32).z, 1.0f / 12.0f, 2e-3f); // z = 0 in a frame -1..11
  b->setViewAll(true);
  b->generateFrontFacingPointBuffer(target);
  target->readBack(px);
  EXPECT_EQ(px.at(6, 32).w, 0.0f);
  EXPECT_EQ(px.at(57, 32).w, 0.0f);
}

// ---- Framing ----

TEST_F(DexelBufferTest, FramingABoxGivesASquareFrameAndATightBoxWithinOnePixel)
{
  std::unique_ptr<TestBuffer> b(new TestBuffer());
  b->initialize(64, 0);
  b->context()->m_Tree = brush(box(t_Point(0, 0, 0), t_Point(100, 20, 10)), 0);
  b->onSceneChanged();
  t_Box tight;
  b->setOrthographicProjectionFromScene(&tight, 128);
  const float pixel = 100.0f / 128.0f;
  EXPECT_NEAR(tight.mins.x, 0.0f, pixel + 1e-3f);
  EXPECT_NEAR(tight.maxs.x, 100.0f, pixel + 1e-3f);
  EXPECT_NEAR(tight.mins.y, 0.0f, pixel + 1e-3f);
  EXPECT_NEAR(tight.maxs.y, 20.0f, pixel + 1e-3f);
  EXPECT_LE(tight.mins.x, 0.0f);
  EXPECT_NEAR(tight.mins.z, 0.0f, 1e-3f);
  EXPECT_NEAR(tight.maxs.z, 10.0f, 1e-3f);
  const t_Box pb = b->getProcessingBoxMM();
  EXPECT_FLOAT_EQ(pb.maxs.x - pb.mins.x, pb.maxs.y - pb.mins.y);
  EXPECT_NEAR(pb.maxs.x - pb.mins.x, tight.maxs.x - tight.mins.x, 1e-3f);
  EXPECT_NEAR(pb.mins.z, -1.0f, 1e-4f);
  EXPECT_NEAR(pb.maxs.z, 11.0f, 1e-4f);
}

TEST_F(DexelBufferTest, EmptyScenesGiveNoBuffer)
{
  t_CSGTreeHandle empty(new CSGTree());
  t_Box tight;
  EXPECT_TRUE(DexelBuffer::prepareDexelizeTreeNode(empty, tight).isNull());
  EXPECT_TRUE(DexelBuffer::dexelizeTreeNode(empty, 0.1f, tight).isNull());
}

// The regression of the silent framing failure: when every resolution
// fails, framing must not return as if the scene were empty.
TEST_F(DexelBufferTest, FramingThatFailsAtEveryResolutionRaisesOutOfGPUMemory)
{
  std::unique_ptr<TestBuffer> b(new TestBuffer());
  b->initialize(64, 0);
  b->context()->m_Tree = brush(cube(4, t_Point(0, 0, 0)), 0);
  b->onSceneChanged();
  b->m_ForcedFailures = 1000;
  t_Box tight;
  testing::internal::CaptureStderr();
  try {
    b->setOrthographicProjectionFromScene(&tight, 1024);
    ADD_FAILURE() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "Out of GPU memory");
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b->getScreenRes(), 256); // tried 1024, 512 and 256
  EXPECT_TRUE(tight.isEmpty());      // the caller's box is untouched
}

TEST_F(DexelBufferTest, ASolidWithoutSurfaceFramesAsAnEmptyScene)
{
  // A cube minus a larger cube: a box to frame, but nothing in the solid.
  t_CSGTreeHandle node =
      brush(t_CSGTreeHandle(new CSGTree_op(CSGTree_op::e_Difference, cube(4, t_Point(0, 0, 0)),
                                           cube(6, t_Point(0, 0, 0)))),
            0);
  t_Box tight;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(DexelBuffer::prepareDexelizeTreeNode(node, tight).isNull());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("scene is empty"), std::string::npos) << log;
  EXPECT_GT(tight.mins.x, tight.maxs.x);
}

TEST_F(DexelBufferTest, SamplingResolutionStaysBelowTheViewportLimit)
{
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  const t_Box b(t_Point(0, 0, 0), t_Point(10, 25, 1));
  EXPECT_EQ(DexelBuffer::getSamplingResolution(0.1f, b, false), 250);
  EXPECT_EQ(DexelBuffer::getSamplingResolution(1e-6f, b, false), std::min(dims[0], dims[1]) - 2);
}

// ---- Resolve ----

TEST_F(DexelBufferTest, TwoOverlappingCubesOfOneBrushResolveToOneStartAndOneEnd)
{
  std::unique_ptr<TestBuffer> b = framed(
      brush(uni({box(t_Point(0, 0, 0), t_Point(10, 10, 6)), box(t_Point(0, 0, 4), t_Point(10, 10, 10))}), 3),
      64);
  ASSERT_TRUE(b->populate(false));
  b->beginCPUAccess();
  std::vector<std::vector<TestBuffer::t_Frag>> raw(64 * 64);
  for (unsigned y = 0; y < 64; ++y) {
    for (unsigned x = 0; x < 64; ++x) {
      raw[x + 64 * y] = b->walk(x, y);
    }
  }
  EXPECT_EQ(raw[32 + 64 * 32].size(), 4u);
  b->endCPUAccess();
  const float filterMM = 0.001f;
  b->resolveSelf(filterMM);

  // The GPU resolve must agree with the CPU reference walk on every pixel.
  const CSGProcessingContext &ctx = *b->context();
  const std::vector<int> ids(ctx.m_PrimIds2CSGIds.get(),
                             ctx.m_PrimIds2CSGIds.get() + ctx.m_NumPrimIds2CSGIds);
  const t_Box pb = b->getProcessingBoxMM();
  const uint32_t filterDepth = uint32_t(filterMM / (pb.maxs.z - pb.mins.z) * float(Dexel::c_MaxDepth));
  const Dexel::t_CSGFunction brush3 = [](const std::vector<int> &counters) {
    for (int c : counters) {
      if (c > 0) {
        return 3;
      }
    }
    return Dexel::c_EmptyBrush;
  };

  b->beginCPUAccess();
  int pixels = 0;
  for (unsigned y = 0; y < 64; ++y) {
    for (unsigned x = 0; x < 64; ++x) {
      const std::vector<TestBuffer::t_Frag> l = b->walk(x, y);
      ASSERT_EQ(l.size(), 2u) << x << " " << y;
      std::vector<Dexel::t_RawRecord> records;
      for (const TestBuffer::t_Frag &f : raw[x + 64 * y]) {
        records.push_back(Dexel::t_RawRecord{f.depth, f.facing, f.data});
      }
      const std::vector<Dexel::t_Event> expected =
          Dexel::resolveList(records, ids, ctx.m_NumCSGIds, filterDepth, brush3);
      ASSERT_EQ(expected.size(), l.size()) << x << " " << y;
      for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ((Dexel::t_Event{l[i].depth, l[i].facing, l[i].data}), expected[i])
            << x << " " << y << " " << i;
      }
      EXPECT_EQ(l[0].facing, 1u);
      EXPECT_EQ(l[1].facing, 0u);
      EXPECT_EQ(l[0].data & 0xFFFFu, 3u);
      EXPECT_EQ(l[1].data & 0xFFFFu, 3u);
      ++pixels;
    }
  }
  b->endCPUAccess();
  EXPECT_EQ(pixels, 64 * 64);
}

TEST_F(DexelBufferTest, ResolveOverflowReallocatesOnceToTheCountedNeed)
{
  // Brush 1 inside brush 5 along z: 4 raw records per pixel, but 6 events
  // (start 5, end 5 and start 1, end 1 and start 5, end 5), more than the
  // table made for the raw lists holds.
  const unsigned res = 32;
  std::unique_ptr<TestBuffer> b = framed(uni({brush(box(t_Point(0, 0, 0), t_Point(10, 10, 30)), 5),
                                              brush(box(t_Point(0, 0, 10), t_Point(10, 10, 20)), 1)}),
                                         res, 4 * res * res);
  ASSERT_TRUE(b->populate(false));
  EXPECT_EQ(b->getNumRecords(), 4 * res * res);
  testing::internal::CaptureStderr();
  b->resolveSelf(0.001f);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[resolve] reallocating " + std::to_string(6 * res * res) + " records."),
            std::string::npos)
      << log;
  EXPECT_EQ(b->getNumRecords(), 6 * res * res);
  b->beginCPUAccess();
  const std::vector<TestBuffer::t_Frag> l = b->walk(16, 16);
  b->endCPUAccess();
  const unsigned brushes[6] = {5, 5, 1, 1, 5, 5};
  const unsigned facings[6] = {1, 0, 1, 0, 1, 0};
  ASSERT_EQ(l.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l[size_t(i)].data & 0xFFFFu, brushes[i]) << i;
    EXPECT_EQ(l[size_t(i)].facing, facings[i]) << i;
  }
  // An end sits one depth unit in front of the start at the same place.
  EXPECT_EQ(l[1].depth, l[2].depth + 1);
}

// The resolve on the processor against the program's, on scenes of
// overlapping, nested, touching and subtracted brushes: the very events, bit
// for bit, from sorted lists; from pushed lists (in no order) the same
// depths, facings and brushes, and from a table too small at first, which
// grows once as the sorted insertion's does.  The resolve program refuses
// pushed lists, which it would walk wrongly; the tight box of pushed lists,
// measured on the processor, is the box pass's of sorted ones.
TEST_F(DexelBufferTest, TheResolveOnTheProcessorGivesTheEventsOfTheProgram)
{
  const struct
  {
    const char *name;
    t_CSGTreeHandle scene;
  } scenes[] = {
      {"nested", uni({brush(box(t_Point(0, 0, 0), t_Point(10, 10, 30)), 5),
                      brush(box(t_Point(2, 2, 10), t_Point(8, 8, 20)), 1)})},
      {"touching", uni({brush(box(t_Point(0, 0, 0), t_Point(10, 10, 10)), 0),
                        brush(box(t_Point(3, 0, 10), t_Point(10, 10, 20)), 3)})},
      {"difference", brush(csgtree_difference(box(t_Point(0, 0, 0), t_Point(12, 12, 8)),
                                              uni({cube(4, t_Point(4, 4, 4)), cube(3, t_Point(9, 8, 6))})),
                           2)},
      {"overlapping", brush(uni({cube(6, t_Point(3, 3, 3)), cube(6, t_Point(6, 5, 4))}), 7)},
  };
  const unsigned res = 96; // the default table (4 records per pixel) holds every scene
  typedef std::vector<std::vector<TestBuffer::t_Frag>> t_Pixels;
  const auto hostEvents = [&](TestBuffer &b) {
    Dexel::HostResolver resolver;
    EXPECT_TRUE(b.resolvesOnHost());
    EXPECT_TRUE(b.beginHostResolve(0.001f, resolver));
    Dexel::HostEvents h;
    resolver.resolveRows(0, res, h);
    b.endHostResolve();
    t_Pixels out(res * res);
    for (unsigned y = 0; y < res; ++y) {
      for (unsigned x = 0; x < res; ++x) {
        for (uint32_t r = h.first(x, y); r != 0; r = h.next(r)) {
          out[x + res * y].push_back(TestBuffer::t_Frag{h.depthRaw(r), h.facing(r), h.data(r)});
        }
      }
    }
    return out;
  };
  for (const auto &c : scenes) {
    std::unique_ptr<TestBuffer> sorted = framed(c.scene, res);
    ASSERT_TRUE(sorted->populate(false)) << c.name;
    const DexelBuffer::t_Box box = sorted->calculateTightBoxMM();
    const t_Pixels host = hostEvents(*sorted);
    sorted->resolveSelf(0.001f);
    sorted->beginCPUAccess();
    size_t events = 0;
    for (unsigned y = 0; y < res; ++y) {
      for (unsigned x = 0; x < res; ++x) {
        const std::vector<TestBuffer::t_Frag> gpu = sorted->walk(x, y);
        const std::vector<TestBuffer::t_Frag> &mine = host[x + res * y];
        ASSERT_EQ(mine.size(), gpu.size()) << c.name << " " << x << " " << y;
        for (size_t i = 0; i < gpu.size(); ++i) {
          EXPECT_EQ(mine[i].depth, gpu[i].depth) << c.name << " " << x << " " << y << " " << i;
          EXPECT_EQ(mine[i].facing, gpu[i].facing) << c.name << " " << x << " " << y << " " << i;
          EXPECT_EQ(mine[i].data, gpu[i].data) << c.name << " " << x << " " << y << " " << i;
        }
        events += gpu.size();
      }
    }
    sorted->endCPUAccess();
    EXPECT_GT(events, 2u * 16u * 16u) << c.name;

    for (unsigned records : {0u, 64u}) {
      std::unique_ptr<TestBuffer> pushed = framed(c.scene, res, records);
      pushed->setPushOnly(true);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(pushed->populate(false)) << c.name;
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(log.find("Reallocating records") != std::string::npos, records != 0) << log;
      const t_Pixels fromPushed = hostEvents(*pushed);
      for (size_t p = 0; p < host.size(); ++p) {
        ASSERT_EQ(fromPushed[p].size(), host[p].size()) << c.name << " " << p;
        for (size_t i = 0; i < host[p].size(); ++i) {
          EXPECT_EQ(fromPushed[p][i].depth, host[p][i].depth) << c.name << " " << p << " " << i;
          EXPECT_EQ(fromPushed[p][i].facing, host[p][i].facing) << c.name << " " << p << " " << i;
          EXPECT_EQ(fromPushed[p][i].data & 0xFFFFu, host[p][i].data & 0xFFFFu) << c.name << " " << p;
        }
      }
      const DexelBuffer::t_Box pushedBox = pushed->calculateTightBoxMM();
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(pushedBox.mins[a], box.mins[a]) << c.name << " " << a;
        EXPECT_EQ(pushedBox.maxs[a], box.maxs[a]) << c.name << " " << a;
      }
      EXPECT_THROW(pushed->resolveSelf(0.001f), LibOrn::Errors::Fatal);
    }
  }
}

// ---- Measurements ----

// Volume and centre of a closed, outward mesh placed by T, by the divergence
// theorem (an independent computation of what the dexels sample).
struct t_MeshMeasure
{
  double volume = 0;
  t_Point centre;
};

t_MeshMeasure divergenceMeasure(const LibOrn::Mesh::TriangleMesh &mesh, const t_Matrix &T)
{
  double v = 0, c[3] = {0, 0, 0};
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const LibOrn::Math::Tuple<unsigned, 3> &tri = mesh.triangleAt(t);
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      const t_Point q = T.mulPoint(t_Point(mesh.posAt(tri[k])));
      for (int a = 0; a < 3; ++a) {
        p[k][a] = q[a];
      }
    }
    // Six times the signed volume of the tetrahedron (origin, a, b, c).
    const double d = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                     p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                     p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    v += d;
    for (int a = 0; a < 3; ++a) {
      c[a] += d * (p[0][a] + p[1][a] + p[2][a]);
    }
  }
  t_MeshMeasure m;
  m.volume = v / 6.0;
  m.centre = t_Point(float(c[0] / (4 * v)), float(c[1] / (4 * v)), float(c[2] / (4 * v)));
  return m;
}

// The mesh a leaf is drawn with and its placement.
t_MeshMeasure divergenceMeasure(const t_CSGTreeHandle &leaf)
{
  if (CSGTree_tessellated *t = dynamic_cast<CSGTree_tessellated *>(leaf.raw())) {
    return divergenceMeasure(*t->mesh(), leaf->m_Transform);
  }
  return divergenceMeasure(*dynamic_cast<CSGTree_mesh *>(leaf.raw())->m_Mesh, leaf->m_Transform);
}

// A torus around z of tube radius r at distance R, as the revolution of a
// 48-gon, translated by t.
t_CSGTreeHandle torus(float R, float r, const t_Point &t)
{
  std::vector<LibOrn::Math::Tuple<float, 2>> profile;
  for (int i = 0; i < 48; ++i) {
    const double a = 2 * c_Pi * i / 48;
    profile.push_back(LibOrn::Math::Tuple<float, 2>(float(R + r * std::cos(a)), float(r * std::sin(a))));
  }
  t_CSGTreeHandle node = csgtree_rotate_extrude(profile, 96);
  node->m_Transform = t_Matrix::translation(t) * node->m_Transform;
  return node;
}

struct t_MeasureCase
{
  const char *name;
  t_CSGTreeHandle node;
  double volume; // mm3
  t_Point centre;
};

// Against exact figures at 0.1 mm pixels, and for tessellated and revolved
// parts against the divergence-theorem volume and centre of the very
// triangles they are drawn with.  A part's pixel errors average out: 0.3 %
// of the volume; its centre within a tenth of a pixel (0.01 mm), wherever it
// sits.
TEST_F(DexelBufferTest, VolumeAndCentreAgainstIndependentFigures)
{
  t_CSGTreeHandle sphere = csgtree_sphere(5);
  sphere->m_Transform = t_Matrix::translation(t_Point(3.37f, -7.91f, 1.13f)) * sphere->m_Transform;
  t_CSGTreeHandle cone = csgtree_cone(6, 1, 9, false);
  cone->m_Transform = t_Matrix::translation(t_Point(-12.5f, 4.25f, -3.0f)) * cone->m_Transform;
  const t_CSGTreeHandle torusOnTheOrigin = torus(6, 2, t_Point(0, 0, 0));
  const t_CSGTreeHandle torusAway = torus(6, 2, t_Point(17.3f, -4.4f, 2.9f));
  const t_MeshMeasure sphereMesh = divergenceMeasure(sphere), coneMesh = divergenceMeasure(cone);
  const t_MeshMeasure torusMesh = divergenceMeasure(torusAway);
  const t_MeasureCase cases[] = {
      {"10 mm cube at the origin", cube(10, t_Point(0, 0, 0)), 1000.0, t_Point(0, 0, 0)},
      {"sphere of radius 5", csgtree_sphere(5), 4.0 / 3.0 * c_Pi * 125.0, t_Point(0, 0, 0)},
      {"cube far from the origin", cube(10, t_Point(1000, -2000, 300)), 1000.0, t_Point(1000, -2000, 300)},
      {"two disjoint cubes", uni({cube(8, t_Point(-10, 0, 0)), cube(8, t_Point(10, 6, 2))}), 1024.0,
       t_Point(0, 3, 1)},
      // An L of a 10 x 10 x 4 and a 4 x 6 x 4 box: (400 (5, 5) + 96 (2, 13)) / 496.
      {"L-shaped part off the origin",
       uni({box(t_Point(0, 0, 0), t_Point(10, 10, 4)), box(t_Point(0, 10, 0), t_Point(4, 16, 4))}), 496.0,
       t_Point(float((400 * 5.0 + 96 * 2.0) / 496), float((400 * 5.0 + 96 * 13.0) / 496), 2.0f)},
      // Regression of the low-corner centre: 0.05 mm off at 0.1 mm pixels.
      // Its centre is exact by symmetry; its volume is the polygonal one.
      {"torus on the origin", torusOnTheOrigin, divergenceMeasure(torusOnTheOrigin).volume, t_Point(0, 0, 0)},
      {"tessellated sphere off the origin", sphere, sphereMesh.volume, sphereMesh.centre},
      {"cone off the origin", cone, coneMesh.volume, coneMesh.centre},
      {"torus off the origin", torusAway, torusMesh.volume, torusMesh.centre},
  };
  for (const t_MeasureCase &c : cases) {
    t_CSGTreeHandle node = brush(c.node, 0);
    t_Box tight;
    AutoPtr<DexelBuffer> b = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
    ASSERT_FALSE(b.isNull()) << c.name;
    const DexelBuffer::t_VolumeAndCOM r = b->calculateVolumeAndCOM_mm3();
    EXPECT_NEAR(r.x, c.volume, c.volume * 0.003) << c.name;
    EXPECT_NEAR(r.y, c.centre.x, 0.01) << c.name;
    EXPECT_NEAR(r.z, c.centre.y, 0.01) << c.name;
    EXPECT_NEAR(r.w, c.centre.z, 0.01) << c.name;
  }
}

// Regression of lopsided framing: a 20 x 10 x 5 box centred on the origin
// had the tight box x from -10.12 to 10.00 and measured 1006 mm3 at 0.1 mm.
// An axis-aligned box must give its tight box and its volume within a tenth
// of a pixel J (volume: a 0.1 J layer over each pair of faces), and its
// centre within 0.1 J, wherever it sits.
TEST_F(DexelBufferTest, AxisAlignedBoxesMeasureWithinATenthOfAPixelWhereverTheySit)
{
  const t_Point size(20, 10, 5);
  const struct
  {
    float voxel;
    t_Point c;
  } places[] = {{0.1f, t_Point(0, 0, 0)},
                {0.1f, t_Point(3.37f, -7.91f, 1.13f)},
                {0.1f, t_Point(1000.037f, -2000.11f, 300.07f)},
                {0.1f, t_Point(-0.049f, 0.051f, -0.0501f)},
                {0.05f, t_Point(0, 0, 0)}};
  for (const auto &place : places) {
    const float voxel = place.voxel;
    const t_Point &c = place.c;
    {
      for (bool turned : {false, true}) {
        const t_Point s = turned ? t_Point(size.y, size.x, size.z) : size;
        t_CSGTreeHandle node = brush(box(c - s / 2.0f, c + s / 2.0f), 0);
        t_Box tight;
        AutoPtr<DexelBuffer> b = DexelBuffer::dexelizeTreeNode(node, voxel, tight);
        ASSERT_FALSE(b.isNull());
        const t_Box pb = b->getProcessingBoxMM();
        const double J = (double(pb.maxs.x) - pb.mins.x) / b->getScreenRes();
        const std::string what = "box at " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                 (turned ? " turned" : "") + ", " + std::to_string(voxel) + " mm";
        EXPECT_LE(J, voxel * 1.0001) << what;
        for (int a = 0; a < 3; ++a) {
          EXPECT_NEAR(tight.mins[a], c[a] - s[a] / 2, 0.1 * J) << what << " axis " << a;
          EXPECT_NEAR(tight.maxs[a], c[a] + s[a] / 2, 0.1 * J) << what << " axis " << a;
        }
        const DexelBuffer::t_VolumeAndCOM r = b->calculateVolumeAndCOM_mm3();
        const double faces = double(s.x) * s.y + double(s.y) * s.z + double(s.x) * s.z;
        EXPECT_NEAR(r.x, double(s.x) * s.y * s.z, 0.1 * J * faces) << what;
        EXPECT_NEAR(r.y, c.x, 0.1 * J) << what;
        EXPECT_NEAR(r.z, c.y, 0.1 * J) << what;
        EXPECT_NEAR(r.w, c.z, 0.1 * J) << what;
      }
    }
  }
}

// Equal spheres placed by translation: each placement is a record of its
// own (they are different solids), all drawn with one primitive object and
// one mesh of the level of their size (radius 5: level 42, 12 x 42^2
// triangles), shared through the sphere cache and the primitive factory;
// framing sizes the record table so that no population is drawn twice.
TEST_F(DexelBufferTest, EqualSpheresShareOneMeshAndArePopulatedOnce)
{
  CSGTree_tessellated::setTesselationMode(CSGTree_tessellated::e_Adaptive);
  CSGTree_tessellated::setTesselationFactor(1.0f);
  std::vector<t_CSGTreeHandle> spheres;
  double volume = 0.0;
  for (int i = 0; i < 27; ++i) {
    t_CSGTreeHandle s = csgtree_sphere(5);
    s->m_Transform =
        t_Matrix::translation(t_Point(12.0f * float(i % 3), 12.0f * float(i / 3 % 3), 12.0f * float(i / 9))) *
        s->m_Transform;
    volume += divergenceMeasure(s).volume;
    spheres.push_back(s);
  }
  t_CSGTreeHandle node = brush(uni(spheres), 0);
  t_Box tight;
  testing::internal::CaptureStderr();
  AutoPtr<DexelBuffer> b = DexelBuffer::dexelizeTreeNode(node, 0.1f, tight);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(log.find("Reallocating records"), std::string::npos) << log;
  const CSGProcessingContext &ctx = *b->context();
  ASSERT_EQ(ctx.m_Primitives.size(), 27u);
  EXPECT_EQ(ctx.m_NumCSGIds, 1); // one union: one counter
  for (const CSGScenePrimitiveStatus &rec : ctx.m_Primitives) {
    EXPECT_EQ(rec.m_Primitive.raw(), ctx.m_Primitives[0].m_Primitive.raw());
    EXPECT_EQ(rec.m_Hash, ctx.m_Primitives[0].m_Hash);
    EXPECT_FALSE(rec.m_Hash.empty());
  }
  CSGTree_tessellated *first = dynamic_cast<CSGTree_tessellated *>(spheres[0].raw());
  EXPECT_EQ(first->mesh()->numTriangles(), 12u * 42u * 42u);
  EXPECT_EQ(first->mesh().raw(), dynamic_cast<CSGTree_tessellated *>(spheres[26].raw())->mesh().raw());
  EXPECT_NEAR(b->calculateVolumeAndCOM_mm3().x, volume, volume * 0.003);
}

TEST_F(DexelBufferTest, VoxelsOfACube)
{
  t_CSGTreeHandle node = brush(cube(4, t_Point(0, 0, 0)), 0);
  t_Box tight;
  AutoPtr<DexelBuffer> b = DexelBuffer::dexelizeTreeNode(node, 0.25f, tight);
  ASSERT_FALSE(b.isNull());
  LibOrn::Memory::Array::Array<LibOrn::Math::Tuple<int, 3>> voxels;
  int nx = 0, ny = 0, nz = 0;
  b->getVoxels(tight, voxels, nx, ny, nz);
  EXPECT_NEAR(nx, 17, 1);
  EXPECT_NEAR(ny, 17, 1);
  ASSERT_GT(voxels.size(), 0u);
  int full = 0;
  for (uint32_t i = 0; i < voxels.size(); ++i) {
    const LibOrn::Math::Tuple<int, 3> &v = voxels[i];
    EXPECT_GE(v.x, 0);
    EXPECT_LT(v.x, nx + 1);
    EXPECT_GE(v.z >> 8, 0);
    EXPECT_LT(v.z >> 8, nz + 1);
    full += (v.z & 255) == 255 ? 1 : 0;
  }
  // Columns of the 16 x 16 covered pixels, each with its inner voxels full.
  EXPECT_GT(full, 16 * 16 * (nz - 4));
}

// Thin plates: every plate crossing a column gives an entry and an exit
// voxel, more records than the grid has voxels.  The pass counts them and
// runs again with exactly that room instead of losing voxels.
TEST_F(DexelBufferTest, VoxelsOfThinPlatesOutnumberTheGridAndAreAllKept)
{
  std::vector<t_CSGTreeHandle> plates;
  for (int i = 0; i < 8; ++i) {
    plates.push_back(box(t_Point(0, 0, 0.3f * float(i)), t_Point(4, 4, 0.3f * float(i) + 0.05f)));
  }
  t_CSGTreeHandle node = brush(uni(plates), 0);
  t_Box tight;
  AutoPtr<DexelBuffer> b = DexelBuffer::dexelizeTreeNode(node, 0.25f, tight);
  ASSERT_FALSE(b.isNull());
  LibOrn::Memory::Array::Array<LibOrn::Math::Tuple<int, 3>> voxels;
  int nx = 0, ny = 0, nz = 0;
  b->getVoxels(tight, voxels, nx, ny, nz);
  const int columns = (b->getScreenRes() - 1) * (b->getScreenRes() - 1);
  EXPECT_GT(int(voxels.size()), nx * ny * nz);
  EXPECT_GE(int(voxels.size()), columns * 8 * 2);
}

TEST_F(DexelBufferTest, FragmentsAsPoints)
{
  std::unique_ptr<TestBuffer> b = framed(brush(cube(4, t_Point(0, 0, 0)), 0), 32);
  ASSERT_TRUE(b->populate(false));
  LibOrn::GLHelpers::GLTexBuffer points;
  const int n = b->getFragments(points);
  EXPECT_EQ(n, 2 * 32 * 32);
  EXPECT_EQ(points.size(), unsigned(Dexel::fragmentCapacity(2 * 32 * 32) * 12));
  std::vector<float> xyz(6);
  glBindBuffer(GL_TEXTURE_BUFFER, points.glId());
  glGetBufferSubData(GL_TEXTURE_BUFFER, 0, 24, xyz.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_LE(std::fabs(xyz[size_t(i)]), 2.0f + 1e-3f) << i;
  }
}

} // namespace
