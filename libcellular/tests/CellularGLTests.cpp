// The GPU pieces without a script: 3D textures and their counted GPU
// copies, the voxel smoothing filter, the density fields of a tree and the
// cellular texture generator.

#include "GLTestContext.h"

#include "libcellular/DensityFields.h"
#include "libcellular/LibCellTex.h"

#include "libcsgtree_lua/LuaImplicit.h"
#include "libcsgtree_lua/LuaTex3d.h"

#include "libcsgtree/CSGTree_implicit.h"
#include "libcsgtree/SceneMesh.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

using LibOrn::Math::v3f;

namespace {

class CellularGL : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext()); }
};

std::string fatalOf(const std::function<void()> &f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "";
}

LibOrn::Math::Tuple<unsigned char, 1> at(const t_DensityGrid &g, int x, int y, int z)
{
  return g.raw()[size_t(x) + g.xsize() * (size_t(y) + g.ysize() * size_t(z))];
}

TEST_F(CellularGL, TexelsAreStoredAsTheTypeSaysAndOnlyInside)
{
  lua_Texture3d r8(2, 2, 2, lua_Texture3d::e_r8f);
  struct
  {
    float value;
    int byte;
  } cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {0.2f, 51}};
  for (const auto &c : cases) {
    r8.set(1, 1, 1, lua_Vector(c.value, 0, 0, 0));
    EXPECT_EQ(int(r8.m_Shadowed[7]), c.byte) << c.value;
  }
  lua_Texture3d rgb(1, 1, 1, lua_Texture3d::e_rgb8f);
  rgb.set(0, 0, 0, lua_Vector(1, 0, 0, 1));
  EXPECT_EQ(std::vector<unsigned char>(rgb.m_Shadowed.begin(), rgb.m_Shadowed.end()),
            (std::vector<unsigned char>{255, 0, 0, 0}));
  lua_Texture3d f(3, 5, 7, lua_Texture3d::e_r32f);
  EXPECT_EQ(f.w() * 100 + f.h() * 10 + f.d(), 357);
  EXPECT_EQ(f.m_Shadowed.size(), 3u * 5u * 7u * 4u);
  for (int x : {2, -1}) {
    EXPECT_EQ(fatalOf([&] { r8.set(x == 2 ? 2 : 0, x == 2 ? 0 : -1, 0, lua_Vector()); }),
              "Texture3D: access out of bounds");
  }
  EXPECT_EQ(fatalOf([] { lua_Texture3d t(1, 1, 1, 6); }), "Texture3d: unkonwn type");
  EXPECT_EQ(fatalOf([] { lua_Texture3d t(1, 1, 1, -1); }), "Texture3d: unkonwn type");
}

TEST_F(CellularGL, NegativeAndOverflowingSizesAreRefusedBeforeAnyBuffer)
{
  for (const auto &size : std::vector<std::vector<int>>{
           {-1, 2, 2}, {2, 2, -5}, {65536, 65536, 65536}, {2147483647, 2147483647, 2}, {1024, 1024, 1024}}) {
    EXPECT_EQ(fatalOf([&] { lua_Texture3d t(size[0], size[1], size[2], lua_Texture3d::e_rgba32f); }),
              "[tex3d] could not create 3d texture")
        << size[0] << " " << size[1] << " " << size[2];
  }
  EXPECT_EQ(fatalOf([] { delete lua_tex3d<lua_Texture3d::e_r8f>(-3, 1, 1); }),
            "[tex3d] could not create 3d texture");
  lua_Texture3d empty(0, 4, 4, lua_Texture3d::e_r8f);
  EXPECT_EQ(fatalOf([&] { empty.set(0, 0, 0, lua_Vector()); }), "Texture3D: access out of bounds");
}

