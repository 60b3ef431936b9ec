/*
 * Creates and releases a frame buffer object with its colour texture and its packed depth-stencil
 * render buffer. The constructor puts the texture, render buffer and frame buffer bindings back to
 * 0, so bind() must come before drawing. bind() sets the draw buffer but no viewport: the caller
 * sets one that fits width and height.
 */
#include "libabuffer/StaxRenderTarget.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"

#include "vorl/vorl.h"

StaxRenderTarget::StaxRenderTarget(unsigned int width, unsigned int height, e_Format format)
  : m_Width(width), m_Height(height)
{
  LIBORN_GL_CHECK_ERROR;
  glGenTextures(1, &m_Color);
  glBindTexture(GL_TEXTURE_2D, m_Color);
  // Only level 0 is allocated, and GL's default minifying filter expects mipmaps: without this
  // line the texture would be incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (format == e_R8) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, GLsizei(width), GLsizei(height), 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenRenderbuffers(1, &m_DepthStencil);
  glBindRenderbuffer(GL_RENDERBUFFER, m_DepthStencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &m_FBO);
  glBindFramebuffer(GL_FRAMEBUFFER, m_FBO);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_DepthStencil);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_DepthStencil);
  // The status belongs to the bound frame buffer, so it is read before the unbinding and judged
  // after it. A throw below therefore leaves frame buffer 0 bound.
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
  if (status == GL_FRAMEBUFFER_UNSUPPORTED) {
    throw LibOrn::Errors::Fatal("GL_CompilePolicy::createRenderTarget2D - cannot create FBO - format not supported "
                                "(WARNING: check driver version!!)");
  }
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    throw LibOrn::Errors::Fatal("GL_CompilePolicy::createRenderTarget2D - cannot create FBO (unknow reason)");
  }
}

StaxRenderTarget::~StaxRenderTarget()
{
  glDeleteFramebuffers(1, &m_FBO);
  glDeleteRenderbuffers(1, &m_DepthStencil);
  glDeleteTextures(1, &m_Color);
}

void StaxRenderTarget::bind()
{
  glBindFramebuffer(GL_FRAMEBUFFER, m_FBO);
  const GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers);
}

void StaxRenderTarget::unbind()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
