// The adaptive slicing optimiser on hand-made dexel records: the error
// table, its workers, the layer sequence programming and how the
// preparation thread reports failures.

#include "SlicerTestScenes.h"

#include "libslicer/AdaptiveSlicingOptimizer.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef AdaptiveSlicingOptimizer::t_Box t_Box;
// A layer is read here as its bottom and then its thickness, in mm; the tests leave the third
// value alone.
typedef std::vector<std::tuple<double, double, double>> t_Layers;

// The depths span a processing box from 0 to 8 mm.
const double c_BoxBottom = 0.0, c_BoxTop = 8.0;

// A record table of res x res columns, each a list of heights (ascending,
// alternately entering and leaving the solid), stored from the lowest up as
// the resolve leaves them; `reversed` columns are stored top first.
std::vector<uint32_t> recordsOf(int res, const std::vector<std::vector<double>> &columns,
                                const std::vector<bool> &reversed = {})
{
  // The first res * res words are the column heads, and the records follow them. No record can
  // therefore sit at index 0, so a 0 in a head or link marks the end of a list; a column without
  // heights keeps its 0 head.
  std::vector<uint32_t> words(size_t(res) * size_t(res), 0u);
  for (size_t i = 0; i < columns.size(); ++i) {
    std::vector<double> z = columns[i];
    if (i < reversed.size() && reversed[i]) {
      std::reverse(z.begin(), z.end());
    }
    size_t linkAt = i;
    for (double h : z) {
      const uint32_t at = uint32_t(words.size());
      // Depth runs downwards from the box top in 1/16777216 of the box height. In the 8 mm box a
      // height of 3.0 gives 5/8 of that, 10485760, and 1.0 gives 14680064, so higher surfaces have
      // smaller depths.
      const uint32_t d = uint32_t(std::lround((c_BoxTop - h) / (c_BoxTop - c_BoxBottom) * 16777216.0));
      // A record is three words: the link to the next record, the depth shifted up by one bit, and
      // a word left at 0. The link starts as 0 and is filled in only if another height follows.
      words.push_back(0u);
      words.push_back(d * 2u);
      words.push_back(0u);
      words[linkAt] = at;
      // The link is the first word of the record, so the next height is chained behind this one
      // and the list keeps the order of z.
      linkAt = at;
    }
  }
  return words;
}

t_Box boxZ(double lo, double hi)
{
  return SlicerTest::box(SlicerTest::t_Point(0, 0, float(lo)), SlicerTest::t_Point(1, 1, float(hi)));
}

// Runs a preparation to its end.
void prepare(AdaptiveSlicingOptimizer &o, int res, const std::vector<std::vector<double>> &columns,
             double zlo, double zhi, float t, int nmin, int nmax, int D,
             const std::vector<bool> &reversed = {})
{
  ASSERT_TRUE(o.prepareFromRecords(recordsOf(res, columns, reversed), res, boxZ(zlo, zhi),
                                   boxZ(c_BoxBottom, c_BoxTop), t, nmin, nmax, D));
  // The table and sequences are made on another thread, so an outcome can be asked for only once
  // isReady() says so. A failure there does not show in the result of prepareFromRecords.
  while (!o.isReady()) {
    std::this_thread::yield();
  }
  ASSERT_FALSE(o.failed()) << o.failure();
}

struct t_ErrorCase
{
  double bottom, thickness, error;
};

