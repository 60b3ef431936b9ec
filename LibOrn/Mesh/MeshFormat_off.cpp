#include "LibOrn/Mesh/MeshFormat_off.h"

#include "LibOrn/CppHelpers/Strings.h"
#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/MeshFile.h"
#include "LibOrn/System/BasicParser.h"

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

} // namespace

TriangleMesh *MeshFormat_off::load(const char *path) const
{
  try {
    BasicParser::FileStream stream(path);
    t_Parser parser(stream, true);
    const std::string header = parser.readString(" \t\r\n");
    if (header != "OFF") {
      throw Fatal("[MeshFormat_off::load] - file '%s' is not an OFF", path);
    }
    std::cerr << CppHelpers::sprint("[off] loading mesh '%s', file '%s'", header.c_str(), path) << std::endl;
    const int nv = parser.readInt();
    const int nt = parser.readInt();
    parser.readInt(); // edge count, unused
    if (nv <= 0 || nt <= 0) {
      throw Fatal(
          "[MeshFormat_off::load] - file '%s' declares %d vertices and %d faces; both must be positive", path,
          nv, nt);
    }
    // Every vertex and face needs at least one character of the file: larger
    // counts are refused before anything is allocated for them.
    const uint64_t size = fileSize(path);
    if (uint64_t(nv) > size || uint64_t(nt) > size) {
      throw Fatal("[MeshFormat_off::load] - file '%s' (%llu bytes) cannot hold %d vertices and %d faces",
                  path, (unsigned long long)size, nv, nt);
    }
    std::unique_ptr<t_Mesh> mesh(
        new t_Mesh(unsigned(nv), unsigned(nt), 0,
                   Memory::Pointer::AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>())));
    for (unsigned i = 0; i < unsigned(nv); ++i) {
      if (stream.eof()) {
        throw Fatal("[MeshFormat_off::load] - premature end of file! '%s'", path);
      }
      t_VertexData &v = mesh->vertexAt(i);
      v.pos.x = parser.readFloat();
      v.pos.y = parser.readFloat();
      v.pos.z = parser.readFloat();
      checkFinitePosition(v.pos, "[MeshFormat_off::load]", "vertex", i, path);
      v.nrm = Tuple<float, 3>(0.0f);
    }
    for (unsigned j = 0; j < unsigned(nt); ++j) {
      // The end of the file met before a face, or inside one, is reported as
      // such rather than read as zeros.
      if (stream.eof() || !parser.skipSpaces()) {
        throw Fatal("[MeshFormat_off::load] - premature end of file! (%s)", path);
      }
      if (parser.readInt() != 3) {
        throw Fatal("[MeshFormat_off::load] - face is not a triangle (currently unsupported) - '%s'", path);
      }
      TriangleMesh::t_Triangle &tri = mesh->triangleAt(j);
      for (int c = 0; c < 3; ++c) {
        // A face cut short by the end of the file would read its missing
        // indices as vertex 0.
        if (stream.eof() || !parser.skipSpaces()) {
          throw Fatal("[MeshFormat_off::load] - premature end of file! (%s)", path);
        }
        const int index = parser.readInt();
        if (index < 0 || index >= nv) {
          throw Fatal("[MeshFormat_off::load] - face %u uses vertex %d, outside 0..%d (file '%s')", j, index,
                      nv - 1, path);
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
      throw Fatal("[MeshFormat_off::load] - file '%s' holds more faces than the %d it declares", path, nt);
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
    const TriangleMesh::t_Pos &p = mesh->posAt(i);
    fprintf(out, "%g %g %g\n", double(p.x), double(p.y), double(p.z));
  }
  for (unsigned j = 0; j < mesh->numTriangles(); ++j) {
    const TriangleMesh::t_Triangle &t = mesh->triangleAt(j);
    fprintf(out, "3 %u %u %u\n", t.x, t.y, t.z);
  }
  if (!f.close()) {
    throw Fatal("[MeshFormat_off::save] - error while writing file '%s'", path);
  }
}

} // namespace Mesh
} // namespace LibOrn
