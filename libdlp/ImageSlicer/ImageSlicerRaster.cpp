// The resin job's layer rasterisation: one 8-bit image per layer, drawn on
// the GPU by stencil parity (no triangulation): walls and covers get the
// shell value, the infill zones are left empty for the brush's infiller,
// drainage holes are cut out of the walls; anti-aliased layers are drawn
// multisampled and resolved.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ImageSlicerContext.h"
#include "libdlp/ImageSlicer/StencilFill.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLException.h"
#include "LibOrn/System/Parallel.h"

#include <algorithm>
#include <cmath>

namespace {

// Layers of cover: the cover thickness in whole layers (a hair of slack, so
// that 0.5 mm over 0.05 mm layers gives 10 and not 9).
int coverLayers(float cover_mm, float layer_mm)
{
  return int(std::floor(double(cover_mm) / double(layer_mm) + 1e-4));
}

} // namespace

int ImageSlicerProcessor::announcedLayers() const
{
  const ImageSlicer &s = *m_ImageSlicer;
  // Lift layers exist only with supports, which queue them.
  return int(m_Slices.size()) + (s.lift_print && s.gen_supports ? m_LiftLayers : 0);
}

void ImageSlicerProcessor::prepareRendering()
{
  const int W = m_PixelBox.maxs[0] - m_PixelBox.mins[0];
  const int H = m_PixelBox.maxs[1] - m_PixelBox.mins[1];
  createRenderTargets(W, H);
  prepareSupports(W, H);
  m_Context->m_DrawSlice.init(0, 0, 0);
  m_Zones.reset(new ResinLayers::ZoneBuilder(m_Slices, LibOrn::System::Parallel::defaultThreads()));
  startStreaming(announcedLayers());
  m_State = e_Processing;
  m_ProcessSubStage = e_Rendering;
  runSubStep(e_RenderingSubStep);
}

void ImageSlicerProcessor::createRenderTargets(int W, int H)
{
  vorl::requireContext();
  GLint maxSize = 0, maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  maxSize = std::min(maxSize, maxRenderbuffer);
  if (W < 1 || H < 1 || W > maxSize || H > maxSize) {
    throw LibOrn::Errors::Fatal("[ImageSlicer] layers of %d x %d pixels: the GPU draws at most %d x %d", W, H,
                                int(maxSize), int(maxSize));
  }
  GLDrawStateGuard guard;
  m_RenderTarget = std::make_shared<t_RenderTarget>(unsigned(W), unsigned(H));
  if (!m_ImageSlicer->use_antialiasing) {
    return;
  }
  // Options "2", "4", "8" give 2, 3 and 4 samples.
  GLint maxSamples = 1;
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxSamples);
  m_NumSamples = std::max(1, std::min(m_ImageSlicer->antialising_level + 2, int(maxSamples)));
  glGenFramebuffers(1, &m_MSFramebuffer);
  glGenRenderbuffers(1, &m_MSRenderbuffer);
  glGenTextures(1, &m_MSTexture);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, m_MSTexture);
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_NumSamples, GL_R8, W, H, GL_TRUE);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, m_MSRenderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_NumSamples, GL_DEPTH24_STENCIL8, W, H);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_MSFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, m_MSTexture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_MSRenderbuffer);
  const GLenum msStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glGenFramebuffers(1, &m_ResolveFramebuffer);
  glGenTextures(1, &m_ResolveTexture);
  glBindTexture(GL_TEXTURE_2D, m_ResolveTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, m_ResolveFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_ResolveTexture, 0);
  const GLenum resolveStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  LIBORN_GL_CHECK_ERROR;
  if (msStatus != GL_FRAMEBUFFER_COMPLETE || resolveStatus != GL_FRAMEBUFFER_COMPLETE) {
    throw LibOrn::Errors::Fatal(
        "[ImageSlicer] cannot create the anti-aliased layer buffers (%d samples, %d x %d)", m_NumSamples, W,
        H);
  }
}

void ImageSlicerProcessor::releaseRenderTargets()
{
  if (m_MSTexture != 0) {
    glDeleteTextures(1, &m_MSTexture);
  }
  if (m_ResolveTexture != 0) {
    glDeleteTextures(1, &m_ResolveTexture);
  }
  if (m_MSFramebuffer != 0) {
    glDeleteFramebuffers(1, &m_MSFramebuffer);
  }
  if (m_ResolveFramebuffer != 0) {
    glDeleteFramebuffers(1, &m_ResolveFramebuffer);
  }
  if (m_MSRenderbuffer != 0) {
    glDeleteRenderbuffers(1, &m_MSRenderbuffer);
  }
  m_MSTexture = m_ResolveTexture = m_MSFramebuffer = m_ResolveFramebuffer = m_MSRenderbuffer = 0;
}

ImageSlicerProcessor::t_LayerPtr ImageSlicerProcessor::readLayer(int w, int h)
{
  t_LayerPtr layer = std::make_shared<t_Layer>(uint32_t(w), uint32_t(h));
  StencilFill::readRed(w, h, layer->raw());
  return layer;
}

std::optional<ImageSlicerProcessor::t_Layers> ImageSlicerProcessor::stepProcess()
{
  if (m_ProcessSubStage == e_Rendering) {
    if (m_CurrentLayer < int(m_Slices.size())) {
      renderLayer(m_CurrentLayer);
      ++m_CurrentLayer;
      return std::nullopt;
    }
    m_Context->m_DrawSlice.terminate();
    releaseRenderTargets();
    m_Zones.reset();
    if (!m_ImageSlicer->gen_supports) {
      return m_Images;
    }
    m_ProcessSubStage = e_Supports;
    runSubStep(e_SupportsSubStep);
    m_SupportPhase = 0;
    return std::nullopt;
  }
  if (m_ProcessSubStage == e_Supports) {
    return stepSupports();
  }
  return std::nullopt;
}

