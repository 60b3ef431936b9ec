#pragma once
// ".cbddlp" files, version 1, of the Photon family of LCD resin printers: a
// 108-byte header, two RGB preview pictures, a table of one 36-byte record
// per layer, then one run-length bitmap per layer on the printer's pixel
// grid.  Little-endian throughout; offsets are 32-bit from the file start.
//
// The base of the version-2, CTB and PHZ writers, which reuse its temporary
// stream, previews, slice rescaling and layer-table bookkeeping.

#include "libdlp/ByteBuffer.h"
#include "libdlp/DlpFormat.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <fstream>
#include <memory>
#include <vector>

class PhotonFormat : public DlpFormat
{
public:
  typedef LibOrn::Image::ImageRGB t_Picture;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Picture> t_Preview;

  static const uint32_t c_Magic = 0x12FD0019;
  static const size_t c_RecordBytes = 36; // one layer-table record
  static const uint8_t c_MaxRun = 125;    // pixels of one run byte

  // Opens no file and has no settings: only for the identity strings.
  PhotonFormat();
  // `slicePixel_mm`: size of a pixel of the slices the job hands over
  // (positive).  `large`, `small`: the 400 x 300 and 200 x 125 previews,
  // either may be null.  Opens the temporary file at once (Fatal "Could not
  // open file <path>.tmp for streaming").
  PhotonFormat(const MetricsDLP *metrics, const std::string &outputPath, float slicePixel_mm, t_Preview large,
               t_Preview small);
  ~PhotonFormat() override;

  void createTmpFile(const std::string &path) override;
  std::string name() const override { return "Photon Format"; }
  std::string extension() const override { return "cbddlp"; }
  std::string description() const override
  {
    return "Anycubic Photon 3D-Printer and compatibles (e.g. Elegoo Mars)";
  }
  // numLayers >= 0; exactly that many writeSlice calls must follow (Fatal
  // for one more, and in writeFooter for fewer).
  void writeHeader(int32_t numLayers) override;
  // The layer's data block (the runs of encodeLayer on the printer grid).
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override;
  // Its table record and data block.
  void writeEncoded(const t_EncodedSlice &layer) override;
  void writeFooter() override;

  // One byte per run of up to 125 pixels of one state, the pixels taken
  // from the last index (x + y W) down to 0: bit 7 lit (value > threshold),
  // bits 0..6 the run length.  An empty image gives no byte.
  static Dlp::t_Bytes encodeLayerRLE(const t_Slice &image, uint8_t threshold);
  // The preview's 16-bit words: colours as red 5 bits, green 5 (bit 5 is
  // the repeat flag), blue 5; a run of k > 1 pixels is the flagged colour
  // then 0x3000 | (k - 1), at most 4095 pixels a run.  A null or empty
  // picture gives no word.
  static std::vector<uint16_t> encodePreviewRLE(const t_Preview &preview);
  // Appends a preview (header of nominal size w x h, then its words) to the
  // temporary file and writes its offset into the header field at `field`.
  void insertPreviewFile(std::streampos field, const t_Preview &preview, uint32_t w, uint32_t h);

  float m_SlicePixelSize;         // mm per pixel of the job's slices
  float m_CurrentZ;               // height of the next layer, mm
  std::streampos m_LayerTablePos; // where the next layer's record goes
  uint32_t m_Magic;               // first word of the file
  t_Preview m_PreviewLarge;
  t_Preview m_PreviewSmall;
  std::ofstream m_Stream; // open on m_TmpPath until writeFooter

protected:
  // Header fields of versions 1 and 2 patched once their block exists.
  static constexpr std::streamoff c_LargePreviewField = 0x3C;
  static constexpr std::streamoff c_LayerTableField = 0x40;
  static constexpr std::streamoff c_SmallPreviewField = 0x48;
  // Nominal preview sizes written into the preview headers.
  static const uint32_t c_LargePreviewW = 400, c_LargePreviewH = 300;
  static const uint32_t c_SmallPreviewW = 200, c_SmallPreviewH = 125;

  // Checks settings, printer grid and stream; the magic word and `version`.
  Dlp::t_Bytes headerPrologue(uint32_t version, uint32_t &W, uint32_t &H);
  // Header fields 0x08 to 0x4B of versions 1 and 2: bed size, 12 bytes
  // (zeros, or 8 zeros and the total height in mm when given), layer
  // height, exposures, bottom layers, grid, and the placeholders of the
  // preview and table offsets around the layer count.
  void putBedAndLayers(Dlp::t_Bytes &h, int32_t numLayers, uint32_t W, uint32_t H,
                       const float *totalHeight_mm) const;
  // Appends the large and the small preview (patching their header fields),
  // then the zero layer table of `levelSets` x numLayers records (patching
  // its field) through beginLayers.
  void writePreviewsAndTable(std::streamoff largeField, std::streamoff smallField, std::streamoff tableField,
                             int32_t numLayers, uint32_t levelSets);
  // The data block of one layer on the printer grid: here the 1-bit runs
  // with threshold 0; CTB and PHZ store grey runs instead.
  virtual Dlp::t_Bytes encodeLayer(const t_Slice &printerImage) const;
  // Records `data` as the next layer (table record at m_LayerTablePos, data
  // appended), then moves to the next record and height.
  void writeLayerBlock(const Dlp::t_Bytes &data);
  // The slice on the printer grid (bed, offsets and resolution of the settings).
  std::unique_ptr<t_Slice> printerImage(const t_Slice &slice) const;
  // Appends bytes at the end of the stream.
  void append(const Dlp::t_Bytes &bytes);
  // The end of the stream as a 32-bit file offset (Fatal past 4 GiB, which
  // the format cannot address).
  uint32_t endOffset();
  // Overwrites 4 bytes at `field` with value, then returns to the end.
  void patchU32(std::streampos field, uint32_t value);
  // Overwrites bytes from `at` on, then returns to the end.
  void patchBytes(std::streampos at, const Dlp::t_Bytes &bytes);
  // Writes the record of the layer whose `dataBytes` bytes are appended next.
  void writeLayerRecord(std::streampos at, size_t dataBytes);
  // Raises Fatal naming the temporary file when the stream failed.
  void checkStream();
  // Raises Fatal unless the temporary file is open.
  void requireStream() const;
  // Layer bookkeeping shared by the family.  beginLayers checks the count
  // and that a table of `levelSets` x numLayers records fits the format,
  // and writes the table as zeros at the end (m_LayerTablePos);
  // countLayer refuses a layer beyond the announced count.
  void beginLayers(int32_t numLayers, uint32_t levelSets);
  void countLayer();
  void checkAllLayersWritten();
  // Closes the stream (checked) and marks the temporary file complete.
  void finishStream();

  int32_t m_LayersAnnounced; // -1 before writeHeader
  int32_t m_LayersWritten;
};
