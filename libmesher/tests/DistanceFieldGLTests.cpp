// The jump flood and the distance field on the GPU: the flood against a CPU
// model of the same passes and against a brute-force nearest seed (seeded
// random seeds, the three search modes), the stride sequence, floods
// without seeds, and the fields of a sphere in both forms.

#include "GLScenes.h"
#include "GLTestContext.h"

#include "libcsg/CSGTreeDexelDistanceField.h"

#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A t_Grid cell holds an index into the t_Seed vector, with a negative value meaning that no seed
// is known there. Grid and vector therefore belong together: clearing or reordering the seeds
// invalidates every index in the grid.
typedef CSGTreeDexelDistanceField::t_Seed t_Seed;
typedef CSGTreeDexelDistanceField::t_FloodGrid t_Grid;

// The mode decides both which axes a flood searches and which axes count in the distance. The two
// must agree, or the flood would rank candidates by an offset it cannot reduce.
enum e_Mode
{
  e_3D,
  e_Z,
  e_XY
};

// Returns the squared distance, so callers take the root only when they need voxels. Along z the x
// and y offsets are dropped, since candidates come from the same column; in the plane the z offset
// is dropped for the same reason.
double metric(e_Mode mode, const t_Seed &p, double cx, double cy, double cz)
{
  const double dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
  return mode == e_Z ? dz * dz : (mode == e_XY ? dx * dx + dy * dy : dx * dx + dy * dy + dz * dz);
}

// The GPU's passes on the CPU: each pass reads the previous grid only.
void floodModel(t_Grid &grid, const std::vector<t_Seed> &seeds, e_Mode mode)
{
  const int n[3] = {int(grid.xsize()), int(grid.ysize()), int(grid.zsize())};
  // An axis that is not searched keeps lo equal to hi below, so its loop runs once, on the cell's
  // own coordinate.
  const bool searched[3] = {mode != e_Z, mode != e_Z, mode != e_XY};
  // The longest side sets the strides for all axes, so on short axes the first passes find no
  // neighbour and only look at the cell itself.
  for (int s : CSGTreeDexelDistanceField::strides(std::max(n[0], std::max(n[1], n[2])))) {
    // The copy keeps a pass from reading cells it has already rewritten; without it, the result
    // would depend on the scan order.
    t_Grid in = grid;
    for (int z = 0; z < n[2]; ++z) {
      for (int y = 0; y < n[1]; ++y) {
        for (int x = 0; x < n[0]; ++x) {
          const int v[3] = {x, y, z};
          int lo[3], hi[3];
          for (int a = 0; a < 3; ++a) {
            lo[a] = hi[a] = v[a];
            if (searched[a]) {
              // A lower neighbour outside the grid is replaced by the cell itself rather than
              // clamped to 0, because the loops step by s from lo and must land on v. With n = 11
              // and s = 8, v = 9 visits 1 and 9, while v = 5 visits only 5.
              lo[a] = v[a] - s >= 0 ? v[a] - s : v[a];
              hi[a] = std::min(v[a] + s, n[a] - 1);
            }
          }
          float best = 1e16f;
          int closest = -1;
          for (int qz = lo[2]; qz <= hi[2]; qz += s) {
            for (int qy = lo[1]; qy <= hi[1]; qy += s) {
              for (int qx = lo[0]; qx <= hi[0]; qx += s) {
                const int c = in(qx, qy, qz);
                if (c < 0) {
                  continue;
                }
                // Measured from the cell's centre to the seed's real position, not to the centre
                // of the seed's cell. For cell (0, 0, 0) and a seed at (0.9, 0.5, 0.5) the 3D
                // value is 0.4 squared, 0.16.
                const float d2 = float(metric(mode, seeds[size_t(c)], x + 0.5, y + 0.5, z + 0.5));
                // The strict comparison keeps the first of several equally near candidates, so
                // ties depend on the visiting order. If every candidate is empty, closest stays -1
                // and the cell remains empty.
                if (d2 < best) {
                  best = d2;
                  closest = c;
                }
              }
            }
          }
          grid(x, y, z) = closest;
        }
      }
    }
  }
}

