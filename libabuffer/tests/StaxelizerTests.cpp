// The fragment-list table: record counts and caps, clearing, CPU insertion
// and walks, GPU insertion of a closed mesh, overflow, compaction, the
// consistency check.

#include "GLTestContext.h"

#include "libabuffer/Staxelizer.h"

#include "AutoBindShader/test_stax_library.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Memory/Array.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
typedef LibOrn::Math::Tuple<int, 3> t_Key;

const unsigned c_Res = 64;

// A Staxelizer whose table a test program can bind.
class OpenStaxelizer : public Staxelizer
{
public:
  unsigned recordsTexture() const { return m_Records.texture(); }
  unsigned flagTexture() const { return m_Interrupted.texture(); }
  unsigned counter() const { return m_NumInsertedCounter; }
};

// A buffer test: a context, one table of 64 x 64 pixels.
class StaxelizerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_Stax.reset(new OpenStaxelizer());
    m_Stax->initialize(c_Res, 4096);
  }
  void TearDown() override { m_Stax.reset(); }

  // The fragments of pixel (x, y) as (q, facing, data), nearest first.
  struct t_Frag
  {
    unsigned q, facing, data;
  };
  std::vector<t_Frag> walk(unsigned x, unsigned y)
  {
    std::vector<t_Frag> out;
    for (unsigned i = m_Stax->cpuFirstFragment(x, y); i != 0; i = m_Stax->cpuNextFragment(i)) {
      out.push_back(t_Frag{m_Stax->cpuFragmentDepthRaw(i), m_Stax->cpuFragmentFacing(i),
                           m_Stax->cpuFragmentDataRaw(i)});
    }
    return out;
  }

  // One pass drawing the cube placed by cubePlacement(); the pass's result.
  bool drawCube(bool flip);

  std::unique_ptr<OpenStaxelizer> m_Stax;
};

// ---- Record counts (no GL needed) ----

struct t_MaxCase
{
  unsigned res;
  unsigned maxRecords;
};

TEST(StaxelizerCounts, MaxRecordsFollowTheByteCapAndNeverWrap)
{
  const t_MaxCase cases[] = {
      {1, (0x20000000u - 8u) / 12u},
      {64, (0x20000000u - 8u * 64u * 64u) / 12u},
      {1024, 44040192u},
      {8191, (0x20000000u - 8u * 8191u * 8191u) / 12u},
      {8192, 0u},  // the heads alone fill the cap
      {9000, 0u},  // beyond: no wrap-around to a huge count
      {65536, 0u}, // 8 * V^2 overflows 32 bits
  };
  for (const t_MaxCase &c : cases) {
    EXPECT_EQ(Staxelizer::getMaxNumberOfRecords(c.res), c.maxRecords) << "resolution " << c.res;
  }
}

// Building the shared quad compiles a GL program, so constructing a buffer
// (possibly before any context exists, as fixture members are) must not
// build it: the first initialize does, and the last live instance frees it.
TEST(StaxelizerSharedQuad, MadeByTheFirstInitializeAndReleasedWithTheLastInstance)
{
  ASSERT_EQ(Staxelizer::s_NumInstances, 0);
  std::unique_ptr<Staxelizer> first(new Staxelizer());
  EXPECT_TRUE(Staxelizer::s_SimpleQuad.isNull());
  ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
  first->initialize(16, 64);
  ASSERT_FALSE(Staxelizer::s_SimpleQuad.isNull());
  const LibOrn::GPUHelpers::SimpleQuad *quad = Staxelizer::s_SimpleQuad.raw();
  {
    Staxelizer second;
    second.initialize(16, 64);
    EXPECT_EQ(Staxelizer::s_SimpleQuad.raw(), quad); // shared, not rebuilt
  }
  EXPECT_FALSE(Staxelizer::s_SimpleQuad.isNull());
  first.reset();
  EXPECT_TRUE(Staxelizer::s_SimpleQuad.isNull());
  // A buffer that was never initialised releases nothing but its count.
  {
    Staxelizer unused;
  }
  EXPECT_EQ(Staxelizer::s_NumInstances, 0);
  EXPECT_TRUE(Staxelizer::s_SimpleQuad.isNull());
}

