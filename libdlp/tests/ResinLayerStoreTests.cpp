// The resin job's finished layers: kept run-length coded (every image comes
// back byte for byte, equal neighbours share one coding), and streamed into
// a writer by encoding threads while the writer takes them in layer order.

#include "libdlp/ImageSlicer/ResinLayerStore.h"
#include "libdlp/ImageSlicer/ResinLayerStream.h"

#include "LibOrn/Errors/Fatal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef ResinLayerStore::t_Layer t_Layer;

t_Layer imageOf(uint32_t w, uint32_t h, const std::function<uint8_t(uint32_t, uint32_t)> &value)
{
  t_Layer image(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      image.pixel(x, y)[0] = value(x, y);
    }
  }
  return image;
}

bool samePixels(const t_Layer &a, const t_Layer &b)
{
  if (a.w() != b.w() || a.h() != b.h()) {
    return false;
  }
  const uint8_t *p = static_cast<const uint8_t *>(a.raw()), *q = static_cast<const uint8_t *>(b.raw());
  return std::equal(p, p + size_t(a.w()) * a.h(), q);
}

uint64_t nonZero(const t_Layer &a)
{
  const uint8_t *p = static_cast<const uint8_t *>(a.raw());
  return uint64_t(size_t(a.w()) * a.h() - size_t(std::count(p, p + size_t(a.w()) * a.h(), 0)));
}

struct t_ImageCase
{
  const char *name;
  uint32_t w, h;
  std::function<uint8_t(uint32_t, uint32_t)> value;
  size_t maxCodedBytes; // 0: no bound (noise)
};

class CodedLayers : public ::testing::TestWithParam<t_ImageCase>
{
};

// Every image comes back as it was, whatever its runs: none, one per pixel,
// longer than one length byte holds, across rows, of every byte value.
TEST_P(CodedLayers, ExpandToTheSameBytes)
{
  const t_ImageCase &c = GetParam();
  const t_Layer image = imageOf(c.w, c.h, c.value);
  const CompressedLayer coded(image);
  EXPECT_EQ(coded.w(), c.w);
  EXPECT_EQ(coded.h(), c.h);
  EXPECT_EQ(coded.litPixels(), nonZero(image));
  EXPECT_TRUE(samePixels(*coded.expand(), image));
  if (c.maxCodedBytes > 0) {
    EXPECT_LE(coded.codedBytes(), c.maxCodedBytes);
  }
}

std::mt19937 &noise()
{
  static std::mt19937 r(90);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CodedLayers,
    ::testing::Values(
        t_ImageCase{"Empty", 0, 0, [](uint32_t, uint32_t) { return uint8_t(0); }, 1},
        t_ImageCase{"AllDark", 1440, 2560, [](uint32_t, uint32_t) { return uint8_t(0); }, 8},
        t_ImageCase{"AllLit", 333, 77, [](uint32_t, uint32_t) { return uint8_t(255); }, 8},
        // Walls, covers, infill and supports: a few runs a row.
        t_ImageCase{"Discs", 1302, 2350,
                    [](uint32_t x, uint32_t y) {
                      const int dx = int(x % 350) - 175, dy = int(y % 350) - 175;
                      const int r2 = dx * dx + dy * dy;
                      return uint8_t(r2 < 100 * 100 ? 255 : r2 < 120 * 120 ? 64 : y % 97 == 0 ? 128 : 0);
                    },
                    2350 * 40},
        // Grey edges of anti-aliasing: every value, runs of one to three.
        t_ImageCase{"EveryValue", 256, 9,
                    [](uint32_t x, uint32_t y) { return uint8_t((x + y * 3) / (1 + y % 3)); }, 0},
        t_ImageCase{"Noise", 97, 53,
                    [](uint32_t, uint32_t) { return uint8_t(noise()() % 4 == 0 ? noise()() : 0); }, 0}),
    [](const ::testing::TestParamInfo<t_ImageCase> &i) { return std::string(i.param.name); });

TEST(CodedLayers, EqualWhenThePixelsAreEqual)
{
  const t_Layer a = imageOf(50, 40, [](uint32_t x, uint32_t) { return uint8_t(x < 20 ? 64 : 0); });
  t_Layer b = a;
  EXPECT_EQ(CompressedLayer(a), CompressedLayer(b));
  b.pixel(49, 39)[0] = 1;
  EXPECT_NE(CompressedLayer(a), CompressedLayer(b));
  // The same bytes in another shape are another layer.
  const t_Layer c = imageOf(40, 50, [](uint32_t, uint32_t) { return uint8_t(0); });
  const t_Layer d = imageOf(50, 40, [](uint32_t, uint32_t) { return uint8_t(0); });
  EXPECT_NE(CompressedLayer(c), CompressedLayer(d));
}

