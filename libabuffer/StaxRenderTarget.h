#pragma once
// The V x V frame buffer the fragment-list passes draw into: one colour
// texture (R8 or RGBA8, nearest filtering, no mipmaps) and a 24-bit depth /
// 8-bit stencil render buffer attached as depth and stencil.  The colour is
// a by-product (which fragments were stored or refused); the passes write
// their results into the fragment table.

class StaxRenderTarget
{
public:
  enum e_Format { e_R8, e_RGBA8 };

  // Creates the frame buffer; Fatal when the driver refuses it.
  StaxRenderTarget(unsigned int width, unsigned int height, e_Format format);
  ~StaxRenderTarget();

  // Binds the frame buffer with its colour attachment as draw buffer.
  void bind();
  void unbind();

  unsigned int fbo() const { return m_FBO; }
  unsigned int colorTexture() const { return m_Color; }
  unsigned int width() const { return m_Width; }
  unsigned int height() const { return m_Height; }

private:
  unsigned int m_FBO = 0;
  unsigned int m_Color = 0;
  unsigned int m_DepthStencil = 0;
  unsigned int m_Width;
  unsigned int m_Height;

  StaxRenderTarget(const StaxRenderTarget &) = delete;
  StaxRenderTarget &operator=(const StaxRenderTarget &) = delete;
};