TEST_F(StaxelizerTest, RecordCountComesFromTheByteSize)
{
  EXPECT_EQ(m_Stax->getNumRecords(), 4096u);
  EXPECT_EQ(m_Stax->byteSizeToAllocateForNumRecords(10), 120u + 8u * c_Res * c_Res);
  m_Stax->setNumRecords(100);
  EXPECT_EQ(m_Stax->getNumRecords(), 100u);
  // Above the cap: the cap is allocated.
  m_Stax->setStaxelRes(1024);
  m_Stax->setNumRecords(0xFFFFFFFFu);
  EXPECT_EQ(m_Stax->getNumRecords(), 44040192u);
  m_Stax->setNumRecords(16);
  // A larger resolution keeps the bytes while records still fit...
  m_Stax->setStaxelRes(32);
  EXPECT_EQ(m_Stax->getNumRecords(), (16u * 12u + 8u * 1024u * 1024u - 8u * 32u * 32u) / 12u);
  // ...and reallocates for the previous count when none would fit.
  m_Stax->setNumRecords(5);
  m_Stax->setStaxelRes(64);
  EXPECT_EQ(m_Stax->getNumRecords(), 5u);
}

TEST_F(StaxelizerTest, ResolutionsWithoutRoomForRecordsAreRejected)
{
  EXPECT_THROW(m_Stax->setStaxelRes(8192), LibOrn::Errors::Fatal);
  EXPECT_THROW(m_Stax->setStaxelRes(0), LibOrn::Errors::Fatal);
  Staxelizer other;
  EXPECT_THROW(other.initialize(70000, 16), LibOrn::Errors::Fatal);
  EXPECT_EQ(m_Stax->getStaxelRes(), c_Res);
}

// ---- Clearing and the CPU side ----

TEST_F(StaxelizerTest, ClearEmptiesHeadsCounterAndFlagButKeepsRecords)
{
  m_Stax->beginCPUAccess();
  ASSERT_TRUE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(3, 4, 100), 1, 7));
  m_Stax->endCPUAccess();
  EXPECT_EQ(m_Stax->readBackNumInserted(), 1u);
  m_Stax->clear();
  EXPECT_EQ(m_Stax->readBackNumInserted(), 0u);
  LibOrn::Memory::Array::Array<unsigned int> table;
  m_Stax->getRecordsTable(table);
  ASSERT_EQ(table.size(), (8u * c_Res * c_Res + 12u * 4096u) / 4u);
  for (unsigned i = 0; i < 2 * c_Res * c_Res; ++i) {
    ASSERT_EQ(table.raw()[i], 0u) << "head " << i;
  }
  const unsigned r = 2 * c_Res * c_Res;
  EXPECT_EQ(table.raw()[r + 1], 201u); // q << 1 | facing of the record written before
  EXPECT_EQ(table.raw()[r + 2], 7u);
}

TEST_F(StaxelizerTest, CpuInsertionSortsNearestFirstFrontBeforeBackAndKeepsArrivalOrder)
{
  m_Stax->beginCPUAccess();
  EXPECT_EQ(m_Stax->cpuFirstFragment(5, 5), 0u);
  // Inserted out of order; equal depths: front (1) before back (0), equal
  // records in the order they came.
  const unsigned inserts[][3] = {{10, 0, 1},  {500, 1, 2}, {300, 0, 3},
                                 {300, 1, 4}, {300, 0, 5}, {16777215, 1, 6}};
  for (const auto &f : inserts) {
    ASSERT_TRUE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(5, 5, int(f[0])), f[1], f[2]));
  }
  std::vector<t_Frag> list = walk(5, 5);
  const unsigned expected[][3] = {{16777215, 1, 6}, {500, 1, 2}, {300, 1, 4},
                                  {300, 0, 3},      {300, 0, 5}, {10, 0, 1}};
  ASSERT_EQ(list.size(), 6u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].q, expected[i][0]) << i;
    EXPECT_EQ(list[i].facing, expected[i][1]) << i;
    EXPECT_EQ(list[i].data, expected[i][2]) << i;
  }
  unsigned first = m_Stax->cpuFirstFragment(5, 5);
  EXPECT_EQ(m_Stax->cpuFragmentDepth(first), 0.0f);
  EXPECT_DOUBLE_EQ(m_Stax->cpuFragmentDepth_double(m_Stax->cpuNextFragment(first)),
                   double(16777215 - 500) / 16777216.0);
  m_Stax->endCPUAccess();
  EXPECT_EQ(m_Stax->readBackNumInserted(), 6u);
}

