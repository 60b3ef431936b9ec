// The resin job's output: the layer-file writer chosen by "export_format"
// (created when rendering starts, fed one layer per save step, closed with
// its lit-pixel count), the save stage with the preview data of the panel.

#include "libdlp/ImageSlicer/ImageSlicerProcessor.h"

#include "libdlp/DlpFormats.h"
#include "libdlp/ImageSlicer/ImageSlicer.h"
#include "libdlp/ImageSlicer/ResinPreviewColours.h"

#include "libservices/Environment.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Parallel.h"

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
  m_Stream.reset();
  m_FileExporter = std::shared_ptr<DlpFormat>(writer.release());
  m_FormatName = format;
  s.m_FileExtension = m_FileExporter->extension();
  m_FileExporter->writeHeader(numLayers);
  // Layers are encoded on the cores the process may use while the job's
  // thread draws; a few more may wait than there are threads, so that none
  // is idle while the oldest is written.
  const int threads = encodingThreads();
  // Each layer is checked against the printer's grid as it is encoded: the
  // job fails rather than have the writer cut its lit pixels.
  ResinLayerStream::t_Check check;
  if (dlpFormatPlacesOnPrinterGrid(format)) {
    const DlpFormat::t_EncodingSettings printer = m_FileExporter->encodingSettings();
    check = [this, printer](size_t layer, const t_Layer &image) {
      checkLayerOnPrinter(int(layer), image, printer);
    };
  }
  m_Stream.reset(new ResinLayerStream(*m_FileExporter, threads, 2 * size_t(threads) + 2, check));
}

int ImageSlicerProcessor::encodingThreads() const
{
  // An encoding holds the layer twice (expanded, then resampled) and the
  // printer's image twice (placed, then encoded) at most: the threads are as
  // many as the cores, but no more than keep that within the budget.
  const ImageSlicer &s = *m_ImageSlicer;
  const uint64_t grown = s.gen_supports ? 4 * uint64_t(std::max(m_SupportBorder, 0)) : 0;
  const uint64_t layer = (uint64_t(std::max(m_PixelBox.maxs[0] - m_PixelBox.mins[0], 0)) + grown) *
                         (uint64_t(std::max(m_PixelBox.maxs[1] - m_PixelBox.mins[1], 0)) + grown);
  const uint64_t printer =
      uint64_t(std::max(s.resolution_x, 1.0f)) * uint64_t(std::max(s.resolution_y, 1.0f));
  const uint64_t perEncoding = std::max<uint64_t>(2 * layer + 2 * printer, 1);
  const uint64_t fit = std::max<uint64_t>(c_EncodingMemory / perEncoding, 1);
  return int(std::min<uint64_t>(fit, uint64_t(LibOrn::System::Parallel::defaultThreads())));
}

void ImageSlicerProcessor::stepStreaming(int, const ResinLayerStore::t_Coded &image)
{
  orn_assert(m_Stream != nullptr); // from startStreaming to the end of the save stage
  m_Stream->push(image);
  m_Stream->write(false);
}

void ImageSlicerProcessor::endStream(bool write)
{
  if (m_Stream && write) {
    m_Stream->write(true);
  }
  m_Stream.reset();
}

void ImageSlicerProcessor::doneStreaming()
{
  endStream(true);
  m_FileExporter->m_NumVoxels = m_Images.litPixels();
  m_FileExporter->writeFooter();
}

bool ImageSlicerProcessor::stepSave()
{
  if (m_CurrentLayer < int(m_Images.size())) {
    const size_t i = size_t(m_CurrentLayer);
    if (m_KeepPreview) {
      addPreviewLayer(m_CurrentLayer, m_Images.layer(i));
    }
    if (streamedLayers() <= i) {
      stepStreaming(m_CurrentLayer, m_Images.coded(i));
    } else if (m_Stream) {
      m_Stream->write(false);
    }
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
  m_PreviewImages.push_back(*p);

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
