// The optimiser's tables: exemplar pyramids, hierarchy, planes and layers.

#include "SynthTestHelpers.h"

#include "libsynthesizer/Optimizer.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>

using lblsfsyn::Optimizer;
using lblsfsyn::t_Vec3;
using LibOrn::GLHelpers::Testing::ensureGLContext;

namespace {

// The id is the packed cell index, x + R * (y + R * z), with R = 2^level.
lblsfsyn::Voxel2 voxel(int id, const t_Vec3 &n)
{
  lblsfsyn::Voxel2 v;
  v.id = id;
  v.normal = n;
  return v;
}

} // namespace

// Checks each pyramid level against the one above it, then a second exemplar of another shape on
// the same optimizer, and finally the small integer helpers.
TEST(SynthesisOptimizer, ExemplarPyramidsAreBoxAveragesDownToTheLastRow)
{
  ASSERT_TRUE(ensureGLContext());
  Optimizer o;
  const Optimizer::t_ColorImage ex = synthtest::noise(256, 256);
  o.InitExemplar(ex, Optimizer::t_FillImage(256, 256, 0.25f), 0.05f);
  // Halving 256 down to 1 gives nine images, 256 to 1 inclusive.
  ASSERT_EQ(o.ColorPyramidSize(), 9u);
  EXPECT_EQ(o.TextureSlots(), 9u);
  for (size_t k = 1; k < 9; ++k) {
    const auto &prev = o.ColorPyramid(k - 1);
    const auto &img = o.ColorPyramid(k);
    ASSERT_EQ(img.w(), 256u >> k);
    // The steps of 7 and 5 sample the larger images and still visit pixel (0, 0) of the smallest.
    for (uint32_t y = 0; y < img.h(); y += 7) {
      for (uint32_t x = 0; x < img.w(); x += 5) {
        for (int c = 0; c < 3; ++c) {
          const float avg =
              (float(prev.pixel(2 * x, 2 * y)[c]) + float(prev.pixel(2 * x + 1, 2 * y)[c]) +
               float(prev.pixel(2 * x, 2 * y + 1)[c]) + float(prev.pixel(2 * x + 1, 2 * y + 1)[c])) /
              4.0f;
          // One unit of tolerance leaves the rounding of the average open.
          EXPECT_NEAR(float(img.pixel(x, y)[c]), std::floor(avg), 1.0f);
        }
      }
    }
    // Averaging a constant image must return the constant at each level.
    EXPECT_FLOAT_EQ(o.FillPyramid(k).pixel(0, 0)[0], 0.25f);
  }

  // The shorter side ends the pyramid: 64 halves to 1 in seven images, where the longer side is
  // still 4. The nine texture slots of the first exemplar remain, but slot 7 no longer holds a
  // texture.
  o.InitExemplar(synthtest::noise(256, 64), Optimizer::t_FillImage(256, 64, 1.0f), 0.05f);
  EXPECT_EQ(o.TextureSlots(), 9u);
  ASSERT_EQ(o.ColorPyramidSize(), 7u);
  EXPECT_EQ(o.ColorPyramid(6).w(), 4u);
  EXPECT_EQ(o.ColorPyramid(6).h(), 1u);
  EXPECT_TRUE(o.HasColorTexture(6));
  EXPECT_FALSE(o.HasColorTexture(7));

  // Either image being empty is refused, the colours here and the fill image in the next check.
  EXPECT_THROW(o.InitExemplar(Optimizer::t_ColorImage(0, 0), Optimizer::t_FillImage(4, 4), 0.05f),
               LibOrn::Errors::Fatal);
  EXPECT_THROW(o.InitExemplar(synthtest::noise(4, 4), Optimizer::t_FillImage(0, 0), 0.05f),
               LibOrn::Errors::Fatal);
  // Zero has no set bit and reports -1, while -1 has all 32 bits set, so its highest is bit 31.
  EXPECT_EQ(lblsfsyn::highestBitSet(0), -1);
  EXPECT_EQ(lblsfsyn::highestBitSet(-1), 31);
  EXPECT_EQ(lblsfsyn::bitCount(-1), 32);
  // Negative coordinates wrap from the far end: -1 in a row of 4 is 3.
  EXPECT_EQ(lblsfsyn::sampleRepeat(-1, 4), 3);
}

