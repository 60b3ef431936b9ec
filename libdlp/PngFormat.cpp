#include "libdlp/PngFormat.h"

#include "libdlp/MetricsDLP.h"
#include "libdlp/SliceRescale.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/ImageFormat_PNG.h"
#include "LibOrn/System/File.h"
#include "LibOrn/System/OutputPath.h"
#include "LibOrn/System/TemporaryNames.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "libcore/Metrics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

using LibOrn::Errors::Fatal;

namespace {

const LibOrn::Image::ImageFormat_PNG &pngWriter()
{
  const auto *png = dynamic_cast<const LibOrn::Image::ImageFormat_PNG *>(
      LibOrn::Image::ImageFormatManager::getUniqueInstance()->getPlugin("png"));
  if (png == nullptr) {
    throw Fatal("[PNG format] the PNG image writer is not available");
  }
  return *png;
}

void flipRows(PngFormat::t_Slice &image)
{
  const size_t w = image.w();
  const uint32_t h = image.h();
  uint8_t *px = static_cast<uint8_t *>(image.raw());
  for (uint32_t t = 0; t < h / 2; ++t) {
    std::swap_ranges(px + t * w, px + (t + 1) * w, px + size_t(h - 1 - t) * w);
  }
}

// What this writer puts in its folders: the layers streamed into the
// temporary folder ("layer_<n>.png") and those published ("slice_<n>.png").
bool isWriterFileName(const std::string &file)
{
  if (PngFormat::isLayerFileName(file)) {
    return true;
  }
  const std::string head = "layer_";
  return file.size() > head.size() + 4 && file.compare(0, head.size(), head) == 0 &&
         file.compare(file.size() - 4, 4, ".png") == 0 &&
         file.find_first_not_of("0123456789", head.size()) == file.size() - 4;
}

// The output folder's name without trailing slashes: what goes beside it
// goes beside the folder, not inside it.
std::string folderName(const std::string &path)
{
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') {
    target.pop_back();
  }
  return target;
}

} // namespace

PngFormat::PngFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm)
    : DlpFormat(metrics, outputPath), m_FileCounter(0), m_LayerCount(0), m_SlicePixelSize(slicePixel_mm),
      m_Png(&pngWriter())
{
  Dlp::checkSlicePixel(slicePixel_mm, name());
  createTmpFile(outputPath);
}

PngFormat::~PngFormat()
{
  removeTmpFolder();
}

void PngFormat::createTmpFile(const std::string &path)
{
  removeTmpFolder();
  m_LayerCount = 0;
  // A fresh folder of our own, never one the user may already have: the
  // destructor removes it with its content.
  // Beside the output when it is known (the folders it goes in made), so
  // that the layers are linked into it, and service mode writes nothing in
  // the per-user folder.
  const std::string base = path.empty() ? Metrics::getAppDataPath() + "png-layers" : folderName(path);
  if (!path.empty()) {
    makeFoldersAbove(base); // a file in the way: the folder's creation below names it
  }
  LibOrn::System::File::removeStaleTemporaries(base, isWriterFileName);
  std::string name = LibOrn::System::File::temporaryPrefix(base, "tmp") + "XXXXXX";
  const std::string pattern = name;
  if (!LibOrn::System::File::makeTemporaryFolder(name)) {
    throw Fatal("Could not open file %s for streaming (%s)", pattern.c_str(), strerror(errno));
  }
  m_TmpPath = name;
}

PngFormat::t_EncodedSlice PngFormat::encodeSlice(const t_Slice &slice) const
{
  std::unique_ptr<t_Slice> image = onPrinterGrid(slice, m_SlicePixelSize);
  flipRows(*image);
  // Encoded in memory (a few kilobytes), then written and checked in one go.
  std::ostringstream png;
  // A layer is a few long runs a row: packed as runs, at zlib level 9.
  m_Png->save(png, image.get(), LibOrn::Image::ImageFormat_PNG::t_TextEntries(),
              LibOrn::Image::ImageFormat_PNG::e_Runs);
  const std::string bytes = png.str();
  return t_EncodedSlice(1, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void PngFormat::writeEncoded(const t_EncodedSlice &layer)
{
  if (m_TmpPath.empty()) {
    throw Fatal("[%s] no temporary folder is open for '%s'", name().c_str(), m_OutputPath.c_str());
  }
  const std::string file = layerFile(m_LayerCount);
  FILE *f = fopen(file.c_str(), "wb");
  bool ok = f != nullptr;
  for (size_t i = 0; ok && i < layer.size(); ++i) {
    ok = fwrite(layer[i].data(), 1, layer[i].size(), f) == layer[i].size();
  }
  int error = ok ? 0 : errno;
  if (f != nullptr && fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    throw Fatal("Could not write file %s (%s)", file.c_str(), strerror(error));
  }
  ++m_LayerCount;
}

void PngFormat::save(const std::string &path)
{
  if (path.empty()) {
    return;
  }
  const std::string target = folderName(path);
  try {
    m_Folders.makeAbove(target);
  } catch (const Fatal &e) {
    throw Fatal("Could not create folder %s (%s)", path.c_str(), e.message());
  }
  const std::string staging =
      LibOrn::System::File::createTemporaryFolder(target, isWriterFileName, name().c_str());
  try {
    int32_t counter = m_FileCounter;
    for (int32_t layer = 0; layer < m_LayerCount; ++layer, ++counter) {
      Dlp::publishFile(layerFile(layer), staging + "/slice_" + std::to_string(counter) + ".png",
                       Dlp::e_LinkOrCopy);
    }
    LibOrn::System::File::publishFolder(staging, target, isLayerFileName, name().c_str());
    m_Folders.landed();
    m_FileCounter = counter;
  } catch (...) {
    LibOrn::System::File::removeTemporary(staging);
    throw;
  }
}

bool PngFormat::isLayerFileName(const std::string &file)
{
  const size_t digits = file.size() - std::min(file.size(), std::string("slice_.png").size());
  return digits > 0 && file.rfind("slice_", 0) == 0 && file.compare(file.size() - 4, 4, ".png") == 0 &&
         file.find_first_not_of("0123456789", 6) == 6 + digits;
}

bool PngFormat::holdsLayers(const std::string &path)
{
  std::vector<std::string> files;
  const std::string folder = folderName(path) + "/";
  if (path.empty() || !LibOrn::System::File::listFiles(folder.c_str(), files, std::nothrow)) {
    return false;
  }
  return std::any_of(files.begin(), files.end(), isLayerFileName);
}

std::string PngFormat::layerFile(int32_t layer) const
{
  return m_TmpPath + "/layer_" + std::to_string(layer) + ".png";
}

void PngFormat::removeTmpFolder()
{
  if (!m_TmpPath.empty()) {
    LibOrn::System::File::removeTemporary(m_TmpPath);
    m_TmpPath.clear();
  }
}
