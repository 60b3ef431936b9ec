#include "LibOrn/Mesh/MeshFormat_stl.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/System/BasicParser.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

void linkMeshFormat_stl() {}

namespace {

MeshFormat_stl s_Stl_unit;

const size_t c_HeaderSize = 80;
const size_t c_FacetSize = 50;
const uint64_t c_MaxFileSize32 = 0xFFFFFFFFull;

// Size of a binary file of n facets.
inline uint64_t binarySize(uint32_t n)
{
  return 84 + 50 * uint64_t(n);
}

// 84 + 50 N is a 32-bit quantity in the binary format: a count whose size
// does not fit cannot describe a real file, even when the size taken modulo
// 2^32 happens to match.
void checkCountFits(uint32_t n, const char *path)
{
  if (binarySize(n) > c_MaxFileSize32) {
    throw Fatal("[MeshFormat_stl::load] - facet count %u is too large: 84 + 50 x %u bytes overflows 32 bits "
                "(file '%s')",
                n, n, path);
  }
}

} // namespace

MVF *MeshFormat_stl::newVertexFormat()
{
  return MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>();
}

// ---- Choosing the reader ----------------------------------------------------

namespace {

// Whether the first kilobyte of the file holds a zero byte.
bool holdsZeroByte(const char *path)
{
  MeshFile f(path, "rb");
  unsigned char buf[1024];
  const size_t n = size_t(std::min<uint64_t>(sizeof(buf), f.size()));
  return f.isOpen() && f.read(buf, n) && std::find(buf, buf + n, 0) != buf + n;
}

} // namespace

