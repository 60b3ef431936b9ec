// Buffers and texture buffers on a real context: allocation, copies between
// sizes, hand-over, and the texture view of texture buffers.

#include "GLTestContext.h"

#include "LibOrn/GLHelpers/GLBuffer.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LibOrn::GLHelpers;

namespace {

class GLBufferTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Testing::ensureGLContext());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};

// The copy target leaves the other buffer bindings alone. The values must fit into the buffer, as
// glBufferSubData can't enlarge it.
void upload(const GLBuffer &b, const std::vector<unsigned> &values)
{
  glBindBuffer(GL_COPY_WRITE_BUFFER, b.glId());
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, values.size() * 4, values.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

std::vector<unsigned> download(const GLBuffer &b)
{
  // Whole 32-bit words only, sized by what the buffer object reports.
  std::vector<unsigned> values(b.size() / 4);
  glBindBuffer(GL_COPY_READ_BUFFER, b.glId());
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, values.size() * 4, values.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return values;
}

// Asks GL which buffer a buffer texture reads from and, through `format`, in which internal
// format. The result starts at -1, which can't be mistaken for a buffer name if the query fails.
GLint viewedBuffer(GLuint texture, GLint *format)
{
  GLint buffer = -1;
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
  glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, format);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  return buffer;
}