// A grid with `count` seeds in random cells (each cell holds the seed
// inside it).
void randomSeeds(std::mt19937 &rng, t_Grid &grid, std::vector<t_Seed> &seeds, int count)
{
  grid.fill(-1);
  seeds.clear();
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int k = 0; k < count; ++k) {
    const t_Seed p(u(rng) * grid.xsize(), u(rng) * grid.ysize(), u(rng) * grid.zsize());
    // A second seed in the same cell replaces the first one's index. The first stays in the
    // vector, where a brute-force search still finds it although no flood can.
    grid(int(p.x), int(p.y), int(p.z)) = int(seeds.size());
    seeds.push_back(p);
  }
}

// Shared fixture for the tests that need a context. The null check on s_Context keeps init from
// running again when a derived suite repeats the suite set-up.
class DistanceFieldGL : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (LibOrn::GLHelpers::Testing::ensureGLContext() && CSGTreeDexelDistanceField::s_Context == nullptr) {
      CSGTreeDexelDistanceField::init();
    }
  }
  // A fatal failure here makes googletest skip the test body, so no GL call is made without a
  // context.
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

// The first stride is the largest power of two not above the size: 100 starts at 64, and 64 starts
// at 64 itself. Size 0 gives no passes.
TEST(JumpFloodStrides, LargestPowerOfTwoThenHalving)
{
  EXPECT_EQ(CSGTreeDexelDistanceField::strides(64), (std::vector<int>{64, 32, 16, 8, 4, 2, 1}));
  EXPECT_EQ(CSGTreeDexelDistanceField::strides(100), (std::vector<int>{64, 32, 16, 8, 4, 2, 1}));
  EXPECT_EQ(CSGTreeDexelDistanceField::strides(8), (std::vector<int>{8, 4, 2, 1}));
  EXPECT_EQ(CSGTreeDexelDistanceField::strides(1), (std::vector<int>{1}));
  EXPECT_TRUE(CSGTreeDexelDistanceField::strides(0).empty());
}

TEST(DistanceFieldBytes, EncodingAroundTheSurfaceAndClamping)
{
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(0.0, 32.0f, true), 128);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(0.02, 32.0f, false), 128);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(1.0, 32.0f, false), 160);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(1.0, 32.0f, true), 96);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(127.0 / 32.0, 32.0f, true), 1);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(127.0 / 32.0, 32.0f, false), 255);
  EXPECT_EQ(CSGTreeDexelDistanceField::encode(3.96, 32.0f, false), 254);
  EXPECT_EQ(CSGTreeDexelDistanceField::automaticBorder(0.5f), 3);
  EXPECT_EQ(CSGTreeDexelDistanceField::automaticBorder(2.0f), 2);
}

// One parameter set: the search mode, the grid size in cells and the number of seeds to draw. The
// name becomes the test's suffix, so it has to be unique and alphanumeric.
struct t_FloodCase
{
  const char *name;
  e_Mode mode;
  int nx, ny, nz, seeds;
};

class JumpFloodGL : public DistanceFieldGL, public ::testing::WithParamInterface<t_FloodCase>
{
};

