// The generated shader classes: Base64 decoding of their texts, switches and
// insertion points, binding by name, initial values and rebuilds.

#include "GLTestContext.h"

#include "AutoBindShader/test_fill.h"
#include "AutoBindShader/test_flat.h"
#include "AutoBindShader/test_geom.h"
#include "LibOrn/GLHelpers/AutoBindShader.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace AutoBindShader;

struct t_DecodeCase
{
  const char *name;
  const char *in;
  // Compared as a C string, so a row can't expect a zero byte in the output.
  const char *out;
};

TEST(AutoBindShaderDecode, Table)
{
  // Each character carries 6 bits. "TQ" is 19 and 16, and 19 * 4 + 16 / 16 = 77 is "M"; the 4 bits
  // left over are dropped. A single leftover character has only 6 bits, too few for a byte. In
  // "+/+/" the values 62 and 63 alternate, which gives the bytes fb, ff and bf.
  const t_DecodeCase cases[] = {
      {"empty", "", ""},
      {"full groups", "TWFu", "Man"},
      {"one pad gives two bytes", "TWE=", "Ma"},
      {"two pads give one byte", "TQ==", "M"},
      {"unpadded three characters", "TWE", "Ma"},
      {"unpadded two characters", "TQ", "M"},
      {"single leftover gives nothing", "TWFuT", "Man"},
      {"stops at a foreign character", "TWFu!TWFu", "Man"},
      {"stops at the first pad", "TQ==TWFu", "M"},
      {"both extra characters", "+/+/", "\xfb\xff\xbf"},
  };
  for (const t_DecodeCase &c : cases) {
    EXPECT_EQ(decode(c.in), std::string(c.out)) << c.name;
  }
}

namespace {

class AutoBindTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes gtest skip the test body, so no GL call runs without a
    // context.
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    // Clears errors left by earlier tests, so that a later glGetError speaks for this test alone.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// Only text is assembled here, so the test does without the fixture and its GL context.
TEST(AutoBindShaderText, SwitchesAndInsertionPointsSelectTheText)
{
  test_flat_precompiled flat;
  std::string vp = flat.vpCode();
  // 18 is the length of the directive with its newline, so nothing may come before it.
  EXPECT_EQ(vp.compare(0, 18, "#version 430 core\n"), 0) << vp;
  EXPECT_NE(vp.find("in vec3 mvf_vertex;"), std::string::npos);
  flat.m_UseLegacy = true;
  vp = flat.vpCode();
  EXPECT_EQ(vp.find("#version"), std::string::npos);
  EXPECT_NE(vp.find("attribute vec3 mvf_vertex;"), std::string::npos);
  // Legacy has to be switched off again: both switches together would select GLSL ES 1.00, which
  // has no version 300 directive.
  flat.m_UseLegacy = false;
  flat.m_UseES = true;
  // 16 characters of directive line plus 24 of precision statement make the 40 compared.
  EXPECT_EQ(flat.vpCode().compare(0, 40, "#version 300 es\nprecision mediump float;"), 0) << flat.vpCode();
  flat.EXTRA = "// inserted\n";
  EXPECT_NE(flat.fpCode().find("// inserted\nvoid main()"), std::string::npos);
  EXPECT_EQ(flat.csCode(), "");
  EXPECT_EQ(flat.gsCode().source, "");
  // The insertion takes part in the dialect's rewriting too.
  EXPECT_NE(flat.fpCode().find("#version 300 es\n"), std::string::npos);
}

TEST_F(AutoBindTest, GeneratedProgramBindsByNameAndUploadsInitialValues)
{
  Shader<test_flat_precompiled> flat;
  flat.init();
  EXPECT_NE(flat.u_mvp.location(), -1);
  EXPECT_EQ(flat.u_never_used.location(), -1); // accepted: generated programs are not strict
  float color[4];
  // Reads the value back from the GL program itself, so it proves the upload and not just a cached
  // copy.
  glGetUniformfv(flat.program().handle(), flat.u_color.location(), color);
  EXPECT_EQ(color[0], 0.25f);
  EXPECT_EQ(color[1], 0.5f);
  EXPECT_EQ(color[2], 0.75f);
  flat.begin();
  // GL ignores a set on location -1, so an unused uniform may be set like any other.
  EXPECT_NO_THROW(flat.u_never_used.set(2.0f));
  flat.u_color.set(1.0f, 0.0f, 0.0f, 1.0f);
  flat.end();
  // A rebuild deletes the first program and binds every uniform anew; the
  // value set before is lost (the new program starts from the GLSL text's
  // own initializer).
  unsigned first = flat.program().handle();
  flat.EXTRA = "// rebuilt\n";
  flat.init();
  // Holds because end() left no program current; a current one would only be marked for deletion.
  EXPECT_FALSE(glIsProgram(first));
  glGetUniformfv(flat.program().handle(), flat.u_color.location(), color);
  // Red was set to 1.0 before the rebuild, so 0.25 shows that the new program holds its initial
  // value.
  EXPECT_EQ(color[0], 0.25f);
  flat.terminate();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(AutoBindTest, GeometryStageIsLeftOutWhenItsTextIsEmpty)
{
  Shader<test_geom_precompiled> withGeometry, without;
  // The arguments are input type, output type and maximum vertex count; the first and last are
  // checked below.
  withGeometry.init(4, 5, 3);
  EXPECT_EQ(withGeometry.m_GeomInputType, 4u);
  EXPECT_EQ(withGeometry.gsCode().maxVertices, 3u);
  GLint stages = 0;
  glGetProgramiv(withGeometry.program().handle(), GL_ATTACHED_SHADERS, &stages);
  // Vertex, fragment and geometry. Shaders marked for deletion still count while they are
  // attached.
  EXPECT_EQ(stages, 3);
  // Set before init(), which assembles the texts it compiles.
  without.NO_GEOMETRY = true;
  without.init();
  glGetProgramiv(without.program().handle(), GL_ATTACHED_SHADERS, &stages);
  EXPECT_EQ(stages, 2);
  withGeometry.terminate();
  without.terminate();
}

TEST_F(AutoBindTest, ComputeClassFillsABufferWithItsInitialScale)
{
  Compute<test_fill_precompiled> fill;
  // The dump is written during init(), into the working directory, so it must be requested first
  // and removed afterwards.
  fill.setDump(true);
  fill.init();
  std::ifstream dumped("test_fill_auto.cs");
  std::stringstream text;
  text << dumped.rdbuf();
  EXPECT_EQ(text.str(), fill.csCode());
  std::remove("test_fill_auto.cs");

  GLuint ssbo = 0;
  glGenBuffers(1, &ssbo);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, ssbo);
  glBufferData(GL_SHADER_STORAGE_BUFFER, 128 * 4, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, ssbo);
  fill.begin();
  fill.u_offset.set(100u);
  fill.u_unused.set(1.0f);
  fill.run(LibOrn::Math::Tuple<int, 3>(2, 1, 1));
  fill.end();
  // Shader writes are not ordered with glGetBufferSubData until this barrier.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  unsigned got[128];
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof(got), got);
  for (unsigned i = 0; i < 128; ++i) {
    // The factor 3 is the initial scale, which the test never sets, and 100 is the offset set
    // above: element 0 holds 100 and element 127 holds 481.
    ASSERT_EQ(got[i], i * 3 + 100) << i;
  }
  glDeleteBuffers(1, &ssbo);
  fill.terminate();
}

} // namespace
