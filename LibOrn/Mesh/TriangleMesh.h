#pragma once
// Indexed triangle meshes over any vertex record type.
//
// TriangleMesh is the record-type-free interface: vertex records, triangles
// (three vertex indices), optional surfaces (a texture name, a colour and a
// list of triangle ids) and an optional vertex format (MVF) saying what a
// record holds.  TriangleMesh_generic<T> is the implementation over records
// of type T, a plain record whose first twelve bytes are the position as
// three floats.  TriangleMesh_raw (records of bytes, sized by their MVF) is
// what the binary mesh reader returns.
//
// A mesh is allocated once by its builder (at least one vertex and one
// triangle), filled through the writable accessors and given its format.
// Accessors do not check indices: callers keep them in range.  Meshes
// returned by newInstance, clone, splitTriangles, the readers and
// dynamicCast belong to the caller.

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Matrix4x4.h"
#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace LibOrn {
namespace Mesh {

template <class T> class TriangleMesh_generic;

class TriangleMesh
{
public:
  typedef Math::Tuple<float, 3> t_Pos;
  typedef Math::Tuple<unsigned, 3> t_Triangle;
  typedef Memory::Array::Array<unsigned> t_IndexArray;

  // One surface, usually one material.  color is not set by allocate.
  struct t_SurfaceNfo
  {
    std::string textureName;
    Math::Tuple<float, 3> color;
    Memory::Array::Array<uint32_t> triangleIds;
  };

  TriangleMesh() : m_BBoxValid(false) {}
  virtual ~TriangleMesh() {}

  // Keeps the first n records (storage kept); n above the allocation fails
  // the assertion "new_size <= m_AllocSize".
  virtual void truncateVertices(unsigned n) = 0;
  // Record i becomes a copy of old record order[i]; triangles untouched.
  // An empty order changes nothing.
  virtual void reorderVerticesAndTruncate(const t_IndexArray &order) = 0;
  // Replaces the arrays (records and triangles uninitialised, surfaces
  // empty).  Zero vertices or triangles is a programming error (assertions
  // "numvert > 0", "numtris > 0"): readers check their input first.
  virtual void allocate(unsigned numVertices, unsigned numTriangles, unsigned numSurfaces) = 0;
  virtual unsigned numVertices() const = 0;
  virtual const t_Pos &posAt(unsigned i) const = 0;
  virtual t_Pos &posAt(unsigned i) = 0;
  virtual const void *vertexDataAt(unsigned i) const = 0;
  virtual void *vertexDataAt(unsigned i) = 0;
  virtual unsigned sizeOfVertexData() const = 0;
  virtual unsigned numTriangles() const = 0;
  virtual const t_Triangle &triangleAt(unsigned t) const = 0;
  virtual t_Triangle &triangleAt(unsigned t) = 0;
  virtual const Memory::Pointer::AutoPtr<MVF> &mvf() const = 0;
  // Attaches f (empty: no format).  Throws Fatal "TriangleMesh_generic::setMvf
  // - size of MVF (%d) must match size of vertex data (%d)" when f's size
  // differs from the record size; f stays attached then.
  virtual void setMvf(const Memory::Pointer::AutoPtr<MVF> &f) = 0;
  virtual unsigned numSurfaces() const = 0;
  virtual const t_SurfaceNfo &surfaceAt(unsigned s) const = 0;
  virtual t_SurfaceNfo &surfaceAt(unsigned s) = 0;
  virtual std::string &surfaceTextureName(unsigned s) = 0;
  virtual const std::string &surfaceTextureName(unsigned s) const = 0;
  virtual unsigned surfaceNumTriangles(unsigned s) const = 0;
  virtual unsigned surfaceTriangleIdAt(unsigned s, unsigned i) const = 0;
  // Copy with three own vertices per triangle (triangle t uses 3t..3t+2);
  // no surfaces, no format.
  virtual TriangleMesh *splitTriangles() const;
  // Consistent orientation of each connected part, seeded at its lowest
  // point, facing down there; does not cross border or non-manifold edges.
  virtual void reorientTriangles();
  // An empty mesh of the same concrete type.
  virtual TriangleMesh *newInstance() const = 0;
  // Same records and triangles; no surfaces, no format, box not computed.
  virtual TriangleMesh *clone() const;