TEST_F(StaxelizerTest, CpuInsertionOutsideTheImageOrBeyondCapacityIsRefusedAndCounted)
{
  m_Stax->setNumRecords(2);
  m_Stax->clear();
  m_Stax->beginCPUAccess();
  EXPECT_FALSE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(-1, 0, 5), 1, 0));
  EXPECT_FALSE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(0, int(c_Res), 5), 1, 0));
  EXPECT_FALSE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(0, 0, 5), 1, 0)); // counter already at 2
  m_Stax->endCPUAccess();
  EXPECT_EQ(m_Stax->readBackNumInserted(), 3u);
}

// ---- GPU insertion ----

// A closed unit cube [0,1]^3 (counter-clockwise seen from outside) drawn
// with attribute 0.
class CubeMesh
{
public:
  CubeMesh()
  {
    const float v[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const unsigned idx[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                              2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    glGenVertexArrays(1, &m_VAO);
    glBindVertexArray(m_VAO);
    glGenBuffers(2, m_Buffers);
    glBindBuffer(GL_ARRAY_BUFFER, m_Buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(idx), idx, GL_STATIC_DRAW);
    glBindVertexArray(0);
  }
  ~CubeMesh()
  {
    glDeleteBuffers(2, m_Buffers);
    glDeleteVertexArrays(1, &m_VAO);
  }
  void draw()
  {
    glBindVertexArray(m_VAO);
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
  }

private:
  unsigned m_VAO = 0;
  unsigned m_Buffers[2] = {0, 0};
};

// Orthographic processing matrices: view [0,1]^3 maps onto [-1,1]^3 with z
// increasing away from the eye, so faces turned to the viewer come out as
// back faces and the orientation flag must be set.
t_Matrix processingOrtho()
{
  return t_Matrix(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, 2, -1, 0, 0, 0, 1);
}

// The cube shrunk to [0.25, 0.75]^2 x [0.2, 0.6] in view space.
t_Matrix cubePlacement()
{
  return t_Matrix(0.5f, 0, 0, 0.25f, 0, 0.5f, 0, 0.25f, 0, 0, 0.4f, 0.2f, 0, 0, 0, 1);
}

bool StaxelizerTest::drawCube(bool flip)
{
  CubeMesh cube;
  m_Stax->setOrientation(flip);
  m_Stax->beginRasterization(processingOrtho(), t_Matrix());
  m_Stax->setModelMatrix(cubePlacement());
  cube.draw();
  return m_Stax->endRasterization();
}

TEST_F(StaxelizerTest, OrthographicCubeGivesOneFrontThenOneBackRecordPerCoveredPixel)
{
  ASSERT_TRUE(drawCube(true));
  const unsigned inserted = m_Stax->readBackNumInserted();
  m_Stax->beginCPUAccess();
  unsigned covered = 0;
  for (unsigned y = 0; y < c_Res; ++y) {
    for (unsigned x = 0; x < c_Res; ++x) {
      std::vector<t_Frag> list = walk(x, y);
      const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
      if (!inside) {
        ASSERT_TRUE(list.empty()) << x << "," << y;
        continue;
      }
      ++covered;
      ASSERT_EQ(list.size(), 2u) << x << "," << y;
      EXPECT_EQ(list[0].facing, 1u);
      EXPECT_EQ(list[1].facing, 0u);
      // z = 0.2 and 0.6 of view depth: q = (1 - z) * (2^24 - 1).
      EXPECT_NEAR(double(list[0].q), 0.8 * 16777215.0, 2.0);
      EXPECT_NEAR(double(list[1].q), 0.4 * 16777215.0, 2.0);
    }
  }
  m_Stax->endCPUAccess();
  EXPECT_EQ(covered, 32u * 32u);
  EXPECT_EQ(inserted, 2u * covered);
  EXPECT_EQ(m_Stax->getNumErrors(StaxelizerCheckConsistencyFlags(15)), 0u);
}

// Under a perspective of near 1 and far 3, depth keys fall linearly with
// the eye distance d: q = (1 - (d - 1) / 2) * (2^24 - 1).
TEST_F(StaxelizerTest, PerspectiveDepthKeysAreLinearInEyeDistance)
{
  CubeMesh cube;
  m_Stax->setOrientation(false);
  m_Stax->beginRasterization(t_Matrix::perspective(90.0f, 1.0f, 1.0f, 3.0f), t_Matrix());
  // The cube spans eye distances 1.5 to 2.5 around the view axis.
  m_Stax->setModelMatrix(t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(-0.2f, -0.2f, -2.5f)) *
                         t_Matrix::scale(LibOrn::Math::Tuple<float, 3>(0.4f, 0.4f, 1.0f)));
  cube.draw();
  ASSERT_TRUE(m_Stax->endRasterization());
  m_Stax->beginCPUAccess();
  std::vector<t_Frag> list = walk(32, 32);
  m_Stax->endCPUAccess();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].facing, 1u);
  EXPECT_NEAR(double(list[0].q), 0.75 * 16777215.0, 64.0);
  EXPECT_EQ(list[1].facing, 0u);
  EXPECT_NEAR(double(list[1].q), 0.25 * 16777215.0, 64.0);
}

