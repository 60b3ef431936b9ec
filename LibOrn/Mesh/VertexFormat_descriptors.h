#pragma once
// Compile-time vertex attribute descriptors.  A vertex format is a list of
// these (a Loki::Typelist ended by Loki::NullType): GPU meshes size, place and
// bind each attribute from them, and MVF::make builds the run-time format
// from the same list.  The binding values are those of MVF::e_Binding and the
// fixed GL attribute locations follow from them.

namespace LibOrn {
namespace Mesh {

// Values of MVF::e_Binding, usable at compile time.
enum e_MVFBinding
{
  MVF_BINDING_POSITION = 0,
  MVF_BINDING_NORMAL = 1,
  MVF_BINDING_COLOR0 = 2,
  MVF_BINDING_COLOR1 = 3,
  MVF_BINDING_TEXCOORD0 = 4,
};

template <typename T, int N, int B> struct MVF_ATTRIBUTE
{
  typedef T t_Component;
  static const int Binding = B;
  static const int NumComponents = N;
  static const int Size = N * int(sizeof(T));
};

template <typename T, int N> struct MVF_POSITION : public MVF_ATTRIBUTE<T, N, MVF_BINDING_POSITION>
{
};
template <typename T, int N> struct MVF_NORMAL : public MVF_ATTRIBUTE<T, N, MVF_BINDING_NORMAL>
{
};
template <typename T, int N> struct MVF_COLOR0 : public MVF_ATTRIBUTE<T, N, MVF_BINDING_COLOR0>
{
};
template <typename T, int N> struct MVF_TEXCOORD0 : public MVF_ATTRIBUTE<T, N, MVF_BINDING_TEXCOORD0>
{
};

} // namespace Mesh
} // namespace LibOrn
