// Textures and render targets on a real context.

#include "GLTestContext.h"

#include "LibOrn/GPUTex/RenderTarget2D.h"
#include "LibOrn/GPUTex/Tex2D.h"
#include "LibOrn/GPUTex/Tex3D.h"

#include <gtest/gtest.h>

#include <string>

using namespace LibOrn::GPUTex;
using LibOrn::Math::Tuple;
using LibOrn::Memory::Array::Array2D;
using LibOrn::Memory::Array::Array3D;
// Creates textures and render targets, then queries GL for their state and reads their texels back
// to compare with known values. Uploads go through the constructors and update(), while render
// targets are filled by clearing them between bind() and unbind() and copied out by readBack().
// Refused requests are checked too: some throw Fatal with a fixed message, and an update outside
// the texture stops the process, so that case runs as a death test. The tests share one GL
// context, whose pending errors SetUp clears.
typedef Tuple<unsigned char, 4> v4b;
typedef Tuple<unsigned char, 3> v3b;

namespace {

class GPUTexTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(LibOrn::GLHelpers::Testing::ensureGLContext());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// Leaves the texture bound; -1 remains if the query fails.
GLint texParam(GLuint tex, GLenum param)
{
  GLint v = -1;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexParameteriv(GL_TEXTURE_2D, param, &v);
  return v;
}

// GL reports width 0 for a level that was never defined, which is how a missing mipmap shows.
GLint levelWidth(GLuint tex, int level)
{
  GLint v = -1;
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &v);
  return v;
}

// Body of the death test. x + width is 3 + 2 = 5 in a texture 4 wide, while y + height is 0 + 2,
// so only the check on x can fail.
void updatePastTheEdge()
{
  LibOrn::GLHelpers::Testing::ensureGLContext();
  Array2D<v4b> pixels;
  Array2D<v4b> patch;
  pixels.allocate(4, 4);
  patch.allocate(2, 2);
  Tex2D<v4b> tex(pixels);
  tex.update(3, 0, patch);
}

TEST_F(GPUTexTest, RenderTargetClearedToAColourReadsItBack)
{
  RenderTarget2D<v4b> rt(4, 4);
  rt.bind();
  glViewport(0, 0, 4, 4);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  rt.unbind();
  Array2D<v4b> pixels;
  rt.readBack(pixels);
  ASSERT_EQ(pixels.xsize(), 4u);
  ASSERT_EQ(pixels.ysize(), 4u);
  for (unsigned i = 0; i < 16; ++i) {
    const v4b &p = pixels.raw()[i];
    EXPECT_EQ(p.x, 255);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(p.y, 128, 1);
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(p.w, 255);
  }
  Array2D<v4b> wrong;
  wrong.allocate(3, 3);
  try {
    rt.readBack(wrong);
    ADD_FAILURE() << "no exception";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "RenderTarget2D::readBack - array is not empty and has wrong size!");
  }
  // The size check comes before the GL calls in readBack, so the refused array leaves no GL error
  // behind.
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

