#pragma once
// A folder of PNG layer images, "slice_0.png", "slice_1.png", ...: one 8-bit
// grey image per layer at the printer's resolution, flipped vertically, grey
// levels kept.
//
// Layers are written as they come into a temporary folder (the output path
// followed by ".tmp-" and six random characters, or a fresh folder in the
// per-user folder when the job has no output path yet), so memory holds one
// layer at a time.  `save` links or copies them into a new folder beside
// the chosen one, under numbers that go on from one save to the next (a
// second save of three layers writes slice_3 to slice_5), and renames it
// into place once complete: the chosen folder is then the whole set of
// layers, never part of one.  It replaces an older folder of layers of that
// name (one holding only "slice_<n>.png" files), and no other folder.  The
// temporary folder goes with the writer.

#include "libdlp/DlpFormat.h"

namespace LibOrn {
namespace Image {
class ImageFormat_PNG;
}
} // namespace LibOrn

class PngFormat : public DlpFormat
{
public:
  // `slicePixel_mm`: size of a pixel of the slices the job hands over
  // (positive).  Creates the temporary folder at once: Fatal "Could not
  // open file <folder> for streaming" when it cannot.
  PngFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm);
  // Removes the temporary folder and everything in it.
  ~PngFormat() override;

  // (Re)creates the temporary folder `path` + ".tmp-..." (empty path: a fresh
  // folder in the per-user folder); layers written so far are dropped.
  void createTmpFile(const std::string &path) override;
  std::string name() const override { return "PNG format"; }
  std::string extension() const override { return "DIR"; }
  std::string description() const override { return "Slices as PNG files"; }
  void writeHeader(int32_t numLayers) override {}
  // The PNG file of the slice on the printer grid (scale, centre, bed
  // offset, as the Photon family places it), flipped vertically.
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override;
  // Writes the file as the next PNG file of the temporary folder (Fatal
  // naming the file when it cannot be written).
  void writeEncoded(const t_EncodedSlice &layer) override;
  void writeFooter() override {}
  // Publishes every layer written so far as folder `path` (its parents
  // created when missing) of slice_<m_FileCounter>.png, counting up.  The
  // folder appears complete or not at all: a failure raises Fatal naming
  // the file or folder and leaves `path` as it was.  Fatal, without
  // touching it, when `path` is a file, a link, or a folder holding
  // anything else than layer files.  An empty path does nothing.
  void save(const std::string &path) override;

  int32_t m_FileCounter;  // number of the next published file
  int32_t m_LayerCount;   // layers in the temporary folder
  float m_SlicePixelSize; // mm per pixel of the job's slices

  // "slice_<decimal digits>.png": the files of a folder this writer made.
  static bool isLayerFileName(const std::string &file);
  // Whether the folder `path` holds such files (a save into it replaces
  // them).
  static bool holdsLayers(const std::string &path);

private:
  // The image library's PNG writer, found once: encodeSlice runs on other
  // threads.
  const LibOrn::Image::ImageFormat_PNG *m_Png;
  std::string layerFile(int32_t layer) const;
  void removeTmpFolder();
};