TEST(AdaptiveSlicingTable, ErrorOfALayerIsTheSmallerOfSolidAndEmpty)
{
  // One column solid from 1.0 to 3.0; zlo 1.0, t 0.5, nmin 1, nmax 2.
  AdaptiveSlicingOptimizer o;
  testing::internal::CaptureStderr();
  prepare(o, 1, {{1.0, 3.0}}, 1.0, 3.0, 0.5f, 1, 2, 1);
  testing::internal::GetCapturedStderr();
  const AdaptiveSlicingOptimizer::t_slicing_table &T = *o.table();
  // The part is 2.0 mm high, four steps of 0.5. The seven rows are layer bottoms from 0.0 to 3.0,
  // starting nmax steps below zlo so that a layer may begin under the part; the two columns are
  // thicknesses of one and two steps.
  EXPECT_EQ(T.K, 5);
  EXPECT_EQ(T.numRows, 7);
  EXPECT_EQ(T.numCols, 2);
  const t_ErrorCase cases[] = {
      {0.5, 1.0, 0.5},                                   // half of it solid: counts the solid half
      {1.0, 1.0, 0.0},                                   // inside the solid
      {2.5, 1.0, 0.5}, {2.5, 0.5, 0.0}, {0.0, 1.0, 0.0}, // below the part
      {2.0, 0.5, 0.0},
  };
  for (const t_ErrorCase &c : cases) {
    // Bottom 0.5 is one step below zlo, hence row -1 + 2 = 1, and thickness 1.0 is column 1. That
    // layer spans 0.5 to 1.5 with 0.5 mm solid and 0.5 mm empty, so its error is 0.5.
    const int r = int(std::lround((c.bottom - 1.0) / 0.5)) + 2;
    const int col = int(std::lround(c.thickness / 0.5)) - 1;
    EXPECT_DOUBLE_EQ(T.at(r, col), c.error) << "[" << c.bottom << ", " << c.bottom + c.thickness << "]";
  }
}

TEST(AdaptiveSlicingTable, ColumnOutOfDepthOrderAddsNothingAndIsCounted)
{
  AdaptiveSlicingOptimizer alone, mixed;
  testing::internal::CaptureStderr();
  prepare(alone, 2, {{1.0, 3.0}}, 1.0, 3.0, 0.5f, 1, 2, 1);
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // The second column is stored with 2.5 ahead of 1.5, against the order of the first. Both
  // optimisers use a 2 x 2 grid, so the tables differ only if the rejected column leaves a trace,
  // and they are compared exactly.
  prepare(mixed, 2, {{1.0, 3.0}, {1.5, 2.5}}, 1.0, 3.0, 0.5f, 1, 2, 1, {false, true});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("1 inconsistencie(s) during computation (total: 3)"), std::string::npos) << err;
  EXPECT_EQ(mixed.inconsistentColumns(), 1);
  EXPECT_EQ(mixed.table()->errors, alone.table()->errors);
}

// Seeded columns of one to three solid spans between 0.5 and 7.5 mm.
std::vector<std::vector<double>> randomColumns(int res, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 7.5);
  std::vector<std::vector<double>> cols(size_t(res) * size_t(res));
  for (auto &c : cols) {
    // Zero spans are possible and leave the column empty. Heights are drawn in pairs and sorted
    // below, so every entry into the solid has its exit.
    const int spans = int(rng() % 4);
    for (int k = 0; k < 2 * spans; ++k) {
      c.push_back(u(rng));
    }
    std::sort(c.begin(), c.end());
  }
  return cols;
}

