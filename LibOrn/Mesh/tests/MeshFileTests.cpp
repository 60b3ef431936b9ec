/*
 * Tests the binary .mesh format in both directions, by loading hand-built bytes and by saving
 * meshes and reading them back. A file holds the record size, the vertex count, the records, the
 * triangle count and three indices per triangle, then optionally a surface count with its surfaces
 * and a vertex format block. Bytes appends such fields in the order of the calls, and loadBytes
 * writes the result to disk, loads it and hands back either the mesh or the text of the Fatal. The
 * saving tests compare what comes back with the mesh that went in.
 */
#include "LibOrn/Mesh/MeshFormat_mesh.h"

#include "MeshTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace LibOrn::Mesh;
using LibOrn::Errors::Fatal;
using LibOrn::Memory::Pointer::AutoPtr;
using MeshTest::v3f;

namespace {

// Builds .mesh bytes field by field.
class Bytes
{
public:
  // Copies the value as it lies in memory, so the fields have the byte order of the machine that
  // runs the test.
  Bytes &i32(int32_t v) { return raw(&v, 4); }
  Bytes &f32(float v) { return raw(&v, 4); }
  Bytes &zeros(size_t n)
  {
    s.append(n, '\0');
    return *this;
  }
  // Keeps zero bytes inside t and adds none at the end; a caller that needs a terminator puts it
  // into t.
  Bytes &text(const std::string &t)
  {
    s += t;
    return *this;
  }
  Bytes &raw(const void *p, size_t n)
  {
    s.append(static_cast<const char *>(p), n);
    return *this;
  }
  // NV records of S bytes (byte i of record v is v + i), one triangle.
  Bytes &geometry(int32_t recordSize, int32_t nv)
  {
    i32(recordSize).i32(nv);
    for (int32_t v = 0; v < nv; ++v) {
      for (int32_t i = 0; i < recordSize; ++i) {
        // Byte 5 of record 2 is 7, which a test below looks up. With 3 records of 32 bytes the
        // values stay at 33 or below, so the floats they form are finite and pass the loader's
        // check of positions.
        s.push_back(char(v + i));
      }
    }
    // The triangle is 0 1 0, or 0 0 0 when there is a single vertex: without area, but with its
    // indices in range.
    return i32(1).i32(0).i32(nv > 1 ? 1 : 0).i32(0);
  }
  Bytes &format(const MVF &f)
  {
    // The block is the attribute count followed by the Attribute structs as they lie in memory, so
    // its layout is that of MVF::Attribute.
    i32(int32_t(f.numAttributes()));
    for (const MVF::Attribute &a : f.attributes()) {
      raw(&a, sizeof(a));
    }
    return *this;
  }
  std::string s;
};

// Either the mesh is set and the error empty, or the mesh is null and the error holds the message.
struct t_Loaded
{
  std::unique_ptr<TriangleMesh> mesh;
  std::string error;
};

t_Loaded loadBytes(const MeshTest::TempDir &dir, const std::string &bytes)
{
  // The same file is overwritten at each call, so one directory serves many cases, one after
  // another.
  MeshTest::writeBytes(dir.file("m.mesh"), bytes);
  t_Loaded r;
  try {
    r.mesh.reset(loadTriangleMesh(dir.file("m.mesh").c_str()));
  } catch (Fatal &e) {
    // Just a Fatal counts as a refusal; an exception of another type passes through and fails the
    // test.
    r.error = e.message();
  }
  return r;
}

std::unique_ptr<MVF> defaultFormat()
{
  return std::unique_ptr<MVF>(MeshFormat_mesh::newDefaultVertexFormat());
}

} // namespace

TEST(MeshFile, OptionalSurfacesAndFormat)
{
  MeshTest::TempDir dir;
  // Ends after the triangles, 32-byte records: the default format.
  t_Loaded a = loadBytes(dir, Bytes().geometry(32, 3).s);
  ASSERT_TRUE(a.mesh) << a.error;
  EXPECT_EQ(a.mesh->numSurfaces(), 0u);
  // Position, normal and texture coordinate take 12 + 12 + 8 = 32 bytes, the record size for which
  // the format block may be left out.
  ASSERT_EQ(a.mesh->mvf()->numAttributes(), 3u);
  EXPECT_TRUE(a.mesh->mvf()->hasAttr(MVF::Float, MVF::TexCoord0, 2));
  EXPECT_EQ(static_cast<const unsigned char *>(a.mesh->vertexDataAt(2))[5], 7);

  // A surface count of 0 and then the end: the same.
  t_Loaded b = loadBytes(dir, Bytes().geometry(32, 3).i32(0).s);
  ASSERT_TRUE(b.mesh) << b.error;
  EXPECT_EQ(b.mesh->mvf()->sizeOf(), 32u);

  // 24-byte records need the block.
  t_Loaded c = loadBytes(dir, Bytes().geometry(24, 3).s);
  EXPECT_FALSE(c.mesh);
  // The first line is the error itself; the lines after it are notes, among them the one naming
  // the file.
  EXPECT_EQ(c.error.substr(0, c.error.find('\n')),
            "[MeshFormat_mesh::load] - no vertex format given, and format does not match the default one "
            "<pos,nrm,texcoord>");
  EXPECT_NE(c.error.find("\n  [file] '" + dir.file("m.mesh") + "'"), std::string::npos) << c.error;
  // Two attributes of 12 bytes match the 24-byte records. The surface count of 0 has to be written
  // too, because the format block comes after the surfaces.
  std::unique_ptr<MVF> pn(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>());
  t_Loaded d = loadBytes(dir, Bytes().geometry(24, 3).i32(0).format(*pn).s);
  ASSERT_TRUE(d.mesh) << d.error;
  EXPECT_EQ(d.mesh->mvf()->numAttributes(), 2u);
}

