#pragma once
// The OpenGL back end of the GPU textures and render targets: the handle
// types (GL_APIPolicy), and per pixel type the GL formats and the operations
// that create, fill, bind, read back and destroy objects (GL_CompilePolicy).
// The pixel type alone decides the formats:
//
//   Tuple<unsigned char,1>  GL_R8      GL_RED   GL_UNSIGNED_BYTE
//   Tuple<unsigned char,3>  GL_RGB8    GL_RGB   GL_UNSIGNED_BYTE
//   Tuple<unsigned char,4>  GL_RGBA8   GL_RGBA  GL_UNSIGNED_BYTE
//                           (GL_RGBA8UI / GL_RGBA_INTEGER with GPUTEX_INTEGER)
//   Tuple<float,1>          GL_R32F    GL_RED   GL_FLOAT
//   Tuple<float,4>          GL_RGBA32F GL_RGBA  GL_FLOAT
//
// Every step is bracketed by LIBORN_GL_CHECK_ERROR.

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <cstdio>

namespace LibOrn {
namespace GPUTex {

typedef unsigned int uint;

// Texture flags; only these bits have an effect.
enum e_GPUTexFlags
{
  GPUTEX_MIPMAPS = 1, // linear mipmap filtering, mipmaps built at creation
  GPUTEX_INTEGER = 64 // integer texels (Tuple<unsigned char,4> only)
};

// A render target holds at most this many colour textures.
const int c_MaxRenderTargetTextures = 4;

struct GL_APIPolicy
{
  typedef GLuint t_Texture;
  struct s_HandleRT2D
  {
    GLuint fb = 0;
    GLuint depth = 0;
    GLuint stencil = 0; // the depth renderbuffer: one packed depth-stencil buffer
    GLuint textures[c_MaxRenderTargetTextures] = {0, 0, 0, 0};
    int numtargets = 0;
    bool mipmaps = false;
    uint flags = 0; // e_GPUTexFlags the textures were made with
  };
};

template <class T> struct GL_PixelFormat; // only the pixel types above

template <> struct GL_PixelFormat<Math::Tuple<unsigned char, 1>>
{
  static GLint internalFormat(uint) { return GL_R8; }
  static GLenum format(uint) { return GL_RED; }
  static GLenum type() { return GL_UNSIGNED_BYTE; }
};
template <> struct GL_PixelFormat<Math::Tuple<unsigned char, 3>>
{
  static GLint internalFormat(uint) { return GL_RGB8; }
  static GLenum format(uint) { return GL_RGB; }
  static GLenum type() { return GL_UNSIGNED_BYTE; }
};
template <> struct GL_PixelFormat<Math::Tuple<unsigned char, 4>>
{
  static GLint internalFormat(uint flags) { return (flags & GPUTEX_INTEGER) ? GL_RGBA8UI : GL_RGBA8; }
  static GLenum format(uint flags) { return (flags & GPUTEX_INTEGER) ? GL_RGBA_INTEGER : GL_RGBA; }
  static GLenum type() { return GL_UNSIGNED_BYTE; }
};
template <> struct GL_PixelFormat<Math::Tuple<float, 1>>
{
  static GLint internalFormat(uint) { return GL_R32F; }
  static GLenum format(uint) { return GL_RED; }
  static GLenum type() { return GL_FLOAT; }
};
template <> struct GL_PixelFormat<Math::Tuple<float, 4>>
{
  static GLint internalFormat(uint) { return GL_RGBA32F; }
  static GLenum format(uint) { return GL_RGBA; }
  static GLenum type() { return GL_FLOAT; }
};

// Reports a GL error noticed while releasing: destructors must not throw.
inline void checkGLErrorQuietly(int line, const char *file)
{
  try {
    GLHelpers::checkGLError(line, file);
  } catch (const Errors::Fatal &e) {
    fprintf(stderr, "%s\n", e.message());
  }
}

template <class T_APIPolicy, class T> class GL_CompilePolicy
{
public:
  typedef GL_PixelFormat<T> t_Format;
  typedef typename T_APIPolicy::s_HandleRT2D s_HandleRT2D;

  static GLuint create2D(uint w, uint h, uint flags, const T *pixels)
  {
    vorl::requireContext();
    LIBORN_GL_CHECK_ERROR;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    if ((flags & GPUTEX_MIPMAPS) && (flags & GPUTEX_INTEGER)) {
      glBindTexture(GL_TEXTURE_2D, 0);
      glDeleteTextures(1, &tex);
      throw GLHelpers::GLException("GLPolicy::create2D - to the best of our knowledge, GL does not support "
                                   "filtering of integer textures");
    }
    if (flags & GPUTEX_MIPMAPS) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    LIBORN_GL_CHECK_ERROR;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, t_Format::internalFormat(flags), GLsizei(w), GLsizei(h), 0,
                 t_Format::format(flags), t_Format::type(), pixels);
    if (flags & GPUTEX_MIPMAPS) {
      glGenerateMipmap(GL_TEXTURE_2D);
    }
    LIBORN_GL_CHECK_ERROR;
    LIBORN_GL_CHECK_ERROR;
    return tex;
  }

  static void update2D(GLuint tex, uint flags, uint x, uint y, uint w, uint h, const T *pixels)
  {
    LIBORN_GL_CHECK_ERROR;
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(w), GLsizei(h), t_Format::format(flags),
                    t_Format::type(), pixels);
    LIBORN_GL_CHECK_ERROR;
  }

