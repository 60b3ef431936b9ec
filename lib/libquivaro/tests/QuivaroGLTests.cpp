// The kernel-field optimiser of the "Quivaro" infill: its pyramid, the
// kernel word, constraints, the GPU passes and the stripe image.

#include "GLTestContext.h"
#include "QuivaroTestField.h"

#include "lib/libquivaro/Quivaro.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using LibOrn::Math::Tuple;

namespace {

class QuivaroGL : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }

  static std::vector<std::vector<int>> sizes(const Quivaro &q)
  {
    std::vector<std::vector<int>> s;
    for (const auto &l : q.levelSizes()) {
      s.push_back({l[0], l[1]});
    }
    return s;
  }
  // Angle difference modulo pi (lines).
  static double lineDiff(double a, double b) { return std::remainder(a - b, M_PI); }

  // The test field's kernels as the child program prints them when llvmpipe
  // runs on `threads` threads; empty when the child fails.
  static std::vector<unsigned> kernelsOfChild(const char *threads)
  {
    LibOrnTest::TempFolder folder;
    LibOrnTest::ScopedEnv env("LP_NUM_THREADS", threads);
    const std::string out = folder / "kernels.txt";
    char *argv[] = {const_cast<char *>(QUIVARO_KERNELS_EXE), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, QUIVARO_KERNELS_EXE, &actions, nullptr, argv, environ) == 0) {
      waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::vector<unsigned> words;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::ifstream in(out);
      for (unsigned w = 0; in >> w;) {
        words.push_back(w);
      }
    }
    return words;
  }
};

struct t_PyramidCase
{
  const char *name;
  int x, y;
  std::vector<std::vector<int>> levels;
  bool warns;
};

class QuivaroPyramid : public QuivaroGL, public ::testing::WithParamInterface<t_PyramidCase>
{
};

TEST_P(QuivaroPyramid, LevelsHalveDownToOneCell)
{
  const t_PyramidCase &c = GetParam();
  Quivaro q;
  testing::internal::CaptureStderr();
  q.start(c.x, c.y);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sizes(q), c.levels);
  EXPECT_EQ(err.find("[Quivaro::init] WARNING: Quivaro doesn not yet support non-square resolutions") !=
                std::string::npos,
            c.warns)
      << err;
  EXPECT_EQ(q.stepNumber(), 1);
  EXPECT_EQ(q.stepDescription(), "[Quivaro] Downsampling level 1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuivaroPyramid,
    ::testing::Values(
        t_PyramidCase{
            "Square64", 64, 64, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, false},
        t_PyramidCase{"Square5", 5, 5, {{5, 5}, {3, 3}, {2, 2}, {1, 1}}, false},
        t_PyramidCase{"Single", 1, 1, {{1, 1}}, false},
        t_PyramidCase{"Wide6x3", 6, 3, {{6, 3}, {3, 2}, {2, 1}, {1, 1}}, true}),
    [](const ::testing::TestParamInfo<t_PyramidCase> &i) { return std::string(i.param.name); });

TEST_F(QuivaroGL, StepsOfSevenLevels)
{
  Quivaro q;
  EXPECT_EQ(q.totalSteps(), 0);
  q.start(64, 64);
  EXPECT_EQ(q.totalSteps(), 55);
}

// Below one cell the halving never reaches 1 x 1: refused before any level
// is built.
TEST_F(QuivaroGL, ResolutionBelowOneIsRefused)
{
  for (const Tuple<int, 2> r : {Tuple<int, 2>(0, 4), Tuple<int, 2>(4, -1), Tuple<int, 2>(0, 0)}) {
    Quivaro q;
    EXPECT_THROW(q.start(r[0], r[1]), LibOrn::Errors::Fatal) << r[0] << " x " << r[1];
    EXPECT_TRUE(q.m_OptimizationLevels.empty());
  }
}

