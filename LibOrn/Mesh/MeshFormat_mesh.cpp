/*
 * Stores and loads a triangle mesh as a plain binary sequence: record size, vertex count, vertex
 * records, triangle count, vertex indices, surface count, surface records and, at the end, an
 * optional vertex format block. save writes the parts in that order and load reads them back in
 * the same order, so the two must change together. load keeps everything in temporary lists,
 * because the mesh object needs the format, which comes last. Counts are compared with the bytes
 * left in the file before memory is reserved for them, and indices are checked before they reach
 * the mesh.
 */
#include "LibOrn/Mesh/MeshFormat_mesh.h"

#include "LibOrn/Mesh/FinitePosition.h"
#include "LibOrn/Mesh/MeshFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Mesh {

void linkMeshFormat_mesh() {}

namespace {

MeshFormat_mesh s_Mesh_unit;

const unsigned c_MaxNameLength = 1023;
// The record size the default format (position, normal, texture coordinate)
// reads without a format block.
const unsigned c_DefaultRecordBytes = 32;
// Smallest surface record: length, an empty name's zero byte, count, colour.
const uint64_t c_MinSurfaceBytes = 4 + 1 + 4 + 12;

struct t_Surface
{
  std::string name;
  std::vector<uint32_t> ids;
  float color[3];
};

// Reads one 32-bit field; false at the end of the file.
template <class T> bool readField(MeshFile &f, T &v)
{
  static_assert(sizeof(T) == 4, "fields are 32 bits");
  return f.read(&v, 4);
}

void readSurfaces(MeshFile &f, int32_t ns, uint32_t nt, std::vector<t_Surface> &surfaces, const char *path)
{
  // The reader's name buffer: one static buffer, loads do not run at once.
  static char s_Name[c_MaxNameLength + 1];
  // Checked before the resize: 5 surfaces need at least 5 * 21 = 105 bytes, so with 100 left the
  // count is refused.
  if (ns < 0 || uint64_t(ns) * c_MinSurfaceBytes > f.remaining()) {
    throw Fatal("[MeshFormat_mesh::load] - surface count %d does not fit the file '%s'", ns, path);
  }
  surfaces.resize(size_t(ns));
  for (t_Surface &s : surfaces) {
    int32_t len = 0;
    if (!readField(f, len)) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' ends inside a surface record", path);
    }
    // The cast folds two checks into one: -1 becomes 4294967295 and is refused as too long.
    if (uint32_t(len) > c_MaxNameLength) {
      throw Fatal("[MeshFormat_mesh::load] - texture name is too long (file '%s')", path);
    }
    if (!f.read(s_Name, size_t(len) + 1)) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' ends inside a surface record", path);
    }
    // Looks at the bytes just read and no further, since the static buffer still holds the tail of
    // earlier names. Without a zero here the assignment below would run on into them. A zero
    // inside the name cuts it short.
    if (memchr(s_Name, 0, size_t(len) + 1) == nullptr) {
      throw Fatal("[MeshFormat_mesh::load] - surface name without its terminating zero byte (file '%s')",
                  path);
    }
    s.name = s_Name;
    int32_t k = 0;
    if (!readField(f, k) || k < 0 || uint64_t(k) * 4 > f.remaining()) {
      throw Fatal("[MeshFormat_mesh::load] - surface triangle count %d does not fit the file '%s'", k, path);
    }
    s.ids.resize(size_t(k));
    if (!f.read(s.ids.data(), size_t(k) * 4) || !f.read(s.color, 12)) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' ends inside a surface record", path);
    }
    for (uint32_t id : s.ids) {
      // The ids are unsigned, so a negative number in the file fails here as well.
      if (id >= nt) {
        throw Fatal("[MeshFormat_mesh::load] - surface triangle %u outside 0..%u (file '%s')", id, nt - 1,
                    path);
      }
    }
  }
}

// The stored record size must be the format's size, and every attribute
// must lie inside the record: records are read and converted through it.
void checkFormat(const MVF &format, int32_t s, const char *path)
{
  // load copies s bytes into each vertex of a mesh laid out by this format, so any other size
  // would write past a vertex or leave part of it unset.
  if (format.sizeOf() != uint32_t(s)) {
    throw Fatal(
        "[MeshFormat_mesh::load] - vertex record size %d differs from the size %u of the vertex format "
        "(file '%s')",
        s, format.sizeOf(), path);
  }
  for (const MVF::Attribute &a : format.attributes()) {
    // The sum is made in 64 bits so that a huge offset cannot wrap. In a 32-byte record 12 bytes
    // at offset 24 would end at 36 and are refused.
    if (int64_t(a.offset) + int64_t(a.size) > int64_t(s)) {
      throw Fatal("[MeshFormat_mesh::load] - vertex attribute %d reaches past the %d-byte record (file '%s')",
                  a.index, s, path);
    }
  }
}

