// GL buffers, the debug renderer and the surface voxel extraction.

#include "SynthTestHelpers.h"

#include "libsynthesizer/DebugRenderer.h"
#include "libsynthesizer/SurfaceVoxelExtractor.h"
#include "libsynthesizer/SynthBuffer.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

using LibOrn::GLHelpers::Testing::ensureGLContext;

// An unchanged buffer id shows that resizing to the same size does not allocate again, which is
// why the content survives.
TEST(SynthBuffer, ResizeToTheSameSizeKeepsTheContentAndWritePastTheEndThrows)
{
  ASSERT_TRUE(ensureGLContext());
  qel::OpenGL::Buffer b;
  b.SetBufferType(GL_SHADER_STORAGE_BUFFER);
  EXPECT_FALSE(b.IsValid());
  b.Resize<int32_t>(4);
  const int32_t data[4] = {7, -3, 11, 42};
  b.Write(data, 4, 0);
  const unsigned id = b.GetBufferId();
  b.Resize<int32_t>(4);
  EXPECT_EQ(b.GetBufferId(), id);
  EXPECT_EQ(b.Read<int32_t>(4), std::vector<int32_t>({7, -3, 11, 42}));
  EXPECT_TRUE(b.Read<int32_t>(0).empty());
  b.Write(data, 0, 2); // nothing
  EXPECT_EQ(b.Read<int32_t>(4)[2], 11);
  // Two elements from offset 3 would end at 5, one past the four the buffer holds.
  EXPECT_THROW(b.Write(data, 2, 3), LibOrn::GLHelpers::GLException);
  b.Resize<int32_t>(8);
  // The size is counted in bytes: eight int32_t values of four bytes.
  EXPECT_EQ(b.GetSize(), 32u);
}

// Filling, updating and drawing are checked apart, because GPU storage may appear only at the
// first Render with data.
TEST(SynthDebugRenderer, AllocatesNothingUntilDrawnAndThenOnlyItsData)
{
  ASSERT_TRUE(ensureGLContext());
  qel::Visualization::DebugRenderer r;
  typedef qel::Visualization::DebugRenderer::t_Vec3 V;
  for (int i = 0; i < 100; ++i) {
    r.AddPoint(V(float(i), 0, 0), V(1, 1, 1));
    r.AddLine(V(0, 0, 0), V(1, 0, 0), V(1, 0, 0));
  }
  r.Update();
  EXPECT_EQ(r.GPUBytes(), 0u); // filled, never drawn: no GPU storage
  // Each line adds two vertices, so 100 lines make 200 entries and index 1 is the end of the first
  // line.
  ASSERT_EQ(r.Lines().size(), 200u);
  EXPECT_EQ(r.Lines()[1].color.x, 1.0f);
  EXPECT_EQ(r.Lines()[1].position.w, 1.0f);
  EXPECT_EQ(r.Points()[5].color.w, 1.0f);
  r.ResizeWindow(LibOrn::Math::Tuple<int, 2>(200, 100));
  // The horizontal scale is divided by the window's aspect ratio, 200 / 100 = 2.
  EXPECT_FLOAT_EQ(r.Projection()[0][0], 2.4142134f / 2.0f);
  r.Render();
  // 200 line vertices and 100 points, each 32 bytes for a position and a colour of four floats.
  EXPECT_EQ(r.GPUBytes(), 300u * 32u);
  r.Clear();
  r.Update();
  r.Render(); // nothing to draw, buffers kept
  EXPECT_EQ(r.GPUBytes(), 300u * 32u);
}

namespace {

// The box runs from -3 to 5, so the extractor has to map it to the unit cube itself before cells
// can be counted.
std::vector<lblsfsyn::Voxel> extractBox(SurfaceVoxelExtractor &e, int n)
{
  auto mesh = synthtest::boxMesh(-3.0f, 5.0f);
  return e.Extract(*mesh, n);
}

} // namespace

