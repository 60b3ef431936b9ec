#pragma once
// Vertices, triangles and surfaces gathered by a reader, made into a mesh
// in one step once the whole file has been read (a mesh cannot grow).

#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/TriangleMesh.h"
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace LibOrn {
namespace Mesh {

struct t_GatheredSurface
{
  std::string textureName;
  std::vector<uint32_t> triangles;
  Math::Tuple<float, 3> colour{1.0f};
};

struct t_Gathered
{
  std::vector<Math::Tuple<float, 3>> positions, normals;
  std::vector<Math::Tuple<float, 2>> texcoords;
  std::vector<TriangleMesh::t_Triangle> triangles;
  std::vector<t_GatheredSurface> surfaces;
};

// The mesh of records T, which have the members pos, nrm and uv (any other
// bytes are zero), described by `format` (taken over).  Throws Fatal
// "<reader> - file '<path>' holds no triangle" when nothing was gathered, and
// the non-finite position error.
template <class T>
TriangleMesh_generic<T> *buildMesh(const t_Gathered &g, MVF *format, const char *reader, const char *path)
{
  Memory::Pointer::AutoPtr<MVF> f(format);
  if (g.positions.empty() || g.triangles.empty()) {
    throw Errors::Fatal("%s - file '%s' holds no triangle", reader, path);
  }
  std::unique_ptr<TriangleMesh_generic<T>> mesh(new TriangleMesh_generic<T>(
      unsigned(g.positions.size()), unsigned(g.triangles.size()), unsigned(g.surfaces.size()), f));
  for (size_t i = 0; i < g.positions.size(); ++i) {
    T &v = mesh->vertexAt(unsigned(i));
    memset(static_cast<void *>(&v), 0, sizeof(T));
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
    nfo.textureName = g.surfaces[s].textureName;
    nfo.color = g.surfaces[s].colour;
    nfo.triangleIds.allocate(uint32_t(g.surfaces[s].triangles.size()));
    for (size_t k = 0; k < g.surfaces[s].triangles.size(); ++k) {
      nfo.triangleIds[int(k)] = g.surfaces[s].triangles[k];
    }
  }
  return mesh.release();
}

// The format of position, normal and texture coordinate records.
inline MVF *positionNormalUvFormat()
{
  return MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>>();
}

} // namespace Mesh
} // namespace LibOrn