TEST_F(CellularGL, CommitUploadsOnceAndTheGPUCopyOutlivesTheScriptTexture)
{
  CSGTree_implicit impl("", v3f(0, 0, 0), v3f(1, 1, 1));
  GLuint name = 0;
  {
    lua_Texture3d t(2, 1, 1, lua_Texture3d::e_r8f);
    t.set(1, 0, 0, lua_Vector(1, 0, 0, 0));
    EXPECT_TRUE(t.m_Dirty);
    t.commit();
    EXPECT_FALSE(t.m_Dirty);
    unsigned char read[2] = {7, 7};
    glBindTexture(GL_TEXTURE_3D, t.m_Texture->texture());
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(int(read[0]), 0);
    EXPECT_EQ(int(read[1]), 255);
    name = t.m_Texture->texture();
    impl.m_Textures3d["t"] = t.m_Texture;
  }
  // The implicit's counted reference keeps the texture; the last reference
  // deletes it.
  EXPECT_TRUE(glIsTexture(name));
  impl.m_Textures3d.clear();
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(CellularGL, SmoothingSpreadsOneVoxelIntoABlockPassByPass)
{
  CSGTree_volume::t_Grid grid;
  grid.allocate(7, 7, 7);
  grid.fill(CSGTree_volume::t_Voxel(255));
  auto voxel = [&](int x, int y, int z) -> int { return grid.raw()[x + 7 * (y + 7 * z)][0]; };
  grid.raw()[3 + 7 * (3 + 7 * 3)][0] = 0;
  CSGTree_volume::t_Grid once = grid;
  smooth_voxel_grid(once, 1);
  EXPECT_EQ(memcmp(once.raw(), grid.raw(), 343), 0);
  smooth_voxel_grid(grid, 3);
  int block = 0, rest = 0;
  for (int z = 0; z < 7; ++z) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) {
        const bool inside = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1 && std::abs(z - 3) <= 1;
        (inside ? block : rest) += (voxel(x, y, z) == (inside ? 246 : 255)) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(block, 27);
  EXPECT_EQ(rest, 343 - 27);
  // Even widths reach one voxel further up (x: 128 on voxels 1 and 2; the
  // y and z passes over lines of one voxel halve the material twice more).
  CSGTree_volume::t_Grid line;
  line.allocate(5, 1, 1);
  line.fill(CSGTree_volume::t_Voxel(255));
  line.raw()[2][0] = 0;
  smooth_voxel_grid(line, 2);
  const int expected[5] = {255, 224, 224, 255, 255};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(int(line.raw()[x][0]), expected[x]) << x;
  }
}

TEST_F(CellularGL, DistanceDensityRampsFromTheSurfaceInwards)
{
  t_DensityGrid grid;
  LibOrn::Geometry::AAB<3, float> box;
  const int n =
      compute_distance_density_field(csgtree_sphere(10.0f), 0, 2.0f, 20.0f, 80.0f, false, false, grid, box);
  EXPECT_EQ(n, 64);
  ASSERT_EQ(grid.xsize() * grid.ysize() * grid.zsize(), 64u * 64u * 64u);
  EXPECT_LT(box.mins.x, -9.0f);
  EXPECT_GT(box.maxs.x, 9.0f);
  auto cell = [&](float x, float y, float z) {
    const v3f e = box.maxs - box.mins;
    return int(at(grid, int((x - box.mins.x) / e.x * 64), int((y - box.mins.y) / e.y * 64),
                  int((z - box.mins.z) / e.z * 64))[0]);
  };
  EXPECT_EQ(cell(0, 0, 0), 52);      // deep inside
  EXPECT_EQ(cell(0, 0, 5), 52);      // 5 mm inside
  EXPECT_EQ(cell(11.5f, 0, 0), 204); // outside
  EXPECT_EQ(cell(0, 11.5f, 0), 204);
  EXPECT_EQ(densityByte(150.0f), 255);
  EXPECT_EQ(densityByte(-5.0f), 0);
}