// Checks cell positions, normals and order on a box whose shell can be counted by hand. The order
// matters because later stages address voxels by their place in the list.
TEST(SurfaceVoxelExtractor, ACubeGivesItsShellOfCellsWithUnitNormalsInAStableOrder)
{
  ASSERT_TRUE(ensureGLContext());
  SurfaceVoxelExtractor e;
  auto mesh = synthtest::boxMesh(-3.0f, 5.0f);
  // Kept to show that Extract fits the mesh to its grid without moving the caller's vertices.
  const float before = mesh->posAt(0).x;
  const std::vector<lblsfsyn::Voxel> a = e.Extract(*mesh, 8);
  EXPECT_EQ(mesh->posAt(0).x, before);
  ASSERT_EQ(a.size(), 296u); // 8^3 - 6^3
  std::set<std::tuple<int, int, int>> cells;
  for (const lblsfsyn::Voxel &v : a) {
    int idx[3];
    for (int k = 0; k < 3; ++k) {
      // Turns a cell centre back into its index: 0.3125 * 8 - 0.5 = 2. The comparison below then
      // fails for a position off the centre.
      const float i = v.position[k] * 8.0f - 0.5f;
      idx[k] = int(std::lround(i));
      EXPECT_FLOAT_EQ(float(idx[k]), i);
      EXPECT_GE(idx[k], 0);
      EXPECT_LT(idx[k], 8);
    }
    EXPECT_EQ(v.position.w, 1.0f);
    EXPECT_EQ(v.normal.w, 0.0f);
    EXPECT_NEAR(std::sqrt(v.normal.x * v.normal.x + v.normal.y * v.normal.y + v.normal.z * v.normal.z), 1.0f,
                1e-5);
    const bool onShell =
        idx[0] == 0 || idx[0] == 7 || idx[1] == 0 || idx[1] == 7 || idx[2] == 0 || idx[2] == 7;
    EXPECT_TRUE(onShell);
    cells.insert(std::make_tuple(idx[0], idx[1], idx[2]));
  }
  // The set drops repeats, so equal counts prove that no cell was listed twice.
  EXPECT_EQ(cells.size(), 296u);
  const std::vector<lblsfsyn::Voxel> b = e.Extract(*mesh, 8);
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].position.x, b[i].position.x);
    EXPECT_EQ(a[i].position.y, b[i].position.y);
    EXPECT_EQ(a[i].position.z, b[i].position.z);
  }
  const std::vector<lblsfsyn::Voxel> one = extractBox(e, 1);
  // At resolution 1 the whole box falls into a single cell with its centre at 0.5.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].position.x, 0.5f);
  EXPECT_EQ(one[0].position.y, 0.5f);
  EXPECT_EQ(one[0].position.z, 0.5f);
}

// Covers the refusals: too many cells, no triangles, no covered cell and a resolution of 0.
TEST(SurfaceVoxelExtractor, MoreCellsThanTheListHoldsOrAnEmptyMeshIsAnError)
{
  ASSERT_TRUE(ensureGLContext());
  SurfaceVoxelExtractor e;
  // 100 lies between the box's 4^3 - 2^3 = 56 cells at resolution 4 and its 296 at resolution 8,
  // so one extractor can both refuse and accept.
  e.SetCapacity(100);
  try {
    extractBox(e, 8);
    // Reached only when Extract did not throw; the message check in the handler also pins the
    // count and the limit.
    FAIL() << "an overflowing list was accepted";
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_NE(std::string(f.message()).find("296 surface voxels at resolution 8, more than the limit of 100"),
              std::string::npos)
        << f.message();
  }
  // The list below the limit still works after the refusal.
  EXPECT_EQ(extractBox(e, 4).size(), 56u);
  LibOrn::Mesh::TriangleMesh_generic<SurfaceVoxelExtractor::t_VertexData> empty;
  EXPECT_THROW(e.Extract(empty, 8), LibOrn::Errors::Fatal);
  // A flat triangle covers no pixel centre in any view: no cell, an error.
  auto flat = synthtest::boxMesh(0, 1);
  // Puts each vertex on the line x = y = z, so the triangles still exist but have no area from any
  // direction.
  for (unsigned i = 0; i < flat->numVertices(); ++i) {
    flat->posAt(i) = LibOrn::Math::Tuple<float, 3>(float(i % 3), float(i % 3), float(i % 3));
  }
  try {
    e.Extract(*flat, 8);
    FAIL() << "a mesh covering no cell was accepted";
  } catch (const LibOrn::Errors::Fatal &f) {
    EXPECT_NE(std::string(f.message()).find("covers no surface voxel"), std::string::npos) << f.message();
  }
  EXPECT_THROW(extractBox(e, 0), LibOrn::Errors::Fatal);
}
