#pragma once
// The layer-file writers by the name of their `export_format` entry.

#include "libdlp/DlpFormat.h"
#include "libdlp/PhotonFormat.h"

#include <memory>
#include <string>
#include <vector>

// What the resin job knows when it starts streaming layers.
struct t_DlpFormatArgs
{
  const MetricsDLP *metrics = nullptr; // the job's resin settings, not owned
  // The job's output file, or a fallback in the per-user folder; the
  // temporary file is this path followed by ".tmp-" and six random
  // characters.  The PNG writer may
  // get an empty path (its temporary folder then goes to the per-user folder).
  std::string outputPath;
  float slicePixel_mm = 0.0f;           // size of a pixel of the slices handed over, > 0
  float totalHeight_mm = 0.0f;          // layer count x z_layer_height_mm (version-2 family)
  PhotonFormat::t_Preview previewLarge; // 400 x 300, may be null (Photon family)
  PhotonFormat::t_Preview previewSmall; // 200 x 125, may be null (Photon family)
};

// A writer ready for writeHeader (its temporary file open) for the entry
// "cbddlp", "cbddlp v2", "ctb", "phz", "wow", "b9j" or "png".  Any other
// name raises LibOrn::Errors::Fatal "[resin] unknown export format '<name>'",
// as do the writers' own checks (temporary file, slice pixel size,
// anti-aliasing level).
std::unique_ptr<DlpFormat> createDlpFormat(const std::string &formatName, const t_DlpFormatArgs &args);

// The output extension of an entry, without a writer: "cbddlp", "ctb",
// "phz", "wow", "b9j", or "DIR" for "png" (a folder).  Fatal for an
// unknown name, as createDlpFormat.
std::string dlpFormatExtension(const std::string &formatName);

// Whether the entry's writer puts each layer on the printer's pixel grid
// (Dlp::rescaleSliceForPrinter: centred, moved by the bed part offset,
// clipped at the grid's edges): every format but "b9j", which writes the
// layer at its own size.  Fatal for an unknown name, as createDlpFormat.
bool dlpFormatPlacesOnPrinterGrid(const std::string &formatName);

// The save-dialog filters of the formats a list offers ("*.cbddlp", ...),
// in the list's order, each extension once ("cbddlp" and "cbddlp v2" share
// one); "png" writes a folder and has none.  Fatal for an unknown name, as
// dlpFormatExtension.
std::vector<std::string> dlpOutputFilters(const std::vector<std::string> &offeredFormats);

// For an entry whose output is a folder ("png"): `folder` when it holds
// layers of an earlier save, which a save into it replaces; else, and for
// the formats that write a file, the empty text.
std::string dlpReplacedFolder(const std::string &formatName, const std::string &folder);
