/*
 * Fills polygons by parity, with no true triangulation. Each ring becomes triangles that may
 * overlap or reach outside it; drawn in the parity pass they flip the stencil, and only pixels
 * covered an odd number of times stay marked. The colour pass then lets drawing through at those
 * marks. The order is beginTarget, beginParityPass, the mesh, beginColourPass, a shape covering
 * the area, end. The guard at the bottom puts the caller's GL state back afterwards.
 */
#include "libdlp/ImageSlicer/StencilFill.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <limits>
#include <utility>
#include <vector>

// The ring's points take consecutive indices from the returned one on, so callers add it to their
// positions within the ring.
template <class T_Map> unsigned StencilFanMesh::appendVertices(const ClipperLib::Path &ring, const T_Map &map)
{
  if (!m_Begun) {
    m_Mesh.begin(GL_TRIANGLES);
    m_Begun = true;
  }
  // 32-bit indices: a ring never pushes the count past them unnoticed.
  if (m_NumVertices + ring.size() > size_t(std::numeric_limits<unsigned>::max())) {
    throw LibOrn::Errors::Fatal("[StencilFanMesh] more than %u vertices in one layer",
                                std::numeric_limits<unsigned>::max());
  }
  const unsigned first = unsigned(m_NumVertices);
  for (const ClipperLib::IntPoint &p : ring) {
    float x = 0.0f, y = 0.0f;
    map(p, x, y);
    m_Mesh.vertex_2(x, y);
  }
  m_NumVertices += ring.size();
  return first;
}

void StencilFanMesh::addRing(const ClipperLib::Path &ring,
                             const std::function<void(const ClipperLib::IntPoint &, float &, float &)> &map)
{
  if (ring.empty()) {
    return;
  }
  const unsigned first = appendVertices(ring, map);
  // A fan from the first point: five points give (0,1,2), (0,2,3) and (0,3,4). Where the ring is
  // concave, triangles overlap and the parity cancels the excess. Fewer than three points give no
  // triangle.
  for (size_t k = 2; k < ring.size(); ++k) {
    m_Mesh.index(first);
    m_Mesh.index(first + unsigned(k) - 1);
    m_Mesh.index(first + unsigned(k));
    m_NumIndices += 3;
  }
}

void StencilFanMesh::addRing(const ClipperLib::Path &ring)
{
  if (ring.empty()) {
    return;
  }
  const unsigned first = appendVertices(ring, [](const ClipperLib::IntPoint &p, float &x, float &y) {
    x = float(p.X);
    y = float(p.Y);
  });
  // The ring's points i .. j, closed by the chord from j back to i, are the
  // triangle (i, m, j), m halfway, and the two rings i .. m and m .. j.
  std::vector<std::pair<unsigned, unsigned>> chains;
  if (ring.size() >= 3) {
    chains.emplace_back(0u, unsigned(ring.size() - 1));
  }
  // Five points start as the chain 0 .. 4, which gives the triangle (0,2,4); its halves give
  // (2,3,4) and (0,1,2). That is n - 2 triangles, as many as a fan, with the same parity, but most
  // span only a few neighbouring points. The order of the triangles does not matter.
  while (!chains.empty()) {
    const std::pair<unsigned, unsigned> c = chains.back();
    chains.pop_back();
    // Two neighbouring points are an edge of the ring and enclose nothing. Longer chains have m
    // strictly between their ends, so the halving ends.
    if (c.second - c.first < 2) {
      continue;
    }
    const unsigned m = c.first + (c.second - c.first) / 2;
    m_Mesh.index(first + c.first);
    m_Mesh.index(first + m);
    m_Mesh.index(first + c.second);
    m_NumIndices += 3;
    chains.emplace_back(c.first, m);
    chains.emplace_back(m, c.second);
  }
}

void StencilFanMesh::addFanRing(const ClipperLib::Path &ring)
{
  addRing(ring, [](const ClipperLib::IntPoint &p, float &x, float &y) {
    x = float(p.X);
    y = float(p.Y);
  });
}

void StencilFanMesh::addRings(const ClipperLib::Paths &rings)
{
  for (const ClipperLib::Path &r : rings) {
    addRing(r);
  }
}

void StencilFanMesh::upload()
{
  // Ends the mesh once; without any ring there is nothing to end, and draw does nothing.
  if (m_Begun && !m_Uploaded) {
    m_Mesh.end();
    m_Uploaded = true;
  }
}

void StencilFanMesh::draw()
{
  if (m_Uploaded && m_NumIndices > 0) {
    m_Mesh.render();
  }
}

namespace StencilFill {

void beginTarget(int w, int h)
{
  vorl::requireContext();
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  // glClear obeys the colour mask, so the mask is opened first.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
}

// Maps the box to -1 .. 1 on both axes: for x from 10 to 30 the factor is 0.1 and the offset -2,
// so 10 gives -1 and 30 gives 1. Width and height must not be 0, since both divide.
LibOrn::Math::Matrix4x4<float> pixelBoxTransform(float minX, float maxX, float minY, float maxY)
{
  const float W = maxX - minX, H = maxY - minY;
  return LibOrn::Math::Matrix4x4<float>(2.0f / W, 0, 0, -(maxX + minX) / W, 0, 2.0f / H, 0,
                                        -(maxY + minY) / H, 0, 0, -1, 0, 0, 0, 0, 1);
}

void readRed(int w, int h, void *out)
{
  vorl::requireContext();
  // Rows are packed without padding, so out needs w x h bytes; under GL's default alignment of 4 a
  // row of 5 pixels would take 8. The bottom row comes first.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, out);
  LIBORN_GL_CHECK_ERROR;
}

void beginParityPass()
{
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  // Each triangle over a pixel turns 0 into 0xFF or back: three leave it marked, two do not. Both
  // faces count alike, so a ring's direction has no effect. The stencil must be 0 beforehand.
  glStencilOpSeparate(GL_FRONT_AND_BACK, GL_INVERT, GL_INVERT, GL_INVERT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void beginColourPass()
{
  glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
  // Drawing reads the marks without changing them, so overlapping shapes in this pass see the same
  // stencil.
  glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void end()
{
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

} // namespace StencilFill

GLDrawStateGuard::GLDrawStateGuard()
{
  vorl::requireContext();
  // The draw and read bindings can differ, so each is kept by itself.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_DrawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_ReadFramebuffer);
  glGetIntegerv(GL_VIEWPORT, m_Viewport);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) {
    m_ColourMask[i] = mask[i];
  }
  glGetIntegerv(GL_PACK_ALIGNMENT, &m_PackAlignment);
  m_Depth = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  m_Cull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  m_Blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  m_Scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  m_Stencil = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
}

GLDrawStateGuard::~GLDrawStateGuard()
{
  // The context that was current at construction must be current here too, as framebuffer names
  // and state belong to it.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_DrawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_ReadFramebuffer));
  glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
  glColorMask(m_ColourMask[0], m_ColourMask[1], m_ColourMask[2], m_ColourMask[3]);
  glPixelStorei(GL_PACK_ALIGNMENT, m_PackAlignment);
  auto restore = [](GLenum cap, bool on) {
    if (on) {
      glEnable(cap);
    } else {
      glDisable(cap);
    }
  };
  restore(GL_DEPTH_TEST, m_Depth);
  restore(GL_CULL_FACE, m_Cull);
  restore(GL_BLEND, m_Blend);
  restore(GL_SCISSOR_TEST, m_Scissor);
  restore(GL_STENCIL_TEST, m_Stencil);
}
