// The compute programs against the host versions of their functions, and
// the passes' handling of frozen voxels and of voxels without a choice.

#include "SynthTestHelpers.h"

#include "libsynthesizer/Optimizer.h"
#include "libsynthesizer/SurfaceVoxelExtractor.h"
#include "libsynthesizer/SynthBuffer.h"
#include "libsynthesizer/SynthesisGLSL.h"
#include "libsynthesizer/SynthesizeShape.h"
#include "libsynthesizer/Synthesizer.h"

#include "AutoBindShader/synth_mirror_test.h"
#include "GLTestContext.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"
#include "LibOrn/Image/ImageFormat.h"

#include <gtest/gtest.h>

#include <cmath>

using lblsfsyn::Optimizer;
using lblsfsyn::t_Vec2;
using lblsfsyn::t_Vec3;
using LibOrn::GLHelpers::Testing::ensureGLContext;
namespace mirror = lblsfsyn::shaderMirror;

TEST(SynthesisShaders, HelperFunctionsMatchTheirHostVersions)
{
  ASSERT_TRUE(ensureGLContext());
  AutoBindShader::Compute<AutoBindShader::synth_mirror_test_precompiled> program;
  program.mathPiece = lblsfsyn::glsl::c_Math;
  program.planeLayerPiece = lblsfsyn::glsl::c_PlaneLayer;
  program.gridPiece = lblsfsyn::glsl::c_Volume;
  program.randomPiece = lblsfsyn::glsl::c_Random;
  program.init();
  qel::OpenGL::Buffer out;
  out.SetBufferType(GL_SHADER_STORAGE_BUFFER);
  out.Resize<uint32_t>(24);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, out.GetBufferId());
  program.begin();
  program.u_point.set(0.25f, 0.1f, 0.0f);
  program.u_plane.set(0.0f, 0.0f, 1.0f, 0.0f);
  program.u_layer.set(0.0f, 0.0f, 0.0f, 0.0f);
  program.u_scale.set(0.5f, 0.5f);
  program.run(LibOrn::Math::Tuple<int, 3>(1, 1, 1));
  program.end();
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  const std::vector<uint32_t> u = out.Read<uint32_t>(8);
  std::vector<float> f(16);
  {
    const std::vector<uint32_t> all = out.Read<uint32_t>(24);
    std::memcpy(f.data(), all.data() + 8, 16 * sizeof(float));
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  program.terminate();

  EXPECT_EQ(u[0], 7271263u);
  EXPECT_EQ(u[1], 1013904223u);
  EXPECT_EQ(u[2], 5253426u);
  EXPECT_FLOAT_EQ(f[0], 0.43340105f);
  uint32_t s = 0;
  EXPECT_EQ(mirror::lcg(s), 7271263u);
  EXPECT_EQ(mirror::lcg(s), 5253426u);
  EXPECT_EQ(u[3], mirror::tea(1, 2));
  EXPECT_EQ(t_Vec3(f[1], f[2], f[3]), t_Vec3(0.25f, -0.25f, 0.25f));
  EXPECT_EQ(mirror::IDToPosition(5, 2), t_Vec3(0.25f, -0.25f, 0.25f));
  EXPECT_NEAR(f[4], -0.2f, 1e-6);
  EXPECT_NEAR(f[5], 0.5f, 1e-6);
  const t_Vec2 uv = mirror::ProjectToPlaneLayer(t_Vec3(0.25f, 0.1f, 0.0f),
                                                lblsfsyn::Plane(t_Vec3(0, 0, 0), t_Vec3(0, 0, 1)),
                                                lblsfsyn::Layer(), t_Vec2(0.5f, 0.5f));
  EXPECT_NEAR(uv.x, -0.2f, 1e-6);
  EXPECT_NEAR(uv.y, 0.5f, 1e-6);
  // A direction within 0.8 radians of the normal, of unit length.
  const t_Vec3 d(f[6], f[7], f[8]);
  EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5);
  EXPECT_GE((d.x * 1 + d.y * 2 + d.z * 3) / std::sqrt(14.0f), std::cos(0.8f) - 1e-5f);
}

