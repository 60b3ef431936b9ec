// Simple geometry drawn into a small render target and read back.

#include "GLTestContext.h"

#include "AutoBindShader/sh_simplegeometry.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUHelpers/SimpleGeometry.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibOrn::GPUHelpers;
using LibOrn::Math::Tuple;
typedef Tuple<unsigned char, 4> v4b;

namespace {

// The target starts white, so a pixel the draw missed fails the checks for black, red or blue. The
// depth test is off, so each draw overwrites what is there.
class SimpleGeometryTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    m_Target.reset(new LibOrn::GPUTex::RenderTarget2D<v4b>(4, 4));
    m_Target->bind();
    glViewport(0, 0, 4, 4);
    glDisable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Leaves the target unbound; a test that goes on drawing must bind it again first.
  v4b pixel(int x, int y)
  {
    m_Target->unbind();
    LibOrn::Memory::Array::Array2D<v4b> pixels;
    m_Target->readBack(pixels);
    return pixels.at(x, y);
  }
  std::unique_ptr<LibOrn::GPUTex::RenderTarget2D<v4b>> m_Target;
};

// A triangle over the whole viewport in clip space.
void recordCover(SimpleGeometry &g)
{
  g.mesh().begin(GL_TRIANGLES);
  // The long edge runs along x + y = 2 and touches the viewport's corner (1, 1), so one triangle
  // covers the square from -1 to 1 without a seam.
  g.mesh().vertex_3(-1, -1, 0);
  g.mesh().vertex_3(3, -1, 0);
  g.mesh().vertex_3(-1, 3, 0);
  g.mesh().end();
}

TEST_F(SimpleGeometryTest, FreshInstanceDrawsOpaqueBlackThenItsColour)
{
  SimpleGeometry g;
  recordCover(g);
  g.render(true);
  v4b p = pixel(1, 2);
  EXPECT_EQ(int(p.x) + p.y + p.z, 0);
  EXPECT_EQ(p.w, 255);
  m_Target->bind();
  // An alpha of 0.5 is 127.5 of 255, hence the tolerance of 1 around 128.
  g.setColor(Tuple<float, 4>(1.0f, 0.0f, 0.0f, 0.5f));
  g.render(true);
  p = pixel(3, 0);
  EXPECT_EQ(p.x, 255);
  EXPECT_EQ(p.y, 0);
  EXPECT_NEAR(p.w, 128, 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SimpleGeometryTest, QuadUnderTheCallersProgramCoversTheUnitSquare)
{
  LibOrn::GLHelpers::GLShader own;
  // Maps 0..1 to -1..1, so a quad over the unit square fills the viewport.
  own.init("#version 430 core\nin vec3 mvf_vertex;\nvoid main() { gl_Position = vec4(mvf_vertex.xy * 2.0 - "
           "1.0, 0.0, "
           "1.0); }\n",
           "#version 430 core\nout vec4 o;\nvoid main() { o = vec4(0.0, 0.0, 1.0, 1.0); }\n");
  SimpleQuad quad;
  EXPECT_EQ(quad.mesh().descriptor().numVertices, 4);
  EXPECT_EQ(quad.mesh().descriptor().primType, GLenum(GL_TRIANGLE_STRIP));
  own.begin();
  // With false the quad is drawn by whatever program is current, here own.
  quad.render(false);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(GLuint(current), own.handle()); // the caller's program stays current
  own.end();
  // The diagonal from (0, 3) to (3, 0) visits every row and column and lies in both halves of the
  // viewport.
  for (int i = 0; i < 4; ++i) {
    v4b p = pixel(i, 3 - i);
    EXPECT_EQ(p.z, 255);
    EXPECT_EQ(p.x, 0);
  }
  own.terminate();
}

TEST_F(SimpleGeometryTest, SharedProgramLivesWithTheInstances)
{
  // Holds only if the instances of earlier tests are gone, since the count is static.
  EXPECT_EQ(SimpleGeometry::numInstances(), 0);
  EXPECT_EQ(SimpleGeometry::context(), nullptr);
  {
    SimpleGeometry a;
    // A SimpleQuad counts as an instance too and shares the same program.
    SimpleQuad b;
    EXPECT_EQ(SimpleGeometry::numInstances(), 2);
    EXPECT_NE(SimpleGeometry::context(), nullptr);
  }
  EXPECT_EQ(SimpleGeometry::context(), nullptr);
  SimpleGeometry again;
  ASSERT_NE(SimpleGeometry::context(), nullptr);
  EXPECT_TRUE(SimpleGeometry::context()->program().isReady());
}

} // namespace
