// GPU meshes: byte layout of the uploaded buffer, recording state, and a
// drawn triangle read back from a render target.

#include "GLTestContext.h"
#include "SmallTarget.h"

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUMesh/GPUMesh.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace LibOrn::GPUMesh;
using LibOrn::Mesh::MVF_COLOR0;
using LibOrn::Mesh::MVF_NORMAL;
using LibOrn::Mesh::MVF_POSITION;
using LibOrn::Mesh::MVF_TEXCOORD0;

// Records small meshes call by call, then checks what reached GL. Setters such as color0_4 store a
// current value, vertex_3 appends a vertex with the current values, and end() uploads the
// recording as one buffer with the attributes one after another. The tests compare sizes and
// offsets with hand-computed ones, look into the CPU copy while it exists, and follow the buffer
// name across a second begin(). The last one draws through a shader and checks two pixels.
typedef MVF_POSITION<float, 3> t_P3;
typedef MVF_COLOR0<float, 3> t_C3;
typedef MVF_COLOR0<float, 4> t_C4;
typedef MVF_NORMAL<float, 3> t_N3;
typedef MVF_TEXCOORD0<float, 1> t_T1;
typedef LOKI_TYPELIST_1(t_P3) t_Pos3;
// One vertex takes 12 + 16 + 12 + 4 = 44 bytes, and the order of this list is the order of the
// attribute blocks in the buffer.
typedef LOKI_TYPELIST_4(t_P3, t_C4, t_N3, t_T1) t_Simple;
typedef LOKI_TYPELIST_2(t_P3, t_N3) t_PosNormal;

namespace {

class GPUMeshTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    // glGetError hands out one recorded error per call, so the loop drains what an earlier test
    // left; otherwise the checks for GL_NO_ERROR here would fail for someone else's error.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

GLint bufferSize(GLuint vbo)
{
  // A failed query leaves the variable as it is, so -1 keeps a failure apart from an empty buffer.
  GLint size = -1;
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return size;
}

// The index counts floats, not vertices or bytes: index 3 reads bytes 12 to 15.
float storedFloat(const std::vector<unsigned char> &bytes, int index)
{
  float f;
  std::memcpy(&f, bytes.data() + 4 * index, 4);
  return f;
}

TEST_F(GPUMeshTest, BufferHoldsTheBytesItsFormatImplies)
{
  GPUMesh_GL_VBO<t_Pos3> tri;
  tri.begin(GL_TRIANGLES);
  tri.vertex_3(0, 0, 0);
  tri.vertex_3(1, 0, 0);
  tri.vertex_3(0, 1, 0);
  tri.end();
  EXPECT_EQ(tri.bufferSize(), 36);
  EXPECT_EQ(bufferSize(tri.descriptor().vbo), 36);

  GPUMesh_GL_VBO<t_Simple> simple;
  simple.begin(GL_TRIANGLES);
  for (int i = 0; i < 6; ++i) {
    simple.color0_4(1, 1, 1, 1);
    simple.normal_3(0, 0, 1);
    simple.texcoord0_1(0.5f);
    simple.vertex_3(float(i), 0, 0);
  }
  simple.end();
  const int *offsets = simple.descriptor().offsets;
  // With 6 vertices each block starts where the last one ends: positions 6 * 12 = 72, colours 72 +
  // 6 * 16 = 168, normals 168 + 72 = 240, texture coordinates 240 + 24 = 264.
  EXPECT_EQ(offsets[0], 0);
  EXPECT_EQ(offsets[1], 72);
  EXPECT_EQ(offsets[2], 168);
  EXPECT_EQ(offsets[3], 240);
  EXPECT_EQ(bufferSize(simple.descriptor().vbo), 264);
  EXPECT_EQ(simple.storage().numVertices(), 0); // the CPU copy is dropped
  EXPECT_EQ(simple.descriptor().numVertices, 6);
}

TEST_F(GPUMeshTest, ValuesPersistBetweenVerticesAndBeginResetsThem)
{
  typedef LOKI_TYPELIST_2(t_P3, t_C3) t_Fmt;
  GPUMesh_GL_VBO<t_Fmt> mesh(GPUMESH_DYNAMIC);
  mesh.begin(GL_LINES);
  mesh.color0_3(0.25f, 0.5f, 1.0f);
  mesh.vertex_3(0, 0, 0);
  mesh.vertex_3(1, 1, 1);
  EXPECT_EQ(storedFloat(mesh.storage().attribute(1), 3), 0.25f); // second vertex kept the colour
  // Starting again without end() discards both recorded vertices and sets the current colour back
  // to zero.
  mesh.begin(GL_LINES);
  mesh.vertex_3(2, 2, 2);
  EXPECT_EQ(mesh.storage().numVertices(), 1);
  EXPECT_EQ(storedFloat(mesh.storage().attribute(1), 0), 0.0f);
  mesh.end();
  EXPECT_EQ(mesh.storage().numVertices(), 1); // dynamic meshes keep their CPU copy
}

TEST_F(GPUMeshTest, NewRecordingReplacesTheGPUObjectsAndEmptyUploadDrawsNothing)
{
  GPUMesh_GL_VBO<t_Pos3> mesh;
  mesh.begin(GL_POINTS);
  mesh.vertex_3(0, 0, 0);
  mesh.end();
  GLuint first = mesh.descriptor().vbo;
  mesh.begin(GL_POINTS);
  // Tested before end(), because GL may hand a deleted name out again for the next buffer.
  EXPECT_FALSE(glIsBuffer(first));
  mesh.end();
  EXPECT_EQ(mesh.bufferSize(), 0);
  mesh.render();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GPUMeshTest, TriangleDrawnIntoARenderTargetCoversItsPixels)
{
  LibOrn::GLHelpers::GLShader shader;
  shader.init(
      "#version 430 core\nin vec3 mvf_vertex;\nvoid main() { gl_Position = vec4(mvf_vertex, 1.0); }\n",
      "#version 430 core\nout vec4 o;\nvoid main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  GPUMesh_Indexed_VertexBuffer<t_PosNormal> quad;
  quad.begin(GL_TRIANGLES);
  quad.vertex_3(-1, -1, 0);
  quad.vertex_3(1, -1, 0);
  quad.vertex_3(-1, 1, 0);
  quad.index(0);
  quad.index(1);
  quad.index(2);
  quad.end();
  GLint vao = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  EXPECT_EQ(GLuint(vao), quad.descriptor().vao); // an indexed upload leaves its arrays bound
  // With no vertex array bound, render() has to bind its own for the draw to work.
  glBindVertexArray(0);

  const LibOrn::Memory::Array::Array2D<v4b> pixels = drawIntoSmallTarget(shader, [&] { quad.render(); });
  // Pixel centres lie at -0.75, -0.25, 0.25 and 0.75 in clip space. The triangle covers x + y < 0,
  // so pixel (0, 0) with sum -1.5 is in and (3, 3) with 1.5 is out.
  EXPECT_EQ(pixels.at(0, 0).y, 255); // inside the lower-left half
  EXPECT_EQ(pixels.at(3, 3).y, 0);   // outside
  shader.terminate();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
