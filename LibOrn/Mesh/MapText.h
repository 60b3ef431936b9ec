#pragma once
// The text of Doom 3 map and proc files, shared by their two readers: the
// parser over a file (line feeds are blanks, tokens of 1024 characters or
// more refused), quoted pairs of entities, and the size check of counts a
// file declares.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/TriangleMesh.h"
#include "LibOrn/Mesh/VertexFormat_dynamic.h"
#include "LibOrn/System/BasicParser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LibOrn {
namespace Mesh {
namespace MapText {

typedef BasicParser::Parser<BasicParser::FileStream> t_Parser;

// After the opening double quote of a key: the key and its quoted value.
void readPair(t_Parser &parser, std::string &key, std::string &value);

// Scans "x y z" of an origin value; components not given keep their value.
void scanOrigin(const std::string &value, Math::Tuple<float, 3> &origin);

// Byte count of a file; 0 when it cannot be told.
uint64_t fileSize(const char *path);

// Throws Fatal "<reader> - <what> <count> cannot be held by file '<path>'"
// unless 0 <= count <= the file's bytes: each item needs a byte at least,
// so larger counts are refused before anything is allocated for them.
void checkCount(const char *reader, const char *what, int64_t count, uint64_t fileBytes, const char *path);

// Vertices, triangles and surfaces gathered by a reader, made into a mesh
// of records T (position, normal, texture coordinate, as laid out by
// MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>).
struct t_Gathered
{
  std::vector<Math::Tuple<float, 3>> positions, normals;
  std::vector<Math::Tuple<float, 2>> texcoords;
  std::vector<TriangleMesh::t_Triangle> triangles;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> surfaces; // texture name, triangle numbers
};

// Throws Fatal "<reader> - file '<path>' holds no triangle" for an empty
// gathering, and the non-finite position error.
template <class T> TriangleMesh_generic<T> *buildMesh(const t_Gathered &g, const char *reader, const char *path)
{
  if (g.positions.empty() || g.triangles.empty()) {
    throw Errors::Fatal("%s - file '%s' holds no triangle", reader, path);
  }
  std::unique_ptr<TriangleMesh_generic<T>> mesh(new TriangleMesh_generic<T>(
      unsigned(g.positions.size()), unsigned(g.triangles.size()), unsigned(g.surfaces.size()),
      Memory::Pointer::AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>>())));
  for (size_t i = 0; i < g.positions.size(); ++i) {
    T &v = mesh->vertexAt(unsigned(i));
    v.pos = g.positions[i];
    checkFinitePosition(v.pos, reader, "vertex", unsigned(i), path);
    v.nrm = g.normals[i];
    v.uv = g.texcoords[i];
  }
  for (size_t t = 0; t < g.triangles.size(); ++t) {
    mesh->triangleAt(unsigned(t)) = g.triangles[t];
  }
  for (size_t s = 0; s < g.surfaces.size(); ++s) {
    TriangleMesh::t_SurfaceNfo &nfo = mesh->surfaceAt(unsigned(s));
    nfo.textureName = g.surfaces[s].first;
    nfo.color = Math::Tuple<float, 3>(1.0f);
    nfo.triangleIds.allocate(uint32_t(g.surfaces[s].second.size()));
    for (size_t k = 0; k < g.surfaces[s].second.size(); ++k) {
      nfo.triangleIds[int(k)] = g.surfaces[s].second[k];
    }
  }
  return mesh.release();
}

} // namespace MapText
} // namespace Mesh
} // namespace LibOrn
