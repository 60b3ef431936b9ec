// The resin job's output: the layer-file writer chosen by "export_format"
// (created when rendering starts, fed one layer per save step, closed with
// its lit-pixel count), the save stage with the preview data of the panel.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/DlpFormats.h"
#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ResinPreviewColours.h"

#include "libservices/Environment.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cmath>

namespace {

bool isPhotonFamily(const std::string &format)
{
  return format == "cbddlp" || format == "cbddlp v2" || format == "ctb" || format == "phz";
}

PhotonFormat::t_Preview viewPreview(ServiceHost *app, unsigned w, unsigned h)
{
  if (app == nullptr || !app->hasView()) {
    return PhotonFormat::t_Preview();
  }
  std::shared_ptr<ServiceHost::t_RGBImage> shot = app->previewImage(w, h);
  return shot ? PhotonFormat::t_Preview(new PhotonFormat::t_Picture(*shot)) : PhotonFormat::t_Preview();
}

// The layer reduced so that its larger side is `limit` pixels (nearest
// sampling, top-left aligned), or the layer itself when it is small enough.
ImageSlicerProcessor::t_LayerPtr previewOf(const ImageSlicerProcessor::t_LayerPtr &layer, int limit,
                                           float &scale)
{
  const uint32_t W = layer->w(), H = layer->h();
  scale = 1.0f;
  if (uint32_t(std::max(limit, 1)) >= std::max(W, H)) {
    return layer;
  }
  scale = float(limit) / float(std::max(W, H));
  const uint32_t w = std::max(1u, uint32_t(float(W) * scale));
  const uint32_t h = std::max(1u, uint32_t(float(H) * scale));
  ImageSlicerProcessor::t_LayerPtr p = std::make_shared<ImageSlicerProcessor::t_Layer>(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    const float q = float(y) / float(h);
    const uint32_t sy = std::min(H - 1, uint32_t(float(H) * q));
    for (uint32_t x = 0; x < w; ++x) {
      const float r = float(x) / float(w);
      const uint32_t sx = std::min(W - 1, uint32_t(float(W) * r));
      p->pixel(x, y) = layer->pixel(sx, sy);
    }
  }
  return p;
}

} // namespace

void ImageSlicerProcessor::startStreaming(int numLayers)
{
  ImageSlicer &s = *m_ImageSlicer;
  ServiceHost *app = s.m_Application;
  const std::string format = s.exportFormatName();
  if (format.empty()) {
    throw LibOrn::Errors::Fatal(
        "[ImageSlicer] 'export_format' %d names none of the %d formats of this build: "
        "choose the export format again",
        s.export_format, int(s.export_format_choices.size()));
  }
  std::string base = m_OutputPath;
  if (base.empty()) {
    std::string stem = "resin";
    if (app != nullptr && app->environment() != nullptr && !app->environment()->getFileName().empty()) {
      stem = app->environment()->getFileName();
    }
    base = Environment::getAppDataPath() + "/" + stem;
  }
  t_DlpFormatArgs args;
  args.metrics = &s;
  // A PNG folder's layers wait beside it, or, while it is not chosen yet,
  // in the per-user folder.
  args.outputPath = format == "png" ? m_OutputPath : base;
  args.slicePixel_mm = 1.0f / m_PixelsPerMM;
  args.totalHeight_mm = float(numLayers) * s.z_layer_height_mm;
  if (isPhotonFamily(format)) {
    args.previewSmall = viewPreview(app, 200, 125);
    args.previewLarge = viewPreview(app, 400, 300);
  }
  std::unique_ptr<DlpFormat> writer = createDlpFormat(format, args);
  m_FileExporter = std::shared_ptr<DlpFormat>(writer.release());
  m_FormatName = format;
  s.m_FileExtension = m_FileExporter->extension();
  m_FileExporter->writeHeader(numLayers);
}

void ImageSlicerProcessor::stepStreaming(int layer, const t_Layer &image)
{
  checkLayerOnPrinter(layer, image);
  m_FileExporter->writeSlice(image);
}

void ImageSlicerProcessor::doneStreaming()
{
  uint64_t lit = 0;
  for (const t_LayerPtr &image : m_Images) {
    const unsigned char *p = static_cast<const unsigned char *>(image->raw());
    const size_t n = size_t(image->w()) * size_t(image->h());
    for (size_t i = 0; i < n; ++i) {
      lit += p[i] != 0 ? 1u : 0u;
    }
  }
  m_FileExporter->m_NumVoxels = lit;
  m_FileExporter->writeFooter();
}

bool ImageSlicerProcessor::stepSave()
{
  if (m_CurrentLayer < int(m_Images.size())) {
    const t_LayerPtr &layer = m_Images[size_t(m_CurrentLayer)];
    if (m_KeepPreview) {
      addPreviewLayer(m_CurrentLayer, layer);
    }
    stepStreaming(m_CurrentLayer, *layer);
    ++m_CurrentLayer;
    return false;
  }
  doneStreaming();
  if (!m_OutputPath.empty()) {
    save();
  }
  m_Saved = true;
  return true;
}

void ImageSlicerProcessor::addPreviewLayer(int index, const t_LayerPtr &layer)
{
  const ImageSlicer &s = *m_ImageSlicer;
  t_LayerPtr p = previewOf(layer, s.m_PreviewMaxXYResolution, m_PreviewScale);
  m_PreviewImages.push_back(p);

  typedef LibOrn::Math::Tuple<float, 3> t_Colour;
  const std::map<std::string, t_Colour> &colours = resinPreviewColours();
  const t_Colour shell = colours.at("Shell"), cover = colours.at("Cover"), support = colours.at("Support"),
                 infill = colours.at("Infill");
  const int vShell = s.depositionValue("shell"), vCover = s.depositionValue("cover"),
            vSupport = s.depositionValue("support");
  std::shared_ptr<t_PointCloud> cloud = std::make_shared<t_PointCloud>();
  cloud->begin(GL_POINTS);
  for (uint32_t y = 0; y < p->h(); ++y) {
    for (uint32_t x = 0; x < p->w(); ++x) {
      const int v = p->pixel(x, y)[0];
      if (v == 0) {
        continue;
      }
      // With anti-aliasing every lit level is shown as infill.
      const t_Colour &c = s.use_antialiasing ? infill
                          : v == vShell      ? shell
                          : v == vCover      ? cover
                          : v == vSupport    ? support
                                             : infill;
      cloud->color0_3(c[0], c[1], c[2]);
      cloud->vertex_3(float(x), float(y), float(index));
    }
  }
  cloud->end();
  m_PreviewPointClouds.push_back(cloud);
}