TEST(MeshFile, SurfaceNames)
{
  MeshTest::TempDir dir;
  // One surface: name length, name bytes, triangle count 1, triangle id 0 and three floats of
  // colour. The length leaves out the terminating zero byte, which `bytes` must supply.
  auto withName = [](int32_t len, const std::string &bytes) {
    return Bytes().geometry(32, 3).i32(1).i32(len).text(bytes).i32(1).i32(0).f32(1).f32(1).f32(1).s;
  };
  const std::string longName(1023, 'n');
  // The longest name accepted: 1023 characters and the zero byte make 1024.
  t_Loaded a = loadBytes(dir, withName(1023, longName + std::string(1, '\0')));
  ASSERT_TRUE(a.mesh) << a.error;
  EXPECT_EQ(a.mesh->surfaceTextureName(0), longName);

  // The explicit length 6 keeps the inner zero byte in the std::string. The five bytes of the name
  // are read in full, but the name ends at the first zero.
  t_Loaded b = loadBytes(dir, withName(5, std::string("ab\0cd\0", 6)));
  ASSERT_TRUE(b.mesh) << b.error;
  EXPECT_EQ(b.mesh->surfaceTextureName(0), "ab");

  // One above the limit and a negative length give the same message.
  for (int32_t len : {1024, -1}) {
    t_Loaded c = loadBytes(dir, withName(len, "x"));
    EXPECT_EQ(c.error.substr(0, c.error.find('\n')),
              "[MeshFormat_mesh::load] - texture name is too long (file '" + dir.file("m.mesh") + "')")
        << len;
    // Raised in the surface block: two caller notes.
    EXPECT_EQ(std::count(c.error.begin(), c.error.end(), '\n'), 2) << len;
  }
}

