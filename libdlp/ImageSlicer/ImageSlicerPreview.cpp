// The finished resin job's 3D preview: the lit pixels of the shown layers
// as unit cubes, drawn progressively (top layer first) into a G-buffer of
// colour and depth code whenever the camera, the viewport or the layer range
// changes, then shaded onto the screen with ambient occlusion every frame.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ImageSlicerContext.h"
#include "libdlp/ImageSlicer/StencilFill.h"

#include <algorithm>

// Building the programs needs a current OpenGL context, which is why renderSlices() creates this
// object on first use and not with the job.
ImageSlicerPreviewContext::ImageSlicerPreviewContext()
{
  m_ShaderPreview1.init(0, 0, 0);
  m_ShaderPreview2.init(0, 0, 0);
}

// Releasing the programs needs the OpenGL context too, so closeJob() must drop the preview while
// the context still exists.
ImageSlicerPreviewContext::~ImageSlicerPreviewContext()
{
  m_ShaderPreview1.terminate();
  m_ShaderPreview2.terminate();
}

// Called by gui() on each frame that does not close the job. m_PreviewNextLayer carries the
// progress between calls: it counts down from m_LastLayer, and a value below m_FirstLayer means
// the G-buffer is complete.
void ImageSlicerProcessor::renderSlices()
{
  ServiceHost *app = m_ImageSlicer->m_Application;
  if (app == nullptr || !app->hasView()) {
    return;
  }
  const ServiceHost::t_ViewCamera view = app->viewCamera();
  if (!m_Preview) {
    m_Preview = std::make_shared<ImageSlicerPreviewContext>();
  }
  ImageSlicerPreviewContext &pc = *m_Preview;
  // The host's viewport, offset included, is kept here because the layer pass replaces it and the
  // shading step needs it back.
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  // A viewport without area, as a minimised window can have, leaves nothing to allocate or draw.
  if (vp[2] < 1 || vp[3] < 1) {
    return;
  }
  const t_Matrix V = view.view;
  // A new G-buffer holds none of the earlier layers, so drawing restarts from the top.
  if (vp[2] != m_PreviewViewportSize[0] || vp[3] != m_PreviewViewportSize[1] || !pc.m_GBuffer) {
    m_PreviewViewportSize = LibOrn::Math::Tuple<int, 2>(vp[2], vp[3]);
    m_PreviewInteracting = true;
    pc.m_GBuffer =
        std::make_shared<ImageSlicerPreviewContext::t_GBuffer>(unsigned(vp[2]), unsigned(vp[3]), 0u, 2u);
  } else if (!m_PreviewInteracting) {
    // Sum of squared differences from the view of the last layer pass. A single element off by
    // 0.02 adds 0.0004 and is ignored; off by 0.04 it adds 0.0016 and restarts the drawing.
    float d = 0.0f;
    for (int i = 0; i < 16; ++i) {
      const float e = V.data()[i] - m_PreviewViewMatrix.data()[i];
      d += e * e;
    }
    // A drag of the clipping plane's slider moves the near plane, which
    // the view matrix does not show.
    m_PreviewInteracting = d > 0.001f || view.mouseDown || view.clippingDrag;
  }
  if (m_PreviewInteracting) {
    m_PreviewNextLayer = m_LastLayer;
  }

  const ImageSlicer &s = *m_ImageSlicer;
  if (m_PreviewNextLayer >= m_FirstLayer) {
    GLDrawStateGuard guard;
    pc.m_GBuffer->bind();
    glViewport(0, 0, GLsizei(pc.m_GBuffer->w()), GLsizei(pc.m_GBuffer->h()));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Only the pass that starts at the top clears; later passes add their layers to the colour and
    // depth already there.
    if (m_PreviewNextLayer == m_LastLayer) {
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClearDepth(1.0);
      // glClear obeys the depth mask, so writing must be on before the clear.
      glDepthMask(GL_TRUE);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    // Without blending the alpha is stored as the shader writes it; mixing with the screen waits
    // for the second step.
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    auto &sh = pc.m_ShaderPreview1;
    sh.begin();
    const std::pair<float, float> zn = view.zNearFar;
    sh.u_use_ssao.set(m_PreviewDeferred);
    sh.u_ZNear.set(zn.first);
    sh.u_ZFar.set(zn.second);
    sh.v_matrix.set(V);
    // Layer pixels (column, row, layer) to millimetres.
    const float pw = float(std::max(1, m_PixelBox.maxs[0] - m_PixelBox.mins[0]));
    const float ph = float(std::max(1, m_PixelBox.maxs[1] - m_PixelBox.mins[1]));
    // Millimetres per preview cube: 40 mm over 800 pixels is 0.05, and a preview scale of 0.5
    // makes it 0.1. The max(1, ...) above avoids dividing by zero.
    const float sx = (m_Box.maxs[0] - m_Box.mins[0]) / pw / m_PreviewScale;
    const float sy = (m_Box.maxs[1] - m_Box.mins[1]) / ph / m_PreviewScale;
    // With supports the origin moves out by twice the border: 10 pixels at 20 pixels per
    // millimetre shift it by 1 mm.
    const float o = s.gen_supports ? 2.0f * float(m_SupportBorder) / m_PixelsPerMM : 0.0f;
    // Scaling applies first, then the shift, so layer 10 at 0.05 mm starts 0.5 mm above the box's
    // bottom.
    const t_Matrix T = t_Matrix::translation(LibOrn::Math::Tuple<float, 3>(
                           m_Box.mins[0] - o, m_Box.mins[1] - o, m_Box.mins[2])) *
                       t_Matrix::scale(LibOrn::Math::Tuple<float, 3>(sx, sy, s.z_layer_height_mm));
    sh.t_matrix.set(T);
    sh.p_matrix.set(view.projection);
    sh.u_lightPos0.set(LibOrn::Math::Tuple<float, 3>(0.0f, 200.0f, 0.0f));
    sh.u_lightPos1.set(LibOrn::Math::Tuple<float, 3>(200.0f, 0.0f, 5.0f));
    sh.u_lightPos2.set(LibOrn::Math::Tuple<float, 3>(-200.0f, 0.0f, 5.0f));
    const int next = m_PreviewNextLayer;
    const int B = m_PreviewLayerBudget;
    // The first pass after a change draws up to B layers, later ones one.
    const int stop = (m_LastLayer - next < B) ? std::max(m_FirstLayer - 1, m_LastLayer - B) : next - 1;
    // With layers 0 to 99 and B = 20, the first pass draws 99 down to 80 and stops at 79; the next
    // call draws 79 alone.
    for (int i = next; i > stop; --i) {
      sh.u_alpha.set(i == m_LastLayer ? 1.0f : 1.0f - m_Transparency);
      // Layers without a point cloud or without lit pixels are skipped but still count as done.
      if (i >= 0 && i < int(m_PreviewPointClouds.size()) && m_PreviewPointClouds[size_t(i)] &&
          m_PreviewPointClouds[size_t(i)]->descriptor().numVertices > 0) {
        m_PreviewPointClouds[size_t(i)]->render();
      }
    }
    m_PreviewNextLayer = stop;
    sh.end();
    pc.m_GBuffer->unbind();
    // Cleared only after a pass has used it, so the next call continues downwards unless something
    // changes again.
    m_PreviewInteracting = false;
    m_PreviewViewMatrix = V;
  }

  GLDrawStateGuard guard;
  auto &sh2 = pc.m_ShaderPreview2;
  sh2.begin();
  // Maps the range 0..1 to -1..1 in x and y: 0.25 becomes -0.5.
  sh2.pv_matrix.set(t_Matrix(2, 0, 0, -1, 0, 2, 0, -1, 0, 0, -1, 0, 0, 0, 0, 1));
  sh2.u_gbuffer_color.set(0);
  sh2.u_gbuffer_zvalue.set(1);
  sh2.u_screen_size.set(LibOrn::Math::Tuple<float, 2>(float(vp[2]), float(vp[3])));
  sh2.u_gbuffer_size.set(LibOrn::Math::Tuple<float, 2>(float(pc.m_GBuffer->w()), float(pc.m_GBuffer->h())));
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glClear(GL_DEPTH_BUFFER_BIT);
  // The units must match the sampler numbers set above: colour on 0, depth code on 1.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, pc.m_GBuffer->texture(1));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, pc.m_GBuffer->texture(0));
  glDisable(GL_CULL_FACE);
  // With transparency the stored alpha mixes the layers with what the screen already shows.
  if (m_Transparency > 0.0f) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  pc.m_Quad.render(false);
  // Unbound so that the next layer pass does not draw into textures still bound for reading; unit
  // 0 is left active.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  sh2.end();
}