namespace {

// An optimiser over the surface of a box at level 3, a 16 x 16 two-tone
// exemplar, planes and layers, states reset.
struct PassFixture
{
  Optimizer o;
  PassFixture()
  {
    SurfaceVoxelExtractor e;
    const auto extracted = e.Extract(*synthtest::boxMesh(0, 1), 8);
    std::vector<lblsfsyn::Voxel2> voxels;
    for (const auto &v : extracted) {
      const int x = int(v.position.x * 8), y = int(v.position.y * 8), z = int(v.position.z * 8);
      lblsfsyn::Voxel2 w;
      w.id = x + 8 * (y + 8 * z);
      w.normal = t_Vec3(v.normal.x, v.normal.y, v.normal.z);
      voxels.push_back(w);
    }
    o.InitVoxels(voxels, 3);
    Optimizer::t_ColorImage ex(16, 16);
    Optimizer::t_FillImage fill(16, 16);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const unsigned char c = x < 8 ? 255 : 0;
        ex.pixel(x, y) = Optimizer::t_ColorImage::t_Pixel(c, 0, 255 - c);
        fill.pixel(x, y)[0] = x < 8 ? 0.8f : 0.2f;
      }
    }
    o.SetMeasures(100, 50);
    o.InitExemplar(ex, fill, 0.05f);
    o.InitPlanes();
    o.ResetStates();
  }
  static Optimizer::OptimizationSetting setting()
  {
    return Optimizer::OptimizationSetting{20, 100, 50, 10, 40, 0};
  }
  // Begin, the root level at random, then levels 1 to 3, each upsampled,
  // randomised by `randomness` and optimised twice; End.
  void run(float randomness)
  {
    o.Begin();
    o.Randomize(1.0f);
    for (int k = 1; k <= 3; ++k) {
      o.Upsample(k);
      o.Randomize(randomness);
      o.Optimize(setting());
      o.Optimize(setting());
    }
    o.End();
  }
};

bool valid(const Optimizer::t_Choice &c)
{
  return c.x >= 0 && c.x < 26 && c.y >= 0 && c.y < 16384;
}

} // namespace

TEST(SynthesisShaders, FrozenVoxelsKeepChoiceAndSeedAndRandomnessOneChoosesForAllOthers)
{
  ASSERT_TRUE(ensureGLContext());
  PassFixture fx;
  Optimizer &o = fx.o;
  o.SetRoot(Optimizer::t_Choice(0, 0));
  const Optimizer::RangeDescriptor finest = o.Levels()[3];
  for (int32_t g = finest.offset; g < finest.offset + finest.count; g += 3) {
    o.States()[size_t(g)] = Optimizer::VoxelState{Optimizer::t_Choice(5, 77), 4242u + uint32_t(g), 1};
  }
  const std::vector<Optimizer::VoxelState> before = o.States();
  fx.run(1.0f);
  EXPECT_EQ(o.ActiveLevel(), 3);
  int frozen = 0;
  for (int32_t g = finest.offset; g < finest.offset + finest.count; ++g) {
    const auto &s = o.States()[size_t(g)];
    if ((g - finest.offset) % 3 == 0) {
      ++frozen;
      EXPECT_EQ(s.choice, Optimizer::t_Choice(5, 77));
      EXPECT_EQ(s.randomSeed, before[size_t(g)].randomSeed);
    } else {
      EXPECT_TRUE(valid(s.choice)) << g;
      EXPECT_NE(s.randomSeed, before[size_t(g)].randomSeed);
    }
  }
  EXPECT_GT(frozen, 50);
  const auto uvs = o.GetUVs(3); // frozen voxels get their UVs too
  EXPECT_NE(uvs[0].x, 0.0f);
  EXPECT_GT(o.GetTotals().optimizeMs + o.GetTotals().randomizeMs + o.GetTotals().upsampleMs, 0u);
}

