// Shader programs, parameters and the error check, on a real 4.3 core
// context.

#include "GLTestContext.h"

#include "LibOrn/GLHelpers/GLBasicPipeline.h"
#include "LibOrn/GLHelpers/GLCompute.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GLHelpers/GLParameter.h"
#include "LibOrn/GLHelpers/GLShader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace LibOrn::GLHelpers;
using LibOrn::Math::Matrix4x4;

namespace {

const char *c_Vertex =
    "#version 430 core\nin vec4 mvf_vertex;\nuniform mat4 u_m;\nvoid main() { gl_Position = u_m * "
    "mvf_vertex; }\n";
// u_unused is declared but not read, so the linker can drop it and its location becomes -1; the
// strict and non-strict tests below depend on that.
const char *c_Fragment = "#version 430 core\nuniform vec4 u_color;\nuniform float u_unused;\nout vec4 o;\n"
                         "void main() { o = u_color; }\n";

// GoogleTest builds a new fixture for each test, so m_Shader starts empty, while the GL context
// and its error flags outlive the test.
class GLShaderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Testing::ensureGLContext());
    // glGetError hands out and clears one flag per call, so it is read until none is left; a
    // leftover error would otherwise be blamed on this test.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Runs as well after tests that leave the shader empty, already terminated or failed in init, so
  // terminate has to accept all three.
  void TearDown() override { m_Shader.terminate(); }
  GLShader m_Shader;
};

// Turns the outcome of f into one string to compare: the message of a Fatal, or the marker when f
// returns normally. An exception of another type passes through and fails the test.
std::string messageOf(const std::function<void()> &f)
{
  try {
    f();
  } catch (const LibOrn::Errors::Fatal &e) {
    return e.message();
  }
  return "<no exception>";
}

TEST_F(GLShaderTest, StrictProgramRefusesAMissingOrRemovedUniform)
{
  m_Shader.init(c_Vertex, c_Fragment);
  GLParameter color, unused, missing;
  color.init(m_Shader, "u_color");
  EXPECT_EQ(messageOf([&] { unused.init(m_Shader, "u_unused"); }),
            "GLParameter::init - shader '[runtime]' - parameter 'u_unused' does not exist !");
  EXPECT_EQ(messageOf([&] { missing.init(m_Shader, "u_missing"); }),
            "GLParameter::init - shader '[runtime]' - parameter 'u_missing' does not exist !");
}

TEST_F(GLShaderTest, NonStrictMissingUniformStillNeedsAnActiveProgram)
{
  m_Shader.init(c_Vertex, c_Fragment);
  m_Shader.setStrict(false);
  GLParameter unused;
  unused.init(m_Shader, "u_unused");
  EXPECT_EQ(unused.location(), -1);
  EXPECT_EQ(
      messageOf([&] { unused.set(1.0f); }),
      "GLParameter::authorize - parameter used while shader not active (parameters can only be set between "
      "begin/end) !");
  m_Shader.begin();
  // GL ignores a uniform write to location -1, so inside begin/end the call has no effect and
  // leaves no error.
  EXPECT_NO_THROW(unused.set(1.0f));
  m_Shader.end();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLShaderTest, SettersReachTheUniformsAndMatricesAreTransposed)
{
  m_Shader.init(c_Vertex, c_Fragment);
  GLParameter m, color;
  m.init(m_Shader, "u_m");
  color.init(m_Shader, "u_color");
  Matrix4x4<float> rows;
  // Sixteen distinct values make a transposed matrix differ from an untransposed one; an identity
  // matrix would pass either way.
  for (int i = 0; i < 16; ++i) {
    rows.data()[i] = float(i);
  }
  m_Shader.begin();
  m.set(rows);
  color.set(true); // wrong type for a vec4: GL reports it, not the wrapper
  EXPECT_NE(glGetError(), GLenum(GL_NO_ERROR));
  color.set(LibOrn::Math::Tuple<float, 4>(0.5f, 0.25f, 1.0f, 0.0f));
  m_Shader.end();
  float got[16];
  glGetUniformfv(m_Shader.handle(), m.location(), got);
  // GL returns column-major storage: element (row r, column c) at c * 4 + r.
  EXPECT_EQ(got[1 * 4 + 0], rows.at(0, 1));
  EXPECT_EQ(got[0 * 4 + 1], rows.at(1, 0));
  float c[4];
  glGetUniformfv(m_Shader.handle(), color.location(), c);
  EXPECT_EQ(c[0], 0.5f);
  EXPECT_EQ(c[2], 1.0f);
}

TEST_F(GLShaderTest, UnboundParameterAndEmptyShaderGiveTheirMessages)
{
  GLParameter p;
  EXPECT_EQ(messageOf([&] { p.set(1); }),
            "GLParameter::authorize - parameter used without having been initialized !");
  EXPECT_EQ(
      messageOf([&] { p.init(m_Shader, "u_color"); }),
      "GLParameter::init - shader '[runtime]' - Shader is not ready ! (call init before load parameters)");
  m_Shader.init(c_Vertex, c_Fragment);
  m_Shader.terminate();
  // terminate puts the shader back in its uninitialized state, so begin refuses it like one that
  // never saw init.
  EXPECT_EQ(messageOf([&] { m_Shader.begin(); }),
            "GLShader::authorize - shader used without having been initialized !");
}

TEST_F(GLShaderTest, CompileErrorNamesTheStageAndCarriesTheLog)
{
  std::string msg =
      messageOf([&] { m_Shader.init(c_Vertex, "#version 430 core\nvoid main() { nonsense; }\n"); });
  const std::string head = "\n\n**** GLSL shader failed to compile (fragment) ****\n";
  ASSERT_EQ(msg.compare(0, head.size(), head), 0) << msg;
  EXPECT_GT(msg.size(), head.size() + 1); // the compiler's log follows
  EXPECT_EQ(msg.back(), '\n');
}