TriangleMesh *MeshFormat_stl::load(const char *path) const
{
  try {
    uint32_t n = 0;
    uint64_t size = 0;
    {
      MeshFile f(path, "rb");
      if (!f.isOpen()) {
        throw Fatal("[MeshFormat_stl::load] - cannot open file '%s'", path);
      }
      unsigned char header[c_HeaderSize];
      if (f.read(header, c_HeaderSize) && !f.read(&n, 4)) {
        n = 0;
      }
      size = f.size();
    }
    if (binarySize(n) != size && (binarySize(n) & c_MaxFileSize32) == size) {
      // The size matches only modulo 2^32: a broken binary file, not ASCII.
      checkCountFits(n, path);
    }
    // The size decides; a file of the wrong size that is no text (it holds
    // a zero byte, which ASCII STL never does) is a truncated or damaged
    // binary file, and its reader says so with the count and the size.
    const bool binary = binarySize(n) == size || (size >= c_HeaderSize + 4 && holdsZeroByte(path));
    std::unique_ptr<t_Mesh> mesh(binary ? loadBinary(path) : loadASCII(path));
    recomputeNormals(*mesh);
    return mesh.release();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

void MeshFormat_stl::recomputeNormals(t_Mesh &mesh)
{
  for (unsigned t = 0; t < mesh.numTriangles(); ++t) {
    const TriangleMesh::t_Triangle &tri = mesh.triangleAt(t);
    const Tuple<float, 3> n =
        facetNormal(mesh.vertexAt(tri.x).pos, mesh.vertexAt(tri.y).pos, mesh.vertexAt(tri.z).pos);
    for (int c = 0; c < 3; ++c) {
      mesh.vertexAt(tri.data()[c]).nrm = n;
    }
  }
}

// ---- Binary reader ----------------------------------------------------------

MeshFormat_stl::t_Mesh *MeshFormat_stl::loadBinary(const char *path) const
{
  try {
    MeshFile f(path, "rb");
    if (!f.isOpen()) {
      throw Fatal("[MeshFormat_stl::load] - cannot open file '%s'", path);
    }
    unsigned char header[c_HeaderSize];
    uint32_t n = 0;
    if (!f.read(header, c_HeaderSize) || !f.read(&n, 4)) {
      throw Fatal("[MeshFormat_stl::loadBinary] - file '%s' is shorter than a binary STL header", path);
    }
    std::cerr << "[stl] number of triangles: " << n << std::endl;
    checkCountFits(n, path);
    if (binarySize(n) != f.size()) {
      throw Fatal(
          "[MeshFormat_stl::loadBinary] - facet count %u does not match the file size %llu (file '%s')", n,
          (unsigned long long)f.size(), path);
    }
    if (n == 0) {
      throw Fatal("[MeshFormat_stl::loadBinary] - file '%s' holds no facet", path);
    }
    std::unique_ptr<t_Mesh> mesh(new t_Mesh(3 * n, n, 0, Memory::Pointer::AutoPtr<MVF>(newVertexFormat())));
    // Facets are read in blocks: one pass over the file, no per-value reads.
    const uint32_t c_Block = 16384;
    std::vector<unsigned char> buffer(size_t(c_Block) * c_FacetSize);
    for (uint32_t first = 0; first < n; first += c_Block) {
      const uint32_t count = std::min(c_Block, n - first);
      if (!f.read(buffer.data(), size_t(count) * c_FacetSize)) {
        throw Fatal("[MeshFormat_stl::loadBinary] - file '%s' ends inside facet %u", path, first);
      }
      for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *facet = buffer.data() + size_t(i) * c_FacetSize;
        const uint32_t k = first + i;
        Tuple<float, 3> normal;
        memcpy(normal.data(), facet, 12);
        mesh->triangleAt(k) = TriangleMesh::t_Triangle(3 * k, 3 * k + 1, 3 * k + 2);
        for (uint32_t j = 0; j < 3; ++j) {
          t_VertexData &v = mesh->vertexAt(3 * k + j);
          memcpy(v.pos.data(), facet + 12 + 12 * j, 12);
          checkFinitePosition(v.pos, "[MeshFormat_stl::loadBinary]", "facet", k, path);
          v.nrm = normal;
        }
      }
    }
    std::cerr << "[stl done]" << std::endl;
    return mesh.release();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

// ---- ASCII reader -----------------------------------------------------------

namespace {

typedef BasicParser::Parser<BasicParser::FileStream> t_Parser;

// A word: the longest run of characters other than blanks and line ends.
inline std::string readWord(t_Parser &parser)
{
  return parser.readString(" \t\r\n");
}

void expectWord(t_Parser &parser, const char *keyword)
{
  std::string w = readWord(parser);
  if (w != keyword) {
    throw Fatal("[MeshFormat_stl::loadASCII] - invalid file format ('%s' expected, got '%s')", keyword,
                w.c_str());
  }
}

Tuple<float, 3> readVec(t_Parser &parser)
{
  float x = parser.readFloat();
  float y = parser.readFloat();
  float z = parser.readFloat();
  return Tuple<float, 3>(x, y, z);
}

} // namespace

MeshFormat_stl::t_Mesh *MeshFormat_stl::loadASCII(const char *path) const
{
  try {
    BasicParser::FileStream stream(path);
    t_Parser parser(stream, true);
    if (readWord(parser) != "solid") {
      throw Fatal("[MeshFormat_stl::loadASCII] - file '%s' is not an ascii STL", path);
    }
    std::string name = parser.readString("\n");
    std::cerr << CppHelpers::sprint("[stl] loading mesh '%s', file '%s'", name.c_str(), path) << std::endl;
    std::vector<t_VertexData> vertices;
    while (!stream.eof()) {
      std::string w = readWord(parser);
      if (w == "endsolid") {
        break;
      }
      if (w != "facet") {
        throw Fatal("[MeshFormat_stl::loadASCII] - invalid file format ('facet' expected, got '%s')",
                    w.c_str());
      }
      expectWord(parser, "normal");
      const Tuple<float, 3> normal = readVec(parser);
      expectWord(parser, "outer");
      expectWord(parser, "loop");
      for (int c = 0; c < 3; ++c) {
        expectWord(parser, "vertex");
        vertices.push_back({readVec(parser), normal});
        // A number beyond the float range (1e39) reads as infinity.
        checkFinitePosition(vertices.back().pos, "[MeshFormat_stl::loadASCII]", "facet",
                            unsigned((vertices.size() - 1) / 3), path);
      }
      expectWord(parser, "endloop");
      expectWord(parser, "endfacet");
    }
    const size_t n = vertices.size() / 3;
    if (n == 0) {
      throw Fatal("[MeshFormat_stl::loadASCII] - file '%s' holds no facet", path);
    }
    if (vertices.size() > 0xFFFFFFFFull) {
      throw Fatal("[MeshFormat_stl::loadASCII] - file '%s' holds too many facets", path);
    }
    std::unique_ptr<t_Mesh> mesh(new t_Mesh(unsigned(vertices.size()), unsigned(n), 0,
                                            Memory::Pointer::AutoPtr<MVF>(newVertexFormat())));
    for (unsigned k = 0; k < unsigned(n); ++k) {
      mesh->triangleAt(k) = TriangleMesh::t_Triangle(3 * k, 3 * k + 1, 3 * k + 2);
    }
    memcpy(&mesh->vertexAt(0), vertices.data(), vertices.size() * sizeof(t_VertexData));
    return mesh.release();
  } catch (Fatal &e) {
    // The grammar's messages keep their fixed first line; the file they are
    // about goes on a line of its own.
    if (strstr(e.message(), path) == nullptr) {
      throw Fatal("%s\n  [file] '%s'\n  [caller] file %s, line %d", e.message(), path, __FILE__, __LINE__);
    }
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

// ---- Writer -------------------------------------------------------------------

void MeshFormat_stl::save(const char *path, const TriangleMesh *mesh) const
{
  MeshFile f(path, "wb");
  if (!f.isOpen()) {
    throw Fatal("[MeshFormat_stl::save] - cannot open file '%s' for writing", path);
  }
  char header[c_HeaderSize] = {};
  strcpy(header, "LibOrn_STL_1.0");
  const uint32_t n = mesh->numTriangles();
  f.write(header, c_HeaderSize);
  f.write(&n, 4);
  // Corner normals are taken only where the format says the record has
  // them; a position-only record gets its facet's own normal.
  const MVF *format = mesh->mvf().raw();
  const bool hasNormals = format != nullptr && format->hasAttr(MVF::Float, MVF::Normal, 3);
  for (uint32_t t = 0; t < n; ++t) {
    checkBoundBetweenChunks(t); // the MeshFile closes on the way out
    const TriangleMesh::t_Triangle &tri = mesh->triangleAt(t);
    Tuple<float, 3> normal(0.0f);
    if (hasNormals) {
      for (int c = 0; c < 3; ++c) {
        const float *nc = static_cast<const float *>(
            format->attr(mesh->vertexDataAt(tri.data()[c]), MVF::Float, MVF::Normal, 3));
        normal += Tuple<float, 3>(nc[0], nc[1], nc[2]);
      }
      normal /= 3.0f;
    } else {
      normal = facetNormal(mesh->posAt(tri.x), mesh->posAt(tri.y), mesh->posAt(tri.z));
    }
    unsigned char facet[c_FacetSize] = {};
    memcpy(facet, normal.data(), 12);
    for (int c = 0; c < 3; ++c) {
      memcpy(facet + 12 + 12 * c, mesh->posAt(tri.data()[c]).data(), 12);
    }
    f.write(facet, c_FacetSize);
  }
  if (!f.close()) {
    throw Fatal("[MeshFormat_stl::save] - error while writing file '%s'", path);
  }
}

} // namespace Mesh
} // namespace LibOrn
