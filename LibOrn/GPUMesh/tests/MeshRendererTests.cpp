// The mesh renderer on a real OpenGL context: layout checks, buffer sizes
// and offsets, release of the GL objects, and a drawn mesh read back.

#include "GLTestContext.h"
#include "SmallTarget.h"

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUMesh/MeshRenderer.h"

#include "LibOrn/Mesh/tests/MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using LibOrn::Memory::Pointer::AutoPtr;
using MeshTest::v3f;

namespace {

// Builds renderers from triangle meshes and inspects the GL objects through the descriptor of
// gpuMesh(). Construction compares the size of the mesh's vertex record with the size of the
// attribute list, then uploads each attribute as its own block, with the triangles in an index
// buffer. The renderer keeps no need for the mesh afterwards, and its GL objects live until the
// last AutoPtr to it lets go. The tests read sizes, bytes and pixels back from GL, so a current
// context is required throughout.
typedef MeshRenderer<MVF_POSITION<float, 3>> PositionRenderer;
typedef MeshRenderer<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>> PositionNormalRenderer;

// Its 24 bytes must equal PositionNormalRenderer::c_VertexSize, and the members stand in the order
// of that renderer's attributes.
struct t_PN
{
  v3f pos, nrm;
};

class MeshRendererTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// Leaves the target unbound. The index buffer binding belongs to the bound vertex array, so a call
// with GL_ELEMENT_ARRAY_BUFFER also detaches the index buffer from that array.
GLint boundBufferSize(GLenum target, GLuint buffer)
{
  GLint size = -1;
  glBindBuffer(target, buffer);
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glBindBuffer(target, 0);
  return size;
}

TEST_F(MeshRendererTest, RefusesAnotherRecordSize)
{
  struct t_32
  {
    float v[8];
  };
  TriangleMesh_generic<t_32> m;
  m.allocate(3, 1, 0);
  try {
    PositionRenderer r(&m);
    // Reached only if the constructor accepts the 32-byte record; FAIL() then leaves the test.
    FAIL();
  } catch (Fatal &e) {
    EXPECT_STREQ(e.message(), "[MeshRenderer::MeshRenderer] - vertex format non compatible with vertex data! "
                              "(sizeof(vf)=12 sizeof(vd)=32)");
  }
  EXPECT_EQ(PositionRenderer::c_VertexSize, 12);
  EXPECT_EQ(PositionNormalRenderer::c_VertexSize, 24);
}

TEST_F(MeshRendererTest, AttributeArraysFollowEachOther)
{
  // 1000 vertices: the normals start at byte 12000 of a 24000-byte buffer.
  TriangleMesh_generic<t_PN> m;
  m.allocate(1000, 2, 0);
  for (unsigned i = 0; i < 1000; ++i) {
    // The x coordinate equals the vertex number, so a position read back tells which vertex it
    // came from.
    m.vertexAt(i).pos = v3f(float(i), 0, 0);
    m.vertexAt(i).nrm = v3f(0, 0, 1);
  }
  m.triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  // Index 999 names the last vertex, so the indices span the whole vertex range.
  m.triangleAt(1) = TriangleMesh::t_Triangle(2, 1, 999);
  PositionNormalRenderer r(&m);
  const auto &d = r.gpuMesh()->descriptor();
  EXPECT_EQ(d.offsets[0], 0);
  EXPECT_EQ(d.offsets[1], 12000);
  EXPECT_EQ(d.numIndices, 6);
  EXPECT_EQ(boundBufferSize(GL_ARRAY_BUFFER, d.vbo), 24000);
  glBindVertexArray(d.vao);
  // Six indices of 4 bytes make 24. The renderer is not drawn after this call, which takes the
  // index buffer off its vertex array.
  EXPECT_EQ(boundBufferSize(GL_ELEMENT_ARRAY_BUFFER, d.ibo), 24);
  glBindVertexArray(0);
  // The uploaded bytes: positions first, then normals.
  float probe[3] = {0, 0, 0};
  glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
  // Byte 11988 holds the last position, directly before the normals.
  glGetBufferSubData(GL_ARRAY_BUFFER, 12 * 999, 12, probe);
  EXPECT_EQ(probe[0], 999.0f);
  // Byte 12060 is the normal of vertex 5, whose z is 1; the same offset in an interleaved buffer
  // would hold other data.
  glGetBufferSubData(GL_ARRAY_BUFFER, 12000 + 12 * 5, 12, probe);
  EXPECT_EQ(probe[2], 1.0f);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshRendererTest, MeshWithoutTrianglesDrawsNothing)
{
  // Nothing is allocated, so both construction and drawing have to cope with zero vertices and
  // zero indices.
  TriangleMesh_generic<t_VertexData> empty;
  PositionRenderer r(&empty);
  r.render();
  EXPECT_EQ(r.gpuMesh()->descriptor().numIndices, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshRendererTest, LastReferenceDeletesTheGLObjects)
{
  std::unique_ptr<TriangleMesh_generic<t_VertexData>> cube(MeshTest::indexedCube());
  AutoPtr<PositionRenderer> r(new PositionRenderer(cube.get()));
  // Copied by value, since the names are still needed after the renderer that owns the descriptor
  // is gone.
  const auto d = r->gpuMesh()->descriptor();
  EXPECT_TRUE(glIsBuffer(d.vbo));
  EXPECT_TRUE(glIsBuffer(d.ibo));
  EXPECT_TRUE(glIsVertexArray(d.vao));
  AutoPtr<PositionRenderer> other = r;
  // Drops one of two references: the buffer must survive this and disappear only when the other
  // one is cleared.
  r = nullptr;
  EXPECT_TRUE(glIsBuffer(d.vbo));
  other = nullptr;
  EXPECT_FALSE(glIsBuffer(d.vbo));
  EXPECT_FALSE(glIsBuffer(d.ibo));
  EXPECT_FALSE(glIsVertexArray(d.vao));
}

TEST_F(MeshRendererTest, DrawnMeshCoversItsPixelsWithItsNormals)
{
  // A quad over the left half of clip space, normal (0, 1, 0), written as
  // colour by the shader; the mesh itself is gone before drawing.
  std::unique_ptr<TriangleMesh_generic<t_PN>> m(new TriangleMesh_generic<t_PN>());
  m->allocate(4, 2, 0);
  // x runs from -1 to 0, which covers the pixel columns with centres -0.75 and -0.25, that is
  // columns 0 and 1 of 4.
  const v3f p[4] = {v3f(-1, -1, 0), v3f(0, -1, 0), v3f(0, 1, 0), v3f(-1, 1, 0)};
  for (unsigned i = 0; i < 4; ++i) {
    m->vertexAt(i).pos = p[i];
    m->vertexAt(i).nrm = v3f(0, 1, 0);
  }
  m->triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  m->triangleAt(1) = TriangleMesh::t_Triangle(0, 2, 3);
  PositionNormalRenderer r(m.get());
  // Frees the vertices and triangles, so the draw below can use only what the constructor
  // uploaded.
  m.reset();

  LibOrn::GLHelpers::GLShader shader;
  shader.init("#version 430 core\nin vec3 mvf_vertex;\nin vec3 mvf_normal;\nout vec3 n;\n"
              "void main() { n = mvf_normal; gl_Position = vec4(mvf_vertex, 1.0); }\n",
              "#version 430 core\nin vec3 n;\nout vec4 o;\nvoid main() { o = vec4(n, 1.0); }\n");
  const LibOrn::Memory::Array::Array2D<v4b> pixels = drawIntoSmallTarget(shader, [&] { r.render(); });
  for (int y = 0; y < 4; ++y) {
    // The normal (0, 1, 0) with alpha 1 is stored as bytes (0, 255, 0, 255). The target was
    // cleared to zero, so an alpha of 0 marks a pixel that no triangle touched.
    EXPECT_EQ(pixels.at(0, y).y, 255) << y; // inside: the normal's y
    EXPECT_EQ(pixels.at(1, y).x, 0) << y;
    EXPECT_EQ(pixels.at(3, y).w, 0) << y; // right half untouched
  }
  shader.terminate();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