TEST_F(CellularGL, CoverDensityRaisesTheBandUnderUpwardFacesOnly)
{
  // An upright cylinder of radius 10 from z = 0 to 20.
  t_CSGTreeHandle cyl = csgtree_cone(10.0f, 10.0f, 20.0f, false);
  t_DensityGrid grid;
  LibOrn::Geometry::AAB<3, float> box;
  compute_cover_density_field(cyl, 0, 2.0f, 1.0f, 20.0f, 80.0f, grid, box);
  ASSERT_EQ(grid.xsize(), 64u);
  const v3f e = box.maxs - box.mins;
  auto cell = [&](float x, float y, float z) {
    return int(at(grid, int((x - box.mins.x) / e.x * 64), int((y - box.mins.y) / e.y * 64),
                  int((z - box.mins.z) / e.z * 64))[0]);
  };
  const int base = densityByte(20.0f), cover = densityByte(80.0f);
  EXPECT_EQ(cell(0, 0, 19.0f), cover);   // 1 mm under the top face
  EXPECT_EQ(cell(0, 0, 5.0f), base);     // lower half
  EXPECT_EQ(cell(0, 0, 10.5f), base);    // deep, middle
  EXPECT_EQ(cell(9.3f, 0, 10.0f), base); // by the side wall
  // Thickness plus transition of 0 has no finite scale.
  EXPECT_EQ(
      fatalOf([&] { compute_cover_density_field(cyl, 0, 0.0f, 0.0f, 20, 80, grid, box); }).substr(0, 30),
      "[compute_cover_density_field] ");
  EXPECT_EQ(fatalOf([&] {
              compute_distance_density_field(cyl, 0, 0.0f, 20, 80, false, false, grid, box);
            }).substr(0, 33),
            "[compute_distance_density_field] ");
}

TEST(CellTexLevels, DensityChoosesTheRootLevelAndTheFill)
{
  struct
  {
    float density;
    int p0;
    float g;
  } cases[] = {{0.5f, 3, 0.675f}, {1.0f, 3, 1.0f},  {1.9f, 3, 1.0f},   {2.0f, 4, 1.0f},
               {3.0f, 5, 1.0f},   {10.0f, 5, 1.0f}, {-1.0f, 3, 0.35f}, {0.0f, 3, 0.35f}};
  for (const auto &c : cases) {
    int p0 = 0;
    float g = 0;
    LibCellTex::levelsOf(c.density, p0, g);
    EXPECT_EQ(p0, c.p0) << c.density;
    EXPECT_NEAR(g, c.g, 1e-6f) << c.density;
  }
}

// Samples in a new R32F buffer.
LibCellTex::t_BufferPtr samples(const std::vector<float> &xyz)
{
  LibCellTex::t_BufferPtr b(new LibOrn::GLHelpers::GLTexBuffer(unsigned(xyz.size() * 4), GL_R32F));
  glBindBuffer(GL_TEXTURE_BUFFER, b->glId());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(xyz.size() * 4), xyz.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  return b;
}

TEST_F(CellularGL, AGeneratorNeedsABoxWithExtent)
{
  LibCellTex::t_Fragments none;
  const LibCellTex::t_Box flat(v3f(1, 1, 1), v3f(1, 1, 1));
  const LibCellTex::t_Box empty;
  for (const auto &box : {flat, empty}) {
    EXPECT_EQ(fatalOf([&] { LibCellTex g(box, 1.0f, none); }),
              "[LibCellTex] the sample box is empty or has no extent");
  }
  // A box 10 x 4 x 2 around (5, 0, 0) at density 1: S = 0.095.
  LibCellTex g(LibCellTex::t_Box(v3f(0, -2, -1), v3f(10, 2, 1)), 1.0f, none);
  const v3f p = g.m_BoxTrsf.mulPoint(v3f(10, 2, 1));
  EXPECT_NEAR(p.x, 0.475f, 1e-6f);
  EXPECT_NEAR(p.y, 0.19f, 1e-6f);
  EXPECT_NEAR(p.z, 0.095f, 1e-6f);
  g.Reset();
  EXPECT_EQ(g.readInt(g.m_NextCentroid, 0), 0);
  EXPECT_EQ(g.readInt(g.m_NodeAllocator, 0), 0);
  g.Buildtree();
  EXPECT_EQ(g.numCentroids(), 0);
}