// Straight walls give runs of equal layers: they share one coding, and a
// layer replaced by its neighbour's pixels shares the neighbour's.
TEST(LayerStore, EqualNeighboursShareOneCoding)
{
  const t_Layer a =
      imageOf(64, 64, [](uint32_t x, uint32_t y) { return uint8_t((x / 8 + y / 8) % 2 ? 64 : 0); });
  const t_Layer b = imageOf(64, 64, [](uint32_t x, uint32_t) { return uint8_t(x < 3 ? 255 : 0); });
  ResinLayerStore store;
  store.push_back(a);
  store.push_back(a);
  store.repeatLast();
  store.push_back(b);
  ASSERT_EQ(store.size(), 4u);
  EXPECT_EQ(store.coded(0), store.coded(1));
  EXPECT_EQ(store.coded(1), store.coded(2));
  EXPECT_NE(store.coded(2), store.coded(3));
  EXPECT_EQ(store.codedBytes(), store.coded(0)->codedBytes() + store.coded(3)->codedBytes());
  EXPECT_EQ(store.litPixels(), 3 * nonZero(a) + nonZero(b));
  store.replace(2, b);
  EXPECT_EQ(store.coded(2), store.coded(3));
  EXPECT_TRUE(samePixels(*store.layer(2), b));
  EXPECT_TRUE(samePixels(*store.layer(1), a));
  store.clear();
  EXPECT_TRUE(store.empty());
}

// ---- The stream ---------------------------------------------------------------

// A writer whose "encoding" is the layer's first byte and its size, taking
// as long as `delay` says; it notes what it encodes and what it writes.
class RecordingWriter : public DlpFormat
{
public:
  RecordingWriter() : DlpFormat(nullptr, "") {}
  void createTmpFile(const std::string &) override {}
  std::string name() const override { return "recording writer"; }
  std::string extension() const override { return "rec"; }
  std::string description() const override { return ""; }
  void writeHeader(int32_t) override {}
  void writeFooter() override {}
  t_EncodedSlice encodeSlice(const t_Slice &slice) const override
  {
    const uint8_t first = static_cast<const uint8_t *>(slice.raw())[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(delay ? delay(first) : 0));
    ++encoded;
    if (failOn >= 0 && first == failOn) {
      throw LibOrn::Errors::Fatal("[recording writer] cannot encode layer %d", int(first));
    }
    return t_EncodedSlice(1, std::vector<uint8_t>{first, uint8_t(slice.w())});
  }
  void writeEncoded(const t_EncodedSlice &layer) override { written.push_back(layer.at(0).at(0)); }

  std::function<int(uint8_t)> delay;
  int failOn = -1;
  mutable std::atomic<int> encoded{0};
  std::vector<uint8_t> written;
};

ResinLayerStore::t_Coded codedOf(uint8_t first)
{
  return std::make_shared<const CompressedLayer>(
      imageOf(8, 4, [first](uint32_t x, uint32_t y) { return uint8_t(x == 0 && y == 0 ? first : 7); }));
}

// Encodings end in any order on four threads (the even layers take
// longest); the writer gets every layer once, in layer order.
TEST(LayerStream, WritesInLayerOrderWhateverOrderTheEncodingsEnd)
{
  RecordingWriter writer;
  writer.delay = [](uint8_t i) { return i % 2 == 0 ? 6 : 0; };
  {
    ResinLayerStream stream(writer, 4, 6);
    for (int i = 0; i < 40; ++i) {
      stream.push(codedOf(uint8_t(i)));
      stream.write(false);
      EXPECT_LE(stream.pushed() - stream.written(), 6u) << "more layers waiting than the window";
    }
    stream.write(true);
    EXPECT_EQ(stream.written(), 40u);
  }
  ASSERT_EQ(writer.written.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(writer.written[size_t(i)], i);
  }
  EXPECT_EQ(writer.encoded.load(), 40);
}

// A layer of the same pixels as the one before it (the same coding or an
// equal one) is written with that encoding, not encoded again.
TEST(LayerStream, ALayerLikeTheOneBeforeTakesItsEncoding)
{
  RecordingWriter writer;
  ResinLayerStream stream(writer, 2, 4);
  const ResinLayerStore::t_Coded a = codedOf(1), b = codedOf(2);
  for (const ResinLayerStore::t_Coded &c : {a, a, codedOf(1), b, a}) {
    stream.push(c);
  }
  stream.write(true);
  EXPECT_EQ(writer.written, (std::vector<uint8_t>{1, 1, 1, 2, 1}));
  EXPECT_EQ(writer.encoded.load(), 3);
  EXPECT_EQ(stream.reused(), 2u);
}

// The first failing layer in order is the error the job sees, once the
// layers before it are written; the stream then takes no more layers.
TEST(LayerStream, AnEncodingErrorStopsTheStreamAtItsLayer)
{
  RecordingWriter writer;
  writer.failOn = 5;
  writer.delay = [](uint8_t i) { return i == 5 ? 10 : 0; };
  ResinLayerStream stream(writer, 3, 8);
  for (int i = 0; i < 8; ++i) {
    stream.push(codedOf(uint8_t(i)));
  }
  try {
    stream.write(true);
    FAIL() << "no error";
  } catch (const LibOrn::Errors::Fatal &e) {
    EXPECT_NE(std::string(e.message()).find("cannot encode layer 5"), std::string::npos) << e.message();
  }
  EXPECT_EQ(writer.written, (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  EXPECT_THROW(stream.push(codedOf(9)), LibOrn::Errors::Fatal);
}

// Dropping a stream with layers still encoding waits for its threads and
// writes nothing more.
TEST(LayerStream, ADroppedStreamWritesNothingMore)
{
  RecordingWriter writer;
  writer.delay = [](uint8_t) { return 5; };
  {
    ResinLayerStream stream(writer, 2, 10);
    for (int i = 0; i < 10; ++i) {
      stream.push(codedOf(uint8_t(i)));
    }
  }
  EXPECT_TRUE(writer.written.empty());
  EXPECT_LE(writer.encoded.load(), 10);
}

} // namespace
