/*
 * Copies a mesh through the virtual accessors alone, so one body serves any record type:
 * newInstance picks the concrete type, allocate sizes it, and the records are then copied as
 * bytes.
 */
#include "LibOrn/Mesh/TriangleMesh.h"

#include <cstring>
#include <memory>

namespace LibOrn {
namespace Mesh {

TriangleMesh *TriangleMesh::clone() const
{
  // Held by unique_ptr so that the half-built copy is freed if anything below throws.
  std::unique_ptr<TriangleMesh> m(newInstance());
  m->allocate(numVertices(), numTriangles(), 0);
  const unsigned sz = sizeOfVertexData();
  for (unsigned v = 0; v < numVertices(); ++v) {
    memcpy(m->vertexDataAt(v), vertexDataAt(v), sz);
  }
  for (unsigned t = 0; t < numTriangles(); ++t) {
    m->triangleAt(t) = triangleAt(t);
  }
  return m.release();
}

TriangleMesh *TriangleMesh::splitTriangles() const
{
  std::unique_ptr<TriangleMesh> m(newInstance());
  m->allocate(3 * numTriangles(), numTriangles(), 0);
  const unsigned sz = sizeOfVertexData();
  for (unsigned t = 0; t < numTriangles(); ++t) {
    const t_Triangle &tri = triangleAt(t);
    for (int c = 0; c < 3; ++c) {
      // Triangle 2 gets the new vertices 6, 7 and 8.
      const unsigned v = 3 * t + unsigned(c);
      m->triangleAt(t).data()[c] = v;
      memcpy(m->vertexDataAt(v), vertexDataAt(tri.data()[c]), sz);
    }
  }
  return m.release();
}

} // namespace Mesh
} // namespace LibOrn