TEST(SynthesisShaders, VoxelsAndNeighboursWithoutAChoiceNeitherCrashNorReadPlanes)
{
  ASSERT_TRUE(ensureGLContext());
  PassFixture fx;
  Optimizer &o = fx.o;
  o.SetRoot(Optimizer::t_Choice(0, 0));
  o.States()[size_t(o.Levels()[0].offset)].choice = Optimizer::t_Choice(-1, -1);
  o.Begin();
  for (int k = 1; k <= 3; ++k) {
    o.Upsample(k);
  }
  o.End();
  // Nothing was chosen: every UV is (0, 0), never a projection through planes[-1].
  for (int k = 0; k <= 3; ++k) {
    for (const t_Vec2 &uv : o.GetUVs(k)) {
      ASSERT_EQ(uv.x, 0.0f);
      ASSERT_EQ(uv.y, 0.0f);
    }
    for (const auto &c : o.GetChoices(k)) {
      ASSERT_EQ(c, Optimizer::t_Choice(-1, -1));
    }
  }
  // Optimising among neighbours without choices: every voxel ends with a
  // valid choice or none, never an index out of the tables.
  o.Begin();
  o.Optimize(PassFixture::setting());
  o.End();
  int chosen = 0;
  for (const auto &c : o.GetChoices(3)) {
    EXPECT_TRUE(valid(c) || c == Optimizer::t_Choice(-1, -1));
    chosen += valid(c) ? 1 : 0;
  }
  EXPECT_GT(chosen, 0);
}

struct t_ChoiceCase
{
  const char *name;
  bool box; // the unit box, else a 20 mm sphere
  int level;
  bool colours; // the noise exemplar in colour, else stripes binarised
  uint32_t hash;
};

void PrintTo(const t_ChoiceCase &c, std::ostream *os)
{
  *os << c.name;
}

class TabulatedPasses : public ::testing::TestWithParam<t_ChoiceCase>
{
};

// The hashes are those of the passes as first written, each of the 128
// candidates projecting and sampling every neighbour's own terms again and
// reading the records from storage, then a pairwise reduction.  Tabulating
// the terms that do not depend on the candidate and reading records as
// texels must leave every choice of every level as it was.
TEST_P(TabulatedPasses, ChooseAsTheDirectPassesDid)
{
  ASSERT_TRUE(ensureGLContext());
  const t_ChoiceCase &c = GetParam();
  synthtest::TempDir dir;
  const std::string exemplar = dir.path + "exemplar.png";
  if (c.colours) {
    LibOrn::Image::ImageRGB img = synthtest::noise(32, 32);
    LibOrn::Image::saveImage(exemplar.c_str(), &img);
  } else {
    synthtest::writeStripes(exemplar, 64, 64, 6);
  }
  Synthesizer s;
  t_CSGTreeHandle sphere = synthtest::sphereNode(20.0f);
  s.init(c.box ? synthtest::boxMesh(0, 1) : synthesisMesh(*sphere.raw()), exemplar, c.level, c.colours);
  s.synthesize();
  EXPECT_EQ(synthtest::choicesHash(s.GetOptimizer(), c.level), c.hash) << std::hex << c.hash;
}

INSTANTIATE_TEST_SUITE_P(Synthesis, TabulatedPasses,
                         ::testing::Values(t_ChoiceCase{"SphereStripesLevel5", false, 5, false, 0x09516779u},
                                           t_ChoiceCase{"BoxNoiseColoursLevel4", true, 4, true, 0x38793bfdu}),
                         [](const ::testing::TestParamInfo<t_ChoiceCase> &i) {
                           return std::string(i.param.name);
                         });

TEST(SynthesisShaders, ABatchOptimisedInRunsChoosesAsInOne)
{
  ASSERT_TRUE(ensureGLContext());
  std::vector<Optimizer::VoxelState> states[2];
  for (int split = 0; split < 2; ++split) {
    PassFixture fx;
    Optimizer &o = fx.o;
    // One voxel a run: the table of each run starts at its own voxel's list.
    o.SetTableTexelLimit(split ? 1 : int64_t(1) << 21);
    o.SetRoot(Optimizer::t_Choice(0, 0));
    fx.run(0.5f);
    states[split] = o.States();
  }
  ASSERT_EQ(states[0].size(), states[1].size());
  for (size_t g = 0; g < states[0].size(); ++g) {
    ASSERT_EQ(states[0][g].choice, states[1][g].choice) << g;
    ASSERT_EQ(states[0][g].randomSeed, states[1][g].randomSeed) << g;
  }
}