void ImageSlicerProcessor::renderLayer(int L)
{
  const ImageSlicer &s = *m_ImageSlicer;
  const int W = m_PixelBox.maxs[0] - m_PixelBox.mins[0];
  const int H = m_PixelBox.maxs[1] - m_PixelBox.mins[1];
  prepareInfillers(L);
  const ResinLayers::PackedLayer &packed = m_Slices[size_t(L)];
  if (packed.empty()) {
    // Nothing to draw: holes and infill have nothing to act on either.
    m_Images.push_back(t_Layer(uint32_t(W), uint32_t(H)));
    m_LastLayerPlain = false;
    streamRenderedLayer(L);
    return;
  }
  const float h = s.z_layer_height_mm;
  const std::map<int, ClipperLib::Paths> zones = m_Zones->zones(
      L,
      [this, &s](int b) {
        return double(s.brushes[size_t(b)].perimeter_thickness_mm) * double(m_PixelsPerMM);
      },
      [&s, h](int b) { return coverLayers(s.brushes[size_t(b)].cover_thickness_mm, h); });

  const ResinLayers::PackedLayer noHoles;
  const ResinLayers::PackedLayer &holes =
      m_HasHoles && size_t(L) < m_SlicesHoles.size() ? m_SlicesHoles[size_t(L)] : noHoles;
  // A layer of the same polygons, zones and holes as the one below it is
  // the same image, unless an infill pattern (which changes from layer to
  // layer) or the supports draw into it: it is not drawn again.  Parts with
  // straight walls give long runs of such layers.
  const bool plain = !s.gen_supports && !drawsInfill(zones);
  if (plain && m_LastLayerPlain && L > 0 && packed == m_Slices[size_t(L) - 1] &&
      ResinLayers::sameZones(zones, m_LastLayerZones) && holes == m_LastLayerHoles) {
    m_Images.repeatLast();
    streamRenderedLayer(L);
    return;
  }
  m_LastLayerPlain = plain;
  m_LastLayerZones = zones;
  m_LastLayerHoles = holes;
  StencilFanMesh contourMesh, zoneMesh, holeMesh;
  for (const ResinLayers::t_BrushPolygon &p : packed.unpack()) {
    contourMesh.addRing(p.first);
  }
  for (const auto &z : zones) {
    zoneMesh.addRings(z.second);
  }
  for (const ResinLayers::t_BrushPolygon &p : holes.unpack()) {
    // Holes are drawn straight over the walls, with no parity pass: their
    // fans clear what they cover.
    holeMesh.addFanRing(p.first);
  }
  contourMesh.upload();
  zoneMesh.upload();
  holeMesh.upload();

  const t_LayerPtr image = drawLayer(contourMesh, zoneMesh, holeMesh, m_MSFramebuffer != 0);
  if (s.gen_supports && !s.gen_inner_supports) {
    // The support grid sees the solid cross-section: hollow insides hold no
    // supports.
    StencilFanMesh noZones;
    recordSupportLayer(L, *drawLayer(contourMesh, noZones, holeMesh, false));
  }
  infillLayer(L, zones, image);
  m_Images.push_back(*image);
  if (s.gen_supports && s.gen_inner_supports) {
    // Whatever the infill left empty is free room for supports.
    recordSupportLayer(L, *image);
  }
  streamRenderedLayer(L);
}

bool ImageSlicerProcessor::drawsInfill(const std::map<int, ClipperLib::Paths> &zones) const
{
  for (const auto &zone : zones) {
    if (!zone.second.empty() && m_ImageSlicer->brushes[size_t(zone.first)].add_infill) {
      return true;
    }
  }
  return false;
}

void ImageSlicerProcessor::streamRenderedLayer(int L)
{
  // Supports still paint the layers: they go to the writer from the save
  // stage then.
  if (!m_ImageSlicer->gen_supports) {
    stepStreaming(L, m_Images.coded(m_Images.size() - 1));
  }
}

ImageSlicerProcessor::t_LayerPtr ImageSlicerProcessor::drawLayer(StencilFanMesh &contourMesh,
                                                                 StencilFanMesh &zoneMesh,
                                                                 StencilFanMesh &holeMesh, bool multisample)
{
  const ImageSlicer &s = *m_ImageSlicer;
  const int W = m_PixelBox.maxs[0] - m_PixelBox.mins[0];
  const int H = m_PixelBox.maxs[1] - m_PixelBox.mins[1];
  GLDrawStateGuard guard;
  if (multisample) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_MSFramebuffer);
  } else {
    m_RenderTarget->bind();
  }
  StencilFill::beginTarget(W, H);

  auto &program = m_Context->m_DrawSlice;
  program.begin();
  const float minX = float(m_PixelBox.mins[0]), maxX = float(m_PixelBox.maxs[0]);
  const float minY = float(m_PixelBox.mins[1]), maxY = float(m_PixelBox.maxs[1]);
  program.u_Transform.set(StencilFill::pixelBoxTransform(minX, maxX, minY, maxY));
  StencilFill::beginParityPass();
  contourMesh.draw();
  zoneMesh.draw();
  StencilFill::beginColourPass();
  program.u_PathType.set(s.depositionValue("shell"));
  contourMesh.draw();
  zoneMesh.draw();
  if (holeMesh.hasTriangles()) {
    program.u_PathType.set(s.depositionValue("empty"));
    holeMesh.draw();
  }
  StencilFill::end();
  program.end();

  if (multisample) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_MSFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_ResolveFramebuffer);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_ResolveFramebuffer);
  } else {
    m_RenderTarget->unbind();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_RenderTarget->framebuffer()));
  }
  return readLayer(W, H);
}