TEST_F(StaxelizerTest, TooFewRecordsReportTheOverflowAndTheCountNeeded)
{
  m_Stax->setNumRecords(100);
  m_Stax->clear();
  EXPECT_FALSE(drawCube(true));
  EXPECT_EQ(m_Stax->readBackNumInserted(), 2048u);
  EXPECT_EQ(m_Stax->readBackNumInserted(), 2048u); // reading keeps it
  // Compacting after the overflow keeps the whole table (no copy beyond it).
  m_Stax->compact();
  EXPECT_EQ(m_Stax->getNumRecords(), 100u);
  // Regrow once, redraw: the pass fits.
  m_Stax->setNumRecords(2048);
  m_Stax->clear();
  EXPECT_TRUE(drawCube(true));
  EXPECT_EQ(m_Stax->getNumErrors(StaxelizerCheckConsistencyFlags(15)), 0u);
}

// Pushed lists hold the records of the sorted ones, in no order: the first
// fragments of a pixel in its slots, the others in its overflow list.  A
// table too small reports the records needed (the slots' room, then that
// and whole chunks), and one of that size takes the passes; a pass that
// pushes nothing needs none.
TEST_F(StaxelizerTest, PushedListsHoldTheSortedOnesRecordsAndCountWholeChunks)
{
  // Two passes over one table: four fragments per covered pixel.
  ASSERT_TRUE(drawCube(true));
  ASSERT_TRUE(drawCube(true));
  std::vector<std::vector<t_Frag>> sorted(c_Res * c_Res);
  m_Stax->beginCPUAccess();
  for (unsigned p = 0; p < c_Res * c_Res; ++p) {
    sorted[p] = walk(p % c_Res, p / c_Res);
  }
  m_Stax->endCPUAccess();
  EXPECT_EQ(sorted[32 + 32 * c_Res].size(), 4u);

  const unsigned reserved = Staxelizer::pushReservedRecords(c_Res);
  EXPECT_EQ(reserved, (5u * c_Res * c_Res + 2u) / 3u);
  m_Stax->setPushOnly(true);
  m_Stax->setNumRecords(1000);
  m_Stax->clear();
  EXPECT_TRUE(m_Stax->pushedLists());
  EXPECT_FALSE(drawCube(true));
  EXPECT_EQ(m_Stax->readBackNumInserted(), reserved);
  m_Stax->setNumRecords(reserved);
  m_Stax->clear();
  EXPECT_TRUE(drawCube(true)); // the slots take it
  EXPECT_FALSE(drawCube(true));
  const unsigned needed = m_Stax->readBackNumInserted();
  EXPECT_EQ((needed - reserved) % Staxelizer::c_PushChunk, 0u);
  EXPECT_GE(needed, reserved + 2048u);
  EXPECT_LE(needed, reserved + 2048u + 2 * Staxelizer::c_PushCounters * Staxelizer::c_PushChunk);
  m_Stax->setNumRecords(needed);
  m_Stax->clear();
  ASSERT_TRUE(drawCube(true));
  ASSERT_TRUE(drawCube(true));
  LibOrn::Memory::Array::Array<unsigned int> table;
  m_Stax->getRecordsTable(table);
  const unsigned *w = table.raw();
  const unsigned pixels = c_Res * c_Res;
  for (unsigned p = 0; p < pixels; ++p) {
    std::vector<t_Frag> pushed;
    const unsigned slots = Staxelizer::c_PushSlots;
    for (unsigned k = 0; k < std::min(w[p], slots); ++k) {
      const unsigned s = 3 * pixels + 2 * (Staxelizer::c_PushSlots * p + k);
      pushed.push_back(t_Frag{w[s] >> 1, w[s] & 1u, w[s + 1]});
    }
    for (unsigned r = w[2 * pixels + p]; r != 0; r = w[r]) {
      ASSERT_GE(r, 2 * pixels + 3 * reserved) << p;
      ASSERT_LT(r + 2, table.size()) << p;
      pushed.push_back(t_Frag{w[r + 1] >> 1, w[r + 1] & 1u, w[r + 2]});
    }
    ASSERT_EQ(pushed.size(), w[p]) << p;
    std::stable_sort(pushed.begin(), pushed.end(),
                     [](const t_Frag &a, const t_Frag &b) { return a.q > b.q; });
    ASSERT_EQ(pushed.size(), sorted[p].size()) << p;
    for (size_t i = 0; i < pushed.size(); ++i) {
      EXPECT_EQ(pushed[i].q, sorted[p][i].q) << p;
      EXPECT_EQ(pushed[i].facing, sorted[p][i].facing) << p;
    }
  }
  m_Stax->clear();
  m_Stax->beginRasterization(processingOrtho(), t_Matrix());
  EXPECT_TRUE(m_Stax->endRasterization());
  EXPECT_EQ(m_Stax->readBackNumInserted(), 0u);
}

