#pragma once
// The resin layer-file writer interface.
//
// A resin job hands its layer images to one writer, which encodes them in
// the file format of a family of resin printers:
//
//   writer = createDlpFormat("ctb", args);   // temporary file open (DlpFormats.h)
//   writer->writeHeader(n);
//   for each layer, bottom first: writer->writeSlice(image);   // n times
//     (or writeEncoded(encodeSlice(image)): the encoding may run on other
//     threads, several layers at once, while the writer writes in order)
//   writer->m_NumVoxels = lit pixels of all layers;
//   writer->writeFooter();                   // temporary file complete and closed
//   writer->save(path);                      // when the user's path is known
//   delete writer;                           // removes what is left of the temporary file
//
// While the job runs, everything goes into a temporary file, the output path
// followed by ".tmp-" and six random characters (a folder for the PNG
// writer), so jobs writing one output at once never share it.  `save`
// publishes it under the final name: renamed when it can be, otherwise
// copied into a temporary name beside the target and renamed, so the target
// is either the complete file or untouched.  Only a regular file is
// replaced: a folder, device, FIFO or link bearing the name is refused.  Every open, write, close and copy is
// checked: a failure raises LibOrn::Errors::Fatal naming the file, and the
// temporary file stays until the writer is destroyed, so a failed save can
// be retried elsewhere.

#include "LibOrn/Image/Image.h"
#include "LibOrn/System/TemporaryOutputs.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class MetricsDLP;

class DlpFormat
{
public:
  // A layer image: one 8-bit channel, row-major (pixel (x, y) at x + y w),
  // 0 no light, 255 full light, between them anti-aliased grey.
  typedef LibOrn::Image::ImageL8 t_Slice;

  // `metrics`: the job's resin settings, read when values are written; not
  // owned, must outlive the writer (may be null only for a writer that is
  // asked its identity strings).  `outputPath`: the job's output file, or
  // a fallback in the per-user folder.
  DlpFormat(const MetricsDLP *metrics, const std::string &outputPath);
  DlpFormat(const DlpFormat &) = delete;
  DlpFormat &operator=(const DlpFormat &) = delete;

  // Writes the bytes of `text` (no terminator) to `file`; a short write
  // raises Fatal naming m_TmpPath.  The B9J writer writes UTF-16 instead.
  virtual void writeString(FILE *file, std::string text);
  // Opens a fresh temporary file beside `path` for writing and keeps its
  // name in m_TmpPath.  Fatal "Could not open file <path>.tmp-XXXXXX for
  // streaming" (and the reason) when it cannot be made.
  virtual void createTmpFile(const std::string &path) = 0;
  // Closes and deletes the temporary file (a missing one is ignored).
  virtual ~DlpFormat();

  virtual std::string name() const = 0;        // display name
  virtual std::string extension() const = 0;   // without dot; "DIR" for a folder
  virtual std::string description() const = 0; // the printers it is for

  // Once, before the first layer, with the number of layers to come (>= 0).
  virtual void writeHeader(int32_t numLayers) = 0;
  // One layer as the format stores it: one block of bytes, or one per level
  // set of the version-2 Photon files.
  typedef std::vector<std::vector<uint8_t>> t_EncodedSlice;

  // Once per layer, bottom first; the image is at the job's slice pixel size.
  // The same as writeEncoded(encodeSlice(slice)).
  void writeSlice(const t_Slice &slice) { writeEncoded(encodeSlice(slice)); }
  // What writeSlice writes for `slice`, made from the slice and the settings
  // alone: several threads may encode layers at once, while the writer's own
  // thread writes (the settings must not change meanwhile).  Fatal for a
  // slice the format cannot hold.
  virtual t_EncodedSlice encodeSlice(const t_Slice &slice) const = 0;
  // Writes an encoded layer as the next one (layer order; Fatal as the file
  // writes fail).
  virtual void writeEncoded(const t_EncodedSlice &layer) = 0;

