#pragma once
// Compile-time facts of a GPU-mesh vertex format: a Loki::Typelist of
// attribute descriptors (LibOrn/Mesh/VertexFormat_descriptors.h) ending in
// Loki::NullType, position first.  Attribute count, sizes, offsets and GL
// locations are constants; nothing is looked up at run time.

#include "LibOrn/Mesh/VertexFormat_descriptors.h"

#include <loki/Typelist.h>

namespace LibOrn {
namespace GPUMesh {

// GL attribute location of a binding: position 0, normal 2, colour 0 at 3,
// colour 1 at 4, texture coordinates 0 at 8 (the names GLShader binds).
constexpr int locationOfBinding(int binding)
{
  return binding == Mesh::MVF_BINDING_POSITION    ? 0
         : binding == Mesh::MVF_BINDING_NORMAL    ? 2
         : binding == Mesh::MVF_BINDING_COLOR0    ? 3
         : binding == Mesh::MVF_BINDING_COLOR1    ? 4
         : binding == Mesh::MVF_BINDING_TEXCOORD0 ? 8
                                                  : -1;
}

// The GL attribute location of a binding (run-time form).
int attributeLocation(int binding);

template <class T_Format> struct FormatInfo;

template <> struct FormatInfo<Loki::NullType>
{
  static const int Count = 0;
  static const int VertexSize = 0;
};

template <class H, class T> struct FormatInfo<Loki::Typelist<H, T>>
{
  static const int Count = 1 + FormatInfo<T>::Count;
  static const int VertexSize = H::Size + FormatInfo<T>::VertexSize;
};

// Index in the format of the attribute with binding B (-1 when absent).
template <class T_Format, int B, int I = 0> struct IndexOfBinding;

template <int B, int I> struct IndexOfBinding<Loki::NullType, B, I>
{
  static const int value = -1;
};

template <class H, class T, int B, int I> struct IndexOfBinding<Loki::Typelist<H, T>, B, I>
{
  static const int value = H::Binding == B ? I : IndexOfBinding<T, B, I + 1>::value;
};

// The I-th attribute descriptor of a format.
template <class T_Format, int I> struct AttributeAt;

template <class H, class T> struct AttributeAt<Loki::Typelist<H, T>, 0>
{
  typedef H type;
};

template <class H, class T, int I> struct AttributeAt<Loki::Typelist<H, T>, I>
{
  typedef typename AttributeAt<T, I - 1>::type type;
};

// Run-time table of the attributes (filled from the type list once).
struct t_AttributeNfo
{
  int binding;
  int location;
  int numComponents;
  int size; // bytes per vertex
};

template <class T_Format> struct AttributeTable;

template <> struct AttributeTable<Loki::NullType>
{
  static void fill(t_AttributeNfo *) {}
};

template <class H, class T> struct AttributeTable<Loki::Typelist<H, T>>
{
  static_assert(sizeof(typename H::t_Component) == 4, "GPU meshes upload float components");
  static void fill(t_AttributeNfo *out)
  {
    out[0] = t_AttributeNfo{H::Binding, locationOfBinding(H::Binding), H::NumComponents, H::Size};
    AttributeTable<T>::fill(out + 1);
  }
};

} // namespace GPUMesh
} // namespace LibOrn