// The smallest hierarchy with a neighbour relation, small enough to check its tables entry by
// entry.
TEST(SynthesisOptimizer, TwoVoxelsMakeTwoBatchesARootAndMutualNeighbours)
{
  ASSERT_TRUE(ensureGLContext());
  Optimizer o;
  // At level 1 the grid has two cells per side, so id 0 is cell (0, 0, 0) and id 7 is (1, 1, 1).
  // They touch only at a corner and still count as neighbours.
  o.InitVoxels({voxel(0, t_Vec3(1, 0, 0)), voxel(7, t_Vec3(0, 1, 0))}, 1);
  ASSERT_EQ(o.Levels().size(), 2u);
  // The finest level is stored first, so the root follows the two voxels at offset 2.
  EXPECT_EQ(o.Levels()[1].offset, 0);
  EXPECT_EQ(o.Levels()[1].count, 2);
  EXPECT_EQ(o.Levels()[0].offset, 2);
  EXPECT_EQ(o.Levels()[0].count, 1);
  // The two neighbours land in separate batches of one voxel each.
  ASSERT_EQ(o.Batches()[1].size(), 2u);
  EXPECT_EQ(o.Batches()[1][0].offset, 0);
  EXPECT_EQ(o.Batches()[1][0].count, 1);
  EXPECT_EQ(o.Batches()[1][1].offset, 1);
  EXPECT_EQ(o.Batches()[1][1].count, 1);
  const auto root = o.GetVoxels(0);
  // The sum of the child normals, (1, 1, 0), scaled to unit length.
  EXPECT_NEAR(root[0].normal.x, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(root[0].normal.y, std::sqrt(0.5f), 1e-6);
  EXPECT_EQ(o.Tree()[0].neighbors, std::vector<int32_t>({1}));
  EXPECT_EQ(o.Tree()[1].neighbors, std::vector<int32_t>({0}));
  EXPECT_EQ(o.Tree()[2].children, std::vector<int32_t>({0, 1}));
  EXPECT_EQ(o.Tree()[2].parent, -1);
  // One pair of count and offset per node, then the lists themselves. Node 0 has one neighbour at
  // index 6, which is 1; node 1 has one at index 7, which is 0; the root has none, so its offset 8
  // is the end.
  EXPECT_EQ(o.NeighborArray(), std::vector<int32_t>({1, 6, 1, 7, 0, 8, 1, 0}));
  // Nothing draws the debug renderer: the hierarchy leaves it without GPU storage.
  EXPECT_EQ(o.Debug().GPUBytes(), 0u);
  EXPECT_EQ(o.Debug().Points().size(), 3u);

  // Opposite normals: the parent takes the first Park-Miller draws.
  o.InitVoxels({voxel(0, t_Vec3(1, 0, 0)), voxel(1, t_Vec3(-1, 0, 0))}, 1);
  // The two normals cancel, leaving no direction to normalise. From seed 1 the first draws are
  // 16807 and 16807^2 = 282475249, both below the modulus, and they set the two angles of a point
  // on the unit sphere.
  const double theta = M_PI * (16807.0 - 1.0) / 2147483648.0;
  const double phi = 2.0 * M_PI * (282475249.0 - 1.0) / 2147483648.0;
  const auto r = o.GetVoxels(0)[0].normal;
  EXPECT_NEAR(r.x, std::sin(theta) * std::cos(phi), 1e-6);
  EXPECT_NEAR(r.y, std::sin(theta) * std::sin(phi), 1e-6);
  EXPECT_NEAR(r.z, std::cos(theta), 1e-6);

  EXPECT_THROW(o.InitVoxels({}, 3), LibOrn::Errors::Fatal);
}

// Checks the plane and layer tables, the packing of a choice into one id, and how far one
// adjustment may turn a plane.
TEST(SynthesisOptimizer, PlanesLayersAndTheirAdjustment)
{
  ASSERT_TRUE(ensureGLContext());
  Optimizer o;
  o.InitPlanes();
  ASSERT_EQ(o.PlaneCount(), 26);
  ASSERT_EQ(o.LayerCount(), 16384);
  EXPECT_EQ(o.GetPlane(4).normal, t_Vec3(0, 0, -1));
  EXPECT_EQ(o.GetPlane(21).normal, t_Vec3(0, 0, 1));
  EXPECT_EQ(o.GetPlane(21).d, -1.0f);
  const auto layers = o.GetLayers(); // from the GPU copy
  ASSERT_EQ(layers.size(), 16384u);
  EXPECT_EQ(layers[16383].textureTranslation.x, 0.96875f);
  EXPECT_EQ(layers[16383].textureTranslation.y, 0.96875f);
  // The last layer stops one step short of a full turn, which would repeat the angle 0 of layer 0.
  EXPECT_NEAR(layers[16383].rotationAngle, 2.0 * M_PI * 63.0 / 64.0, 1e-5);
  EXPECT_EQ(layers[0].rotationAngle, 0.0f);
  EXPECT_EQ(o.IdFromChoice(Optimizer::t_Choice(2, 5)), 2 * 16384 + 5);
  // 16385 is 1 * 16384 + 1, so plane 1 and layer 1; a negative id stands for no choice and must
  // not be divided.
  EXPECT_EQ(o.ChoiceFromId(16385), Optimizer::t_Choice(1, 1));
  EXPECT_EQ(o.ChoiceFromId(-1), Optimizer::t_Choice(-1, -1));

  // Plane 21 faces +z; its voxel's normal points 3 degrees, then 30 degrees
  // away from -z.
  const double deg = M_PI / 180.0;
  // The angles lie on both sides of the 6 degree limit per adjustment: 3 degrees is reached in
  // full, 30 is cut to 6.
  for (double angle : {3.0, 30.0}) {
    // Restores the planes, as the previous pass of the loop has turned plane 21.
    o.InitPlanes();
    const t_Vec3 n(-float(std::sin(angle * deg)), 0.0f, -float(std::cos(angle * deg)));
    // One voxel at level 0 is its own root, so SetRoot alone gives it a choice and makes level 0
    // active.
    o.InitVoxels({voxel(0, n)}, 0);
    o.SetRoot(Optimizer::t_Choice(21, 0));
    ASSERT_EQ(o.ActiveLevel(), 0);
    o.AdjustPlanes();
    const t_Vec3 p = o.GetPlane(21).normal;
    // Rounding can leave p.z slightly above 1, where acos would return NaN.
    const double turned = std::acos(std::min(1.0f, p.z)) / deg;
    if (angle < 5.0) {
      EXPECT_NEAR(p.x, -n.x, 1e-6);
      EXPECT_NEAR(p.z, -n.z, 1e-6);
    } else {
      EXPECT_NEAR(turned, 6.0, 1e-3);
      EXPECT_GT(p.x, 0.0f); // toward the target
      EXPECT_NEAR(p.y, 0.0f, 1e-6);
    }
    EXPECT_EQ(o.GetPlanes()[21].normal, p); // uploaded
  }
}

// A direction given for the field must reach the coarser level too, and a list of the wrong length
// must leave the field as it was.
TEST(SynthesisOptimizer, VectorFieldFollowsAGivenDirectionUpTheLevels)
{
  ASSERT_TRUE(ensureGLContext());
  Optimizer o;
  o.InitVoxels({voxel(0, t_Vec3(1, 0, 0)), voxel(2, t_Vec3(1, 0, 0))}, 1);
  EXPECT_EQ(o.Vectorfield()[0].x, 0.0f); // default: perpendicular to the normal
  o.InitVectorfield(t_Vec3(0, 0, 1));
  // Three entries: the two voxels and their root.
  for (size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(o.Vectorfield()[g], lblsfsyn::t_Vec4(0, 0, 1, 0)) << g;
  }
  o.InitVectorfield(std::vector<t_Vec3>(1, t_Vec3(0, 1, 0))); // wrong length: ignored
  EXPECT_EQ(o.Vectorfield()[0], lblsfsyn::t_Vec4(0, 0, 1, 0));
  // Without planes there is no GPU phase, and the passes do nothing.
  o.Begin();
  // Begin has to refuse quietly here, and the unchanged active level of -1 shows that Randomize
  // did nothing either.
  EXPECT_FALSE(o.InGPUPhase());
  o.Randomize(1.0f);
  EXPECT_EQ(o.ActiveLevel(), -1);
}

// Pure arithmetic on the CPU, so this test needs no GL context.
TEST(SynthesisOptimizer, GeometryOfPlanes)
{
  // Built from a point and a normal of length 5. The normal is scaled to 1, and d is its dot
  // product with the point, 2.
  const lblsfsyn::Plane p(t_Vec3(0, 0, 2), t_Vec3(0, 0, 5));
  EXPECT_EQ(p.normal, t_Vec3(0, 0, 1));
  EXPECT_EQ(p.d, 2.0f);
  // The point lies 7 - 2 = 5 above the plane and moves back by that much along the normal.
  EXPECT_EQ(p.GetProjectionPoint(t_Vec3(1, 1, 7)), t_Vec3(1, 1, 2));
  const auto uv = p.GetProjectionUV(t_Vec3(1, 1, 7));
  EXPECT_EQ(uv.x, -1.0f);
  EXPECT_EQ(uv.y, 1.0f);
  // GetPoint must undo GetProjectionUV, whatever axes the plane chose for u and v.
  EXPECT_EQ(p.GetPoint(uv), t_Vec3(1, 1, 2));
  // Three points on one line span no plane; the normal stays zero instead of becoming NaN.
  EXPECT_EQ(lblsfsyn::Plane(t_Vec3(0, 0, 0), t_Vec3(1, 0, 0), t_Vec3(2, 0, 0)).normal, t_Vec3(0, 0, 0));
  EXPECT_EQ(lblsfsyn::GetOrthogonalVector(t_Vec3(0, 0, 1)), t_Vec3(0, -1, 0));
  // A vector this short counts as zero, so no direction is made up from rounding noise.
  EXPECT_EQ(lblsfsyn::GetOrthogonalVector(t_Vec3(1e-10f, 0, 0)), t_Vec3(0, 0, 0));
}
