// Picking, screenshots and preview images of the 3D view.

#include "brivo/View.h"

#include "librenderer/SceneRenderer.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/Time.h"
#include "vorl/vorl.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

using LibOrn::Math::v3f;

namespace {

// Turns rows top-down (GL reads them bottom-up).
void flipImageRows(View::t_RGBImage &image)
{
  // Bytes in one row, 3 per pixel without padding. This matches the pack alignment of 1 that
  // readImage sets before reading; with padded rows the swap would cut across pixels.
  const size_t row = size_t(image.w()) * 3;
  unsigned char *data = static_cast<unsigned char *>(image.raw());
  std::vector<unsigned char> tmp(row);
  // Swaps row i with its mirror through tmp. Stopping at half the height keeps rows from being
  // swapped back, and an odd middle row stays put: with 5 rows, 0 and 4 change places, then 1 and
  // 3, and row 2 is left alone.
  for (uint32_t i = 0; i < image.h() / 2; ++i) {
    unsigned char *a = data + row * i, *b = data + row * (image.h() - 1 - i);
    std::copy(a, a + row, tmp.begin());
    std::copy(b, b + row, a);
    std::copy(tmp.begin(), tmp.end(), b);
  }
}

// Fills an image the caller has already sized, from the framebuffer bound for reading; (x, y) is
// the lower left corner of the area, in GL's coordinates.
void readImage(int x, int y, View::t_RGBImage &image)
{
  // GL's default alignment of 4 would pad the rows: at a width of 5 pixels each 15-byte row would
  // take 16 bytes, skewing the picture and writing past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, GLsizei(image.w()), GLsizei(image.h()), GL_RGB, GL_UNSIGNED_BYTE, image.raw());
  flipImageRows(image);
}

// A colour and depth target of w x h pixels, bound while it lives; the
// previous framebuffer is bound again afterwards.
class OffscreenTarget
{
public:
  OffscreenTarget(int w, int h)
  {
    // Has to be asked before the new framebuffer is bound below, or the destructor would have
    // nothing to go back to.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_Previous);
    glGenFramebuffers(1, &m_Fbo);
    glGenRenderbuffers(2, m_Buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, m_Buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, m_Fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_Buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_Buffers[1]);
    // Failure is recorded, not thrown. The target stays bound either way, so the caller must test
    // complete() before drawing.
    m_Complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~OffscreenTarget()
  {
    // Goes back first, so that the framebuffer deleted below is no longer the bound one.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_Previous));
    glDeleteRenderbuffers(2, m_Buffers);
    glDeleteFramebuffers(1, &m_Fbo);
  }
  bool complete() const { return m_Complete; }

private:
  GLint m_Previous = 0;
  GLuint m_Fbo = 0;
  GLuint m_Buffers[2] = {0, 0};
  bool m_Complete = false;
};

} // namespace

void View::raisePickCallback(unsigned x, unsigned y, LibOrn::Memory::Pointer::DHAutoPtr<CSGTree> node,
                             v3f point, v3f normal)
{
  if (!m_PickCallback.isNull()) {
    m_PickCallback->run(x, y, node, point, normal);
  }
}

std::string View::doTakeScreenshot(bool withInterface)
{
  int x = 0, y = 0, w = m_WindowWidth, h = m_WindowHeight;
  // Without the interface only the renderer's own rectangle is read, placed by the viewport
  // offset. When there is no renderer the whole window is taken in both cases.
  if (!withInterface && m_Renderer) {
    auto res = m_Renderer->getScreenRes();
    x = m_ViewportOffsetX;
    y = m_ViewportOffsetY;
    w = res[0];
    h = res[1];
  }
  // A negative size would turn into a huge one in the unsigned casts below.
  if (w <= 0 || h <= 0) {
    return std::string();
  }
  t_RGBImage image{uint32_t(w), uint32_t(h)};
  readImage(x, y, image);
  std::string name;
  // The counter moves on for taken names too, so they are not tried again: at 7 with shot0007.png
  // present, shot0008.png is used and the counter ends at 9. Past shot4095.png the name stays
  // empty and the call fails.
  while (s_ScreenshotCounter <= 4095) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "shot%04d.png", s_ScreenshotCounter++);
    if (!LibOrn::System::File::exists(buf)) {
      name = buf;
      break;
    }
  }
  if (name.empty()) {
    std::cerr << LibOrn::CppHelpers::Console::red << "Cannot save screenshot"
              << LibOrn::CppHelpers::Console::gray << std::endl;
    return std::string();
  }
  {
    LibOrn::System::Time::Timer timer("screenshot");
    LibOrn::Image::saveImage(name.c_str(), &image);
  }
  std::cerr << LibOrn::CppHelpers::Console::white << "Screenshot saved in " << name
            << LibOrn::CppHelpers::Console::gray << std::endl;
  return name;
}