// Each layout's programs hold the code of that layout only: a software
// renderer runs the image operations of every branch at every pixel, so
// the sorted insertion must claim its records from the insert counter
// alone and know nothing of the push claims, and the pushed one the other
// way round.  The insertion program follows the table's layout from pass to
// pass, back to sorted lists after pushed ones, and the consistency check,
// which walks sorted lists, refuses pushed ones.
TEST_F(StaxelizerTest, EachLayoutsInsertionHoldsThatLayoutsCodeOnly)
{
  const auto counters = [this]() {
    GLint n = -1;
    glGetProgramiv(m_Stax->insertionProgram().handle(), GL_ACTIVE_ATOMIC_COUNTER_BUFFERS, &n);
    return n;
  };
  const auto claims = [this]() {
    return glGetUniformLocation(m_Stax->insertionProgram().handle(), "u_PushClaims");
  };
  ASSERT_TRUE(drawCube(true));
  EXPECT_EQ(m_Stax->insertionLayout(), Staxelizer::e_SortedLists);
  EXPECT_EQ(counters(), 1);
  EXPECT_EQ(claims(), -1);

  m_Stax->setPushOnly(true);
  m_Stax->setNumRecords(Staxelizer::pushReservedRecords(c_Res) + 4096);
  m_Stax->clear();
  ASSERT_TRUE(drawCube(true));
  EXPECT_EQ(m_Stax->insertionLayout(), Staxelizer::e_PushedLists);
  EXPECT_EQ(counters(), 0);
  EXPECT_NE(claims(), -1);
  try {
    m_Stax->getNumErrors(StaxelizerCheckConsistencyFlags(15));
    ADD_FAILURE() << "the check walked pushed lists";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_EQ(std::string(e.message()),
              "[consistency check] the program reads sorted fragment lists, and the "
              "lists of this table are pushed");
  }

  m_Stax->setPushOnly(false);
  m_Stax->clear();
  ASSERT_TRUE(drawCube(true));
  EXPECT_EQ(m_Stax->insertionLayout(), Staxelizer::e_SortedLists);
  EXPECT_EQ(claims(), -1);
  EXPECT_EQ(m_Stax->getNumErrors(StaxelizerCheckConsistencyFlags(15)), 0u);
  m_Stax->beginCPUAccess();
  EXPECT_EQ(walk(32, 32).size(), 2u);
  m_Stax->endCPUAccess();
}

// Deep pushed lists over a table of many of a software renderer's tiles,
// drawn side by side: the records a refused pass counted, and a fifth more
// (as the dexel buffer grows its table), hold the pass.  Claims that found
// their chunk not yet named took chunks of their own, and such a table
// overflowed again (the slicer then gave up on a 49 mm lattice with "Out
// of GPU memory").
TEST_F(StaxelizerTest, DeepPushedListsFitTheRecordsTheirRefusedPassCounted)
{
  const unsigned res = 512;
  OpenStaxelizer stax;
  stax.initialize(res, 1000);
  stax.setPushOnly(true);
  stax.clear();
  CubeMesh cube;
  // The cube over the whole table, [0, 1]^2 x [0.2, 0.6]: the renderer's
  // threads share every claim counter.
  const t_Matrix whole(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.4f, 0.2f, 0, 0, 0, 1);
  const auto draw = [&]() {
    stax.beginRasterization(processingOrtho(), t_Matrix());
    stax.setModelMatrix(whole);
    for (int i = 0; i < 8; ++i) {
      cube.draw();
    }
    return stax.endRasterization();
  };
  EXPECT_FALSE(draw());
  const unsigned needed = stax.readBackNumInserted();
  // 16 fragments on each pixel, 14 past its slots.
  EXPECT_GE(needed, Staxelizer::pushReservedRecords(res) + 14u * res * res);
  for (int attempt = 0; attempt < 3; ++attempt) {
    stax.setNumRecords(needed + needed / 5);
    stax.clear();
    ASSERT_TRUE(draw()) << attempt;
  }
}

