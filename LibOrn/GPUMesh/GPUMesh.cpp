// The GPU mesh templates live in their headers; this unit checks the vertex
// formats the system uses when the library is built.

#include "LibOrn/GPUMesh/GPUMesh.h"

namespace LibOrn {
namespace GPUMesh {

using Mesh::MVF_COLOR0;
using Mesh::MVF_NORMAL;
using Mesh::MVF_POSITION;
using Mesh::MVF_TEXCOORD0;

// Attribute descriptors named without commas, for the type list macros.
typedef MVF_POSITION<float, 3> t_Pos3;
typedef MVF_POSITION<float, 2> t_Pos2;
typedef MVF_COLOR0<float, 4> t_Col4;
typedef MVF_NORMAL<float, 3> t_Nrm3;
typedef MVF_TEXCOORD0<float, 1> t_Tex1;
typedef MVF_TEXCOORD0<float, 2> t_Tex2;

// The simple mesh's format: 3 + 4 + 3 + 1 floats, 44 bytes per vertex.
static_assert(FormatInfo<LOKI_TYPELIST_4(t_Pos3, t_Col4, t_Nrm3, t_Tex1)>::VertexSize == 44,
              "simple mesh vertex size");
static_assert(FormatInfo<LOKI_TYPELIST_2(t_Pos2, t_Tex2)>::Count == 2, "attribute count");
static_assert(IndexOfBinding<LOKI_TYPELIST_2(t_Pos3, t_Nrm3), Mesh::MVF_BINDING_NORMAL>::value == 1,
              "attribute index");

// The location table the shaders bind (GLShader) and meshes feed.
int attributeLocation(int binding)
{
  return locationOfBinding(binding);
}

} // namespace GPUMesh
} // namespace LibOrn
