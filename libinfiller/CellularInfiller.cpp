/*
 * Turns one surface of a slice into infill lines by way of an image drawn on the GPU.
 * prepareInfill builds the context with its program and quad, generateInfill then serves one
 * surface per call, and terminateInfill drops the context. Each pass draws a cell grid over the
 * surface's bounding box, packs the pixels it reads back into integer labels and sends them
 * through traceLabels and clipToSurface. m_Origin and gridStepMm convert between mm and integer
 * grid units, so setCoordSpaces has to come before the slices.
 */
#include "libinfiller/CellularInfiller.h"

#include "libinfiller/LabelBorders.h"

#include "libcore/CellularMap.h"
#include "libcore/PathTools.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/GPUTex/RenderTarget2D.h"

#include <cfloat>
#include <cmath>

using ClipperLib::Paths;

CellularInfiller::~CellularInfiller()
{
  delete m_Context;
}

void CellularInfiller::setCoordSpaces(const v3f &processingMin, const v3f &, const v3f &, const v3f &,
                                      const v3f &, const v3f &)
{
  m_Origin[0] = processingMin.x;
  m_Origin[1] = processingMin.y;
}

void CellularInfiller::prepareInfill(int brush)
{
  // A context left from an earlier call is released first, so repeated calls do not leak one. The
  // order below is fixed: custom code must be in place before init builds the program, and the
  // later hook needs that program to look up its uniforms.
  delete m_Context;
  m_Context = new CellularInfillerContext();
  setupContext_preShader(m_Context, brush);
  m_Context->m_Shader.init();
  setupContext_postShader(m_Context, brush);
  m_Context->createQuad();
}

void CellularInfiller::terminateInfill(int brush)
{
  orn_assert(m_Context != NULL);
  delete m_Context;
  m_Context = nullptr;
}

Paths CellularInfiller::traceLabels(const t_Labels &labels, float cell, float minX, float minY, float originX,
                                    float originY, float step)
{
  return labelBorders(labels, [&](const CellularMap::v2i &c) {
    // Takes a grid corner back to surface units: with cell 0.08, step 0.001 and a grid starting 1
    // mm from the origin, corner 3 lands at (0.24 + 1) / 0.001 = 1240.
    return ClipperLib::IntPoint(ClipperLib::cInt(std::round((float(c.x) * cell + minX - originX) / step)),
                                ClipperLib::cInt(std::round((float(c.y) * cell + minY - originY) / step)), 0);
  });
}

Paths CellularInfiller::clipToSurface(const Paths &lines, const Paths &surface, float cell, float step)
{
  Paths clipped;
  PathTools::clipLinesByRegion(lines, surface, clipped);
  // The tolerance is about one cell diagonal, to flatten the stair steps of borders that follow
  // cell edges: 0.08 x 1.414 / 0.001 is about 113 units.
  PathTools::simplify(clipped, cell * 1.414f / step);
  return clipped;
}

bool CellularInfiller::generateInfill(int slice, float z, double thickness, int brush, const Paths &surface,
                                      std::vector<Paths> &out)
{
  vorl::requireContext();
  const t_InfillSetting &S = m_Cellular.density;
  if (!S.hasField() && S.atHeight(double(z)) < 5.0) {
    return true;
  }
  const float s = m_Cellular.gridStepMm;
  // The box starts inside out, so a surface without points leaves x0 > x1 and is caught below.
  ClipperLib::cInt x0 = std::numeric_limits<ClipperLib::cInt>::max(), y0 = x0;
  ClipperLib::cInt x1 = std::numeric_limits<ClipperLib::cInt>::min(), y1 = x1;
  for (const ClipperLib::Path &c : surface) {
    for (const ClipperLib::IntPoint &p : c) {
      x0 = std::min(x0, p.X);
      x1 = std::max(x1, p.X);
      y0 = std::min(y0, p.Y);
      y1 = std::max(y1, p.Y);
    }
  }
  if (x0 > x1) {
    return false; // no point: no grid
  }
  const float minX = m_Origin[0] + float(x0) * s, maxX = m_Origin[0] + float(x1) * s;
  const float minY = m_Origin[1] + float(y0) * s, maxY = m_Origin[1] + float(y1) * s;
  const float cell = m_Cellular.cellSizeMm;
  const double W = std::ceil(double(maxX - minX) / double(cell)),
               H = std::ceil(double(maxY - minY) / double(cell));
  // The negated comparison also refuses NaN.
  if (!(W > 1.0) || !(H > 1.0)) {
    return false;
  }
  if (W > 16384.0 || H > 16384.0) {
    throw LibOrn::Errors::Fatal(
        "[CellularInfiller] a surface of %.1f x %.1f mm needs a grid of %.0f x %.0f cells of "
        "%.3f mm, more than one render target holds",
        double(maxX - minX), double(maxY - minY), W, H, double(cell));
  }
  typedef LibOrn::GPUTex::RenderTarget2D<LibOrn::Math::Tuple<unsigned char, 4>> t_Target;
  for (int pass = 0; pass < numPasses(); ++pass) {
    // The pass draws at grid size, so the caller's viewport is kept here and put back after the
    // read-back.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    LibOrn::Memory::Array::Array2D<LibOrn::Math::Tuple<unsigned char, 4>> pixels;
    {
      t_Target target{unsigned(W), unsigned(H)};
      target.bind();
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glViewport(0, 0, GLsizei(W), GLsizei(H));
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      m_Context->m_Shader.begin();
      m_Context->m_Shader.u_GridSize.set(float(W), float(H));
      m_Context->m_Shader.u_WorldScl.set(maxX - minX, maxY - minY, 0.0f);
      m_Context->m_Shader.u_WorldTrl.set(minX, minY, z);
      setupPass(m_Context, pass, slice, z, brush);
      m_Context->drawQuad();
      m_Context->m_Shader.end();
      target.unbind();
      target.readBack(pixels);
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    LIBORN_GL_CHECK_ERROR;
    t_Labels labels;
    labels.allocate(pixels.xsize(), pixels.ysize());
    for (uint32_t i = 0; i < pixels.size(); ++i) {
      const LibOrn::Math::Tuple<unsigned char, 4> &c = pixels.raw()[i];
      // All four colour bytes enter the label, so two cells share one only when their colours are
      // identical: (1, 2, 0, 0) gives 1 + 2 x 256 = 513.
      labels.raw()[i] =
          int(uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24));
    }
    const Paths lines = traceLabels(labels, cell, minX, minY, m_Origin[0], m_Origin[1], s);
    const Paths clipped = clipToSurface(lines, surface, cell, s);
    if (clipped.empty()) {
      return true;
    }
    out.push_back(clipped);
  }
  return true;
}
