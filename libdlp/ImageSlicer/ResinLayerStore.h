#pragma once
// The finished layers of a resin job, kept run-length coded.
//
// A layer image holds a few long runs of one value per row (empty, wall,
// infill, support), so its runs take a few kilobytes where the raw image
// takes its width x height bytes (3.7 MB on a 1440 x 2560 printer).  The
// job keeps every layer this way from the moment it is drawn, and expands
// one where the supports, the preview or the writer need its pixels.  The
// coding is lossless: an expanded layer is byte for byte the image that was
// stored.

#include "LibOrn/Image/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

// One layer image as runs of equal bytes, row 0 first: each run is its
// byte value, then its length (1 or more pixels) in base 128, seven bits a
// byte, low bits first, the top bit set on every byte but the last.
class CompressedLayer
{
public:
  typedef LibOrn::Image::ImageL8 t_Layer;

  explicit CompressedLayer(const t_Layer &image);

  uint32_t w() const { return m_W; }
  uint32_t h() const { return m_H; }
  // Pixels that are not 0.
  uint64_t litPixels() const { return m_Lit; }
  // Bytes of the coding.
  size_t codedBytes() const { return m_Runs.size(); }
  // Writes the pixels into `out`, which must be w() x h().
  void expandInto(t_Layer &out) const;
  std::shared_ptr<t_Layer> expand() const;
  // The same pixels (and size).
  bool operator==(const CompressedLayer &other) const;
  bool operator!=(const CompressedLayer &other) const { return !(*this == other); }

private:
  uint32_t m_W = 0, m_H = 0;
  uint64_t m_Lit = 0;
  std::vector<uint8_t> m_Runs;
};

// The layers of a job in layer order.  A layer equal to the one before it
// shares that layer's coding (straight walls give long series of equal
// layers).  Not for use by several threads at once.
class ResinLayerStore
{
public:
  typedef CompressedLayer::t_Layer t_Layer;
  typedef std::shared_ptr<t_Layer> t_LayerPtr;
  typedef std::shared_ptr<const CompressedLayer> t_Coded;

  size_t size() const { return m_Layers.size(); }
  bool empty() const { return m_Layers.empty(); }
  void clear() { m_Layers.clear(); }
  // Appends `image` as the next layer.
  void push_back(const t_Layer &image);
  // Appends the last layer again (there must be one).
  void repeatLast();
  // A new image holding layer i (i < size()).
  t_LayerPtr layer(size_t i) const;
  // The coding of layer i (i < size()).
  const t_Coded &coded(size_t i) const { return m_Layers.at(i); }
  // Replaces layer i (i < size()) by `image`.
  void replace(size_t i, const t_Layer &image);
  // Non-zero pixels of all layers.
  uint64_t litPixels() const;
  // Bytes of all codings, each shared one counted once.
  size_t codedBytes() const;

private:
  // A coding for `image`: the one of the layer before `at` (or of the layer
  // after it) when the pixels are the same, else a new one.
  t_Coded codingOf(const t_Layer &image, size_t at) const;

  std::vector<t_Coded> m_Layers;
};