// Records whose format has a position of three floats: each must be finite.
// Other attributes are the file's own business.
void checkPositions(const MVF &format, const std::vector<unsigned char> &vertices, int32_t s,
                    const char *path)
{
  if (!format.hasAttr(MVF::Float, MVF::Position, 3)) {
    return;
  }
  // Relies on checkFormat having run: offset + 12 must lie inside the record for the copy below.
  const size_t offset = size_t(format.findAttributeByBinding(MVF::Position)->offset);
  for (size_t v = 0; v * size_t(s) < vertices.size(); ++v) {
    Math::Tuple<float, 3> p;
    // Records of any size: the position may sit at any byte.
    memcpy(p.data(), &vertices[v * size_t(s) + offset], 12);
    checkFinitePosition(p, "[MeshFormat_mesh::load]", "vertex", unsigned(v), path);
  }
}

} // namespace

// 3 + 3 + 2 floats of 4 bytes make the 32 of c_DefaultRecordBytes; the two must agree. The caller
// owns the result.
MVF *MeshFormat_mesh::newDefaultVertexFormat()
{
  return MVF::make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>, MVF_TEXCOORD0<float, 2>>();
}

void MeshFormat_mesh::save(const char *path, const TriangleMesh *mesh) const
{
  MeshFile f(path, "wb");
  if (!f.isOpen()) {
    throw Fatal("[MeshFormat_mesh::save] - cannot create file '%s'", path);
  }
  // Without a format nothing says what the record holds beyond its leading
  // position, which every mesh answers: such records are written as their
  // positions under a position-only format, so the file reads back (the
  // scene's meshes carry none).  32-byte records keep the default format's
  // reading, without a block.
  Memory::Pointer::AutoPtr<MVF> format = mesh->mvf();
  const bool positionsOnly = format.isNull() && mesh->sizeOfVertexData() != c_DefaultRecordBytes;
  if (positionsOnly) {
    format = Memory::Pointer::AutoPtr<MVF>(MVF::make<MVF_POSITION<float, 3>>());
  }
  // A 20-byte record without a format is written as 12 bytes, its position; in the other cases the
  // record goes out at full size.
  const int32_t s = int32_t(positionsOnly ? format->sizeOf() : mesh->sizeOfVertexData());
  const int32_t nv = int32_t(mesh->numVertices());
  f.write(&s, 4);
  f.write(&nv, 4);
  for (unsigned i = 0; i < mesh->numVertices(); ++i) {
    checkBoundBetweenChunks(i);
    f.write(positionsOnly ? static_cast<const void *>(mesh->posAt(i).data()) : mesh->vertexDataAt(i),
            size_t(s));
  }
  const int32_t nt = int32_t(mesh->numTriangles());
  f.write(&nt, 4);
  for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
    checkBoundBetweenChunks(t);
    f.write(mesh->triangleAt(t).data(), 12);
  }
  const int32_t ns = int32_t(mesh->numSurfaces());
  f.write(&ns, 4);
  for (unsigned si = 0; si < mesh->numSurfaces(); ++si) {
    const std::string name = mesh->surfaceTextureName(si);
    const int32_t len = int32_t(name.size());
    f.write(&len, 4);
    f.write(name.c_str(), name.size() + 1);
    const int32_t k = int32_t(mesh->surfaceNumTriangles(si));
    f.write(&k, 4);
    for (unsigned i = 0; i < mesh->surfaceNumTriangles(si); ++i) {
      const uint32_t id = mesh->surfaceTriangleIdAt(si, i);
      f.write(&id, 4);
    }
    f.write(mesh->surfaceAt(si).color.data(), 12);
  }
  // Absent only for 32-byte records of a mesh without format, which load takes as the default
  // layout.
  if (!format.isNull()) {
    format->save(f.handle());
  }
  // The writes above are not tested one by one; a failure is reported here.
  if (!f.close()) {
    throw Fatal("[MeshFormat_mesh::save] - error while writing file '%s'", path);
  }
}

