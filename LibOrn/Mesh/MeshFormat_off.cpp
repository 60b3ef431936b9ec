#include "LibOrn/Mesh/MeshFormat_off.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/System/BasicParser.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;
using LibOrn::Math::Tuple;

namespace LibOrn {
namespace Mesh {

void linkMeshFormat_off() {}

namespace {

MeshFormat_off s_Off_unit;

typedef BasicParser::Parser<BasicParser::FileStream> t_Parser;

uint64_t fileSize(const char *path)
{
  MeshFile f(path, "rb");
  return f.isOpen() ? f.size() : 0;
}

// The next token: the run of characters up to a blank.
std::string word(t_Parser &parser)
{
  return parser.readString(" \t\r\n");
}

// `text` as a whole number: an optional sign, then digits only; values far
// outside the int range saturate, so that the text is what messages show.
bool wholeNumber(const std::string &text, long long &value)
{
  const bool sign = !text.empty() && (text[0] == '+' || text[0] == '-');
  if (text.size() <= size_t(sign ? 1 : 0)) {
    return false;
  }
  long long v = 0;
  for (size_t i = sign ? 1 : 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    v = std::min(v * 10 + (text[i] - '0'), 1LL << 40);
  }
  value = text[0] == '-' ? -v : v;
  return true;
}

// A count of the header, as written in messages.
long long count(t_Parser &parser, const char *what, const char *path, std::string &written)
{
  written = word(parser);
  long long n = 0;
  if (!wholeNumber(written, n)) {
    throw Fatal("[MeshFormat_off::load] - file '%s': the %s count '%s' is not a whole number", path, what,
                written.c_str());
  }
  return n;
}

// A coordinate: the whole word as a decimal number, a capital exponent
// ("1.5E-3") included.  A word such as "nan" or "inf" is refused: read in
// part, it would leave its letters to shift every later value.
float coordinate(t_Parser &parser, unsigned vertex, const char *path)
{
  const std::string text = word(parser);
  if (text.empty()) {
    throw Fatal("[MeshFormat_off::load] - premature end of file! '%s'", path);
  }
  double value = 0.0;
  if (!decimalToken(text, value)) {
    throw Fatal("[MeshFormat_off::load] - vertex %u has a bad number '%s' in file '%s'", vertex, text.c_str(),
                path);
  }
  // Out of float range: infinity, as rounding would give (refused below).
  return value > FLT_MAX ? HUGE_VALF : value < -FLT_MAX ? -HUGE_VALF : float(value);
}

} // namespace

TriangleMesh *MeshFormat_off::load(const char *path) const
{
  return loadBounded(path, t_LoadStop());
}

TriangleMesh *MeshFormat_off::loadBounded(const char *path, const t_LoadStop &stop) const
{
  // Every so many vertices and faces the caller's stop is asked.
  const auto checkStop = [&stop, path](unsigned step) {
    if ((step & 4095) == 0 && stop && stop()) {
      throw Fatal("[MeshFormat_off::load] - loading file '%s' stopped", path);
    }
  };
  try {
    BasicParser::FileStream stream(path);
    t_Parser parser(stream, true);
    const std::string header = parser.readString(" \t\r\n");
    if (header != "OFF") {
      throw Fatal("[MeshFormat_off::load] - file '%s' is not an OFF", path);
    }
    std::cerr << CppHelpers::sprint("[off] loading mesh '%s', file '%s'", header.c_str(), path) << std::endl;
    std::string nvText, ntText;
    const long long nv = count(parser, "vertex", path, nvText);
    const long long nt = count(parser, "face", path, ntText);
    parser.readInt(); // edge count, unused
    if (nv <= 0 || nt <= 0) {
      throw Fatal(
          "[MeshFormat_off::load] - file '%s' declares %s vertices and %s faces; both must be positive", path,
          nvText.c_str(), ntText.c_str());
    }
    // Every vertex and face needs at least one character of the file: larger
    // counts are refused before anything is allocated for them (and a mesh
    // counts its vertices and faces in 32 bits).
    const uint64_t size = fileSize(path);
    const uint64_t most = std::min<uint64_t>(size, INT_MAX);
    if (uint64_t(nv) > most || uint64_t(nt) > most) {
      throw Fatal("[MeshFormat_off::load] - file '%s' (%llu bytes) cannot hold %s vertices and %s faces",
                  path, (unsigned long long)size, nvText.c_str(), ntText.c_str());
    }
    std::unique_ptr<t_Mesh> mesh(
        new t_Mesh(unsigned(nv), unsigned(nt), 0,
                   Memory::Pointer::AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>())));
    for (unsigned i = 0; i < unsigned(nv); ++i) {
      checkStop(i);
      if (stream.eof()) {
        throw Fatal("[MeshFormat_off::load] - premature end of file! '%s'", path);
      }
      t_VertexData &v = mesh->vertexAt(i);
      v.pos.x = coordinate(parser, i, path);
      v.pos.y = coordinate(parser, i, path);
      v.pos.z = coordinate(parser, i, path);
      checkFinitePosition(v.pos, "[MeshFormat_off::load]", "vertex", i, path);
      v.nrm = Tuple<float, 3>(0.0f);
    }
    for (unsigned j = 0; j < unsigned(nt); ++j) {
      checkStop(j);
      // The end of the file met before a face, or inside one, is reported as
      // such rather than read as zeros.
      if (stream.eof() || !parser.skipSpaces()) {
        throw Fatal("[MeshFormat_off::load] - premature end of file! (%s)", path);
      }
      long long corners = 0;
      if (!wholeNumber(word(parser), corners) || corners != 3) {
        throw Fatal("[MeshFormat_off::load] - face is not a triangle (currently unsupported) - '%s'", path);
      }
      TriangleMesh::t_Triangle &tri = mesh->triangleAt(j);
      for (int c = 0; c < 3; ++c) {
        // A face cut short by the end of the file would read its missing
        // indices as vertex 0.
        if (stream.eof() || !parser.skipSpaces()) {
          throw Fatal("[MeshFormat_off::load] - premature end of file! (%s)", path);
        }
        const std::string text = word(parser);
        long long index = 0;
        if (!wholeNumber(text, index)) {
          throw Fatal("[MeshFormat_off::load] - face %u: '%s' is not a vertex index (file '%s')", j,
                      text.c_str(), path);
        }
        if (index < 0 || index >= nv) {
          throw Fatal("[MeshFormat_off::load] - face %u uses vertex %s, outside 0..%lld (file '%s')", j,
                      text.c_str(), nv - 1, path);
        }
        tri.data()[c] = unsigned(index);
      }
    }
    // A face count below the faces present would drop the rest of the mesh
    // without a word: a file with another triangle after the last declared
    // face is refused.  Values after the last face's indices (its colour)
    // are not a face.
    std::vector<std::string> rest;
    while (rest.size() < 4 && !stream.eof() && parser.skipSpaces()) {
      rest.push_back(parser.readString(" \t\r\n"));
    }
    const auto isIndex = [](const std::string &s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (rest.size() == 4 && rest[0] == "3" && isIndex(rest[1]) && isIndex(rest[2]) && isIndex(rest[3])) {
      throw Fatal("[MeshFormat_off::load] - file '%s' holds more faces than the %lld it declares", path, nt);
    }
    for (unsigned j = 0; j < unsigned(nt); ++j) {
      const TriangleMesh::t_Triangle &tri = mesh->triangleAt(j);
      const Tuple<float, 3> n = facetNormal(mesh->posAt(tri.x), mesh->posAt(tri.y), mesh->posAt(tri.z));
      for (int c = 0; c < 3; ++c) {
        mesh->vertexAt(tri.data()[c]).nrm = n;
      }
    }
    return mesh.release();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

void MeshFormat_off::save(const char *path, const TriangleMesh *mesh) const
{
  MeshFile f(path, "w");
  if (!f.isOpen()) {
    throw Fatal("[MeshFormat_off::save] - cannot open file '%s' for writing", path);
  }
  FILE *out = f.handle();
  fprintf(out, "OFF\n%u %u 0\n", mesh->numVertices(), mesh->numTriangles());
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    checkBoundBetweenChunks(i);
    const TriangleMesh::t_Pos &p = mesh->posAt(i);
    fprintf(out, "%g %g %g\n", double(p.x), double(p.y), double(p.z));
  }
  for (unsigned j = 0; j < mesh->numTriangles(); ++j) {
    checkBoundBetweenChunks(j);
    const TriangleMesh::t_Triangle &t = mesh->triangleAt(j);
    fprintf(out, "3 %u %u %u\n", t.x, t.y, t.z);
  }
  if (!f.close()) {
    throw Fatal("[MeshFormat_off::save] - error while writing file '%s'", path);
  }
}

} // namespace Mesh
} // namespace LibOrn
