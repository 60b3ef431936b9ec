#pragma once
// GPU meshes: geometry recorded on the CPU in immediate style (begin, set
// attributes, emit vertices, end) and uploaded into a vertex array object
// with one vertex buffer, optionally an index buffer, to be drawn any number
// of times under the caller's current program.
//
//   typedef Mesh::MVF_POSITION<float, 3> t_Pos;   // (the macros take no
//   typedef Mesh::MVF_COLOR0<float, 3> t_Col;     //  commas in arguments)
//   typedef LOKI_TYPELIST_2(t_Pos, t_Col) t_Fmt;
//   GPUMesh_GL_VBO<t_Fmt> mesh;
//   mesh.begin(GL_TRIANGLES);
//   mesh.color0_3(1, 0, 0);  mesh.vertex_3(0, 0, 0);  ...
//   mesh.end();
//   mesh.render();
//
// The vertex buffer is not interleaved: the attribute blocks follow each
// other in format order.  Attribute values persist from one vertex to the
// next until changed; begin() resets them to zero and releases the previous
// upload.  Without GPUMESH_DYNAMIC the CPU copy is dropped at end().

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GPUMesh/VertexFormat.h"

#include <loki/TypelistMacros.h>

#include <cstring>
#include <vector>

namespace LibOrn {
namespace GPUMesh {

enum e_GPUMeshFlags
{
  GPUMESH_DYNAMIC = 1 // dynamic buffers, CPU copy kept
};

// The values of one vertex, attribute after attribute, in format order.
template <class T_Format> struct VertexData
{
  static const int c_NumAttributes = FormatInfo<T_Format>::Count;
  float values[FormatInfo<T_Format>::VertexSize / 4];

  VertexData() { clear(); }
  void clear() { std::memset(values, 0, sizeof(values)); }
  // Offset in floats of attribute i within the vertex.
  static int componentOffset(int i)
  {
    const t_AttributeNfo *a = attributes();
    int offset = 0;
    for (int k = 0; k < i; ++k) {
      offset += a[k].numComponents;
    }
    return offset;
  }
  static const t_AttributeNfo *attributes()
  {
    static t_AttributeNfo table[c_NumAttributes];
    static bool filled = false;
    if (!filled) {
      AttributeTable<T_Format>::fill(table);
      filled = true;
    }
    return table;
  }
};

struct VertexCopyDefaultPolicy
{
  static void append(std::vector<unsigned char> &to, const void *from, size_t bytes)
  {
    const unsigned char *p = static_cast<const unsigned char *>(from);
    to.insert(to.end(), p, p + bytes);
  }
};

// One growable byte array per attribute, each packing that attribute's
// values of all recorded vertices without gaps.
template <class T_Format, class T_VertexData, class T_CopyPolicy> class VertexStorageSeparateAttributes
{
public:
  static const int c_NumAttributes = FormatInfo<T_Format>::Count;

  void push_vertex(const T_VertexData &v)
  {
    const t_AttributeNfo *a = T_VertexData::attributes();
    for (int i = 0; i < c_NumAttributes; ++i) {
      T_CopyPolicy::append(m_Attributes[i], v.values + T_VertexData::componentOffset(i), size_t(a[i].size));
    }
    ++m_NumVertices;
  }
  void update_vertex(int n, const T_VertexData &v)
  {
    const t_AttributeNfo *a = T_VertexData::attributes();
    for (int i = 0; i < c_NumAttributes; ++i) {
      std::memcpy(m_Attributes[i].data() + size_t(n) * size_t(a[i].size),
                  v.values + T_VertexData::componentOffset(i), size_t(a[i].size));
    }
  }
  int numVertices() const { return m_NumVertices; }
  const std::vector<unsigned char> &attribute(int i) const { return m_Attributes[i]; }
  void clear()
  {
    for (auto &a : m_Attributes) {
      a.clear();
    }
    m_NumVertices = 0;
  }

private:
  std::vector<unsigned char> m_Attributes[c_NumAttributes];
  int m_NumVertices = 0;
};

namespace Detail {

// Uploads the attribute blocks one after the other; offsets[i] receives the
// byte offset of block i.
template <class T_Storage, class T_VertexData>
void uploadVertices(unsigned int flags, const T_Storage &storage, GLuint &vao, GLuint &vbo, int *offsets)
{
  const t_AttributeNfo *a = T_VertexData::attributes();
  int n = storage.numVertices();
  int offset = 0;
  for (int i = 0; i < T_VertexData::c_NumAttributes; ++i) {
    offsets[i] = offset;
    offset += a[i].size * n;
  }
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, offset, nullptr,
               (flags & GPUMESH_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  for (int i = 0; i < T_VertexData::c_NumAttributes; ++i) {
    const std::vector<unsigned char> &bytes = storage.attribute(i);
    glBufferSubData(GL_ARRAY_BUFFER, offsets[i], GLsizeiptr(bytes.size()),
                    bytes.empty() ? nullptr : bytes.data());
  }
}

template <class T_VertexData> void enableAttributes(const int *offsets)
{
  const t_AttributeNfo *a = T_VertexData::attributes();
  for (int i = 0; i < T_VertexData::c_NumAttributes; ++i) {
    glVertexAttribPointer(GLuint(a[i].location), a[i].numComponents, GL_FLOAT, GL_FALSE, 0,
                          reinterpret_cast<const void *>(size_t(offsets[i])));
    glEnableVertexAttribArray(GLuint(a[i].location));
  }
}

template <class T_VertexData> void disableAttributes()
{
  const t_AttributeNfo *a = T_VertexData::attributes();
  for (int i = 0; i < T_VertexData::c_NumAttributes; ++i) {
    glDisableVertexAttribArray(GLuint(a[i].location));
  }
}

} // namespace Detail

// Non-indexed upload and drawing.
template <class T_Format, class T_Index> class CompilePolicy_GL_VBO
{
public:
  typedef VertexData<T_Format> vertex_data;
  typedef VertexStorageSeparateAttributes<T_Format, vertex_data, VertexCopyDefaultPolicy> t_Storage;
  static const bool c_Indexed = false;

  struct mesh_descriptor
  {
    GLuint vbo = 0;
    GLuint vao = 0;
    int numVertices = 0;
    GLenum primType = 0;
    int offsets[FormatInfo<T_Format>::Count] = {};
  };

  static void compile(unsigned int flags, int primitive, t_Storage &storage,
                      std::vector<unsigned int> &indices, mesh_descriptor &d)
  {
    d.numVertices = storage.numVertices();
    d.primType = GLenum(primitive);
    Detail::uploadVertices<t_Storage, vertex_data>(flags, storage, d.vao, d.vbo, d.offsets);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    if (!(flags & GPUMESH_DYNAMIC)) {
      storage.clear();
    }
    indices.clear();
  }

  static void render(const mesh_descriptor &d)
  {
    glBindVertexArray(d.vao);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    Detail::enableAttributes<vertex_data>(d.offsets);
    glDrawArrays(d.primType, 0, d.numVertices);
    Detail::disableAttributes<vertex_data>();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
  }

  static void release(mesh_descriptor &d)
  {
    glDeleteBuffers(1, &d.vbo);
    glDeleteVertexArrays(1, &d.vao);
    d.vbo = d.vao = 0;
  }

  // Size in bytes of the uploaded vertex buffer.
  static int bufferSize(const mesh_descriptor &d) { return d.numVertices * FormatInfo<T_Format>::VertexSize; }
};

// Indexed upload (32-bit indices) and drawing.
template <class T_Format, class T_Index> class CompilePolicy_Indexed_GL_VBO
{
public:
  static_assert(sizeof(T_Index) == 4, "indices are 32-bit");
  typedef VertexData<T_Format> vertex_data;
  typedef VertexStorageSeparateAttributes<T_Format, vertex_data, VertexCopyDefaultPolicy> t_Storage;
  static const bool c_Indexed = true;

  struct mesh_descriptor
  {
    GLuint vbo = 0;
    GLuint vao = 0;
    int numVertices = 0;
    GLenum primType = 0;
    int offsets[FormatInfo<T_Format>::Count] = {};
    GLuint ibo = 0;
    int numIndices = 0;
  };

  static void compile(unsigned int flags, int primitive, t_Storage &storage,
                      std::vector<unsigned int> &indices, mesh_descriptor &d)
  {
    d.numVertices = storage.numVertices();
    d.primType = GLenum(primitive);
    Detail::uploadVertices<t_Storage, vertex_data>(flags, storage, d.vao, d.vbo, d.offsets);
    d.numIndices = int(indices.size());
    glGenBuffers(1, &d.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(unsigned int)),
                 indices.empty() ? nullptr : indices.data(), GL_STATIC_DRAW);
    if (!(flags & GPUMESH_DYNAMIC)) {
      storage.clear();
    }
    indices.clear();
  }