  // ---- Placement and welding (positions only; other attributes untouched)

  // Box of the positions (NaN coordinates ignored), cached.  A mesh without
  // vertices is a programming error (assertion "mins.allLteq(maxs)"); one
  // whose coordinates on some axis are all NaN throws Fatal.
  Geometry::AAB<3, float> computeBBox();
  // The cached box, computed when stale.
  const Geometry::AAB<3, float> &bbox();
  // Moves the box to start at the origin with its largest extent equal to
  // size; with center, centres it on (0.5, 0.5, 0.5).  A mesh whose box is a
  // single point is only moved.
  void scaleToUnitCube(float size, bool center);
  // Each position p becomes m.mulPoint(p) (no division by w).
  void applyTransform(const Math::Matrix4x4<float> &m);
  // Moves the box centre to c.
  void centerOn(const Math::Tuple<float, 3> &c);
  // Three letters: letter k says where source coordinate k goes: x, y, z
  // (axis 0, 1, 2) or X, Y, Z (negated).  "xzy" swaps y and z.  An axis named
  // by no letter becomes 0.  Other letters are a programming error.
  void swapAxes(const char *code);
  // Welds vertices of equal positions (0 == -0, NaN equals nothing); keeps
  // the record of the highest index of each group, vertices end sorted by
  // position.  Prints "before: N after: M" on standard error.  Degenerate
  // triangles stay.
  void mergeVerticesExact();
  // For every vertex, the number of its group of vertices at equal
  // positions (as mergeVerticesExact groups them), the groups numbered from
  // 0 in position order; `count` receives the number of groups.  The mesh
  // is not changed.
  std::vector<unsigned> equalPositionGroups(unsigned &count) const;
  // Welds vertices closer than radius with a sweep along the longest box
  // axis; kept vertices keep their relative order.  n has no effect.
  void mergeVertices(float radius, unsigned n);