TEST_P(JumpFloodGL, MatchesTheCPUModelAndNearlyAlwaysTheNearestSeed)
{
  const t_FloodCase &c = GetParam();
  // A fixed generator seed makes each case repeatable; changing a seed count also changes the
  // positions drawn.
  std::mt19937 rng(77 + c.seeds);
  CSGTreeDexelDistanceField f;
  // With both flags false the flood searches all three axes.
  f.m_OnlyZ = c.mode == e_Z;
  f.m_OnlyXY = c.mode == e_XY;
  t_Grid grid;
  grid.allocate(uint32_t(c.nx), uint32_t(c.ny), uint32_t(c.nz));
  std::vector<t_Seed> seeds;
  randomSeeds(rng, grid, seeds, c.seeds);
  // Copied before the GPU flood overwrites grid, so both floods start from the same cells.
  t_Grid model = grid;
  testing::internal::CaptureStderr();
  f.jfa_gpu(grid, seeds);
  testing::internal::GetCapturedStderr();
  floodModel(model, seeds, c.mode);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  size_t differ = 0, notNearest = 0, cells = 0;
  double worst = 0.0;
  for (int z = 0; z < c.nz; ++z) {
    for (int y = 0; y < c.ny; ++y) {
      for (int x = 0; x < c.nx; ++x) {
        ++cells;
        const int g = grid(x, y, z), m = model(x, y, z);
        if (g < 0 || m < 0) {
          // Only where the mode reaches no seed at all (a column along z
          // without one).
          EXPECT_EQ(g, m);
          for (const t_Seed &s : seeds) {
            // An empty cell is legitimate only if no seed lies in its column. The 9 x 8 case has
            // 72 columns and 60 seeds, so at least 12 columns must stay empty.
            EXPECT_FALSE(c.mode == e_Z && int(s.x) == x && int(s.y) == y);
          }
          EXPECT_EQ(c.mode, e_Z);
          continue;
        }
        // Ties may fall either way in float: compare the distances.
        const double dg = metric(c.mode, seeds[size_t(g)], x + 0.5, y + 0.5, z + 0.5);
        const double dm = metric(c.mode, seeds[size_t(m)], x + 0.5, y + 0.5, z + 0.5);
        differ += std::fabs(dg - dm) > 1e-4;
        // Brute force, over the seeds the mode can reach.
        double best = 1e30;
        for (const t_Seed &s : seeds) {
          // Restricts the reference to the seeds the mode can reach; the metric ignores the
          // dropped axes, so a seed from another column or layer would otherwise look too near.
          if ((c.mode == e_Z && (int(s.x) != x || int(s.y) != y)) || (c.mode == e_XY && int(s.z) != z)) {
            continue;
          }
          best = std::min(best, metric(c.mode, s, x + 0.5, y + 0.5, z + 0.5));
        }
        if (dg > best + 1e-4) {
          ++notNearest;
          worst = std::max(worst, std::sqrt(dg) - std::sqrt(best));
        }
      }
    }
  }
  EXPECT_EQ(differ, 0u);
  // Jump flooding is approximate, so up to 2 % of the cells may hold a farther seed. Integer
  // division makes this strict for small grids: 23 * 17 * 11 = 4301 cells allow 86, a single cell
  // allows none.
  EXPECT_LE(notNearest, cells / 50) << "cells whose seed is not the nearest";
  EXPECT_LT(worst, 2.0) << "largest excess distance, voxels";
}

INSTANTIATE_TEST_SUITE_P(Modes, JumpFloodGL,
                         ::testing::Values(t_FloodCase{"Full3D", e_3D, 23, 17, 11, 40},
                                           t_FloodCase{"AlongZ", e_Z, 9, 8, 37, 60},
                                           t_FloodCase{"InTheXYPlane", e_XY, 31, 29, 5, 50},
                                           t_FloodCase{"ManyTiles", e_3D, 70, 66, 40, 300},
                                           t_FloodCase{"OneCell", e_3D, 1, 1, 1, 1}),
                         [](const ::testing::TestParamInfo<t_FloodCase> &i) {
                           return std::string(i.param.name);
                         });