  static void destroy2D(GLuint tex)
  {
    checkGLErrorQuietly(__LINE__, __FILE__);
    glDeleteTextures(1, &tex);
    checkGLErrorQuietly(__LINE__, __FILE__);
  }

  static GLuint create3D(uint w, uint h, uint d, uint flags, const T *voxels)
  {
    vorl::requireContext();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_3D, tex);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    LIBORN_GL_CHECK_ERROR;
    glBindTexture(GL_TEXTURE_3D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, t_Format::internalFormat(flags), GLsizei(w), GLsizei(h), GLsizei(d), 0,
                 t_Format::format(flags), t_Format::type(), voxels);
    LIBORN_GL_CHECK_ERROR;
    return tex;
  }

  static void destroy3D(GLuint tex) { destroy2D(tex); }

  static s_HandleRT2D createRenderTarget2D(uint w, uint h, uint flags, uint num)
  {
    vorl::requireContext();
    s_HandleRT2D rt;
    GLint maxRenterTargets = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxRenterTargets);
    // clang-format off
    orn_assert(num <uint(maxRenterTargets) && num > 0);
    // clang-format on
    // The handle holds at most four colour textures, whatever the driver
    // allows.
    if (num > uint(c_MaxRenderTargetTextures)) {
      throw Errors::Fatal("GL_CompilePolicy::createRenderTarget2D - at most %d colour textures (%u asked)",
                          c_MaxRenderTargetTextures, num);
    }
    glGenFramebuffers(1, &rt.fb);
    glGenRenderbuffers(1, &rt.depth);
    rt.stencil = rt.depth;
    rt.numtargets = int(num);
    rt.mipmaps = false;
    rt.flags = flags;
    for (uint i = 0; i < num; ++i) {
      glGenTextures(1, &rt.textures[i]);
    }
    for (uint i = 0; i < num; ++i) {
      glBindTexture(GL_TEXTURE_2D, rt.textures[i]);
      glTexImage2D(GL_TEXTURE_2D, 0, t_Format::internalFormat(flags), GLsizei(w), GLsizei(h), 0,
                   t_Format::format(flags), t_Format::type(), nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, rt.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fb);
    for (uint i = 0; i < num; ++i) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, rt.textures[i], 0);
    }
    if (rt.depth != 0) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rt.depth);
    }
    if (rt.stencil != 0) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rt.stencil);
    }
    LIBORN_GL_CHECK_ERROR;
    try {
      GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
      if (status == GL_FRAMEBUFFER_UNSUPPORTED) {
        throw Errors::Fatal(
            "GL_CompilePolicy::createRenderTarget2D - cannot create FBO - format not supported "
            "(WARNING: check driver version!!)");
      } else if (status != GL_FRAMEBUFFER_COMPLETE) {
        throw Errors::Fatal("GL_CompilePolicy::createRenderTarget2D - cannot create FBO (unknow reason)");
      }
    } catch (const Errors::Fatal &e) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      destroyRenderTarget2D(rt);
      LIBORN_RETHROW_WITH_CALLER(e);
    }
    if (rt.mipmaps) {
      for (uint i = 0; i < num; ++i) {
        glBindTexture(GL_TEXTURE_2D, rt.textures[i]);
        glGenerateMipmap(GL_TEXTURE_2D);
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return rt;
  }

  static void bindRenderTarget2D(const s_HandleRT2D &rt)
  {
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fb);
    if (rt.numtargets > 0) {
      GLenum buffers[c_MaxRenderTargetTextures];
      for (int i = 0; i < rt.numtargets; ++i) {
        buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
      }
      glDrawBuffers(rt.numtargets, buffers);
    }
  }

  static void unbindRenderTarget2D(const s_HandleRT2D &rt)
  {
    if (rt.mipmaps) {
      for (int i = 0; i < rt.numtargets; ++i) {
        glBindTexture(GL_TEXTURE_2D, rt.textures[i]);
        glGenerateMipmap(GL_TEXTURE_2D);
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Copies colour texture 'target' into 'array' (allocated when empty; of
  // the target's size otherwise), in the transfer format of the target's
  // flags: an integer target must be read with the integer format, or GL
  // refuses the read and leaves the array untouched.  A GL error, pending or
  // raised by the read, throws GLException.
  template <class T_Init, class T_Check>
  static void readBackRenderTarget2D(const s_HandleRT2D &rt, uint width, uint height,
                                     Memory::Array::Array2D<T, T_Init, T_Check> &array, uint target)
  {
    if (array.empty()) {
      array.allocate(width, height);
    } else if (array.xsize() != width || array.ysize() != height) {
      throw Errors::Fatal("RenderTarget2D::readBack - array is not empty and has wrong size!");
    }
    orn_assert(target < uint(rt.numtargets));
    LIBORN_GL_CHECK_ERROR;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, rt.textures[target]);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // clang-format off
    orn_assert(uint(w*h) <= array.xsize()*array.ysize());
    // clang-format on
    glGetTexImage(GL_TEXTURE_2D, 0, t_Format::format(rt.flags), t_Format::type(), array.raw());
    LIBORN_GL_CHECK_ERROR;
  }

  static void destroyRenderTarget2D(const s_HandleRT2D &rt)
  {
    for (int i = 0; i < rt.numtargets; ++i) {
      glDeleteTextures(1, &rt.textures[i]);
    }
    glDeleteFramebuffers(1, &rt.fb);
    glDeleteRenderbuffers(1, &rt.depth);
    checkGLErrorQuietly(__LINE__, __FILE__);
  }
};

} // namespace GPUTex
} // namespace LibOrn