// Regression: an integer target was read back with the non-integer format,
// which GL refuses: the values came back as zeros, the call returned
// normally and left a GL error for the next check.
TEST_F(GPUTexTest, IntegerRenderTargetsReadBackTheirValues)
{
  RenderTarget2D<v4b> rt(3, 2, GPUTEX_INTEGER);
  rt.bind();
  glViewport(0, 0, 3, 2);
  const GLuint value[4] = {7, 200, 0, 255};
  // Integer colour buffers need this call, as glClear with a float clear colour gives undefined
  // values there. The 0 selects the first draw buffer, and the numbers are stored as they are,
  // without scaling.
  glClearBufferuiv(GL_COLOR, 0, value);
  rt.unbind();
  // readBack throws on an error that is already pending, so a failed clear is caught here first.
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Array2D<v4b> pixels;
  rt.readBack(pixels);
  for (unsigned i = 0; i < 6; ++i) {
    const v4b &p = pixels.raw()[i];
    EXPECT_EQ(p.x, 7) << i;
    EXPECT_EQ(p.y, 200) << i;
    EXPECT_EQ(p.z, 0) << i;
    EXPECT_EQ(p.w, 255) << i;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GPUTexTest, BindingSelectsOneDrawBufferPerTexture)
{
  RenderTarget2D<v4b> one(1, 1), two(2, 2, 0, 2);
  GLint b0 = 0, b1 = 0;
  one.bind();
  glGetIntegerv(GL_DRAW_BUFFER0, &b0);
  glGetIntegerv(GL_DRAW_BUFFER1, &b1);
  EXPECT_EQ(b0, GL_COLOR_ATTACHMENT0);
  // The list of draw buffers belongs to the framebuffer, and glDrawBuffers sets the entries beyond
  // the given count to GL_NONE.
  EXPECT_EQ(b1, GL_NONE);
  two.bind();
  glGetIntegerv(GL_DRAW_BUFFER0, &b0);
  glGetIntegerv(GL_DRAW_BUFFER1, &b1);
  EXPECT_EQ(b0, GL_COLOR_ATTACHMENT0);
  EXPECT_EQ(b1, GL_COLOR_ATTACHMENT0 + 1);
  two.unbind();
  EXPECT_NE(two.texture(1), 0u);
}

// The driver allows 8 attachments but the handle holds 4 textures: a target
// of 5 used to write past the handle.
TEST_F(GPUTexTest, RenderTargetRefusesMoreTexturesThanItsHandleHolds)
{
  try {
    // The count must lie below GL_MAX_COLOR_ATTACHMENTS to get past the assertion that precedes
    // the throw. The throw comes before any GL object is generated, so there is nothing to
    // release.
    RenderTarget2D<v4b> rt(2, 2, 0, 5);
    ADD_FAILURE() << "no exception";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_STREQ(e.message(), "GL_CompilePolicy::createRenderTarget2D - at most 4 colour textures (5 asked)");
  }
  // Four is the largest count the handle can hold, and it must still be accepted.
  RenderTarget2D<Tuple<float, 4>> four(2, 2, 0, 4);
  EXPECT_EQ(four.numTextures(), 4);
}

TEST_F(GPUTexTest, FiltersAndMipmapsFollowTheFlags)
{
  Array2D<v4b> pixels;
  pixels.allocate(8, 8);
  Tex2D<v4b> plain(pixels, 0), mipmapped(pixels, GPUTEX_MIPMAPS);
  EXPECT_EQ(texParam(plain.texture(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(texParam(plain.texture(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(levelWidth(plain.texture(), 1), 0);
  EXPECT_EQ(texParam(mipmapped.texture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  // The widths halve from 8 to 4, 2 and 1, so level 3 is the last of the chain.
  EXPECT_EQ(levelWidth(mipmapped.texture(), 3), 1);
  try {
    Tex2D<v4b> bad(pixels, GPUTEX_MIPMAPS | GPUTEX_INTEGER);
    ADD_FAILURE() << "no exception";
  } catch (const LibOrn::Errors::Fatal &e) {
    std::string msg = e.message();
    // Only the start of the message is compared: the texture constructor rethrows with a caller
    // line, and what follows "file" depends on where the sources lie.
    EXPECT_EQ(
        msg.find(
            "GLPolicy::create2D - to the best of our knowledge, GL does not support filtering of integer "
            "textures\n  [caller] file "),
        0u)
        << msg;
  }
}

TEST_F(GPUTexTest, OddWidthRGBUploadIsTightlyPackedAndUpdatesReachTheEdge)
{
  Array2D<v3b> pixels;
  pixels.allocate(3, 2);
  for (unsigned i = 0; i < 6; ++i) {
    // Texel i holds (i, i + 10, i + 20), so each byte tells both its texel and its channel.
    pixels.raw()[i] = v3b(i, i + 10, i + 20);
  }
  Tex2D<v3b> tex(pixels);
  GLint unpack = 0, pack = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  // A row of three RGB texels is 9 bytes. With GL's default alignment of 4, rows would be taken as
  // 12 bytes apart and the second one read from the wrong place.
  EXPECT_EQ(unpack, 1);
  EXPECT_EQ(pack, 1);
  Array2D<v3b> corner;
  corner.allocate(1, 1);
  corner.raw()[0] = v3b(99, 98, 97);
  tex.update(2, 1, corner); // the last texel: reaches both edges exactly
  // Two rows of 9 bytes; this size relies on the pack alignment of 1 checked above, as padded rows
  // would run past the end.
  unsigned char got[18];
  glBindTexture(GL_TEXTURE_2D, tex.texture());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, got);
  // Texel (1, 1) is number 1 + 3 * 1 = 4, and its green value is 4 + 10 = 14.
  EXPECT_EQ(got[3 * 4 + 1], 14); // texel (1, 1)
  EXPECT_EQ(got[3 * 5 + 0], 99); // texel (2, 1), updated
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

TEST_F(GPUTexTest, UpdateOneTexelPastTheEdgeIsAnAssertion)
{
  // This style starts the test program afresh for the child instead of going on in a forked copy
  // of a process that already holds a GL context.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern matches the asserted expression as spelled in update(), spacing included, so
  // reformatting that line in Tex2D.h breaks this test.
  EXPECT_DEATH(updatePastTheEdge(),
               "ASSERT FAILED.*x\\+array.xsize\\(\\) <= Tex2D_interface<T_APIPolicy>::w\\(\\)");
}

TEST_F(GPUTexTest, VolumeUploadsXThenYThenZ)
{
  Array3D<Tuple<float, 1>> voxels;
  voxels.allocate(2, 2, 2);
  for (unsigned i = 0; i < 8; ++i) {
    // The value is the linear index x + 2 * y + 4 * z, so a swap of axes would show up as values
    // out of order.
    voxels.raw()[i] = Tuple<float, 1>(float(i));
  }
  Tex3D<Tuple<float, 1>> tex(voxels);
  EXPECT_EQ(tex.d(), 2u);
  float got[8];
  glBindTexture(GL_TEXTURE_3D, tex.texture());
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_FLOAT, got);
  for (unsigned i = 0; i < 8; ++i) {
    // Exact comparison works because GL_R32F keeps 32-bit floats unchanged.
    EXPECT_EQ(got[i], float(i));
  }
}

} // namespace