TEST_F(QuivaroGL, KernelWords)
{
  Quivaro q;
  EXPECT_EQ(q.encodeKernel(40000, 5, 3), 32767u | 5u << 15 | 3u << 30);
  struct
  {
    float angle;
    unsigned code;
  } cases[] = {{float(M_PI / 2.0), 8191u}, {0.0f, 16383u}, {float(M_PI), 16383u}};
  for (const auto &c : cases) {
    q.m_Angle = c.angle;
    q.start(2, 2);
    q.reset();
    for (unsigned w : q.levelWords(0)) {
      EXPECT_EQ(w & 32767u, c.code) << c.angle;
      EXPECT_EQ((w >> 15) & 32767u, 16383u) << "phase 0";
      EXPECT_EQ(w >> 30, 0u);
    }
  }
  const Quivaro::t_kernel k = q.decodeKernel(8191u | 16383u << 15 | 2u << 30);
  EXPECT_NEAR(k.angle, -M_PI / 2.0, 1e-3);
  EXPECT_NEAR(k.phase, 0.0, 1e-3);
  EXPECT_EQ(k.mode, 2u);
}

TEST_F(QuivaroGL, ConstraintsLandInTheirCellClampedToTheBorder)
{
  Quivaro q;
  q.start(4, 4);
  q.reset();
  struct
  {
    double x, y;
    int cell;
  } cases[] = {{0.3, 0.6, 1 + 2 * 4}, {1.5, -0.2, 3}, {1.0, 1.0, 15}, {-3.0, 0.99, 12}};
  for (const auto &c : cases) {
    q.reset();
    q.addConstraint(Tuple<double, 2>(c.x, c.y), Tuple<double, 2>(1.0, 0.0), 0.0, true, false);
    const std::vector<unsigned> w = q.levelWords(0);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(w[size_t(i)] >> 30, i == c.cell ? 1u : 0u) << c.x << ", " << c.y << " cell " << i;
    }
    EXPECT_EQ(w[size_t(c.cell)] & 32767u, 8191u) << "stripes along x: wave vector along -y";
  }
}

// A constraint keeps its line; the correction folds it into [-pi/2, pi/2).
TEST_F(QuivaroGL, ConstrainedAnglesAreKeptFoldedByPi)
{
  Quivaro q;
  q.start(4, 4);
  q.reset();
  q.addConstraint(Tuple<double, 2>(0.1, 0.1), Tuple<double, 2>(-1.0, -1.0), 0.0, true, false);
  EXPECT_EQ(q.levelWords(0)[0] & 32767u, 28671u) << "3 pi / 4, not folded yet";
  q.optimize(0);
  const Quivaro::t_kernel k = q.decodeKernel(q.levelWords(0)[0]);
  EXPECT_NEAR(k.angle, -M_PI / 4.0, 1e-3);
  EXPECT_EQ(k.mode, 1u);
}

// A border cell takes its line from its inside neighbours; the wrapped one
// is read but weighs nothing.
TEST_F(QuivaroGL, BorderCellsIgnoreWrappedNeighbours)
{
  const double A = 0.3, B = 1.2;
  Quivaro q;
  q.m_UseAngles = 1;
  q.m_Angles.assign(64, {float(A), Quivaro::e_None});
  for (int y = 0; y < 8; ++y) {
    q.m_Angles[size_t(7 + 8 * y)].first = float(B);
  }
  q.start(8, 8);
  q.reset();
  q.optimize(0);
  const std::vector<unsigned> w = q.levelWords(0);
  for (int y = 0; y < 8; ++y) {
    EXPECT_NEAR(lineDiff(q.decodeKernel(w[size_t(8 * y)]).angle, A), 0.0, 1e-3) << "row " << y;
  }
  // Inside, next to the odd column, the line does move.
  EXPECT_GT(std::fabs(lineDiff(q.decodeKernel(w[size_t(6 + 8 * 3)]).angle, A)), 0.1);
}

// One angle-constrained neighbour sets the line; without any, all count.
TEST_F(QuivaroGL, OneConstrainedNeighbourLeads)
{
  Quivaro q;
  q.m_UseAngles = 1;
  q.m_Angles.assign(9, {0.3f, Quivaro::e_None});
  q.m_Angles[1] = {1.2f, Quivaro::e_Angle}; // below the centre
  q.start(3, 3);
  q.reset();
  q.optimize(0);
  EXPECT_NEAR(lineDiff(q.decodeKernel(q.levelWords(0)[4]).angle, 1.2), 0.0, 1e-3);
}