TEST(StaxelizerCounts, PushedRecordsNeedTheirCountersInWholeChunks)
{
  // Every counter's claims in whole chunks, and one chunk more each, named
  // ahead.
  unsigned counts[Staxelizer::c_PushCounters] = {};
  EXPECT_EQ(Staxelizer::pushedRecordSpan(counts, 0), 16u * 256u);
  counts[3] = 1;
  counts[7] = 256;
  counts[15] = 257;
  EXPECT_EQ(Staxelizer::pushedRecordSpan(counts, 4), 20u * 256u);
  // Chunks taken by claims that found theirs unnamed count when more.
  EXPECT_EQ(Staxelizer::pushedRecordSpan(counts, 29), 29u * 256u);
  counts[0] = 0xFFFFFFFFu;
  EXPECT_EQ(Staxelizer::pushedRecordSpan(counts, 0), 0xFFFFFFFFu);
}

// A sorted insertion that cannot find its place within the walk's step
// limit must not vanish silently: the pass reports the interruption.
TEST_F(StaxelizerTest, AnInsertionThatRunsOutOfStepsInterruptsThePass)
{
  m_Stax->setNumRecords(8192);
  m_Stax->clear();
  m_Stax->beginCPUAccess();
  for (int i = 0; i < 1100; ++i) {
    ASSERT_TRUE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(20, 20, 16000000 + i), 1, 0));
  }
  m_Stax->endCPUAccess();
  EXPECT_FALSE(drawCube(true));
  // Enough room: the refusal came from the walk, not from the capacity.
  EXPECT_LT(m_Stax->readBackNumInserted(), 8192u);
}

TEST_F(StaxelizerTest, EnabledClipPlanesCutTheGeometry)
{
  CubeMesh cube;
  glEnable(GL_CLIP_DISTANCE0);
  m_Stax->setOrientation(true);
  m_Stax->beginRasterization(processingOrtho(), t_Matrix());
  m_Stax->setModelMatrix(cubePlacement());
  // Keep x <= 0.5 (planes act after the model matrix): the left half.
  const LibOrn::Math::Tuple<float, 4> keep(-1.0f, 0.0f, 0.0f, 0.5f), none(0.0f, 0.0f, 0.0f, 1.0f);
  m_Stax->setClipPlanes(keep, none, none, none);
  cube.draw();
  EXPECT_TRUE(m_Stax->endRasterization());
  glDisable(GL_CLIP_DISTANCE0);
  m_Stax->beginCPUAccess();
  EXPECT_EQ(walk(20, 20).size(), 2u);
  EXPECT_TRUE(walk(40, 20).empty());
  m_Stax->endCPUAccess();
}

TEST_F(StaxelizerTest, LibraryAppendsListsAndFindsTheNewestInformationRecord)
{
  AutoBindShader::Shader<AutoBindShader::test_stax_library_precompiled> prog;
  prog.FragmentListLibrary = Staxelizer::fragmentListLibrary();
  prog.init();
  glViewport(0, 0, GLsizei(c_Res), GLsizei(c_Res));
  prog.begin();
  prog.u_Projection.set(Staxelizer::unitSquareProjection());
  prog.V.set(c_Res);
  prog.u_MaxFragments.set(m_Stax->getNumRecords());
  prog.u_Records.set(1);
  prog.u_Interrupted.set(2);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, m_Stax->counter());
  glBindImageTexture(1, m_Stax->recordsTexture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  glBindImageTexture(2, m_Stax->flagTexture(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
  Staxelizer::s_SimpleQuad->render(false);
  prog.end();
  prog.terminate();
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 0, 0);
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  EXPECT_EQ(m_Stax->readBackNumInserted(), 2u * 6u);
  m_Stax->beginCPUAccess();
  for (unsigned x = 0; x < 2; ++x) {
    std::vector<t_Frag> list = walk(x, 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].q, 200u + x); // the newer record of id 7
    EXPECT_EQ(list[0].facing, 1u);
    EXPECT_EQ(list[0].data, 1u);
    EXPECT_EQ(list[1].q, 0u); // id 8 is absent: (0, 0)
    EXPECT_EQ(list[1].data, 0u);
    EXPECT_EQ(list[2].q, 5u);
    EXPECT_EQ(list[2].data, 0x1234u);
  }
  EXPECT_TRUE(walk(2, 0).empty());
  m_Stax->endCPUAccess();
}