  // What encodeSlice reads of the settings, taken when the writer is made:
  // layers are encoded on other threads while the interface may change the
  // settings.
  struct t_EncodingSettings
  {
    float bedX_mm = 0.0f, bedY_mm = 0.0f;       // bed_size_x_mm, bed_size_y_mm
    float offsetX_mm = 0.0f, offsetY_mm = 0.0f; // bed_part_offset_x_mm, bed_part_offset_y_mm
    float resolutionX = 0.0f, resolutionY = 0.0f;
    float pixel_mm = 0.0f;     // xy_mm_per_pixel
    bool antialiasing = false; // use_antialiasing
  };
  // The settings of the encoding (Fatal as metrics() without settings).
  const t_EncodingSettings &encodingSettings() const;
  // Once, after the last layer: completes and closes the temporary file.
  virtual void writeFooter() = 0;
  // Publishes the finished output at `path`; an empty path does nothing.
  // Before writeFooter it raises Fatal.  A second save copies the first
  // saved file again.
  virtual void save(const std::string &path);

  const MetricsDLP *m_Metrics; // not owned
  std::string m_OutputPath;    // as given to the constructor
  std::string m_TmpPath;       // m_OutputPath + ".tmp-" + six characters once createTmpFile ran
  // Lit pixels over all layers at the job's slice resolution, set by the job
  // before writeFooter; the resin volume of the Photon family comes from it.
  // 64 bits: a large print easily passes 2^32 lit pixels.
  uint64_t m_NumVoxels;
  int32_t m_CurrentLayer; // 1-based number of the next layer (WOW, B9J)
  FILE *m_File;           // the open temporary file of the WOW and B9J writers

protected:
  // The settings; Fatal naming the writer when it has none.
  const MetricsDLP &metrics() const;
  // The slice on the printer grid of the encoding settings (Dlp::rescaleSlice).
  std::unique_ptr<t_Slice> onPrinterGrid(const t_Slice &slice, float slicePixel_mm) const;
  // Creates the fresh empty file path + ".tmp-" + six random characters and
  // returns its name; Fatal for an empty path or when it cannot be made.
  std::string makeTmpFile(const std::string &path) const;
  // Opens m_TmpPath = makeTmpFile(path) into m_File ("wb"); Fatal as
  // createTmpFile.
  void openTmpFile(const std::string &path);
  // Writes to `file`; a missing file or a short write raises Fatal.
  void writeRaw(FILE *file, const void *data, size_t count);
  // Appends to m_File; a missing file or a short write raises Fatal.
  void writeBytes(const void *data, size_t count);
  // Closes m_File; a failed close (the last buffered bytes) raises Fatal.
  // Marks the temporary file complete.
  void closeTmpFile();
  // Raises Fatal naming the temporary file, with the system's reason.
  [[noreturn]] void throwWriteError() const;
  // Makes the folders above `file` that do not exist yet, to go again with
  // the writer unless a save puts the output in them.
  void makeFoldersAbove(const std::string &file);

  const t_EncodingSettings m_EncodingSettings;
  bool m_TmpComplete;      // the temporary file holds a finished output
  std::string m_SavedPath; // where the last save put it (the temporary file is gone then)
  LibOrn::System::File::OutputFolders m_Folders; // made for the output, destroyed after the temporaries
};

namespace Dlp {

// How publishFile may bring a file to its target before it falls back to a
// copy: by moving it (the source is gone afterwards), by a hard link (both
// names stay), or not at all.
enum e_Publish
{
  e_MoveOrCopy,
  e_LinkOrCopy,
  e_CopyOnly
};

// Publishes the finished file `source` at `target` (absent or a regular
// file; anything else is refused before it is touched): a rename or a hard
// link when the mode allows and both lie on one file system, otherwise a
// copy into a temporary name beside the target followed by a rename, so
// `target` is the whole file or what it was before.  Returns true when
// `source` was moved (it no longer exists).  Failures raise
// LibOrn::Errors::Fatal naming both files; `target` is then untouched and
// `source` kept.
bool publishFile(const std::string &source, const std::string &target, e_Publish mode);

} // namespace Dlp