TEST_F(QuivaroGL, KernelsReadBackByColumn)
{
  Quivaro q;
  q.m_UseAngles = 1;
  for (int i = 0; i < 6; ++i) {
    q.m_Angles.push_back({float(-1.0 + 0.3 * i), Quivaro::e_None});
  }
  testing::internal::CaptureStderr();
  q.start(3, 2);
  testing::internal::GetCapturedStderr();
  q.reset();
  const auto k = q.getOptimizedKernels();
  ASSERT_EQ(k.size(), 3u);
  for (int x = 0; x < 3; ++x) {
    ASSERT_EQ(k[size_t(x)].size(), 2u);
    for (int y = 0; y < 2; ++y) {
      EXPECT_NEAR(k[size_t(x)][size_t(y)].angle, -1.0 + 0.3 * (x + 3 * y), 1e-3);
    }
  }
}

// A constant field at the default frequency: 32 stripe periods across.
TEST_F(QuivaroGL, ConstantFieldDrawsThirtyTwoPeriods)
{
  Quivaro q;
  q.m_Angle = 0.0f;
  q.run(16, 16);
  const auto img = q.getFieldAsImage(1024, 64);
  int rising = 0;
  for (uint32_t x = 1; x < img->w(); ++x) {
    const auto &a = img->pixel(x - 1, 32);
    const auto &b = img->pixel(x, 32);
    ASSERT_TRUE((b[0] == 0 && b[3] == 0) || (b[0] == 255 && b[3] == 255)) << int(b[0]) << " " << int(b[3]);
    rising += a[0] == 0 && b[0] == 255 ? 1 : 0;
  }
  EXPECT_NEAR(rising, 32, 1);
  // Stripes run along y: every row alike.
  for (uint32_t x = 0; x < img->w(); ++x) {
    ASSERT_EQ(img->pixel(x, 3)[0], img->pixel(x, 60)[0]) << x;
  }
}

// Constrained angles hold through a whole run (no code lost per pass).
TEST_F(QuivaroGL, RunsKeepConstrainedAnglesAndStepSpreadsThem)
{
  Quivaro q;
  q.m_UseAngles = 1;
  q.m_Angles.assign(256, {0.0f, Quivaro::e_None});
  q.m_Angles[0] = {1.0f, Quivaro::e_Angle};
  q.m_Angles[255] = {-0.5f, Quivaro::e_Angle};
  q.run(16, 16);
  const std::vector<unsigned> first = q.levelWords(0);
  EXPECT_NEAR(q.decodeKernel(first[0]).angle, 1.0, 2e-4);
  EXPECT_NEAR(q.decodeKernel(first[255]).angle, -0.5, 2e-4);
  q.start(16, 16);
  q.m_UseAngles = 0;
  q.reset();
  q.addConstraint(Tuple<double, 2>(0.5, 0.5), Tuple<double, 2>(0.0, 1.0), 0.0, true, false);
  EXPECT_TRUE(q.step());
  const std::vector<unsigned> w = q.levelWords(0);
  // Stripes along y everywhere: the constraint spreads (angle 0).
  for (unsigned v : w) {
    EXPECT_NEAR(lineDiff(q.decodeKernel(v).angle, 0.0), 0.0, 0.05);
  }
}

// A correction reads the kernels of the previous pass only, never those its
// own pass has written: the field is the same on every run and whatever the
// number of threads the driver spreads the work groups over.
TEST_F(QuivaroGL, SameKernelsOnEveryRunAndThreadCount)
{
  Quivaro q;
  const std::vector<unsigned> first = optimisedTestField(q);
  ASSERT_EQ(first.size(), 24u * 24u);
  // The number of cells whose word differs from the first run's.
  auto differing = [&first](const std::vector<unsigned> &w) {
    size_t n = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      n += i >= w.size() || w[i] != first[i] ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(differing(optimisedTestField(q)), 0u) << "a second run";
  for (const char *threads : {"1", "4"}) {
    const std::vector<unsigned> w = kernelsOfChild(threads);
    EXPECT_EQ(w.size(), first.size()) << "LP_NUM_THREADS=" << threads;
    EXPECT_EQ(differing(w), 0u) << "LP_NUM_THREADS=" << threads;
  }
}

} // namespace
