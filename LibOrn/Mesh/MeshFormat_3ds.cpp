#include "LibOrn/Mesh/MeshFormat_3ds.h"

#include "LibOrn/Mesh/GatheredMesh.h"
#include "LibOrn/Mesh/MeshFile.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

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

void linkMeshFormat_3ds() {}

namespace {

MeshFormat_3DS s_3DS_unit;

// Chunk identifiers of the parts lib3ds reads with counts from the file.
enum e_Chunk : uint16_t
{
  e_Main = 0x4D4D,
  e_Editor = 0x3D3D,
  e_Object = 0x4000,
  e_TriMesh = 0x4100,
  e_Points = 0x4110,
  e_PointFlags = 0x4111,
  e_Faces = 0x4120,
  e_FaceMaterial = 0x4130,
  e_Smoothing = 0x4150,
  e_TexCoords = 0x4140,
  e_Material = 0xAFFF,
  e_Keyframer = 0xB000,
  e_Ignored = 0x7A7A, // no chunk of the format: lib3ds passes over it
};

// Checks the chunk tree of a whole file in memory and renames the keyframer
// chunks so that lib3ds passes over them (their key counts would drive its
// loops and allocations, and the mesh does not use them).
class ChunkChecker
{
public:
  ChunkChecker(const char *path, std::vector<unsigned char> &bytes) : m_Path(path), m_Bytes(bytes) {}

  void check()
  {
    if (m_Bytes.size() < 6 || (word(0) != e_Main && word(0) != e_Editor)) {
      fail("it does not start with a 3DS main chunk");
    }
    t_Context top;
    children(0, m_Bytes.size(), top);
  }

private:
  [[noreturn]] void fail(const char *what) const
  {
    throw Fatal("[MeshFormat_3DS::load] - file '%s' is damaged: %s", m_Path, what);
  }

  // What the chunks of one object tell about the lists that follow them:
  // lib3ds computes face normals as soon as it has read a face list, from
  // the point list read before it.
  struct t_Context
  {
    size_t points = 0;
    size_t faces = 0;
  };

  unsigned word(size_t at) const { return unsigned(m_Bytes[at]) | (unsigned(m_Bytes[at + 1]) << 8); }
  size_t dword(size_t at) const { return size_t(word(at)) | (size_t(word(at + 2)) << 16); }

  // The chunks from `begin` to `end`, each inside that range.
  void children(size_t begin, size_t end, t_Context &context)
  {
    size_t at = begin;
    while (at + 6 <= end) {
      const unsigned id = word(at);
      const size_t length = dword(at + 2);
      if (length < 6 || length > end - at) {
        fail("a chunk runs past its parent");
      }
      chunk(id, at, at + 6, at + length, context);
      at += length;
    }
  }

  // A list of `count` records of `size` bytes after a 16-bit count.
  size_t list(size_t body, size_t end, size_t size) const
  {
    if (body + 2 > end || body + 2 + word(body) * size > end) {
      fail("a list is longer than its chunk");
    }
    return body + 2 + word(body) * size;
  }

  size_t name(size_t body, size_t end) const
  {
    for (size_t i = body; i < end && i < body + 64; ++i) {
      if (m_Bytes[i] == 0) {
        return i + 1;
      }
    }
    fail("a name is not ended within 64 bytes");
  }

  void chunk(unsigned id, size_t at, size_t body, size_t end, t_Context &context)
  {
    t_Context inner;
    switch (id) {
    case e_Main:
    case e_Editor:
    case e_TriMesh:
    case e_Material:
      children(body, end, inner);
      break;
    case e_Object:
      children(name(body, end), end, inner);
      break;
    case e_Points:
      list(body, end, 12);
      context.points = word(body);
      break;
    case e_PointFlags:
      list(body, end, 2);
      break;
    case e_TexCoords:
      list(body, end, 8);
      break;
    case e_Faces: {
      const size_t stop = list(body, end, 8);
      for (size_t f = body + 2; f < stop; f += 8) {
        if (word(f) >= context.points || word(f + 2) >= context.points || word(f + 4) >= context.points) {
          fail("a face uses a vertex its object's point list does not hold");
        }
      }
      context.faces = word(body);
      children(stop, end, context);
      break;
    }
    case e_FaceMaterial: {
      const size_t start = name(body, end), stop = list(start, end, 2);
      for (size_t i = start + 2; i < stop; i += 2) {
        if (word(i) >= context.faces) {
          fail("a material names a face beyond its object's faces");
        }
      }
      break;
    }
    case e_Smoothing:
      if (context.faces * 4 > end - body) {
        fail("a smoothing list is longer than its chunk");
      }
      break;
    case e_Keyframer:
      m_Bytes[at] = e_Ignored & 0xFF;
      m_Bytes[at + 1] = e_Ignored >> 8;
      break;
    default:
      break;
    }
  }