TEST_F(CellularGL, ASiteOfOneSampleGetsAnUpwardNormalAndSitesRelaxToTheirSamples)
{
  // One lone sample, and a cluster of four on the plane x = 8 in another cell.
  const std::vector<float> xyz = {1, 1, 1, 8, 5, 5, 8, 5.2f, 5, 8, 5, 5.2f, 8, 5.2f, 5.2f};
  LibCellTex::t_Fragments in = {{samples(xyz), 5}};
  LibCellTex g(LibCellTex::t_Box(v3f(0, 0, 0), v3f(10, 10, 10)), 1.0f, in);
  g.Reset();
  testing::internal::CaptureStderr();
  g.Buildtree();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("allocated node memory = 512 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("m_NumCentroids = 2"), std::string::npos) << log;
  for (int i = 0; i < 4; ++i) {
    g.Iter();
  }
  LibOrn::Memory::Array::Array<LibCellTex::t_centroid> sites;
  LibOrn::Math::Matrix4x4<float> M;
  float scale = 0;
  g.GetCentroids(sites, M, scale);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(scale, 1.0f);
  int checked = 0;
  for (uint32_t i = 0; i < sites.size(); ++i) {
    const LibCellTex::t_centroid &s = sites[int(i)];
    const v3f p = M.mulPoint(v3f(s.center[0], s.center[1], s.center[2]));
    if (p.x < 4) {
      EXPECT_NEAR(p.x, 1.0f, 5e-3f);
      EXPECT_NEAR(p.y, 1.0f, 5e-3f);
      EXPECT_EQ(s.normal[2], 1.0f); // no plane: (0, 0, 1)
      ++checked;
    } else {
      EXPECT_NEAR(p.x, 8.0f, 5e-3f);
      EXPECT_NEAR(p.y, 5.1f, 5e-3f);
      EXPECT_NEAR(std::fabs(s.normal[0]), 1.0f, 1e-3f);
      ++checked;
    }
    EXPECT_FALSE(std::isnan(s.normal[0]));
  }
  EXPECT_EQ(checked, 2);
}

TEST_F(CellularGL, MoreCellsThanSitesIsAnErrorAndNothingIsReadPastThePool)
{
  std::vector<float> xyz;
  for (int i = 0; i < 20; ++i) {
    xyz.insert(xyz.end(), {0.5f + float(i), 0.5f, 0.5f});
  }
  LibCellTex::t_Fragments in = {{samples(xyz), 20}};
  LibCellTex g(LibCellTex::t_Box(v3f(0, 0, 0), v3f(20, 1, 1)), 1.0f, in);
  g.m_CentroidsPoolSize = 8;
  g.Reset();
  EXPECT_EQ(fatalOf([&] { g.Buildtree(); }).substr(0, 13), "[LibCellTex] ");
  LibOrn::Memory::Array::Array<LibCellTex::t_centroid> sites;
  LibOrn::Math::Matrix4x4<float> M;
  float scale = 0;
  g.m_NumCentroids = 100; // as a failed build might leave it
  g.GetCentroids(sites, M, scale);
  EXPECT_EQ(sites.size(), 7u);
}

// A unit square of two triangles in the plane z = 0.
LibCellTex::t_MeshPtr unitSquare()
{
  LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> m(newSceneMesh(4, 2));
  m->posAt(0) = v3f(0, 0, 0);
  m->posAt(1) = v3f(1, 0, 0);
  m->posAt(2) = v3f(1, 1, 0);
  m->posAt(3) = v3f(0, 1, 0);
  m->triangleAt(0) = LibOrn::Math::v3u(0, 1, 2);
  m->triangleAt(1) = LibOrn::Math::v3u(0, 2, 3);
  return LibCellTex::t_MeshPtr(new LibCellTex::t_MeshRenderer(m.raw()));
}

TEST_F(CellularGL, AMeshIsRasterisedFromTheAxisItFacesInEveryTile)
{
  // A 10 mm square placed by the transform across the middle of a 10 mm
  // cube, facing z, then x: rasterised from the view it faces, it covers
  // about 32 x 32 leaf cells, in one tile or in four at a quarter of the
  // resolution, and every site lies on it with its normal.
  typedef LibOrn::Math::Matrix4x4<float> t_Matrix;
  const t_Matrix place = t_Matrix::translation(v3f(0, 0, 5)) * t_Matrix::scale(10.0f);
  const t_Matrix facingX = t_Matrix::translation(v3f(5, 0, 0)) *
                           t_Matrix::rotation(v3f(0, 1, 0), float(M_PI / 2)) *
                           t_Matrix::translation(v3f(-10, 0, 0)) * t_Matrix::scale(10.0f);
  const LibCellTex::t_Box box(v3f(0, 0, 0), v3f(10, 10, 10));
  struct t_Case
  {
    t_Matrix trsf;
    int axis;
    int tiles;
    int res;
  };
  for (const t_Case &c : {t_Case{place, 2, 1, 256}, t_Case{facingX, 0, 1, 256}, t_Case{place, 2, 2, 128}}) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << ", " << c.tiles << " tiles " << c.res);
    LibCellTex g(unitSquare(), box, 1.0f, c.trsf);
    g.m_Resolution = c.res;
    g.m_NumTiles = c.tiles;
    g.Reset();
    testing::internal::CaptureStderr();
    g.Buildtree();
    testing::internal::GetCapturedStderr();
    EXPECT_GE(g.numCentroids(), 900);
    EXPECT_LE(g.numCentroids(), 1100);
    for (int i = 0; i < 4; ++i) {
      g.Iter();
    }
    LibOrn::Memory::Array::Array<LibCellTex::t_centroid> sites;
    t_Matrix M;
    float scale = 0;
    g.GetCentroids(sites, M, scale);
    int onPlane = 0, empty = 0;
    for (uint32_t i = 0; i < sites.size(); ++i) {
      const LibCellTex::t_centroid &s = sites[int(i)];
      if (s.center[0] == 0.0f && s.center[1] == 0.0f && s.center[2] == 0.0f) {
        ++empty; // a site that lost all its samples to its neighbours
        continue;
      }
      const v3f p = M.mulPoint(v3f(s.center[0], s.center[1], s.center[2]));
      const float q[3] = {p.x, p.y, p.z};
      onPlane += std::fabs(q[c.axis] - 5.0f) < 0.01f && std::fabs(std::fabs(s.normal[c.axis]) - 1.0f) < 1e-3f;
    }
    EXPECT_EQ(onPlane + empty, int(sites.size()));
    EXPECT_LT(empty * 5, int(sites.size()));
  }
}

