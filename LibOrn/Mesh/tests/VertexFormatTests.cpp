/*
 * Checks vertex formats: lists of attributes that tell where each value lies inside a vertex
 * record. Formats are built from type lists or from hand-made attributes, then used to look up,
 * convert, save, load and print. The error tests compare the full message, and several also check
 * what the format holds after a failure.
 */
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;

namespace {

// Short names for the attribute types that make<> takes below.
typedef MVF_POSITION<float, 3> P3;
typedef MVF_NORMAL<float, 3> N3;
typedef MVF_TEXCOORD0<float, 2> T2;
typedef MVF_COLOR0<float, 3> C3;

// Fills an attribute without any check, so that records make<> would not produce can be handed to
// addAttribute.
MVF::Attribute attr(int b, int t, int n, int index, int offset, int size)
{
  MVF::Attribute a;
  a.binding = b;
  a.type = t;
  a.numComponents = n;
  a.index = index;
  a.offset = offset;
  a.size = size;
  return a;
}

// Compares field by field, so a failure shows which field differs. The checks are non-fatal, and
// the remaining fields are still compared.
void expectAttr(const MVF::Attribute &a, int b, int t, int n, int index, int offset, int size)
{
  EXPECT_EQ(a.binding, b);
  EXPECT_EQ(a.type, t);
  EXPECT_EQ(a.numComponents, n);
  EXPECT_EQ(a.index, index);
  EXPECT_EQ(a.offset, offset);
  EXPECT_EQ(a.size, size);
}

} // namespace

using MeshTest::fatalMessage;

TEST(VertexFormat, MakeBuildsPackedAttributesInListOrder)
{
  std::unique_ptr<MVF> f(MVF::make<P3, N3, T2, C3>());
  ASSERT_EQ(f->numAttributes(), 4u);
  // Each offset is the sum of the sizes before it: 0, 12, 24, 32, and 32 + 12 gives the 44 bytes
  // in all. Order follows the type list and not the binding numbers, as binding 4 stands before
  // binding 2.
  expectAttr(f->attributeAt(0), 0, 1, 3, 0, 0, 12);
  expectAttr(f->attributeAt(1), 1, 1, 3, 1, 12, 12);
  expectAttr(f->attributeAt(2), 4, 1, 2, 2, 24, 8);
  expectAttr(f->attributeAt(3), 2, 1, 3, 3, 32, 12);
  EXPECT_EQ(f->sizeOf(), 44u);

  // A Loki type list gives the same format.
  std::unique_ptr<MVF> g(MVF::make<Loki::Typelist<P3, Loki::Typelist<N3, Loki::NullType>>>());
  EXPECT_EQ(g->sizeOf(), 24u);
  EXPECT_EQ(g->attributeAt(1).offset, 12);
  std::unique_ptr<MVF> h(MVF::make<P3>());
  EXPECT_EQ(h->sizeOf(), 12u);
}

TEST(VertexFormat, EmptyFormat)
{
  MVF f;
  EXPECT_EQ(f.sizeOf(), 0u);
  // A missing binding gives null here, while pos3 throws for it.
  EXPECT_EQ(f.findAttributeByBinding(MVF::Position), nullptr);
  char rec[4];
  EXPECT_EQ(fatalMessage([&] { f.pos3(rec); }), "MVF::pos3 - no position in MVF");
}

TEST(VertexFormat, AddAttributeRefusesBadRecords)
{
  struct t_Case
  {
    const char *name;
    MVF::Attribute a;
  };
  // Each case spoils a single field and leaves the others valid, so the refusal can only come from
  // that field.
  const t_Case cases[] = {
      {"unset binding", attr(-1, 1, 3, 0, 0, 12)},   {"unset type", attr(0, -1, 3, 0, 0, 12)},
      {"negative count", attr(0, 1, -1, 0, 0, 12)},  {"negative index", attr(0, 1, 3, -2, 0, 12)},
      {"negative offset", attr(0, 1, 3, 0, -4, 12)}, {"negative size", attr(0, 1, 3, 0, 0, -12)},
  };
  for (const t_Case &c : cases) {
    // A new format per case, so that no refusal is due to a binding added earlier.
    MVF f;
    EXPECT_EQ(fatalMessage([&] { f.addAttribute(c.a); }), "MVF::addAttribute - adding a non-valid attribute!")
        << c.name;
    EXPECT_EQ(f.numAttributes(), 0u) << c.name;
  }
  // Formats come from files: values beyond the enumerations, and sizes
  // that differ from count x component size, are refused by name.
  const struct
  {
    const char *name;
    MVF::Attribute a;
    const char *error;
  } named[] = {
      {"binding 12", attr(12, 1, 1, 0, 0, 4), "MVF::addAttribute - binding 12 outside 0..11"},
      {"type 7", attr(0, 7, 1, 0, 0, 4), "MVF::addAttribute - component type 7 outside 0..3"},
      {"3 floats in 4 bytes", attr(0, MVF::Float, 3, 0, 0, 4),
       "MVF::addAttribute - Position of 3 x Float has size 4, not 12"},
      {"huge count", attr(1, MVF::Double, 0x7fffffff, 0, 0, 8),
       "MVF::addAttribute - Normal of 2147483647 x Double has size 8, not 17179869176"},
  };
  // The last case needs 64-bit arithmetic: 2147483647 x 8 = 17179869176, which in 32 bits would
  // wrap to -8.
  for (const auto &c : named) {
    MVF f;
    EXPECT_EQ(fatalMessage([&] { f.addAttribute(c.a); }), c.error) << c.name;
    EXPECT_EQ(f.numAttributes(), 0u) << c.name;
  }
}

