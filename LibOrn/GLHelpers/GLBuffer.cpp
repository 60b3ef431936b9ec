/*
 * Creates, resizes, copies and releases GL buffer objects, and keeps a texture view attached to
 * those that shaders read as buffer textures. Creation, resizing and deletion check the GL error
 * state before and after their own calls, so an error left by earlier code is thrown before new
 * work begins. Copies run on the GPU through the two copy targets. Ownership can move between
 * wrappers by adopt followed by forget, and the destructors release whatever name is still held. A
 * separate routine draws small flushed frames to make a driver let go of deleted buffers.
 */
#include "LibOrn/GLHelpers/GLBuffer.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/System/MemoryReturn.h"

#include "vorl/vorl.h"

#include <cstdio>

namespace LibOrn {
namespace GLHelpers {

namespace {

// Destructors must not throw: a GL error found while releasing is reported.
template <class F> void releaseQuietly(F release)
{
  // The GL error check throws GLException, which is a Fatal; let out of a destructor it would end
  // the process.
  try {
    release();
  } catch (const LibOrn::Errors::Fatal &e) {
    fprintf(stderr, "%s\n", e.message());
  }
}

// The target needs storage of at least from.m_Size bytes. The copy targets leave the other buffer
// bindings alone, but both copy bindings end at 0 rather than at their former values. An empty
// source returns early and makes no GL calls.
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

// Frames of a tiling renderer that may hold the resources they drew with
// (16 flushed draws were enough for Mesa's software renderer; 64 leave a
// margin).
const int c_ReleaseFrames = 64;

} // namespace

void releaseDeletedBuffers()
{
  vorl::requireContext();
  LIBORN_GL_CHECK_ERROR;
  // A triangle over the single pixel of a target of its own (compiled
  // before any state is changed).
  const GLuint vs = loadGLSLProgram("#version 430\nvoid main() {\n"
                                    "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
                                    "  gl_Position = vec4(p * 4.0 - 1.0, 0.0, 1.0);\n}\n",
                                    GL_VERTEX_SHADER);
  const GLuint fs =
      loadGLSLProgram("#version 430\nout vec4 c;\nvoid main() { c = vec4(0.0); }\n", GL_FRAGMENT_SHADER);
  GLint program = 0, vertexArray = 0, framebuffer = 0, renderbuffer = 0, viewport[4] = {0, 0, 0, 0};
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  const GLenum tests[3] = {GL_RASTERIZER_DISCARD, GL_SCISSOR_TEST, GL_CULL_FACE};
  GLboolean enabled[3];
  for (int i = 0; i < 3; ++i) {
    // Each state is read before it is disabled, so that only those found enabled are switched on
    // again below. Rasterizer discard would drop the draws entirely; scissor or culling could drop
    // the triangle.
    enabled[i] = glIsEnabled(tests[i]);
    glDisable(tests[i]);
  }

  const GLuint pixel = glCreateProgram();
  glAttachShader(pixel, vs);
  glAttachShader(pixel, fs);
  glLinkProgram(pixel);
  GLint linked = GL_FALSE;
  glGetProgramiv(pixel, GL_LINK_STATUS, &linked);
  GLuint empty = 0, target = 0, colour = 0;
  // A core profile refuses to draw with no vertex array bound, even though the shader reads no
  // attributes.
  glGenVertexArrays(1, &empty);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
  glGenFramebuffers(1, &target);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  // If the link or the framebuffer fails, only the draws are skipped; the restoring and deleting
  // below still run.
  if (linked == GL_TRUE && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glViewport(0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(pixel);
    glBindVertexArray(empty);
    // Each flushed draw is a frame of its own: the frames before come
    // round and let go of what they held.
    for (int frame = 0; frame < c_ReleaseFrames; ++frame) {
      // Vertex ids 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), one triangle that covers the
      // whole viewport without vertex data.
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glFlush();
    }
    glFinish();
  }

  // The caller's bindings return before the temporary objects are deleted. Deleting a bound
  // framebuffer, renderbuffer or vertex array resets its binding to 0, and a program in use is
  // only marked for deletion.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
  glUseProgram(GLuint(program));
  glBindVertexArray(GLuint(vertexArray));
  for (int i = 0; i < 3; ++i) {
    if (enabled[i] == GL_TRUE) {
      glEnable(tests[i]);
    }
  }
  glDeleteFramebuffers(1, &target);
  glDeleteRenderbuffers(1, &colour);
  glDeleteVertexArrays(1, &empty);
  glDeleteProgram(pixel);
  glDeleteShader(vs);
  glDeleteShader(fs);
  LIBORN_GL_CHECK_ERROR;
  // The renderer frees them into the C heap, which keeps their pages while
  // anything above them is in use.
  LibOrn::System::returnFreedMemory();
}

// Delegating to the default constructor sets the name to 0, which init asserts. It also means that
// the destructor runs if init throws.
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
  // For a GLTexBuffer this finds the name already 0, because the derived destructor has run its
  // own terminate first.
  releaseQuietly([this] { GLBuffer::terminate(); });
}

// Leaves the binding of this target at 0, so a caller that had another buffer bound there must
// bind it again.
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

// Needs a buffer created by init: with name 0 bound, glBufferData raises an error that the closing
// check throws. The old contents are lost.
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
      // This call is virtual, so a GLTexBuffer that comes here also attaches its view again.
      resize(buffer.m_Size);
    }
  }
  copyContents(buffer, *this);
}

// Overwrites the held name without deleting it, so the taker should be empty. Until the giver
// forgets, both wrappers hold the same name and both would delete it.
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
  // Makes a repeated call, such as an explicit terminate followed by the destructor, do nothing.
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
  // A default-constructed source has format 0, which is replaced by GL_R32UI so that the view gets
  // a usable format.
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
  // The format is stored after the buffer exists and before createTexture, which reads both the
  // format and the buffer name.
  m_Format = format;
  createTexture();
}

void GLTexBuffer::copy(const GLTexBuffer &other)
{
  // An empty target is set up here, view included. Otherwise the base copy would see name 0 and
  // create a buffer without a texture.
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

// Replaces m_Texture without deleting it, so an existing view has to go through deleteTexture
// first.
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

// Neither forget is virtual: called through a GLBuffer reference, the base version would leave the
// texture name behind.
void GLTexBuffer::forget()
{
  GLBuffer::forget();
  m_Texture = 0;
}

void GLTexBuffer::terminate()
{
  // The view goes before the buffer it refers to, and each step returns early when its own name is
  // 0.
  deleteTexture();
  GLBuffer::terminate();
}

} // namespace GLHelpers
} // namespace LibOrn
