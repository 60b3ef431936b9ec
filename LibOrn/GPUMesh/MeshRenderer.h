#pragma once
// Draws a triangle mesh on the GPU: uploaded once into static buffers (a
// vertex array object, one vertex buffer holding the attribute arrays one
// after the other, one 32-bit index buffer), then drawn with one indexed draw
// per render() under the caller's current program.
//
// The attribute list fixes the vertex layout and must be exactly the mesh's
// record: MeshRenderer<MVF_POSITION<float, 3>> for 12-byte position records,
// MeshRenderer<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>> for position +
// normal records.  Shaders read the position at location 0 ("mvf_vertex",
// "mvf_position") and the normal at location 2 ("mvf_normal").
//
// Header-only: users link LibOrn_GPUMesh.  Creation, drawing and destruction
// need the OpenGL context current (main thread).

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GPUMesh/GPUMesh.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <loki/NullType.h>
#include <loki/Typelist.h>

#include <cstring>

namespace LibOrn {
namespace Mesh {

namespace MeshRendererDetail {

// A Loki::Typelist from the renderer's attributes (a single Typelist is
// taken as it is).
template <class... A> struct MakeList
{
  typedef Loki::NullType type;
};
template <class H, class... T> struct MakeList<H, T...>
{
  typedef Loki::Typelist<H, typename MakeList<T...>::type> type;
};
template <class H, class T> struct MakeList<Loki::Typelist<H, T>>
{
  typedef Loki::Typelist<H, T> type;
};

// Hands the non-position attributes of one record to the GPU mesh (the
// position comes last: setting it emits the vertex).  Offsets follow the
// list order, as in the record.
template <class T_List, int T_Offset = 0> struct SetAttributes
{
  template <class T_GPUMesh> static void apply(T_GPUMesh &, const unsigned char *) {}
};
template <class H, class T, int T_Offset> struct SetAttributes<Loki::Typelist<H, T>, T_Offset>
{
  template <class T_GPUMesh> static void apply(T_GPUMesh &m, const unsigned char *rec)
  {
    float v[4] = {0, 0, 0, 0};
    std::memcpy(v, rec + T_Offset, size_t(H::Size));
    static_assert(sizeof(typename H::t_Component) == 4, "the renderer uploads float attributes");
    if constexpr (H::Binding == MVF_BINDING_NORMAL) {
      m.normal_3(v[0], v[1], v[2]);
    } else if constexpr (H::Binding == MVF_BINDING_COLOR0 && H::NumComponents == 3) {
      m.color0_3(v[0], v[1], v[2]);
    } else if constexpr (H::Binding == MVF_BINDING_COLOR0 && H::NumComponents == 4) {
      m.color0_4(v[0], v[1], v[2], v[3]);
    } else if constexpr (H::Binding == MVF_BINDING_TEXCOORD0 && H::NumComponents == 2) {
      m.texcoord0_2(v[0], v[1]);
    } else {
      static_assert(H::Binding == MVF_BINDING_POSITION && H::NumComponents == 3,
                    "the renderer takes a 3-float position, normal, colour 0 or 2-float texture coordinate");
    }
    SetAttributes<T, T_Offset + H::Size>::apply(m, rec);
  }
};

// Byte offset of the position in the record.
template <class T_List, int T_Offset = 0> struct PositionOffset;
template <class H, class T, int T_Offset> struct PositionOffset<Loki::Typelist<H, T>, T_Offset>
{
  static const int value =
      H::Binding == MVF_BINDING_POSITION ? T_Offset : PositionOffset<T, T_Offset + H::Size>::value;
};
template <int T_Offset> struct PositionOffset<Loki::NullType, T_Offset>
{
  static const int value = -1;
};

template <class T_List> struct ListSize;
template <> struct ListSize<Loki::NullType>
{
  static const int value = 0;
};
template <class H, class T> struct ListSize<Loki::Typelist<H, T>>
{
  static const int value = H::Size + ListSize<T>::value;
};

} // namespace MeshRendererDetail

template <class... T_Attributes> class MeshRenderer
{
public:
  typedef typename MeshRendererDetail::MakeList<T_Attributes...>::type t_Format;
  typedef GPUMesh::GPUMesh_Indexed_VertexBuffer<t_Format, unsigned> t_GPUMesh;
  // Bytes of one vertex: 12 for a position, 24 with a normal.
  static constexpr int c_VertexSize = MeshRendererDetail::ListSize<t_Format>::value;

  // Uploads the mesh, which is only read.  A record size other than
  // c_VertexSize throws Fatal "[MeshRenderer::MeshRenderer] - vertex format
  // non compatible with vertex data! (sizeof(vf)=%d sizeof(vd)=%d)" before
  // any GL object is made.
  explicit MeshRenderer(const TriangleMesh *mesh)
  {
    static const int c_PositionOffset = MeshRendererDetail::PositionOffset<t_Format>::value;
    static_assert(c_PositionOffset >= 0, "the renderer needs a position");
    if (int(mesh->sizeOfVertexData()) != c_VertexSize) {
      throw Errors::Fatal("[MeshRenderer::MeshRenderer] - vertex format non compatible with vertex data! "
                          "(sizeof(vf)=%d sizeof(vd)=%d)",
                          c_VertexSize, int(mesh->sizeOfVertexData()));
    }
    m_GPUMesh = Memory::Pointer::AutoPtr<t_GPUMesh>(new t_GPUMesh());
    t_GPUMesh &g = *m_GPUMesh.raw();
    g.begin(GL_TRIANGLES);
    for (unsigned i = 0; i < mesh->numVertices(); ++i) {
      const unsigned char *rec = static_cast<const unsigned char *>(mesh->vertexDataAt(i));
      MeshRendererDetail::SetAttributes<t_Format>::apply(g, rec);
      float p[3];
      std::memcpy(p, rec + c_PositionOffset, 12);
      g.vertex_3(p[0], p[1], p[2]);
    }
    for (unsigned t = 0; t < mesh->numTriangles(); ++t) {
      const TriangleMesh::t_Triangle &tri = mesh->triangleAt(t);
      g.index(tri.x);
      g.index(tri.y);
      g.index(tri.z);
    }
    g.end();
  }

  // Draws every triangle with the current program.
  void render() { m_GPUMesh->render(); }

  // The GPU mesh (buffers, offsets, counts), shared with the renderer.
  const Memory::Pointer::AutoPtr<t_GPUMesh> &gpuMesh() const { return m_GPUMesh; }

private:
  Memory::Pointer::AutoPtr<t_GPUMesh> m_GPUMesh;
};

} // namespace Mesh
} // namespace LibOrn