TEST(VertexFormat, RepeatedBindingNamesIt)
{
  std::unique_ptr<MVF> f(MVF::make<P3, N3>());
  // The record itself is valid, 3 x 4 = 12 bytes, so the repeated binding is the only reason to
  // refuse it.
  EXPECT_EQ(fatalMessage([&] { f->addAttribute(attr(MVF::Normal, MVF::Float, 3, 0, 0, 12)); }),
            "MVF::addAttribute - binding 'Normal' already defined in MVF");
  EXPECT_EQ(f->numAttributes(), 2u);
}

TEST(VertexFormat, LookupsCheckCountBeforeType)
{
  struct t_Case
  {
    const char *name;
    MVF::Attribute position;
    const char *pos3Error;
    const char *attrError;
  };
  // The third case is wrong in both count and type, and the count must be the one reported. That
  // pins the order of the two checks.
  const t_Case cases[] = {
      {"2 floats", attr(0, MVF::Float, 2, 0, 0, 8), "MVF::pos3 - position has 2 components, not 3",
       "MVF::attr - attribute has incorrect number of components: 2"},
      {"3 doubles", attr(0, MVF::Double, 3, 0, 0, 24), "MVF::pos3 - position type is not float",
       "MVF::attr - attribute type mismatch"},
      {"2 doubles", attr(0, MVF::Double, 2, 0, 0, 16), "MVF::pos3 - position has 2 components, not 3",
       "MVF::attr - attribute has incorrect number of components: 2"},
  };
  char rec[32];
  for (const t_Case &c : cases) {
    MVF f;
    f.addAttribute(c.position);
    EXPECT_EQ(fatalMessage([&] { f.pos3(rec); }), c.pos3Error) << c.name;
    EXPECT_EQ(fatalMessage([&] { f.attr(rec, MVF::Float, MVF::Position, 3); }), c.attrError) << c.name;
    // hasAttr answers false where attr throws for the same request.
    EXPECT_FALSE(f.hasAttr(MVF::Float, MVF::Position, 3)) << c.name;
  }
  MVF f;
  EXPECT_EQ(fatalMessage([&] { f.attr(rec, MVF::Float, MVF::Normal, 3); }),
            "MVF::attr - attribute not found in MVF");

  std::unique_ptr<MVF> g(MVF::make<P3, N3, T2>());
  EXPECT_TRUE(g->hasAttr(MVF::Float, MVF::TexCoord0, 2));
  // The address returned is the record plus the attribute's offset: 12 + 12 = 24.
  EXPECT_EQ(static_cast<char *>(g->attr(rec, MVF::Float, MVF::TexCoord0, 2)), rec + 24);
  EXPECT_EQ(reinterpret_cast<char *>(g->pos3(rec)), rec);
}

TEST(VertexFormat, ConvertCopiesSharedBindingsByteForByte)
{
  std::unique_ptr<MVF> collada(MVF::make<P3, N3, T2, C3>());
  std::unique_ptr<MVF> scene(MVF::make<P3>());
  // Room for 3 + 3 + 2 + 3 = 11 floats, the 44 bytes of the larger format. Each value differs, so
  // a wrong offset would show.
  float src[11];
  for (int i = 0; i < 11; ++i) {
    src[i] = float(i + 1);
  }
  float dst[3] = {0, 0, 0};
  // The receiver's format describes the destination, and the format passed in describes the
  // source.
  scene->convertVertexFrom(dst, src, collada.get());
  EXPECT_EQ(dst[0], 1.0f);
  EXPECT_EQ(dst[2], 3.0f);

  // The other way only the position is filled; the rest is left alone.
  float big[11];
  // A marker value that the source does not contain, so untouched floats can be recognised.
  for (float &v : big) {
    v = -7.0f;
  }
  const float pos[3] = {4, 5, 6};
  collada->convertVertexFrom(big, pos, scene.get());
  EXPECT_EQ(big[0], 4.0f);
  EXPECT_EQ(big[2], 6.0f);
  for (int i = 3; i < 11; ++i) {
    EXPECT_EQ(big[i], -7.0f) << i;
  }

  // A 4-float colour copied into a 3-float one keeps its first three values.
  std::unique_ptr<MVF> c4(MVF::make<MVF_COLOR0<float, 4>>());
  std::unique_ptr<MVF> c3(MVF::make<C3>());
  const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // The fourth float lies outside the 3-float colour. It must keep its 9, which shows that the
  // copy stops at the smaller size of 12 bytes and does not take the source's 16.
  float rgb[4] = {9, 9, 9, 9};
  c3->convertVertexFrom(rgb, rgba, c4.get());
  EXPECT_EQ(rgb[2], 0.3f);
  EXPECT_EQ(rgb[3], 9.0f);
}