TEST_F(GLBufferTest, ResizeKeepsTheNameAndCopyFollowsTheSourceSize)
{
  GLBuffer a(16, GL_SHADER_STORAGE_BUFFER), b(8, GL_SHADER_STORAGE_BUFFER);
  upload(a, {1, 2, 3, 4});
  unsigned name = b.glId();
  // The target has 8 bytes and the source 16, so the copy has to enlarge it while keeping its GL
  // name.
  b.copy(a);
  EXPECT_EQ(b.size(), 16u);
  EXPECT_EQ(b.glId(), name);
  EXPECT_EQ(download(b), (std::vector<unsigned>{1, 2, 3, 4}));
  b.resize(4);
  EXPECT_EQ(b.glId(), name);
  EXPECT_EQ(b.size(), 4u);
  GLBuffer empty(0, GL_SHADER_STORAGE_BUFFER);
  b.copy(empty);
  EXPECT_EQ(b.size(), 0u);
  // A size of zero still keeps the GL name, so the buffer can be filled again later.
  EXPECT_NE(b.glId(), 0u);
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

TEST_F(GLBufferTest, AdoptThenForgetLeavesOneOwner)
{
  GLBuffer taker;
  {
    GLBuffer giver(12, GL_SHADER_STORAGE_BUFFER);
    // Both objects refer to the same GL buffer from here until forget() clears the giver's name.
    taker.adopt(giver);
    giver.forget();
    EXPECT_EQ(giver.glId(), 0u);
  }
  // The giver has been destroyed at the end of its scope, so this fails if its destructor took the
  // buffer along.
  EXPECT_TRUE(glIsBuffer(taker.glId()));
  EXPECT_EQ(taker.size(), 12u);
}

TEST_F(GLBufferTest, TextureBufferFormatsAndViews)
{
  GLTexBuffer none;
  EXPECT_EQ(none.format(), 0u);
  EXPECT_EQ(none.texture(), 0u);
  GLTexBuffer plain(64);
  // The format used when the constructor is given only a size.
  EXPECT_EQ(plain.format(), unsigned(GL_R32UI));
  GLint format = 0;
  EXPECT_EQ(viewedBuffer(plain.texture(), &format), GLint(plain.glId()));
  plain.resize(128);
  // The view must still name this buffer after its storage was replaced.
  EXPECT_EQ(viewedBuffer(plain.texture(), &format), GLint(plain.glId()));
  EXPECT_EQ(format, GL_R32UI);
}

// A copy to another size used to drop the texture view; the copy
// constructor used to force GL_R32UI.
TEST_F(GLBufferTest, CopiesKeepTheViewAndTheSourceFormat)
{
  // The sizes differ on purpose: 4 bytes against 16 force the copy to resize the target and keep
  // its view valid.
  GLTexBuffer source(16, GL_RGBA32F), target(4, GL_RGBA32F);
  upload(source, {5, 6, 7, 8});
  target.copy(source);
  GLint format = 0;
  ASSERT_NE(target.texture(), 0u);
  EXPECT_EQ(viewedBuffer(target.texture(), &format), GLint(target.glId()));
  EXPECT_EQ(format, GL_RGBA32F);
  // The words are raw bits; the float format matters to texture reads only, so they come back
  // unchanged.
  EXPECT_EQ(download(target), (std::vector<unsigned>{5, 6, 7, 8}));

  GLTexBuffer copied(source);
  EXPECT_EQ(copied.format(), unsigned(GL_RGBA32F));
  EXPECT_EQ(viewedBuffer(copied.texture(), &format), GLint(copied.glId()));
  EXPECT_EQ(format, GL_RGBA32F);
  EXPECT_EQ(download(copied), (std::vector<unsigned>{5, 6, 7, 8}));
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

// The draws that let the driver free deleted buffers leave the caller's
// program, vertex array, framebuffer, viewport, colour mask and tests as
// they were.
TEST_F(GLBufferTest, ReleasingDeletedBuffersKeepsTheCallersState)
{
  // The program is never drawn with. It only supplies a non-zero name that can be recognised
  // afterwards.
  const char *vs = "#version 430\nvoid main() { gl_Position = vec4(1.0); }\n";
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  glShaderSource(shader, 1, &vs, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLuint vertexArray = 0, framebuffer = 0;
  glGenVertexArrays(1, &vertexArray);
  glGenFramebuffers(1, &framebuffer);
  // Two passes with opposite settings, so that a release which simply forces one fixed state fails
  // in at least one of them.
  for (bool on : {false, true}) {
    // Gives the release something to work on, 1 MiB. It comes before the state is set, so the GL
    // calls made here can't disturb what is compared.
    delete new GLTexBuffer(1 << 20);
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, on ? framebuffer : 0);
    glViewport(1, 2, 3, 4);
    // Green and alpha swap between the passes: green is on in the first and alpha in the second.
    glColorMask(GL_TRUE, GLboolean(!on), GL_TRUE, GLboolean(on));
    for (GLenum test : {GL_RASTERIZER_DISCARD, GL_SCISSOR_TEST, GL_CULL_FACE}) {
      if (on) {
        glEnable(test);
      } else {
        glDisable(test);
      }
    }
    EXPECT_NO_THROW(releaseDeletedBuffers());
    // drawing starts at -1 because 0 is the expected answer in the first pass.
    GLint current = 0, bound = 0, drawing = -1, viewport[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawing);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(GLuint(current), program);
    EXPECT_EQ(GLuint(bound), vertexArray);
    EXPECT_EQ(GLuint(drawing), on ? framebuffer : 0u);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(mask[1] == GL_TRUE, !on);
    EXPECT_EQ(mask[3] == GL_TRUE, on);
    for (GLenum test : {GL_RASTERIZER_DISCARD, GL_SCISSOR_TEST, GL_CULL_FACE}) {
      EXPECT_EQ(glIsEnabled(test) == GL_TRUE, on) << test;
    }
  }
  // The context is shared with later tests, so these go back to their defaults.
  for (GLenum test : {GL_RASTERIZER_DISCARD, GL_SCISSOR_TEST, GL_CULL_FACE}) {
    glDisable(test);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  // The program must not be current when it is deleted, or GL would put the deletion off.
  glUseProgram(0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteProgram(program);
  glDeleteShader(shader);
  EXPECT_NO_THROW(LIBORN_GL_CHECK_ERROR);
}

TEST_F(GLBufferTest, DestructorReportsAPendingErrorWithoutThrowing)
{
  auto *b = new GLTexBuffer(16);
  // Not a valid buffer target, so GL records an error that is still pending when the destructor
  // runs.
  glBindBuffer(0x1234, 0);
  // A destructor is noexcept by default, so an exception leaving it would end the whole test run
  // through std::terminate.
  EXPECT_NO_THROW(delete b);
}

} // namespace
