// The end of a G-code job: the summary on standard output and the final
// file (header with the totals, build stamp, thumbnails, settings comments,
// body, footer), written under a temporary name and renamed into place.

#include "libfdm/GCode/GCode.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Image/ImageFormat_PNG.h"
#include "LibOrn/Memory/ArrayHelpers.h"
#include "LibOrn/System/BuildStamp.h"
#include "LibOrn/System/TemporaryOutputs.h"
#include "LibOrn/System/WorkBound.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>

using LibOrn::Errors::Fatal;
using namespace LibOrn::CppHelpers::Console;

namespace {

// Base64 lines of thumbnail blocks (the width printers and viewers expect).
const size_t c_ThumbnailLineLength = 76;
// The body is copied into the final file in pieces of this size: larger
// pieces copy no faster, and a short job's peak memory would feel them.
const size_t c_BodyCopyBuffer = size_t(64) << 10;

} // namespace

void GCode::printSummary() const
{
  double total = 0.0, volume = 0.0;
  for (int e : m_Extruders) {
    const double d = m_Params.extruders.filamentDiameter[size_t(e)];
    total += m_FilamentLength[size_t(e)];
    volume += M_PI / 4.0 * d * d * m_FilamentLength[size_t(e)];
  }
  std::cout << "Total filament length: " << total / 1000.0 << " meters.\n";
  if (m_Extruders.size() > 1) {
    for (int e : m_Extruders) {
      std::cout << "    extruder " << e << ": " << m_FilamentLength[size_t(e)] / 1000.0 << " meters.\n";
    }
  }
  std::cout << "Total material volume: " << volume << " mm^3.\n";
  const float t = m_PrintTime_sec;
  std::cout << "Estimated print time : " << int(t / 60.0f) << " min. " << (int(t) % 60) << " sec.  "
            << "   (" << (t > 0.0f ? 100.0f * m_TravelTime_sec / t : 0.0f) << "% travel, "
            << (t > 0.0f ? 100.0f * m_PrimeRetractTime_sec / t : 0.0f) << "% prime/retract )\n";
  std::cout << std::flush;
}

void GCode::writeThumbnail(const LibOrn::Image::ImageRGB &image)
{
  std::ostringstream png;
  LibOrn::Image::ImageFormat_PNG().save(png, &image, LibOrn::Image::ImageFormat_PNG::t_TextEntries());
  const std::string bytes = png.str();
  const std::string text = LibOrn::ArrayHelpers::base64_encode(
      reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned int)bytes.size());
  writeCommentLine("thumbnail begin " + std::to_string(image.w()) + "x" + std::to_string(image.h()) + " " +
                   std::to_string(text.size()));
  for (size_t at = 0; at < text.size(); at += c_ThumbnailLineLength) {
    writeCommentLine(text.substr(at, c_ThumbnailLineLength));
  }
  writeCommentLine("thumbnail end");
}

void GCode::finishWriting()
{
  m_WritingLayer = -1;
  progressTextEnd();
  std::cerr << std::endl;
  closeOutput();
  printSummary();

  // The final file is assembled beside the output and renamed over it only
  // when complete: a failure keeps the previous file.
  openTemporaryOutput();
  updatePerLayerSettingsForLayer(0);
  setGlobalTable("filament_tot_length_mm", m_FilamentLength.data(), MAX_EXTRUDERS);
  setGlobalNumber("time_sec", std::round(m_PrintTime_sec));
  writeHeader();
  writeCommentLine(std::string("<Brivo ") + LibOrn::System::buildDate() + " " + LibOrn::System::buildTime() +
                   ">");
  if (m_ThumbnailSmall) {
    writeThumbnail(*m_ThumbnailSmall);
  }
  if (m_ThumbnailLarge) {
    writeThumbnail(*m_ThumbnailLarge);
  }
  {
    const std::set<int> extruders(m_Extruders.begin(), m_Extruders.end());
    std::istringstream lines(m_Profile->settingsComments(m_UsedBrushes, extruders));
    std::string line;
    while (std::getline(lines, line)) {
      writeCommentLine(line);
    }
  }

  const std::string bodyName = m_BodyName;
  std::FILE *body = std::fopen(bodyName.c_str(), "rb");
  if (body == nullptr) {
    throw Fatal("[GCode] Cannot read back '%s': %s", bodyName.c_str(), std::strerror(errno));
  }
  std::fflush(m_Output);
  std::vector<char> buffer(c_BodyCopyBuffer);
  bool failed = false;
  bool late = false;
  for (;;) {
    // A body of gigabytes takes a while: the job's bound holds here too.
    if (LibOrn::System::WorkBound::passed(LibOrn::System::WorkBound::current())) {
      late = true;
      break;
    }
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), body);
    if (n > 0 && std::fwrite(buffer.data(), 1, n, m_Output) != n) {
      failed = true;
      break;
    }
    if (n < buffer.size()) {
      failed = std::ferror(body) != 0;
      break;
    }
  }
  std::fclose(body);
  if (late) {
    LibOrn::System::WorkBound::check();
  }
  if (failed) {
    throw Fatal("[GCode] Copying '%s' into the G-code file failed", bodyName.c_str());
  }
  LibOrn::System::File::removeTemporary(bodyName);
  m_BodyName.clear();

  updatePerLayerSettingsForLayer(int(m_Layers->size()) - 1);
  writeFooter();
  closeOutput();
  checkOutputReplaceable();
  if (LibOrn::System::File::renameTemporary(m_OutputTemp, m_FileName) != 0) {
    const int err = errno;
    LibOrn::System::File::removeTemporary(m_OutputTemp);
    m_OutputTemp.clear();
    throw Fatal("[GCode] Cannot move the finished G-code to '%s': %s", m_FileName.c_str(),
                std::strerror(err));
  }
  m_OutputTemp.clear();
  m_Folders.landed();
  std::cerr << gray << std::endl;
  terminate_lua();
}
