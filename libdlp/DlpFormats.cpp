/*
 * Turns export format names into writers and into facts about their output. createDlpFormat
 * compares the name with the known entries and builds the matching writer, while the extension,
 * printer grid and filter queries go through dlpFormatExtension and need no writer. The two
 * functions hold separate lists of names, so a new format has to be added to both, or its writer
 * works while the queries raise Fatal.
 */
#include "libdlp/DlpFormats.h"

#include "libdlp/B9jFormat.h"
#include "libdlp/CTBFormat.h"
#include "libdlp/PHZFormat.h"
#include "libdlp/PhotonFormatv2.h"
#include "libdlp/PngFormat.h"
#include "libdlp/WowFormat.h"

#include "LibOrn/Errors/Fatal.h"

#include <algorithm>

namespace {

// Being noreturn, it lets dlpFormatExtension end in this call without returning a value.
[[noreturn]] void unknownFormat(const std::string &formatName)
{
  throw LibOrn::Errors::Fatal("[resin] unknown export format '%s'", formatName.c_str());
}

} // namespace

std::unique_ptr<DlpFormat> createDlpFormat(const std::string &formatName, const t_DlpFormatArgs &a)
{
  // Owns the writer from the start, so a Fatal from createTmpFile below destroys it on the way
  // out.
  std::unique_ptr<DlpFormat> w;
  if (formatName == "cbddlp") {
    w.reset(new PhotonFormat(a.metrics, a.outputPath, a.slicePixel_mm, a.previewLarge, a.previewSmall));
  } else if (formatName == "cbddlp v2") {
    w.reset(new PhotonFormatv2(a.metrics, a.outputPath, a.slicePixel_mm, a.totalHeight_mm, a.previewLarge,
                               a.previewSmall));
  } else if (formatName == "ctb") {
    w.reset(new CTBFormat(a.metrics, a.outputPath, a.slicePixel_mm, a.totalHeight_mm, a.previewLarge,
                          a.previewSmall));
  } else if (formatName == "phz") {
    w.reset(new PHZFormat(a.metrics, a.outputPath, a.slicePixel_mm, a.totalHeight_mm, a.previewLarge,
                          a.previewSmall));
  } else if (formatName == "wow") {
    w.reset(new WowFormat(a.metrics, a.outputPath, a.slicePixel_mm));
    // Called once construction is finished, because createTmpFile is virtual and the returned
    // writer must have its temporary file open.
    w->createTmpFile(a.outputPath);
  } else if (formatName == "b9j") {
    w.reset(new B9jFormat(a.metrics, a.outputPath, a.slicePixel_mm));
    w->createTmpFile(a.outputPath);
  } else if (formatName == "png") {
    w.reset(new PngFormat(a.metrics, a.outputPath, a.slicePixel_mm));
  } else {
    unknownFormat(formatName);
  }
  return w;
}

std::string dlpFormatExtension(const std::string &formatName)
{
  if (formatName == "cbddlp" || formatName == "cbddlp v2") {
    return "cbddlp";
  }
  if (formatName == "ctb" || formatName == "phz" || formatName == "wow" || formatName == "b9j") {
    return formatName;
  }
  if (formatName == "png") {
    return "DIR";
  }
  unknownFormat(formatName);
}

bool dlpFormatPlacesOnPrinterGrid(const std::string &formatName)
{
  // Known to dlpFormatExtension, or refused there.
  return dlpFormatExtension(formatName) != "b9j";
}

std::vector<std::string> dlpOutputFilters(const std::vector<std::string> &offeredFormats)
{
  std::vector<std::string> filters;
  for (const std::string &name : offeredFormats) {
    const std::string extension = dlpFormatExtension(name);
    const std::string filter = "*." + extension;
    // Offering "cbddlp", "cbddlp v2", "ctb" and "png" gives "*.cbddlp" and "*.ctb".
    if (extension != "DIR" && std::find(filters.begin(), filters.end(), filter) == filters.end()) {
      filters.push_back(filter);
    }
  }
  return filters;
}

std::string dlpReplacedFolder(const std::string &formatName, const std::string &folder)
{
  // The folder is examined only for "png"; an unknown name gives the empty text here, not Fatal.
  return formatName == "png" && PngFormat::holdsLayers(folder) ? folder : std::string();
}