TriangleMesh *MeshFormat_mesh::load(const char *path) const
{
  try {
    MeshFile f(path, "rb");
    if (!f.isOpen()) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' not found", path);
    }
    int32_t s = 0, nv = 0, nt = 0, ns = 0;
    if (!readField(f, s) || !readField(f, nv)) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' is too short for a mesh header", path);
    }
    if (s <= 0 || nv <= 0) {
      throw Fatal("[MeshFormat_mesh::load] - invalid record size %d or vertex count %d (file '%s')", s, nv,
                  path);
    }
    // Two positive 32-bit numbers cannot overflow a 64-bit product. The size is compared with the
    // rest of the file before the vector is made, so a false count does not cause a huge
    // allocation.
    const uint64_t vertexBytes = uint64_t(s) * uint64_t(nv);
    if (vertexBytes > f.remaining()) {
      throw Fatal("[MeshFormat_mesh::load] - file '%s' ends inside its %d vertex records of %d bytes", path,
                  nv, s);
    }
    std::vector<unsigned char> vertices(vertexBytes);
    f.read(vertices.data(), vertices.size());
    if (!readField(f, nt) || nt <= 0 || uint64_t(nt) * 12 > f.remaining()) {
      throw Fatal("[MeshFormat_mesh::load] - invalid triangle count %d (file '%s')", nt, path);
    }
    std::vector<uint32_t> triangles(size_t(nt) * 3);
    f.read(triangles.data(), triangles.size() * 4);
    for (uint32_t idx : triangles) {
      if (idx >= uint32_t(nv)) {
        throw Fatal("[MeshFormat_mesh::load] - triangle vertex %u outside 0..%d (file '%s')", idx, nv - 1,
                    path);
      }
    }
    std::vector<t_Surface> surfaces;
    // A file that ends after its triangles is accepted: the read fails and the mesh gets no
    // surfaces. A negative count is refused in readSurfaces.
    if (readField(f, ns) && ns != 0) {
      try {
        readSurfaces(f, ns, uint32_t(nt), surfaces, path);
      } catch (Fatal &e) {
        LIBORN_RETHROW_WITH_CALLER(e);
      }
    }
    Memory::Pointer::AutoPtr<MVF> format(new MVF());
    bool hasFormat = false;
    try {
      // Goes on reading at the handle's position just behind the surfaces. false means there is no
      // block, Fatal that the block is bad.
      hasFormat = format->load(f.handle());
    } catch (const Fatal &e) {
      throw Fatal("[MeshFormat_mesh::load] - invalid vertex format in file '%s': %s", path, e.message());
    }
    if (!hasFormat) {
      if (s != int32_t(c_DefaultRecordBytes)) {
        f.close();
        // The fixed text names no file: a line of its own does.
        throw Fatal(
            "[MeshFormat_mesh::load] - no vertex format given, and format does not match the default one "
            "<pos,nrm,texcoord>\n  [file] '%s'",
            path);
      }
      format = Memory::Pointer::AutoPtr<MVF>(newDefaultVertexFormat());
    }
    f.close();
    checkFormat(*format, s, path);
    checkPositions(*format, vertices, s, path);
    // The unique_ptr frees the mesh if a later step throws; release at the end hands it to the
    // caller.
    std::unique_ptr<TriangleMesh_raw> mesh(new TriangleMesh_raw(format));
    try {
      mesh->allocate(unsigned(nv), unsigned(nt), unsigned(surfaces.size()));
      for (unsigned t = 0; t < unsigned(nt); ++t) {
        memcpy(mesh->triangleAt(t).data(), &triangles[size_t(t) * 3], 12);
      }
      for (unsigned si = 0; si < surfaces.size(); ++si) {
        TriangleMesh::t_SurfaceNfo &dst = mesh->surfaceAt(si);
        dst.textureName = surfaces[si].name;
        dst.triangleIds.allocate(uint32_t(surfaces[si].ids.size()));
        // memcpy must not be given null, not even for 0 bytes, and an empty list may hold a null
        // pointer.
        if (!surfaces[si].ids.empty()) {
          memcpy(dst.triangleIds.raw(), surfaces[si].ids.data(), surfaces[si].ids.size() * 4);
        }
        memcpy(dst.color.data(), surfaces[si].color, 12);
      }
      for (unsigned v = 0; v < unsigned(nv); ++v) {
        memcpy(mesh->vertexDataAt(v), &vertices[size_t(v) * size_t(s)], size_t(s));
      }
    } catch (Fatal &e) {
      LIBORN_RETHROW_WITH_CALLER(e);
    }
    return mesh.release();
  } catch (Fatal &e) {
    LIBORN_RETHROW_WITH_CALLER(e);
  }
}

} // namespace Mesh
} // namespace LibOrn