TEST(AdaptiveSlicingTable, OneWorkerGivesTheTableOfAll)
{
  const auto cols = randomColumns(12, 7u);
  AdaptiveSlicingOptimizer one, all;
  one.setWorkerCount(1);
  testing::internal::CaptureStderr();
  prepare(one, 12, cols, 0.5, 7.5, 0.05f, 2, 9, 1);
  prepare(all, 12, cols, 0.5, 7.5, 0.05f, 2, 9, 1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(one.table()->errors.size(), all.table()->errors.size());
  for (size_t i = 0; i < one.table()->errors.size(); ++i) {
    // Sums added up in another order may round differently, so the tolerance grows with the value:
    // for an error of 1000 it is about 1e-6.
    EXPECT_NEAR(one.table()->errors[i], all.table()->errors[i],
                1e-9 * (1.0 + std::fabs(one.table()->errors[i])));
  }
}

TEST(AdaptiveSlicingTable, RangesBeyondTheMemoryBoundAreRefusedWithAReason)
{
  // 100 mm at 0.0025 mm steps with thicknesses 0.005 .. 5 mm: 670 MB.
  AdaptiveSlicingOptimizer o;
  EXPECT_FALSE(o.prepareFromRecords(recordsOf(1, {{0.0, 100.0}}), 1, boxZ(0.0, 100.0), boxZ(0.0, 100.0),
                                    0.0025f, 2, 2000, 1));
  EXPECT_NE(o.failure().find("more than the 256 MB allowed"), std::string::npos) << o.failure();
  // About 42000 rows (40000 steps of height plus 2000 of thickness) by 1999 columns come to some
  // 672 million bytes at 8 bytes an entry, above the 629 million asked for here.
  EXPECT_GT(AdaptiveSlicingOptimizer::tableBytes(100.0f, 0.0025f, 2, 2000), uint64_t(600) << 20);
}

TEST(AdaptiveSlicingTable, NextPreparationWaitsForTheRunningOne)
{
  // Used to terminate the process (a running thread overwritten).
  const auto cols = randomColumns(24, 3u);
  AdaptiveSlicingOptimizer o;
  testing::internal::CaptureStderr();
  // There is no wait for isReady() between this call and the next, so the second request normally
  // arrives while the first is still at work.
  ASSERT_TRUE(o.prepareFromRecords(recordsOf(24, cols), 24, boxZ(0.5, 7.5), boxZ(c_BoxBottom, c_BoxTop),
                                   0.01f, 4, 40, 1));
  prepare(o, 24, cols, 0.5, 7.5, 0.01f, 4, 40, -1);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(o.sequences(), nullptr);
}

// A stage that fails on the preparation thread, as an inconsistent table
// does.
class FailingOptimizer : public AdaptiveSlicingOptimizer
{
public:
  explicit FailingOptimizer(const char *why) : m_Why(why) {}
  ~FailingOptimizer() override { isReady(); }
  // The reason is passed as an argument, not as the format, so a percent sign in it would be
  // printed as it stands. Only the pointer is kept, so the text must outlive the optimiser, as
  // string literals do.
  void compute_slicing_table(float, int, int) override { throw LibOrn::Errors::Fatal("%s", m_Why); }
  const char *m_Why;
};

TEST(AdaptiveSlicingTable, FailureOnThePreparationThreadIsReported)
{
  for (const char *why : {"ERROR : not enough slices to cover the object",
                          "Internal error: thinner is better property is not enforced."}) {
    FailingOptimizer o(why);
    // The start itself succeeds, because the exception is thrown later on the other thread; it has
    // to come back through failed() and failure() with its text unchanged, and no sequences may be
    // left behind.
    ASSERT_TRUE(
        o.prepareFromRecords(recordsOf(1, {{1.0, 3.0}}), 1, boxZ(1.0, 3.0), boxZ(0.0, 8.0), 0.5f, 1, 2, 1));
    while (!o.isReady()) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(o.failed());
    EXPECT_EQ(o.failure(), why);
    EXPECT_EQ(o.sequences(), nullptr);
  }
}

// ---- Programming ----------------------------------------------------------------

struct t_ProgramCase
{
  const char *name;
  // Largest change of thickness between neighbouring layers, in steps of t; a negative value sets
  // no limit.
  int D;
  // Thinnest and thickest layer, also in steps of t: 2 and 12 at 0.05 mm allow 0.1 to 0.6 mm.
  int nmin, nmax;
  unsigned seed;
};

class LayerSequences : public ::testing::TestWithParam<t_ProgramCase>
{
};

TEST_P(LayerSequences, StacksTouchCoverThePartAndKeepTheBound)
{
  const t_ProgramCase &c = GetParam();
  const float t = 0.05f;
  AdaptiveSlicingOptimizer o;
  testing::internal::CaptureStderr();
  prepare(o, 6, randomColumns(6, c.seed), 0.5, 7.5, t, c.nmin, c.nmax, c.D);
  testing::internal::GetCapturedStderr();
  const std::pair<int, int> fl = o.get_best_sequence_first_last();
  const auto &best = o.sequences()->best;
  ASSERT_LE(fl.first, fl.second);
  int largestStep = 0;
  for (int n = 0; n < int(best.size()); ++n) {
    t_Layers layers;
    testing::internal::CaptureStderr();
    o.get_best_sequence(n, layers);
    testing::internal::GetCapturedStderr();
    if (n < fl.first || n > fl.second) {
      // A negative entry means that no stack of exactly n layers exists.
      EXPECT_LT(best[size_t(n)], 0) << n;
    }
    if (n > fl.second) {
      EXPECT_TRUE(layers.empty()) << n;
      continue;
    }
    // A count without a sequence gives the next larger one that has one.
    int m = n;
    // If best[3] is negative and best[4] is not, asking for 3 layers must give 4. Here n is at
    // most fl.second, so the search relies on that count having a sequence.
    while (best[size_t(m)] < 0) {
      ++m;
    }
    ASSERT_EQ(int(layers.size()), m) << n;
    EXPECT_LE(std::get<0>(layers.front()), 0.5 + 1e-6);
    EXPECT_GE(std::get<0>(layers.back()) + std::get<1>(layers.back()), 7.5 - 1e-6);
    for (size_t k = 0; k < layers.size(); ++k) {
      const double thick = std::get<1>(layers[k]);
      EXPECT_GE(thick, c.nmin * t - 1e-6);
      EXPECT_LE(thick, c.nmax * t + 1e-6);
      if (k > 0) {
        EXPECT_NEAR(std::get<0>(layers[k]), std::get<0>(layers[k - 1]) + std::get<1>(layers[k - 1]), 1e-6);
        // Thicknesses are multiples of t only up to rounding, so the quotient is rounded to whole
        // steps: 0.15 followed by 0.25 is 2 steps, too many when D is 1.
        const int step = int(std::lround(std::fabs(thick - std::get<1>(layers[k - 1])) / t));
        largestStep = std::max(largestStep, step);
        if (c.D >= 0) {
          EXPECT_LE(step, c.D) << n << " layer " << k;
        }
      }
    }
  }
  if (c.D < 0) {
    // Shows that the limit matters: the free cases use the same seeds and thickness ranges as the
    // smooth ones, and somewhere among their stacks a thickness must change by more than one step.
    EXPECT_GT(largestStep, 1) << "free thicknesses jump";
  }
  // Past the last count there is nothing to read (used to read past the end).
  t_Layers none;
  o.get_best_sequence(int(best.size()), none);
  EXPECT_TRUE(none.empty());
}

const t_ProgramCase c_ProgramCases[] = {
    {"Smooth", 1, 2, 12, 11u},
    {"SmoothWide", 1, 1, 30, 5u},
    {"Optimal", -1, 2, 12, 11u},
    {"OptimalWide", -1, 1, 30, 5u},
};

INSTANTIATE_TEST_SUITE_P(Cases, LayerSequences, ::testing::ValuesIn(c_ProgramCases),
                         [](const ::testing::TestParamInfo<t_ProgramCase> &i) {
                           // Becomes part of the test's name, so it must be unique and hold only
                           // letters, digits and underscores.
                           return std::string(i.param.name);
                         });

TEST(LayerSequenceRows, RunLengthRowsEqualThePlainRows)
{
  std::mt19937 rng(42u);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<int16_t> plain(size_t(1 + rng() % 200));
    int16_t v = -1;
    for (auto &x : plain) {
      if (rng() % 5 == 0) {
        // Values run from -1 to 7. The remainder is made signed before 1 is taken off, since an
        // unsigned 0 would wrap round. Only about one entry in five draws anew, which gives the
        // runs that the row compresses.
        v = int16_t(int(rng() % 9) - 1);
      }
      x = v;
    }
    const AdaptiveSlicingOptimizer::CompressedRow row(plain);
    for (int f = 0; f < int(plain.size()); ++f) {
      ASSERT_EQ(row.lookup(f), plain[size_t(f)]) << trial << " at " << f;
    }
    // One past the end reads as -1, the same value the rows may hold themselves, and not as the
    // last run carried on.
    EXPECT_EQ(row.lookup(int(plain.size())), -1);
  }
}

TEST(LayerSequenceRows, NoSolutionIsSaid)
{
  // Nothing stacks: an optimiser never prepared answers with nothing.
  AdaptiveSlicingOptimizer o;
  t_Layers layers;
  o.get_best_sequence(-1, layers);
  EXPECT_TRUE(layers.empty());
  EXPECT_EQ(o.get_best_sequence_first_last(), std::make_pair(0, 0));
}

} // namespace