TEST(MeshFile, RoundTripKeepsEverything)
{
  // Laid out as the attributes of f are listed, 12 + 12 + 8 + 12 = 44 bytes; the two must change
  // together.
  struct t_PNC
  {
    v3f pos, nrm;
    float uv[2];
    v3f color;
  };
  AutoPtr<MVF> f(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>,
                           MVF_COLOR0<float, 3>>());
  TriangleMesh_generic<t_PNC> m(4, 2, 2, f);
  for (unsigned i = 0; i < 4; ++i) {
    unsigned char *rec = static_cast<unsigned char *>(m.vertexDataAt(i));
    for (unsigned b = 0; b < sizeof(t_PNC); ++b) {
      // Neighbouring bytes differ, and so do the same bytes of different records, so a shifted or
      // swapped copy would show. The position bytes reach 3 * 31 + 11 = 104 at most, which keeps
      // the positions finite.
      rec[b] = static_cast<unsigned char>(i * 31 + b);
    }
  }
  m.triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  m.triangleAt(1) = TriangleMesh::t_Triangle(3, 2, 1);
  m.surfaceTextureName(0) = "stone.png";
  m.surfaceAt(0).color = v3f(0.1f, 0.2f, 0.3f);
  m.surfaceAt(0).triangleIds.allocate(2);
  // Stored in descending order, so a loader that sorted the ids or filled them in itself would be
  // noticed.
  m.surfaceAt(0).triangleIds[0] = 1;
  m.surfaceAt(0).triangleIds[1] = 0;
  // Surface 1 keeps an empty name and no triangles, the smallest surface that must survive the
  // trip.
  m.surfaceAt(1).color = v3f(1.0f);

  MeshTest::TempDir dir;
  saveTriangleMesh(dir.file("r.mesh").c_str(), &m);
  std::unique_ptr<TriangleMesh> r(loadTriangleMesh(dir.file("r.mesh").c_str()));
  ASSERT_NE(dynamic_cast<TriangleMesh_raw *>(r.get()), nullptr);
  ASSERT_EQ(r->numVertices(), 4u);
  ASSERT_EQ(r->sizeOfVertexData(), 44u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(memcmp(r->vertexDataAt(i), m.vertexDataAt(i), 44), 0) << i;
    EXPECT_EQ(r->posAt(i), m.vertexAt(i).pos);
  }
  EXPECT_EQ(r->triangleAt(1), TriangleMesh::t_Triangle(3, 2, 1));
  ASSERT_EQ(r->numSurfaces(), 2u);
  EXPECT_EQ(r->surfaceTextureName(0), "stone.png");
  EXPECT_EQ(r->surfaceNumTriangles(0), 2u);
  EXPECT_EQ(r->surfaceTriangleIdAt(0, 0), 1u);
  EXPECT_EQ(r->surfaceAt(0).color, v3f(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(r->surfaceTextureName(1), "");
  EXPECT_EQ(r->surfaceNumTriangles(1), 0u);
  for (unsigned a = 0; a < 4; ++a) {
    EXPECT_EQ(memcmp(&r->mvf()->attributeAt(a), &f->attributeAt(a), sizeof(MVF::Attribute)), 0);
  }
  // Saving the raw mesh again gives the same file.
  saveTriangleMesh(dir.file("r2.mesh").c_str(), r.get());
  EXPECT_EQ(MeshTest::readBytes(dir.file("r2.mesh")), MeshTest::readBytes(dir.file("r.mesh")));
}

// A mesh without a format (the scene's meshes have none) was written with
// records that nothing could read back; it is written as its positions now.
TEST(MeshFile, MeshWithoutFormatReadsBack)
{
  MeshTest::TempDir dir;
  struct t_32
  {
    float v[8];
  };
  TriangleMesh_generic<t_32> m32;
  m32.allocate(1, 1, 0);
  m32.triangleAt(0) = TriangleMesh::t_Triangle(0, 0, 0);
  saveTriangleMesh(dir.file("a.mesh").c_str(), &m32);
  // Record size, vertex count, one 32-byte record, triangle count, one triangle and a surface
  // count of 0 make 60 bytes. No format block follows, so the reader falls back on the 32-byte
  // default.
  EXPECT_EQ(MeshTest::readBytes(dir.file("a.mesh")).size(), 4u + 4u + 32u + 4u + 12u + 4u);
  std::unique_ptr<TriangleMesh> back(loadTriangleMesh(dir.file("a.mesh").c_str()));
  EXPECT_EQ(back->mvf()->sizeOf(), 32u);

  std::unique_ptr<TriangleMesh_generic<t_VertexData>> m12(MeshTest::indexedCube());
  saveTriangleMesh(dir.file("b.mesh").c_str(), m12.get());
  std::unique_ptr<TriangleMesh> cube(loadTriangleMesh(dir.file("b.mesh").c_str()));
  // This file does carry a format block, with the position as its one attribute; 12-byte records
  // would not match the default.
  ASSERT_EQ(cube->mvf()->numAttributes(), 1u);
  EXPECT_TRUE(cube->mvf()->hasAttr(MVF::Float, MVF::Position, 3));
  ASSERT_EQ(cube->numVertices(), m12->numVertices());
  ASSERT_EQ(cube->numTriangles(), m12->numTriangles());
  for (unsigned v = 0; v < m12->numVertices(); ++v) {
    EXPECT_EQ(cube->posAt(v), m12->posAt(v)) << v;
  }
  for (unsigned t = 0; t < m12->numTriangles(); ++t) {
    EXPECT_EQ(cube->triangleAt(t), m12->triangleAt(t)) << t;
  }

  // Records longer than their position (a position and a normal, say) keep
  // only the position: nothing tells what the rest is.
  struct t_24
  {
    v3f pos, nrm;
  };
  TriangleMesh_generic<t_24> m24;
  m24.allocate(3, 1, 0);
  for (unsigned v = 0; v < 3; ++v) {
    m24.vertexAt(v) = t_24{v3f(float(v), 1.0f, 2.0f), v3f(0.0f, 0.0f, 1.0f)};
  }
  m24.triangleAt(0) = TriangleMesh::t_Triangle(0, 1, 2);
  saveTriangleMesh(dir.file("c.mesh").c_str(), &m24);
  std::unique_ptr<TriangleMesh> back24(loadTriangleMesh(dir.file("c.mesh").c_str()));
  // 24 bytes went in and 12 come back: the normal is gone, the position is intact.
  EXPECT_EQ(back24->sizeOfVertexData(), 12u);
  EXPECT_EQ(back24->posAt(2), v3f(2.0f, 1.0f, 2.0f));
}

TEST(MeshFile, RefusedInput)
{
  std::unique_ptr<MVF> def = defaultFormat();
  // Colour first, position at byte 16 of a 28-byte record.
  std::unique_ptr<MVF> colourFirst(MVF::make<MVF_COLOR0<float, 4>, MVF_POSITION<float, 3>>());
  MVF farOffset;
  {
    MVF::Attribute a = def->attributeAt(0);
    a.offset = 20; // position at 20..32 in a 12-byte record
    farOffset.addAttribute(a);
  }
  // 8 bytes of header, 96 of records, 4 of triangle count and 12 of indices, 120 in all. Cutting
  // at 50 therefore ends inside the records, and dropping the last 2 bytes ends inside the one
  // triangle.
  const std::string full = Bytes().geometry(32, 3).s;
  struct t_Case
  {
    const char *name;
    std::string bytes;
    const char *error;
  };
  // The cases with a single triangle allow the id 0 alone, hence "outside 0..0". For the huge
  // triangle count, the first 40 bytes are the header and the one record, and a new count replaces
  // the real one. In the last case the colour takes bytes 0 to 15, so the infinity is found only
  // if the position is looked up by its offset in the format.
  const t_Case cases[] = {
      {"record size differs from the format", Bytes().geometry(24, 3).i32(0).format(*def).s,
       "vertex record size 24 differs from the size 32 of the vertex format"},
      {"attribute past the record", Bytes().geometry(12, 3).i32(0).format(farOffset).s,
       "reaches past the 12-byte record"},
      {"no vertex", Bytes().i32(32).i32(0).i32(1).i32(0).i32(0).i32(0).s,
       "invalid record size 32 or vertex count 0"},
      {"negative record size", Bytes().i32(-32).i32(3).s, "invalid record size -32"},
      {"ends inside the vertices", full.substr(0, 50), "ends inside its 3 vertex records"},
      {"ends inside the triangles", full.substr(0, full.size() - 2), "invalid triangle count 1"},
      {"huge triangle count", Bytes().geometry(32, 1).s.substr(0, 40) + Bytes().i32(0x7fffffff).s,
       "invalid triangle count 2147483647"},
      {"triangle index outside", Bytes().i32(32).i32(1).zeros(32).i32(1).i32(0).i32(1).i32(0).s,
       "triangle vertex 1 outside 0..0"},
      {"surface id outside", Bytes().geometry(32, 3).i32(1).i32(0).zeros(1).i32(1).i32(5).zeros(12).s,
       "surface triangle 5 outside 0..0"},
      {"name without zero byte", Bytes().geometry(32, 3).i32(1).i32(2).text("abc").i32(0).zeros(12).s,
       "without its terminating zero byte"},
      {"huge surface count", Bytes().geometry(32, 3).i32(1000000).s, "surface count 1000000 does not fit"},
      {"surface count beyond the file", Bytes().geometry(32, 3).i32(1).i32(0).zeros(1).i32(3).s,
       "surface count 1 does not fit"},
      {"triangle list beyond the file", Bytes().geometry(32, 3).i32(1).i32(0).zeros(1).i32(9).zeros(12).s,
       "surface triangle count 9 does not fit"},
      {"ends inside a colour", Bytes().geometry(32, 3).i32(1).i32(0).zeros(1).i32(3).zeros(12).s,
       "ends inside a surface record"},
      {"NaN position", Bytes().i32(32).i32(1).f32(NAN).zeros(28).i32(1).zeros(12).s,
       "vertex 0 has a non-finite coordinate (nan 0 0)"},
      {"infinite position after a colour",
       Bytes()
           .i32(28)
           .i32(2)
           .zeros(28)
           .f32(1)
           .f32(2)
           .f32(3)
           .f32(4)
           .f32(0)
           .f32(-INFINITY)
           .f32(0)
           .i32(1)
           .i32(0)
           .i32(1)
           .i32(0)
           .i32(0)
           .format(*colourFirst)
           .s,
       "vertex 1 has a non-finite coordinate (0 -inf 0)"},
  };
  MeshTest::TempDir dir;
  for (const t_Case &c : cases) {
    t_Loaded r = loadBytes(dir, c.bytes);
    EXPECT_FALSE(r.mesh) << c.name;
    // A case names a part of the message, and the path is checked on its own, so all refusals must
    // say which file they mean.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
    EXPECT_NE(r.error.find(dir.file("m.mesh")), std::string::npos) << c.name << ": " << r.error;
  }
  // An empty file does not even hold the record size and the vertex count.
  t_Loaded missing = loadBytes(dir, "");
  EXPECT_NE(missing.error.find("too short for a mesh header"), std::string::npos);
  // Only positions must be finite: a NaN normal is the file's own business.
  t_Loaded nanNormal = loadBytes(dir, Bytes().i32(32).i32(1).zeros(12).f32(NAN).zeros(16).i32(1).zeros(12).s);
  EXPECT_TRUE(nanNormal.mesh) << nanNormal.error;
}