TEST_F(DistanceFieldGL, AFloodWithoutSeedsLeavesEveryCellEmptyWithoutGLErrors)
{
  CSGTreeDexelDistanceField f;
  t_Grid grid;
  grid.allocate(8, 8, 8);
  grid.fill(-1);
  testing::internal::CaptureStderr();
  f.jfa_gpu(grid, {});
  testing::internal::GetCapturedStderr();
  for (uint32_t i = 0; i < grid.size(); ++i) {
    ASSERT_EQ(grid[int(i)], -1);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DistanceFieldGL, TheCPUFloodFindsSeedsInPlace)
{
  std::mt19937 rng(5);
  CSGTreeDexelDistanceField f;
  t_Grid grid;
  grid.allocate(12, 10, 9);
  std::vector<t_Seed> seeds;
  randomSeeds(rng, grid, seeds, 15);
  testing::internal::CaptureStderr();
  f.jfa_cpu(grid, seeds);
  const std::string dots = testing::internal::GetCapturedStderr();
  // The longest side, 12, gives the strides 8, 4, 2 and 1, which matches the four dots expected in
  // the log.
  EXPECT_NE(dots.find("....\n"), std::string::npos);
  size_t exact = 0;
  for (int z = 0; z < 9; ++z) {
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        double best = 1e30;
        for (const t_Seed &s : seeds) {
          best = std::min(best, metric(e_3D, s, x + 0.5, y + 0.5, z + 0.5));
        }
        exact +=
            std::fabs(metric(e_3D, seeds[size_t(grid(x, y, z))], x + 0.5, y + 0.5, z + 0.5) - best) < 1e-6;
      }
    }
  }
  // Of the 1080 cells at least 1058 must hold a nearest seed, so 22 may miss it.
  EXPECT_GE(exact, size_t(12 * 10 * 9 * 98 / 100));
}

TEST_F(DistanceFieldGL, SphereFieldFollowsTheExactDistance)
{
  const LibOrn::Math::Tuple<float, 3> centre(2.0f, -1.0f, 4.0f);
  t_CSGTreeHandle sphere = GLScenes::placed(csgtree_sphere(5.0f), centre.x, centre.y, centre.z);
  CSGTreeDexelDistanceField f;
  testing::internal::CaptureStderr();
  // The border of -1 asks for the automatic one, which is 3 voxels at a voxel size of 0.5.
  t_CSGTreeHandle node = f.run(sphere, 0.5f, -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("solid grid resolution : ("), std::string::npos);
  EXPECT_NE(log.find("indicator grid memory : "), std::string::npos);
  CSGTree_volume *volume = dynamic_cast<CSGTree_volume *>(node.raw());
  ASSERT_NE(volume, nullptr);
  const CSGTree_volume::t_Grid &bytes = *volume->m_InputVoxels;
  // The solid spans 20 voxels, the automatic border 3 on each side.
  for (uint32_t s : {bytes.xsize(), bytes.ysize(), bytes.zsize()}) {
    EXPECT_GE(s, 20u + 6u);
    EXPECT_LE(s, 21u + 6u);
  }
  size_t far = 0;
  for (uint32_t z = 0; z < bytes.zsize(); ++z) {
    for (uint32_t y = 0; y < bytes.ysize(); ++y) {
      for (uint32_t x = 0; x < bytes.xsize(); ++x) {
        // The sample's local position is its index times the voxel size, with no half-voxel
        // offset; the node's transform has to supply the rest of the placement.
        const LibOrn::Math::Tuple<float, 3> p =
            node->m_Transform.mulPoint(LibOrn::Math::Tuple<float, 3>(x * 0.5f, y * 0.5f, z * 0.5f));
        const LibOrn::Math::Tuple<float, 3> d = p - centre;
        const double signedDist = std::sqrt(double(d.x * d.x + d.y * d.y + d.z * d.z)) - 5.0;
        // The exact distance in the byte encoding, limited to 1 to 255. At the centre 128 - 160 =
        // -32 becomes 1; 1.5 outside the surface gives 176.
        const double expected = std::min(255.0, std::max(1.0, 128.0 + 32.0 * signedDist));
        const int b = bytes(int(x), int(y), int(z))[0];
        ASSERT_NE(b, 0) << x << " " << y << " " << z;
        // The tolerance of 16 steps is 0.5 in length at 32 steps per unit, which is one voxel.
        far += std::fabs(b - expected) > 16.0;
      }
    }
  }
  EXPECT_EQ(far, 0u);
}