TEST_F(CellularGL, StepsOverCapturedSamplesAddWhatTheRasterStepsAdd)
{
  // A wavy sheet 0.1 mm apart over a 10 mm box (a few dozen samples a leaf
  // cell, sites with neighbours in every direction) and a row of samples
  // past the box's side, outside the tree's cube: they own no site (site 0)
  // but still go to the nearest site around them.  The steps over the
  // captured samples must add the very sums the raster program adds, step
  // by step, in chunks of any size.
  std::vector<float> xyz;
  for (int i = 0; i <= 100; ++i) {
    for (int j = 0; j <= 100; ++j) {
      const float x = 0.1f * float(i), y = 0.1f * float(j);
      xyz.insert(xyz.end(), {x, y, 5.0f + 2.0f * std::sin(x) * std::cos(y)});
    }
  }
  for (int j = 0; j < 20; ++j) {
    xyz.insert(xyz.end(), {10.6f, 0.5f * float(j), 5.0f});
  }
  const int n = int(xyz.size() / 3);
  const LibCellTex::t_Box box(v3f(0, 0, 0), v3f(10, 10, 10));
  for (int chunk : {64, 5, 1}) {
    SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
    LibCellTex g(box, 1.0f, {{samples(xyz), n}});
    g.m_ChunkSize = chunk;
    g.Reset();
    testing::internal::CaptureStderr();
    g.Buildtree();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g.numCapturedSamples(), n);
    ASSERT_GT(g.numCentroids(), 300);
    const int words = (g.numCentroids() + 1) * 11;
    std::vector<int> drawn(static_cast<size_t>(words)), captured(static_cast<size_t>(words));
    for (int step = 0; step < 6; ++step) {
      g.Clear(g.m_AccumCenter, words * 4);
      g.Raster();
      g.readInts(g.m_AccumCenter, 0, words, drawn.data());
      g.Iter(); // the update reads the sums and leaves them
      g.readInts(g.m_AccumCenter, 0, words, captured.data());
      ASSERT_EQ(drawn, captured) << "step " << step;
    }
  }
  // Past the bound nothing is captured and the steps draw the samples.
  LibCellTex g(box, 1.0f, {{samples(xyz), n}});
  g.m_MaxCapturedSamples = n - 1;
  g.Reset();
  testing::internal::CaptureStderr();
  g.Buildtree();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.numCapturedSamples(), 0);
}

} // namespace