TEST(VertexFormat, FileRecordRoundTrip)
{
  MeshTest::TempDir dir;
  const std::string path = dir.file("f.mvf");
  std::unique_ptr<MVF> f(MVF::make<P3, N3, T2>());
  FILE *out = fopen(path.c_str(), "wb");
  f->save(out);
  fclose(out);
  const std::string bytes = MeshTest::readBytes(path);
  // A 4-byte count and three records of six 4-byte integers: 4 + 3 x 24 = 76.
  ASSERT_EQ(bytes.size(), 76u);
  int32_t words[19];
  memcpy(words, bytes.data(), 76);
  // The count comes first, then binding, type, components, index, offset and size for each
  // attribute. The last record reads as binding 4, type 1, 2 components, index 2, offset 24, size
  // 8.
  const int32_t expected[19] = {3, 0, 1, 3, 0, 0, 12, 1, 1, 3, 1, 12, 12, 4, 1, 2, 2, 24, 8};
  for (int i = 0; i < 19; ++i) {
    EXPECT_EQ(words[i], expected[i]) << i;
  }
  MVF g;
  FILE *in = fopen(path.c_str(), "rb");
  // Loads into an empty format, so that no binding is already taken.
  EXPECT_TRUE(g.load(in));
  fclose(in);
  ASSERT_EQ(g.numAttributes(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(memcmp(&g.attributeAt(i), &f->attributeAt(i), sizeof(MVF::Attribute)), 0);
  }
}

TEST(VertexFormat, LoadOfShortOrEmptyRecord)
{
  MeshTest::TempDir dir;
  // Count 2 with a single record: the first one is kept, then the missing
  // one is refused.
  std::string bytes;
  // The count says 2, but only the six values of one position follow.
  const int32_t rec[7] = {2, 0, 1, 3, 0, 0, 12};
  bytes.append(reinterpret_cast<const char *>(rec), sizeof(rec));
  MeshTest::writeBytes(dir.file("short.mvf"), bytes);
  MVF f;
  FILE *in = fopen(dir.file("short.mvf").c_str(), "rb");
  EXPECT_EQ(fatalMessage([&] { f.load(in); }), "MVF::addAttribute - adding a non-valid attribute!");
  fclose(in);
  // A failed load does not roll back, so a caller that catches the error holds a partly filled
  // format.
  EXPECT_EQ(f.numAttributes(), 1u);

  // No count at all: false, format unchanged.
  MeshTest::writeBytes(dir.file("empty.mvf"), "");
  std::unique_ptr<MVF> g(MVF::make<P3>());
  in = fopen(dir.file("empty.mvf").c_str(), "rb");
  // A missing count is reported by the return value, not by an exception.
  EXPECT_FALSE(g->load(in));
  fclose(in);
  EXPECT_EQ(g->numAttributes(), 1u);

  // A huge count with no records fails on the first missing record.
  const uint32_t huge = 0xFFFFFFF0u;
  // The file is the count alone. At 24 bytes a record it stands for about 103 GB, so the load must
  // fail on reading and not by reserving room first.
  MeshTest::writeBytes(dir.file("huge.mvf"), std::string(reinterpret_cast<const char *>(&huge), 4));
  in = fopen(dir.file("huge.mvf").c_str(), "rb");
  EXPECT_EQ(fatalMessage([&] { f.load(in); }), "MVF::addAttribute - adding a non-valid attribute!");
  fclose(in);
}

TEST(VertexFormat, TextOutput)
{
  std::unique_ptr<MVF> f(MVF::make<P3, T2>());
  std::ostringstream s;
  s << *f;
  // One line per attribute, where "addr" is the offset: the coordinates start at 12, after the
  // position.
  EXPECT_EQ(s.str(), "[0: Position, 3xFloat szof: 12 addr: 0\n[1: TexCoord0, 2xFloat szof: 8 addr: 12\n");
  std::ostringstream t;
  // The enumerators print as names; without their own output operators they would come out as
  // numbers.
  t << MVF::Double << " " << MVF::TexCoord7;
  EXPECT_EQ(t.str(), "Double TexCoord7");
}