std::shared_ptr<View::t_RGBImage> View::getPreview(unsigned width, unsigned height)
{
  // Previews are thumbnails; the bound keeps the off-screen target sane.
  const unsigned c_MaxPreviewSide = 8192;
  if (m_SceneHasErrors || width == 0 || height == 0 || width > c_MaxPreviewSide ||
      height > c_MaxPreviewSide || !m_Renderer) {
    return std::shared_ptr<t_RGBImage>();
  }
  m_Renderer->prepareViewport();
  // The preview borrows the live trackball, resolution and viewport offset, so they are kept here
  // and put back below.
  const v3f savedTranslation = m_Trackball.translation();
  const LibOrn::Math::Quaternion<float> savedRotation = m_Trackball.rotation();
  const auto savedRes = m_Renderer->getScreenRes();
  const int savedX = m_ViewportOffsetX, savedY = m_ViewportOffsetY;
  std::shared_ptr<t_RGBImage> image;
  std::function<void()> preFrame = [this]() { renderModel_preFrame(); };
  const float alpha = m_Opaque ? 1.0f : 0.6f;
  {
    // The service-mode window is a hidden 256 x 256 one: render off-screen at
    // the size asked instead of reading the window.
    OffscreenTarget target{int(width), int(height)};
    // With an incomplete target nothing is drawn and image stays null, but the restoring code
    // below still runs.
    if (target.complete()) {
      // The target has its own origin, so the window's offset must not shift the picture;
      // readImage reads from (0, 0) as well.
      m_ViewportOffsetX = m_ViewportOffsetY = 0;
      m_Renderer->setViewportOffset(0, 0);
      translateToSceneCenter();
      v3f t = m_Trackball.translation();
      // Only the depth part changes: -185 becomes -100, while x and y keep the centring.
      t[2] /= 1.85f;
      m_Trackball.translation() = t;
      m_Trackball.rotation() = LibOrn::Math::Quaternion<float>(v3f(1, 0, 0), -60.0f * 3.14159265f / 180.0f) *
                               LibOrn::Math::Quaternion<float>(v3f(0, 0, 1), 45.0f * 3.14159265f / 180.0f);
      m_Renderer->setScreenRes(int(width), int(height));
      renderUpdateScene();
      renderSetTheme();
      renderSetupView();
      preRender();
      preRenderModel();
      m_Renderer->renderScene(getProjectionMatrix(), getViewMatrix(), alpha, preFrame);
      postRenderModel();
      image = std::make_shared<t_RGBImage>(width, height);
      // Must happen inside this block: once target is destroyed, the read would come from the
      // previous framebuffer.
      readImage(0, 0, *image);
    }
  }
  m_Trackball.translation() = savedTranslation;
  m_Trackball.rotation() = savedRotation;
  m_Renderer->setScreenRes(savedRes[0], savedRes[1]);
  m_ViewportOffsetX = savedX;
  m_ViewportOffsetY = savedY;
  m_Renderer->setViewportOffset(savedX, savedY);
  // Needed only if the preview was drawn, since otherwise the renderer never saw its camera. The
  // target is gone by now, so this pass draws into the framebuffer bound before.
  if (image) {
    // Back to the main camera's state in the renderer (nothing is read).
    preRenderModel();
    m_Renderer->renderScene(getProjectionMatrix(), getViewMatrix(), alpha, preFrame);
    postRenderModel();
  }
  return image;
}