  static void render(const mesh_descriptor &d)
  {
    glBindVertexArray(d.vao);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    Detail::enableAttributes<vertex_data>(d.offsets);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
    glDrawElements(d.primType, d.numIndices, GL_UNSIGNED_INT, nullptr);
    Detail::disableAttributes<vertex_data>();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  static void release(mesh_descriptor &d)
  {
    glDeleteBuffers(1, &d.ibo);
    glDeleteBuffers(1, &d.vbo);
    glDeleteVertexArrays(1, &d.vao);
    d.ibo = d.vbo = d.vao = 0;
  }

  static int bufferSize(const mesh_descriptor &d) { return d.numVertices * FormatInfo<T_Format>::VertexSize; }
};

template <template <class, class> class T_CompilePolicy, class T_Format, class T_Index> class GPUMesh_generic
{
public:
  typedef T_CompilePolicy<T_Format, T_Index> t_Policy;
  typedef typename t_Policy::vertex_data vertex_data;
  typedef typename t_Policy::mesh_descriptor mesh_descriptor;
  typedef typename t_Policy::t_Storage t_Storage;

  explicit GPUMesh_generic(unsigned int flags = 0) : m_Flags(flags) {}
  GPUMesh_generic(const GPUMesh_generic &) = delete;
  GPUMesh_generic &operator=(const GPUMesh_generic &) = delete;
  ~GPUMesh_generic() { releaseGPU(); }

  // Starts a new recording with a GL primitive type; releases the previous
  // upload and resets every current value to zero.
  void begin(int primitive)
  {
    releaseGPU();
    m_Update = false;
    m_UpdateCount = 0;
    m_Current.clear();
    m_Storage.clear();
    m_Indices.clear();
    m_Primitive = primitive;
  }

  // Attribute setters (store only; the next vertex takes them).
  void color0_3(float r, float g, float b) { setAttribute<Mesh::MVF_BINDING_COLOR0, 3>(r, g, b, 0); }
  void color0_4(float r, float g, float b, float a) { setAttribute<Mesh::MVF_BINDING_COLOR0, 4>(r, g, b, a); }
  void normal_3(float x, float y, float z) { setAttribute<Mesh::MVF_BINDING_NORMAL, 3>(x, y, z, 0); }
  void texcoord0_1(float u) { setAttribute<Mesh::MVF_BINDING_TEXCOORD0, 1>(u, 0, 0, 0); }
  void texcoord0_2(float u, float v) { setAttribute<Mesh::MVF_BINDING_TEXCOORD0, 2>(u, v, 0, 0); }

  // Sets the position and emits one vertex with all current values.
  void vertex_3(float x, float y, float z)
  {
    setAttribute<Mesh::MVF_BINDING_POSITION, 3>(x, y, z, 0);
    emit();
  }
  void vertex_2(float x, float y)
  {
    setAttribute<Mesh::MVF_BINDING_POSITION, 2>(x, y, 0, 0);
    emit();
  }

  // Appends one index (indexed meshes only).
  void index(unsigned int i)
  {
    static_assert(t_Policy::c_Indexed, "index() needs an indexed mesh");
    m_Indices.push_back(i);
  }

  // Uploads the recording; the mesh can then be drawn.
  void end()
  {
    t_Policy::compile(m_Flags, m_Primitive, m_Storage, m_Indices, m_Descriptor);
    m_NoGPU = false;
  }

  // Draws the upload with whatever program is current.
  void render() { t_Policy::render(m_Descriptor); }

  const mesh_descriptor &descriptor() const { return m_Descriptor; }
  const t_Storage &storage() const { return m_Storage; }
  int primitive() const { return m_Primitive; }
  bool ownsGPUObjects() const { return !m_NoGPU; }
  int bufferSize() const { return t_Policy::bufferSize(m_Descriptor); }

private:
  template <int B, int N> void setAttribute(float a, float b, float c, float d)
  {
    static const int index = IndexOfBinding<T_Format, B>::value;
    static_assert(index >= 0, "the vertex format has no such attribute");
    static_assert(AttributeAt<T_Format, (index < 0 ? 0 : index)>::type::NumComponents == N,
                  "the attribute has another number of components");
    float *dst = m_Current.values + vertex_data::componentOffset(index);
    const float v[4] = {a, b, c, d};
    for (int i = 0; i < N; ++i) {
      dst[i] = v[i];
    }
  }

  void emit()
  {
    if (m_Update) {
      orn_assert(m_UpdateCount < m_Storage.numVertices());
      m_Storage.update_vertex(m_UpdateCount++, m_Current);
    } else {
      m_Storage.push_vertex(m_Current);
    }
  }

  void releaseGPU()
  {
    if (!m_NoGPU) {
      t_Policy::release(m_Descriptor);
      m_NoGPU = true;
    }
  }

  mesh_descriptor m_Descriptor;
  t_Storage m_Storage;
  vertex_data m_Current;
  int m_Primitive = -1;
  bool m_NoGPU = true;
  unsigned int m_Flags;
  std::vector<unsigned int> m_Indices;
  bool m_Update = false;
  int m_UpdateCount = 0;
};

template <class T_Format>
class GPUMesh_VertexBuffer : public GPUMesh_generic<CompilePolicy_GL_VBO, T_Format, Loki::NullType>
{
public:
  explicit GPUMesh_VertexBuffer(unsigned int flags = 0)
      : GPUMesh_generic<CompilePolicy_GL_VBO, T_Format, Loki::NullType>(flags)
  {
  }
};

template <class T_Format>
class GPUMesh_GL_VBO : public GPUMesh_generic<CompilePolicy_GL_VBO, T_Format, Loki::NullType>
{
public:
  explicit GPUMesh_GL_VBO(unsigned int flags = 0)
      : GPUMesh_generic<CompilePolicy_GL_VBO, T_Format, Loki::NullType>(flags)
  {
  }
};

template <class T_Format, class T_Index = unsigned int>
class GPUMesh_Indexed_VertexBuffer : public GPUMesh_generic<CompilePolicy_Indexed_GL_VBO, T_Format, T_Index>
{
public:
  explicit GPUMesh_Indexed_VertexBuffer(unsigned int flags = 0)
      : GPUMesh_generic<CompilePolicy_Indexed_GL_VBO, T_Format, T_Index>(flags)
  {
  }
};

} // namespace GPUMesh
} // namespace LibOrn