  // A new mesh of records T described by destination, converted from this
  // mesh (described by source): records zeroed, then shared bindings copied
  // byte for byte; triangles and surfaces copied.  Throws Fatal
  // "Source vertex format does not have mesh vertex data_size\n" or
  // "Destination vertex format does not have mesh vertex data_size\n" when a
  // format's size does not match its records.
  template <class T> TriangleMesh_generic<T> *dynamicCast(const MVF *destination, const MVF *source) const;

protected:
  Geometry::AAB<3, float> m_BBox;
  bool m_BBoxValid;
};

// Unit normal of the triangle (p0, p1, p2) by the right-hand rule:
// (p1 - p0) x (p2 - p0) normalised, or zero when its length is not above 1e-9.
inline Math::Tuple<float, 3> facetNormal(const Math::Tuple<float, 3> &p0, const Math::Tuple<float, 3> &p1,
                                         const Math::Tuple<float, 3> &p2)
{
  return Math::normalize_safe(Math::cross(p1 - p0, p2 - p0));
}

// The scene's position-only vertex record (12 bytes).
struct t_VertexData
{
  Math::Tuple<float, 3> pos;
};

// Raw vertex record: as many bytes as the mesh's format says.
typedef Memory::Array::Array<unsigned char> t_RawVertex;

template <class T> class TriangleMesh_generic : public TriangleMesh
{
  static constexpr bool c_Raw = std::is_same<T, t_RawVertex>::value;

public:
  typedef T t_Vertex;

  // An empty mesh; f (when set) is attached with the check of setMvf.  A
  // raw-bytes mesh requires a format (assertion "!mvf.isNull()").
  explicit TriangleMesh_generic(Memory::Pointer::AutoPtr<MVF> f = Memory::Pointer::AutoPtr<MVF>())
  {
    attachInitialFormat(f);
  }
  // Attaches f first, then allocates.
  TriangleMesh_generic(unsigned numVertices, unsigned numTriangles, unsigned numSurfaces,
                       Memory::Pointer::AutoPtr<MVF> f)
  {
    attachInitialFormat(f);
    allocate(numVertices, numTriangles, numSurfaces);
  }
  TriangleMesh_generic(const TriangleMesh_generic &) = delete;
  TriangleMesh_generic &operator=(const TriangleMesh_generic &) = delete;

  void truncateVertices(unsigned n) override
  {
    if (n != m_Vertices.size()) {
      m_Vertices.truncate(n);
    }
  }

  void reorderVerticesAndTruncate(const t_IndexArray &order) override
  {
    const unsigned n = order.size();
    if (n == 0) {
      return;
    }
    Memory::Array::Array<T> picked;
    picked.allocate(n);
    for (unsigned i = 0; i < n; ++i) {
      picked[int(i)] = m_Vertices[int(order[int(i)])];
    }
    if (n <= m_Vertices.allocSize() && m_Vertices.size() != 0) {
      m_Vertices.truncate(n);
    } else {
      m_Vertices.allocate(n);
    }
    for (unsigned i = 0; i < n; ++i) {
      m_Vertices[int(i)] = picked[int(i)];
    }
  }

  void allocate(unsigned numVertices, unsigned numTriangles, unsigned numSurfaces) override
  {
    unsigned numvert = numVertices;
    unsigned numtris = numTriangles;
    orn_assert(numvert > 0);
    m_Vertices.allocate(numvert);
    if constexpr (c_Raw) {
      const unsigned sz = sizeOfVertexData();
      for (unsigned i = 0; i < numvert; ++i) {
        m_Vertices[int(i)].allocate(sz);
      }
    }
    orn_assert(numtris > 0);
    m_Triangles.allocate(numtris);
    if (numSurfaces > 0) {
      m_Surfaces.allocate(numSurfaces);
    }
  }

  unsigned numVertices() const override { return m_Vertices.size(); }

  const t_Pos &posAt(unsigned i) const override
  {
    if constexpr (c_Raw) {
      return *reinterpret_cast<const t_Pos *>(m_MVF->pos3(vertexDataAt(i)));
    } else {
      return *reinterpret_cast<const t_Pos *>(&m_Vertices.raw()[i]);
    }
  }
  t_Pos &posAt(unsigned i) override
  {
    return const_cast<t_Pos &>(static_cast<const TriangleMesh_generic *>(this)->posAt(i));
  }

  const void *vertexDataAt(unsigned i) const override
  {
    if constexpr (c_Raw) {
      const t_RawVertex &r = m_Vertices.raw()[i];
      orn_assert(!r.empty());
      return r.raw();
    } else {
      return &m_Vertices.raw()[i];
    }
  }
  void *vertexDataAt(unsigned i) override
  {
    return const_cast<void *>(static_cast<const TriangleMesh_generic *>(this)->vertexDataAt(i));
  }

  unsigned sizeOfVertexData() const override
  {
    if constexpr (c_Raw) {
      return m_MVF->sizeOf();
    } else {
      return unsigned(sizeof(T));
    }
  }

  unsigned numTriangles() const override { return m_Triangles.size(); }
  const t_Triangle &triangleAt(unsigned t) const override { return m_Triangles.raw()[t]; }
  t_Triangle &triangleAt(unsigned t) override { return m_Triangles.raw()[t]; }

  const Memory::Pointer::AutoPtr<MVF> &mvf() const override { return m_MVF; }
  void setMvf(const Memory::Pointer::AutoPtr<MVF> &f) override
  {
    m_MVF = f;
    if (f.isNull() || c_Raw) {
      return;
    }
    unsigned sz = f->sizeOf();
    if (sz != sizeOfVertexData()) {
      throw Errors::Fatal(
          "TriangleMesh_generic::setMvf - size of MVF (%d) must match size of vertex data (%d)", int(sz),
          int(sizeOfVertexData()));
    }
  }

  unsigned numSurfaces() const override { return m_Surfaces.size(); }
  const t_SurfaceNfo &surfaceAt(unsigned s) const override { return m_Surfaces.raw()[s]; }
  t_SurfaceNfo &surfaceAt(unsigned s) override { return m_Surfaces.raw()[s]; }
  std::string &surfaceTextureName(unsigned s) override { return m_Surfaces.raw()[s].textureName; }
  const std::string &surfaceTextureName(unsigned s) const override { return m_Surfaces.raw()[s].textureName; }
  unsigned surfaceNumTriangles(unsigned s) const override { return m_Surfaces.raw()[s].triangleIds.size(); }
  unsigned surfaceTriangleIdAt(unsigned s, unsigned i) const override
  {
    return m_Surfaces.raw()[s].triangleIds.raw()[i];
  }

  // A raw-bytes mesh gets this mesh's format (it cannot exist without one);
  // other meshes get none.
  TriangleMesh *newInstance() const override
  {
    if constexpr (c_Raw) {
      return new TriangleMesh_generic(m_MVF);
    } else {
      return new TriangleMesh_generic();
    }
  }

  // Typed record access.
  T &vertexAt(unsigned i) { return m_Vertices.raw()[i]; }
  const T &vertexAt(unsigned i) const { return m_Vertices.raw()[i]; }

private:
  void attachInitialFormat(const Memory::Pointer::AutoPtr<MVF> &f)
  {
    if constexpr (c_Raw) {
      const Memory::Pointer::AutoPtr<MVF> &mvf = f;
      orn_assert(!mvf.isNull());
    }
    if (!f.isNull()) {
      setMvf(f);
    }
  }

  Memory::Array::Array<T> m_Vertices;
  Memory::Array::Array<t_Triangle> m_Triangles;
  Memory::Array::Array<t_SurfaceNfo> m_Surfaces;
  Memory::Pointer::AutoPtr<MVF> m_MVF;
};

typedef TriangleMesh_generic<t_RawVertex> TriangleMesh_raw;

template <class T>
TriangleMesh_generic<T> *TriangleMesh::dynamicCast(const MVF *destination, const MVF *source) const
{
  const MVF *mvfdst = destination;
  const MVF *mvfsrc = source;
  orn_assert(mvfdst != NULL);
  orn_assert(mvfsrc != NULL);
  if (mvfsrc->sizeOf() != sizeOfVertexData()) {
    throw Errors::Fatal("Source vertex format does not have mesh vertex data_size\n");
  }
  if (mvfdst->sizeOf() != sizeof(T)) {
    throw Errors::Fatal("Destination vertex format does not have mesh vertex data_size\n");
  }
  TriangleMesh_generic<T> *r = new TriangleMesh_generic<T>(Memory::Pointer::AutoPtr<MVF>(new MVF(*mvfdst)));
  try {
    r->allocate(numVertices(), numTriangles(), numSurfaces());
  } catch (...) {
    delete r;
    throw;
  }
  for (unsigned t = 0; t < numTriangles(); ++t) {
    r->triangleAt(t) = triangleAt(t);
  }
  for (unsigned s = 0; s < numSurfaces(); ++s) {
    r->surfaceAt(s) = surfaceAt(s);
  }
  for (unsigned v = 0; v < numVertices(); ++v) {
    void *dst = r->vertexDataAt(v);
    memset(dst, 0, sizeof(T));
    mvfdst->convertVertexFrom(dst, vertexDataAt(v), mvfsrc);
  }
  return r;
}

} // namespace Mesh
} // namespace LibOrn