TEST_F(StaxelizerTest, AdoptTakesOverBuffersMadeElsewhere)
{
  LibOrn::GLHelpers::GLTexBuffer records(8u * c_Res * c_Res + 12u * 10u, GL_R32UI);
  LibOrn::GLHelpers::GLTexBuffer flag(4u, GL_R32UI);
  unsigned counter = 0;
  glGenBuffers(1, &counter);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, counter);
  glBufferData(GL_ATOMIC_COUNTER_BUFFER, 4, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
  const unsigned name = records.glId();
  m_Stax->adopt(0, records, flag, counter);
  EXPECT_EQ(records.glId(), 0u); // the giver forgot it
  EXPECT_EQ(flag.glId(), 0u);
  EXPECT_EQ(m_Stax->counter(), counter);
  m_Stax->clear();
  EXPECT_EQ(m_Stax->getNumRecords(), 10u);
  m_Stax->beginCPUAccess();
  EXPECT_TRUE(m_Stax->cpuInsertFragment_non_concurrent(t_Key(1, 2, 3), 1, 4));
  EXPECT_EQ(walk(1, 2).size(), 1u);
  m_Stax->endCPUAccess();
  LibOrn::Memory::Array::Array<unsigned int> table;
  m_Stax->getRecordsTable(table);
  EXPECT_EQ(table.size(), (8u * c_Res * c_Res + 120u) / 4u);
  EXPECT_NE(name, 0u);
}

TEST_F(StaxelizerTest, CompactShrinksToTheInsertedRecordsAndKeepsTheLists)
{
  ASSERT_TRUE(drawCube(true));
  m_Stax->compact();
  EXPECT_EQ(m_Stax->getNumRecords(), 2048u);
  m_Stax->beginCPUAccess();
  EXPECT_EQ(walk(20, 20).size(), 2u);
  m_Stax->endCPUAccess();
}

TEST_F(StaxelizerTest, FlipOrientSwapsTheStoredFacing)
{
  ASSERT_TRUE(drawCube(false));
  m_Stax->beginCPUAccess();
  std::vector<t_Frag> list = walk(30, 30);
  m_Stax->endCPUAccess();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].facing, 0u);
  EXPECT_EQ(list[1].facing, 1u);
  EXPECT_EQ(m_Stax->getNumErrors(FirstFragmentInListIsFrontFacing), 32u * 32u);
  EXPECT_EQ(m_Stax->getNumErrors(EvenNumberOfFragments), 0u);
}

TEST_F(StaxelizerTest, ConsistencyCheckCountsPixelsWithOddListsOnceAndRestoresTheViewport)
{
  glViewport(1, 2, 30, 40);
  EXPECT_EQ(m_Stax->getNumErrors(StaxelizerCheckConsistencyFlags(15)), 0u);
  m_Stax->beginCPUAccess();
  for (int i = 0; i < 3; ++i) {
    m_Stax->cpuInsertFragment_non_concurrent(t_Key(1, 1, 100 + i), unsigned(i % 2), 0);
  }
  m_Stax->cpuInsertFragment_non_concurrent(t_Key(2, 1, 100), 1, 0);
  m_Stax->cpuInsertFragment_non_concurrent(t_Key(3, 1, 100), 1, 0);
  m_Stax->cpuInsertFragment_non_concurrent(t_Key(3, 1, 50), 0, 0);
  m_Stax->endCPUAccess();
  EXPECT_EQ(m_Stax->getNumErrors(EvenNumberOfFragments), 2u);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[1], 2);
  EXPECT_EQ(vp[2], 30);
  EXPECT_EQ(vp[3], 40);
}

} // namespace