  const char *m_Path;
  std::vector<unsigned char> &m_Bytes;
};

// lib3ds reads through these callbacks from the checked copy in memory.
// Bytes past the end read as 0xFF, so that a chunk read there declares a
// length that ends every chunk loop.  lib3ds walks the subchunks of chunks
// the checker does not look into by their lengths, and a length of 0 would
// keep it on one chunk for ever: once it has read far more than the file
// holds, every read gives 0xFF bytes, the loops end, and the file is refused.
struct t_MemoryFile
{
  const std::vector<unsigned char> *bytes;
  long pos;
  size_t budget;
  bool exhausted;
};

Lib3dsBool memError(void *)
{
  return LIB3DS_FALSE;
}

long memSeek(void *self, long offset, Lib3dsIoSeek origin)
{
  t_MemoryFile *f = static_cast<t_MemoryFile *>(self);
  const long size = long(f->bytes->size());
  const long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? f->pos : size;
  f->pos = std::min(size, std::max(0L, base + offset));
  return 0;
}

long memTell(void *self)
{
  return static_cast<t_MemoryFile *>(self)->pos;
}

size_t memRead(void *self, void *buffer, size_t size)
{
  t_MemoryFile *f = static_cast<t_MemoryFile *>(self);
  f->exhausted = f->exhausted || size > f->budget;
  f->budget -= std::min(size, f->budget);
  const size_t n = f->exhausted ? 0 : std::min(size, f->bytes->size() - size_t(f->pos));
  memcpy(buffer, f->bytes->data() + f->pos, n);
  memset(static_cast<unsigned char *>(buffer) + n, 0xFF, size - n);
  f->pos += long(n);
  return size;
}

size_t memWrite(void *, const void *, size_t)
{
  return 0;
}

struct t_FileDeleter
{
  void operator()(Lib3dsFile *f) const { lib3ds_file_free(f); }
};

// lib3ds 1.3 keeps objects and materials in linked lists and names a face's
// material; the reader works with the file's order and material numbers.
struct t_Scene
{
  std::vector<Lib3dsMesh *> meshes;
  std::vector<Lib3dsMaterial *> materials;

  explicit t_Scene(Lib3dsFile *f)
  {
    for (Lib3dsMesh *m = f->meshes; m != nullptr; m = m->next) {
      meshes.push_back(m);
    }
    for (Lib3dsMaterial *m = f->materials; m != nullptr; m = m->next) {
      materials.push_back(m);
    }
  }