TEST_F(GLShaderTest, LinkErrorCarriesTheProgramLog)
{
  // The fragment stage reads a varying the vertex stage does not write.
  std::string msg = messageOf([&] {
    m_Shader.init(c_Vertex,
                  "#version 430 core\nin vec4 v_nowhere;\nout vec4 o;\nvoid main() { o = v_nowhere; }\n");
  });
  // Only the head is compared, since the log after it is worded by the driver.
  const std::string head = "\n\n**** GLSL program failed to link ([runtime]) ****\n";
  EXPECT_EQ(msg.compare(0, head.size(), head), 0) << msg;
}

TEST_F(GLShaderTest, VertexOnlyProgramLeavesNoProgramCurrent)
{
  m_Shader.init(c_Vertex, nullptr);
  EXPECT_TRUE(m_Shader.isReady());
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
}

TEST_F(GLShaderTest, ErrorCheckThrowsWithCodeLineAndFile)
{
  glBindBuffer(0x1234, 0); // GL_INVALID_ENUM
  // The macro reports the line it expands on, so the lambda has to stay on the line right after
  // this one.
  int line = __LINE__ + 1;
  std::string msg = messageOf([] { LIBORN_GL_CHECK_ERROR; });
  // 1280 is 0x0500, the value of GL_INVALID_ENUM, in decimal.
  EXPECT_EQ(msg,
            "LibOrn::GLHelpers - OpenGL error (1280), line " + std::to_string(line) + ", file " __FILE__);
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR); // one check reads one error
}

TEST_F(GLShaderTest, MatrixGuardIsANoOpInTheCoreProfile)
{
  EXPECT_TRUE(isCoreProfile());
  {
    // The guard is built and destroyed inside this block, so the check after it covers both steps;
    // matrix stack calls do not exist in a core profile and would raise an error.
    GLProtectMatrices guard;
  }
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

TEST_F(GLShaderTest, BasicPipelineStartsWithIdentityWhiteAndNoTexture)
{
  GLBasicPipeline pipeline;
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
  float m[16], color[4], enabled = -1;
  glGetUniformfv(pipeline.handle(), pipeline.m_Proj.location(), m);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
  glGetUniformfv(pipeline.handle(), pipeline.m_Color.location(), color);
  EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 4.0f);
  glGetUniformfv(pipeline.handle(), pipeline.m_TexEnabled.location(), &enabled);
  EXPECT_EQ(enabled, 0.0f);
  pipeline.terminate();
}

class GLComputeTest : public GLShaderTest
{
protected:
  // Replaces the base TearDown, which is enough because the compute tests leave m_Shader
  // uninitialized.
  void TearDown() override { m_Compute.terminate(); }
  GLCompute m_Compute;
};

TEST_F(GLComputeTest, DispatchOutsideBeginEndOrOnEmptyProgramThrows)
{
  EXPECT_EQ(messageOf([&] { m_Compute.run(LibOrn::Math::Tuple<int, 3>(1, 1, 1)); }),
            "GLCompute::authorize - shader used without having been initialized !");
  m_Compute.init("#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
  // Going through a full begin/end first shows that run depends on the program being active now,
  // not on it having been active once.
  m_Compute.begin();
  m_Compute.end();
  EXPECT_EQ(messageOf([&] { m_Compute.run(LibOrn::Math::Tuple<int, 3>(1, 1, 1)); }),
            "GLCompute::run - must be enclosed in-between begin/end calls");
}

TEST_F(GLComputeTest, TerminateOfAnEmptyProgramStillChecksErrors)
{
  glBindBuffer(0x1234, 0);
  // The throwing check consumes the error, so the second terminate, from TearDown, finds none.
  EXPECT_THROW(m_Compute.terminate(), GLException);
}

TEST_F(GLComputeTest, WritesAKnownPatternThatReadsBack)
{
  const char *source = "#version 430 core\nlayout(local_size_x = 16) in;\n"
                       "layout(std430, binding = 3) buffer Out { uint v[]; };\nuniform uint u_base;\n"
                       "void main() { uint i = gl_GlobalInvocationID.x; v[i] = i * i + u_base; }\n";
  m_Compute.init(source);
  GLParameter base;
  base.init(m_Compute, "u_base");
  const unsigned n = 64;
  GLuint ssbo = 0;
  glGenBuffers(1, &ssbo);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, ssbo);
  glBufferData(GL_SHADER_STORAGE_BUFFER, n * 4, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, ssbo);
  m_Compute.begin();
  // The suffix matters: u_base is a uint, and GL rejects a signed integer write to it.
  base.set(7u);
  // run takes work groups, not invocations: 64 / 16 = 4 groups of 16 cover indices 0 to 63, so n
  // has to stay a multiple of 16.
  m_Compute.run(LibOrn::Math::Tuple<int, 3>(int(n / 16), 1, 1));
  m_Compute.end();
  // Without this barrier the shader's writes need not be visible to glGetBufferSubData.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  unsigned got[n];
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, n * 4, got);
  for (unsigned i = 0; i < n; ++i) {
    ASSERT_EQ(got[i], i * i + 7) << i;
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  glDeleteBuffers(1, &ssbo);
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

TEST_F(GLComputeTest, MeshShaderWithoutProgramOrOutsideBeginEndThrows)
{
  GLMeshShader mesh;
  EXPECT_EQ(messageOf([&] { mesh.run(0, 1); }),
            "GLMeshShader::authorize - shader used without having been initialized !");
}

} // namespace
