#include "LibOrn/GLHelpers/GLBuffer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

#include <cstdio>

namespace LibOrn {
namespace GLHelpers {

namespace {

// Destructors must not throw: a GL error found while releasing is reported.
template <class F> void releaseQuietly(F release)
{
  try {
    release();
  } catch (const LibOrn::Errors::Fatal &e) {
    fprintf(stderr, "%s\n", e.message());
  }
}

void copyContents(const GLBuffer &from, const GLBuffer &to)
{
  if (from.m_Size == 0) {
    return;
  }
  glBindBuffer(GL_COPY_READ_BUFFER, from.m_glId);
  glBindBuffer(GL_COPY_WRITE_BUFFER, to.m_glId);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, from.m_Size);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

GLuint compileStage(GLenum stage, const char *source)
{
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

} // namespace

void releaseDeletedBuffers()
{
  vorl::requireContext();
  LIBORN_GL_CHECK_ERROR;
  GLint program = 0;
  GLint vertexArray = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  const GLboolean discarding = glIsEnabled(GL_RASTERIZER_DISCARD);
  const GLuint vs =
      compileStage(GL_VERTEX_SHADER, "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n");
  const GLuint fs =
      compileStage(GL_FRAGMENT_SHADER, "#version 430\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n");
  const GLuint nothing = glCreateProgram();
  glAttachShader(nothing, vs);
  glAttachShader(nothing, fs);
  glLinkProgram(nothing);
  GLint linked = GL_FALSE;
  glGetProgramiv(nothing, GL_LINK_STATUS, &linked);
  GLuint empty = 0;
  glGenVertexArrays(1, &empty);
  if (linked == GL_TRUE) {
    glEnable(GL_RASTERIZER_DISCARD);
    glUseProgram(nothing);
    glBindVertexArray(empty);
    glDrawArrays(GL_POINTS, 0, 1);
    glFlush();
  }
  glUseProgram(GLuint(program));
  glBindVertexArray(GLuint(vertexArray));
  if (discarding != GL_TRUE) {
    glDisable(GL_RASTERIZER_DISCARD);
  }
  glDeleteVertexArrays(1, &empty);
  glDeleteProgram(nothing);
  glDeleteShader(vs);
  glDeleteShader(fs);
  LIBORN_GL_CHECK_ERROR;
}

GLBuffer::GLBuffer(unsigned int size, unsigned int type) : GLBuffer()
{
  init(size, type);
}

GLBuffer::GLBuffer(const GLBuffer &other, unsigned int type) : GLBuffer()
{
  init(other.m_Size, type);
  copyContents(other, *this);
}

GLBuffer::~GLBuffer()
{
  releaseQuietly([this] { GLBuffer::terminate(); });
}

void GLBuffer::init(unsigned int size, unsigned int type)
{
  vorl::requireContext();
  LIBORN_GL_CHECK_ERROR;
  orn_assert(m_glId == 0);
  m_Size = size;
  m_BufType = type;
  glGenBuffers(1, &m_glId);
  glBindBuffer(m_BufType, m_glId);
  glBufferData(m_BufType, size, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(m_BufType, 0);
  LIBORN_GL_CHECK_ERROR;
}

void GLBuffer::resize(unsigned int size)
{
  LIBORN_GL_CHECK_ERROR;
  m_Size = size;
  glBindBuffer(m_BufType, m_glId);
  glBufferData(m_BufType, size, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(m_BufType, 0);
  LIBORN_GL_CHECK_ERROR;
}

void GLBuffer::copy(const GLBuffer &buffer)
{
  orn_assert(buffer.type() == m_BufType);
  if (buffer.m_Size != m_Size || m_glId == 0) {
    // resize keeps the name, and for a texture buffer its view and format.
    if (m_glId == 0) {
      init(buffer.m_Size, m_BufType);
    } else {
      resize(buffer.m_Size);
    }
  }
  copyContents(buffer, *this);
}

void GLBuffer::adopt(const GLBuffer &other)
{
  m_glId = other.m_glId;
  m_Size = other.m_Size;
}

void GLBuffer::forget()
{
  m_glId = 0;
  m_Size = 0;
}

void GLBuffer::terminate()
{
  if (m_glId == 0) {
    return;
  }
  LIBORN_GL_CHECK_ERROR;
  glBindBuffer(m_BufType, 0);
  glDeleteBuffers(1, &m_glId);
  m_glId = 0;
  m_Size = 0;
  LIBORN_GL_CHECK_ERROR;
}

GLTexBuffer::GLTexBuffer(unsigned int size) : GLTexBuffer()
{
  init(size);
}

GLTexBuffer::GLTexBuffer(unsigned int size, unsigned int format) : GLTexBuffer()
{
  init(size, format);
}

GLTexBuffer::GLTexBuffer(const GLTexBuffer &other) : GLTexBuffer()
{
  init(other.m_Size, other.m_Format != 0 ? other.m_Format : GL_R32UI);
  copyContents(other, *this);
}

GLTexBuffer::~GLTexBuffer()
{
  releaseQuietly([this] { GLTexBuffer::terminate(); });
}

void GLTexBuffer::init(unsigned int size)
{
  init(size, GL_R32UI);
}

void GLTexBuffer::init(unsigned int size, unsigned int format)
{
  GLBuffer::init(size, GL_TEXTURE_BUFFER);
  m_Format = format;
  createTexture();
}

void GLTexBuffer::copy(const GLTexBuffer &other)
{
  if (m_glId == 0) {
    init(other.m_Size, other.m_Format != 0 ? other.m_Format : GL_R32UI);
  }
  GLBuffer::copy(other);
}

void GLTexBuffer::resize(unsigned int size)
{
  GLBuffer::resize(size);
  if (m_Texture != 0) {
    glBindTexture(GL_TEXTURE_BUFFER, m_Texture);
    glTexBuffer(GL_TEXTURE_BUFFER, m_Format, m_glId);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    LIBORN_GL_CHECK_ERROR;
  }
}

void GLTexBuffer::createTexture()
{
  vorl::requireContext();
  glGenTextures(1, &m_Texture);
  glBindTexture(GL_TEXTURE_BUFFER, m_Texture);
  glTexBuffer(GL_TEXTURE_BUFFER, m_Format, m_glId);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
}

void GLTexBuffer::deleteTexture()
{
  if (m_Texture == 0) {
    return;
  }
  LIBORN_GL_CHECK_ERROR;
  glDeleteTextures(1, &m_Texture);
  m_Texture = 0;
  LIBORN_GL_CHECK_ERROR;
}

void GLTexBuffer::adopt(const GLTexBuffer &other)
{
  GLBuffer::adopt(other);
  m_Texture = other.m_Texture;
}

void GLTexBuffer::forget()
{
  GLBuffer::forget();
  m_Texture = 0;
}

void GLTexBuffer::terminate()
{
  deleteTexture();
  GLBuffer::terminate();
}

} // namespace GLHelpers
} // namespace LibOrn