  int materialIndex(const char *name) const
  {
    for (size_t i = 0; i < materials.size(); ++i) {
      if (name[0] != '\0' && strncmp(materials[i]->name, name, 64) == 0) {
        return int(i);
      }
    }
    return -1;
  }
};

Lib3dsFile *readFile(const char *path)
{
  std::vector<unsigned char> bytes;
  {
    MeshFile f(path, "rb");
    if (!f.isOpen() || !isRegularFile(path)) {
      throw Fatal("[MeshFormat_3DS::load] - file '%s' not found", path);
    }
    bytes.resize(size_t(f.size()));
    if (!f.read(bytes.data(), bytes.size())) {
      throw Fatal("[MeshFormat_3DS::load] - file '%s' not found", path);
    }
  }
  ChunkChecker(path, bytes).check();
  t_MemoryFile memory{&bytes, 0, 16 * bytes.size() + 65536, false};
  Lib3dsIo *io = lib3ds_io_new(&memory, memError, memSeek, memTell, memRead, memWrite);
  std::unique_ptr<Lib3dsFile, t_FileDeleter> file(lib3ds_file_new());
  const bool ok = io != nullptr && file && lib3ds_file_read(file.get(), io);
  if (io != nullptr) {
    lib3ds_io_free(io);
  }
  if (memory.exhausted) {
    throw Fatal("[MeshFormat_3DS::load] - file '%s' is damaged: its chunks do not end", path);
  }
  if (!ok) {
    throw Fatal("[MeshFormat_3DS::load] - file '%s' not found", path);
  }
  return file.release();
}

void gatherObject(const Lib3dsMesh &m, const t_Scene &scene, const char *path, t_Gathered &out)
{
  const unsigned offset = unsigned(out.positions.size());
  for (Lib3dsDword f = 0; f < m.faces; ++f) {
    for (int c = 0; c < 3; ++c) {
      if (m.faceL[f].points[c] >= m.points) {
        throw Fatal("[MeshFormat_3DS::load] - face %u of object '%.64s' uses vertex %u of %u in file '%s'", f,
                    m.name, unsigned(m.faceL[f].points[c]), unsigned(m.points), path);
      }
    }
  }
  for (Lib3dsDword i = 0; i < m.points; ++i) {
    out.positions.push_back(Tuple<float, 3>(m.pointL[i].pos[0], m.pointL[i].pos[1], m.pointL[i].pos[2]));
    out.normals.push_back(Tuple<float, 3>(0.0f));
    out.texcoords.push_back(i < m.texels ? Tuple<float, 2>(m.texelL[i][0], 1.0f - m.texelL[i][1])
                                         : Tuple<float, 2>(0.0f));
  }
  std::vector<Lib3dsVector> normals(size_t(m.faces) * 3);
  if (m.faces > 0) {
    lib3ds_mesh_calculate_normals(const_cast<Lib3dsMesh *>(&m), normals.data());
  }
  for (Lib3dsDword f = 0; f < m.faces; ++f) {
    const Lib3dsWord *p = m.faceL[f].points;
    const uint32_t t = uint32_t(out.triangles.size());
    out.triangles.push_back(TriangleMesh::t_Triangle(p[0] + offset, p[1] + offset, p[2] + offset));
    for (int c = 0; c < 3; ++c) {
      const float *n = normals[size_t(f) * 3 + size_t(c)];
      out.normals[p[c] + offset] = Tuple<float, 3>(n[0], n[1], n[2]);
    }
    const int material = scene.materialIndex(m.faceL[f].material);
    if (material >= 0) {
      out.surfaces[size_t(material)].triangles.push_back(t);
    }
  }
}

} // namespace

TriangleMesh *MeshFormat_3DS::load(const char *path) const
{
  std::unique_ptr<Lib3dsFile, t_FileDeleter> file(readFile(path));
  const t_Scene scene(file.get());
  size_t nv = 0, nt = 0;
  for (const Lib3dsMesh *m : scene.meshes) {
    nv += m->points;
    nt += m->faces;
  }
  std::cerr << "[3ds] " << nv << " vertices, " << nt << " triangles " << scene.materials.size() << " surfaces"
            << std::endl;
  std::cerr << "[3DS] num materials: " << scene.materials.size() << std::endl;
  t_Gathered out;
  for (const Lib3dsMaterial *m : scene.materials) {
    out.surfaces.push_back(
        t_GatheredSurface{std::string(), {}, Tuple<float, 3>(m->diffuse[0], m->diffuse[1], m->diffuse[2])});
  }
  for (const Lib3dsMesh *m : scene.meshes) {
    gatherObject(*m, scene, path, out);
  }
  return buildMesh<t_VertexData>(out, positionNormalUvFormat(), "[MeshFormat_3DS::load]", path);
}

void MeshFormat_3DS::save(const char *path, const TriangleMesh *) const
{
  throw Fatal("MeshFormat_3DS::save - Sorry, cannot save in 3DS format (NYI): %s", path);
}

} // namespace Mesh
} // namespace LibOrn
