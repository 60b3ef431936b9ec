#pragma once
// MVF: the run-time description of one vertex record of a triangle mesh.
//
// A format is an ordered list of attributes (position, normal, colours,
// texture coordinates), each with its component type and count and the byte
// range it occupies inside the record.  The record size described by a format
// is the sum of the attribute sizes.  Meshes share formats through
// AutoPtr<MVF>; the binary mesh files store them (save/load below).
//
// Compile-time formats (lists of MVF_POSITION<T, N>, MVF_NORMAL<T, N>, ...,
// see VertexFormat_descriptors.h) become run-time formats through
// MVF::make<List>().

#include "LibOrn/Mesh/VertexFormat_descriptors.h"

#include <loki/NullType.h>
#include <loki/Typelist.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <vector>

namespace LibOrn {
namespace Mesh {

class MVF
{
public:
  // Stored as signed 32-bit integers in files; -1 marks "unset".
  enum e_Binding : int32_t
  {
    Position = 0,
    Normal = 1,
    Color0 = 2,
    Color1 = 3,
    TexCoord0 = 4,
    TexCoord1 = 5,
    TexCoord2 = 6,
    TexCoord3 = 7,
    TexCoord4 = 8,
    TexCoord5 = 9,
    TexCoord6 = 10,
    TexCoord7 = 11,
  };

  enum e_Type : int32_t
  {
    Byte = 0,
    Float = 1,
    Double = 2,
    Int = 3,
  };

  // Six signed 32-bit fields, in this order, also the 24-byte file record.
  // The size is stored, never derived from type and count.
  struct Attribute
  {
    int32_t binding = -1;
    int32_t type = -1;
    int32_t numComponents = -1;
    int32_t index = -1;  // position in the format's list
    int32_t offset = -1; // bytes from the start of the vertex record
    int32_t size = -1;   // bytes
  };
  static_assert(sizeof(Attribute) == 24, "the attribute record is six 32-bit integers");

  // Validates and appends a copy of a.  Throws Fatal
  // "MVF::addAttribute - adding a non-valid attribute!" when binding or type
  // is -1 or a count/offset/size is negative; "... binding <b> outside
  // 0..11", "... component type <t> outside 0..3", "... <binding> of <n> x
  // <type> has size <s>, not <n x component bytes>", and "MVF::addAttribute
  // - binding '<name>' already defined in MVF" for a repeated binding.  The
  // format is unchanged then.
  void addAttribute(const Attribute &a);

  // The attribute of binding b, or null.
  const Attribute *findAttributeByBinding(e_Binding b) const;
  // True when binding b exists with type t and exactly n components.
  bool hasAttr(e_Type t, e_Binding b, unsigned n) const;
  // Address of attribute b inside the record at vertex; throws Fatal when b
  // is missing or its count (checked first) or type differ.
  void *attr(void *vertex, e_Type t, e_Binding b, unsigned n) const;
  const void *attr(const void *vertex, e_Type t, e_Binding b, unsigned n) const;
  // Address of the position (three floats) inside a record; throws Fatal
  // when there is no position, or it is not three floats.
  float *pos3(void *vertex) const;
  const float *pos3(const void *vertex) const;

  // Fills the record dst (described by this format) from the record src
  // (described by srcmvf): for each attribute of this format with a
  // counterpart of the same binding in srcmvf, copies min(sizes) bytes as
  // they are.  Other destination bytes are left untouched.
  void convertVertexFrom(void *dst, const void *src, const MVF *srcmvf) const;

  // Sum of the attribute sizes: the record size this format describes.
  unsigned sizeOf() const;
  unsigned numAttributes() const { return unsigned(m_Attributes.size()); }
  const Attribute &attributeAt(unsigned i) const { return m_Attributes[i]; }
  const std::vector<Attribute> &attributes() const { return m_Attributes; }

  // File record: a 32-bit count, then the 24-byte records in list order,
  // little-endian.  save reports nothing.  load returns false (format
  // unchanged) only when the count cannot be read; a record the file does
  // not hold makes it throw the "non-valid attribute" error, a repeated
  // binding the "already defined" error, keeping the attributes added before.
  void save(FILE *f) const;
  bool load(FILE *f);

  // A new format (owned by the caller) with one attribute per list entry:
  // make<MVF_POSITION<float, 3>, MVF_NORMAL<float, 3>>(), or
  // make<Loki::Typelist<...>>().  Offsets are packed in list order.
  template <class... List> static MVF *make();

  static const char *bindingName(int32_t b); // asserts on an unknown value
  static const char *typeName(int32_t t);    // asserts on an unknown value

private:
  template <class T> struct TypeOf;
  template <class... L> struct Adder;

  std::vector<Attribute> m_Attributes;
  std::map<int32_t, int> m_ByBinding; // binding -> position in m_Attributes
};

// Component type of a compile-time attribute.  float is the only one the
// mesh code uses; the others map to their natural e_Type.
template <> struct MVF::TypeOf<float>
{
  static const int32_t value = MVF::Float;
};
template <> struct MVF::TypeOf<double>
{
  static const int32_t value = MVF::Double;
};
template <> struct MVF::TypeOf<int>
{
  static const int32_t value = MVF::Int;
};
template <> struct MVF::TypeOf<unsigned char>
{
  static const int32_t value = MVF::Byte;
};

template <> struct MVF::Adder<>
{
  static void add(MVF &) {}
};
template <> struct MVF::Adder<Loki::NullType>
{
  static void add(MVF &) {}
};
template <class H, class Tl> struct MVF::Adder<Loki::Typelist<H, Tl>>
{
  static void add(MVF &f)
  {
    Adder<H>::add(f);
    Adder<Tl>::add(f);
  }
};
template <class A, class... Rest> struct MVF::Adder<A, Rest...>
{
  static void add(MVF &f)
  {
    Adder<A>::add(f);
    Adder<Rest...>::add(f);
  }
};
template <class A> struct MVF::Adder<A>
{
  static void add(MVF &f)
  {
    Attribute a;
    a.binding = A::Binding;
    a.type = TypeOf<typename A::t_Component>::value;
    a.numComponents = A::NumComponents;
    a.index = int32_t(f.m_Attributes.size());
    a.offset = int32_t(f.sizeOf());
    a.size = A::Size;
    f.addAttribute(a);
  }
};

template <class... List> MVF *MVF::make()
{
  MVF *f = new MVF();
  try {
    Adder<List...>::add(*f);
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

// Debugging text: names, "[index: Binding, NxType szof: S addr: O", and a
// whole format as one attribute per line.
std::ostream &operator<<(std::ostream &s, MVF::e_Type t);
std::ostream &operator<<(std::ostream &s, MVF::e_Binding b);
std::ostream &operator<<(std::ostream &s, const MVF::Attribute &a);
std::ostream &operator<<(std::ostream &s, const MVF &f);

} // namespace Mesh
} // namespace LibOrn
