// The resin infill adaptor: the infiller's paths widened into bands, cut to
// the zone and filled on the GPU by stencil parity (no triangulation), in a
// render target that covers only the zone.

#include "libdlp/ImageSlicer/DLPInfiller.h"

#include "libcore/MetricsAM.h"
#include "libdlp/ImageSlicer/StencilFill.h"
#include "libdlp/MetricsDLP.h"
#include "libinfiller/InfillerParameters.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Svg.h"
#include "LibOrn/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

DLPInfiller::DLPInfiller(Infiller *infiller)
    : m_Infiller(infiller),
      m_DrawShader(new AutoBindShader::Shader<AutoBindShader::dlpinfiller_draw_precompiled>())
{
}

DLPInfiller::~DLPInfiller()
{
  // Lets go of the render target before the shader is deleted; left to the member's own
  // destructor, it would go after.
  m_InfillRenderTarget = LibOrn::Memory::Pointer::AutoPtr<t_RenderTarget>();
  delete m_DrawShader;
}

// Works in two frames: the contours arrive in pixels, are turned into grid units of xy_mm_per_int
// for the infiller and the clipping, and the result returns to pixels for drawing. The image is
// written only in the last loop, so every earlier return leaves it as it was.
bool DLPInfiller::infillSurfaceForDLP(int layer, float z, double thickness, int brush, DlpSurface &surface)
{
  // The cast gives null both for an infiller without settings and for settings of another kind
  // than resin.
  const MetricsDLP *metrics = dynamic_cast<const MetricsDLP *>(m_Infiller->metrics());
  if (metrics == nullptr) {
    return false;
  }
  const double g = double(metrics->xy_mm_per_int);
  const double p[2] = {double(surface.m_PixelMin[0]), double(surface.m_PixelMin[1])};
  // Millimetres per pixel, and the millimetre position of pixel 0.
  const double mmPerPixel[2] = {double(surface.m_BoxSize[0]) / double(surface.m_PixelSize[0]),
                                double(surface.m_BoxSize[1]) / double(surface.m_PixelSize[1])};
  const double b[2] = {double(surface.m_BoxMin[0]), double(surface.m_BoxMin[1])};

  // The zone on the infiller's grid, and its pixel box.
  ClipperLib::Paths zone;
  // The bounds start inverted so that the first point sets both ends. They stay in pixels, unlike
  // the zone, which is in grid units.
  ClipperLib::cInt minX = std::numeric_limits<ClipperLib::cInt>::max(), minY = minX;
  ClipperLib::cInt maxX = std::numeric_limits<ClipperLib::cInt>::min(), maxY = maxX;
  for (const ClipperLib::Path &ring : surface.m_Contours) {
    ClipperLib::Path out;
    out.reserve(ring.size());
    for (const ClipperLib::IntPoint &q : ring) {
      const double mx = (double(q.X) - p[0]) * mmPerPixel[0] + b[0];
      const double my = (double(q.Y) - p[1]) * mmPerPixel[1] + b[1];
      // The cast drops the fraction towards zero: with a grid unit of 0.001 mm, 12.3456 mm becomes
      // 12345.
      out.push_back(ClipperLib::IntPoint(ClipperLib::cInt(mx / g), ClipperLib::cInt(my / g), 0));
      minX = std::min(minX, q.X);
      maxX = std::max(maxX, q.X);
      minY = std::min(minY, q.Y);
      maxY = std::max(maxY, q.Y);
    }
    zone.push_back(out);
  }
  if (zone.empty()) {
    return false;
  }

  std::vector<ClipperLib::Paths> lines;
  if (!m_Infiller->generateInfill(layer, z, thickness, brush, zone, lines)) {
    return false;
  }

  // Bands of the line thickness, the width rounded to whole grid units.
  const double delta = 0.5 * std::floor(double(metrics->infillerWallThickness_mm(brush)) / g + 0.5);
  // The arc tolerance of 0.25 grid units bounds how far the round joins and ends stray from true
  // arcs; the miter limit has no effect on round joins.
  ClipperLib::ClipperOffset offset(2.0, 0.25);
  for (const ClipperLib::Paths &set : lines) {
    offset.AddPaths(set, ClipperLib::jtRound, ClipperLib::etOpenRound);
  }
  ClipperLib::Paths bands;
  offset.Execute(bands, delta);
  ClipperLib::Paths infill;
  ClipperLib::Clipper clip;
  clip.AddPaths(bands, ClipperLib::ptSubject, true);
  clip.AddPaths(zone, ClipperLib::ptClip, true);
  // The non-zero rule on the zone makes a clockwise hole cancel its outer ring, so no band
  // survives inside a hole. The ring directions must therefore be kept up to this point.
  clip.Execute(ClipperLib::ctIntersection, infill, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

  // A zone that spans no pixel on an axis has nothing to draw into.
  if (maxX <= minX || maxY <= minY) {
    return true;
  }
  // Both are at least 1 here, which the target and mask sizes rely on. The upper bound is
  // exclusive: contours from x = 10 to x = 14 give 4 columns, 10 to 13.
  const ClipperLib::cInt w = maxX - minX, h = maxY - minY;
  m_InfillRenderTarget =
      LibOrn::Memory::Pointer::AutoPtr<t_RenderTarget>(new t_RenderTarget(unsigned(w), unsigned(h)));

  StencilFanMesh mesh;
  // The inverse of the conversion above, so the rings land in the same pixel frame as the bounds.
  const auto toPixel = [&](const ClipperLib::IntPoint &q, float &x, float &y) {
    x = float((double(q.X) * g - b[0]) / mmPerPixel[0] + p[0]);
    y = float((double(q.Y) * g - b[1]) / mmPerPixel[1] + p[1]);
  };
  for (const ClipperLib::Path &ring : infill) {
    mesh.addRing(ring, toPixel);
  }
  if (mesh.numVertices() == 0) {
    return true;
  }
  mesh.upload();

  std::vector<unsigned char> mask(size_t(w) * size_t(h), 0);
  {
    GLDrawStateGuard guard;
    m_DrawShader->init(0, 0, 0);
    m_InfillRenderTarget->bind();
    StencilFill::beginTarget(int(w), int(h));
    m_DrawShader->begin();
    // Maps the zone's pixel box onto the whole target, so mask element 0 stands for pixel (minX,
    // minY).
    m_DrawShader->u_Transform.set(
        StencilFill::pixelBoxTransform(float(minX), float(maxX), float(minY), float(maxY)));
    // The same mesh is drawn twice: first to record in the stencil how often each pixel is
    // covered, odd or even, then to colour the odd ones. Fan triangles that spill outside a ring
    // cancel out this way, so the passes cannot be swapped or merged.
    StencilFill::beginParityPass();
    mesh.draw();
    StencilFill::beginColourPass();
    mesh.draw();
    StencilFill::end();
    m_DrawShader->end();
    m_InfillRenderTarget->unbind();
    // The target was just unbound for drawing, so it is bound again as the read framebuffer before
    // its pixels are fetched.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_InfillRenderTarget->framebuffer()));
    StencilFill::readRed(int(w), int(h), mask.data());
    m_DrawShader->terminate();
  }

  LibOrn::Image::ImageL8 &image = *surface.m_Image;
  const unsigned char value = (unsigned char)(metrics->depositionValue("infill"));
  for (ClipperLib::cInt j = 0; j < h; ++j) {
    // Moves from the zone's box to the image: with minY = 130 and an image starting at pixel 100,
    // mask row 5 is image row 35. Zones may reach past the image, hence the range checks here and
    // on the column.
    const ClipperLib::cInt row = minY - surface.m_PixelMin[1] + j;
    if (row < 0 || row >= ClipperLib::cInt(image.h())) {
      continue;
    }
    for (ClipperLib::cInt i = 0; i < w; ++i) {
      const ClipperLib::cInt col = minX - surface.m_PixelMin[0] + i;
      if (mask[size_t(j * w + i)] != 0 && col >= 0 && col < ClipperLib::cInt(image.w())) {
        // Replaces the old value without blending; pixels outside the mask keep what they held.
        image.pixel(uint32_t(col), uint32_t(row))[0] = value;
      }
    }
  }
  return true;
}

void dump_paths_svg(const std::string &file, const LibOrn::Geometry::AAB<2, float> &box,
                    const ClipperLib::Paths &paths, bool filled)
{
  // The identity matrix leaves the coordinates as they are, so the box has to be in the grid units
  // of the paths.
  LibOrn::SvgHelpers::Svg svg(file, box, LibOrn::Math::Matrix4x4<float>::identity(), nullptr);
  if (!svg.isOpen()) {
    throw LibOrn::Errors::Fatal("[dump_paths_svg] cannot write %s", file.c_str());
  }
  if (filled) {
    svg.setProperties("none", "#000000", 0.0f);
  } else {
    svg.setProperties("#000000", "none", 10.0f);
  }
  for (const ClipperLib::Path &path : paths) {
    svg.startPath();
    for (const ClipperLib::IntPoint &q : path) {
      svg.addPoint(float(q.X), float(q.Y));
    }
    svg.endPath(true);
  }
}

// Returns a reference to the infiller's own settings object, not a copy, so it is valid only as
// long as that object.
const MetricsAM &resinSettingsOf(const Infiller &infiller)
{
  const MetricsAM *settings = infiller.metrics();
  orn_assert(settings != nullptr);
  return *settings;
}

// A 0.4 mm infill line gives cells of 0.08 mm.
float resinCellSize(const MetricsAM &settings, int brush)
{
  return settings.infillerWallThickness_mm(brush) / 5.0f;
}

// The parameters are read from the settings again at each call and set before the base class
// prepares, so a changed setting takes effect at the next preparation. The qualified base call is
// needed, as a plain one would call this override again. The classes below follow the same order.
void ProgressiveInfiller_dlp::prepareInfill(int brush)
{
  setParameters(progressiveParameters(resinSettingsOf(*this), brush));
  ProgressiveInfiller::prepareInfill(brush);
}

void HierarchicalInfiller_dlp::prepareInfill(int brush)
{
  setParameters(hierarchicalParameters(resinSettingsOf(*this), brush));
  HierarchicalInfiller::prepareInfill(brush);
}

void PolyFoamInfiller_dlp::prepareInfill(int brush)
{
  const MetricsAM &settings = resinSettingsOf(*this);
  setParameters(polyFoamParameters(settings, brush, resinCellSize(settings, brush)));
  PolyFoamInfiller::prepareInfill(brush);
}

void PhasorPlateInfiller_dlp::prepareInfill(int brush)
{
  const MetricsAM &settings = resinSettingsOf(*this);
  setParameters(phasorParameters(settings, brush, resinCellSize(settings, brush)));
  PhasorPlateInfiller::prepareInfill(brush);
}

void CustomInfiller_dlp::prepareInfill(int brush)
{
  const MetricsAM &settings = resinSettingsOf(*this);
  // The pattern's name goes along with the brush and cell size, unlike in the other adaptors.
  setParameters(customParameters(settings, brush, name(), resinCellSize(settings, brush)));
  CustomInfiller::prepareInfill(brush);
}

void FromImageLabelInfiller_dlp::prepareInfill(int brush)
{
  // No cell size is passed here, as this pattern takes its record from the settings and brush
  // alone.
  setParameters(imageLabelParameters(resinSettingsOf(*this), brush));
  FromImageLabelInfiller::prepareInfill(brush);
}