TEST_F(DistanceFieldGL, ResolutionFormKeepsTheWholeGridAndScalesTheMatrix)
{
  CSGTreeDexelDistanceField f;
  f.m_OnlyXY = true;
  CSGTreeDexelDistanceField::t_Bytes out;
  LibOrn::Math::Matrix4x4<float> matrix;
  float vs = 0.0f;
  int res = 64;
  testing::internal::CaptureStderr();
  // Here the resolution is the input and the voxel size, passed as 0, is filled in by the call.
  // The scale 128 / 4 is again 32 steps per unit.
  f.run(GLScenes::sphere(), 3, 5, out, matrix, vs, res, 128.0f / 4.0f);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.xsize(), 64u);
  EXPECT_EQ(out.ysize(), 64u);
  EXPECT_EQ(out.zsize(), 64u);
  EXPECT_EQ(res, 64);
  EXPECT_GT(vs, 20.0f / 64.0f);
  for (int k = 0; k < 3; ++k) {
    // The three axes are scaled by (n - 1) / n, here 63 / 64 = 0.984375, while the homogeneous
    // entry checked below stays 1.
    EXPECT_FLOAT_EQ(matrix.at(k, k), 63.0f / 64.0f);
  }
  EXPECT_EQ(matrix.at(3, 3), 1.0f);
}

TEST_F(DistanceFieldGL, ZeroBorderKeepsTheLastInsideLayer)
{
  // A box of 4 x 4 x 4 voxels: with border 0 the output holds exactly its
  // voxels (the last inside layer included).
  CSGTreeDexelDistanceField f;
  CSGTreeDexelDistanceField::t_Bytes out;
  LibOrn::Math::Matrix4x4<float> matrix;
  float vs = 1.0f;
  int res = 0;
  testing::internal::CaptureStderr();
  // With res at 0 the voxel size passed in, 1, determines the grid.
  f.run(GLScenes::placed(csgtree_box(4.0f, true), 0.5f, 0.5f, 0.5f), 0, 0, out, matrix, vs, res, 32.0f);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.xsize(), 4u);
  EXPECT_EQ(out.ysize(), 4u);
  EXPECT_EQ(out.zsize(), 4u);
  for (uint32_t i = 0; i < out.size(); ++i) {
    EXPECT_LE(out[int(i)][0], 128) << i; // all inside or on the surface
  }
}

TEST_F(DistanceFieldGL, AnEmptySolidIsAnErrorNotACrash)
{
  // Boxes of side 2 set 5 apart along x cannot overlap, so the intersection has no volume.
  t_CSGTreeHandle scene = csgtree_intersection(GLScenes::placed(csgtree_box(2.0f, true), 0, 0, 0),
                                               GLScenes::placed(csgtree_box(2.0f, true), 5, 0, 0));
  CSGTreeDexelDistanceField f;
  testing::internal::CaptureStderr();
  EXPECT_THROW(f.run(scene, 0.5f, -1), LibOrn::Errors::Fatal);
  // EXPECT_THROW catches the exception, so the capture is still ended here; googletest allows only
  // one stderr capture at a time, and a later one would abort.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DistanceFieldGL, GridsAboveTheLimitAreRefusedBeforeAnyPass)
{
  CSGTreeDexelDistanceField f;
  CSGTreeDexelDistanceField::t_Bytes out;
  LibOrn::Math::Matrix4x4<float> matrix;
  float vs = 0.001f;
  int res = 0;
  testing::internal::CaptureStderr();
  EXPECT_THROW(f.run(GLScenes::cube(), 0, -1, out, matrix, vs, res, 32.0f), std::bad_array_new_length);
  testing::internal::GetCapturedStderr();
  // The voxel size and resolution are passed by reference, and a refused call must leave the
  // caller's values unchanged.
  EXPECT_EQ(vs, 0.001f);
  EXPECT_EQ(res, 0);
}

} // namespace
