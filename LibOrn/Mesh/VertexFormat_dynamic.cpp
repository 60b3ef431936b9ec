/*
 * Keeps a vertex format as a list of attributes plus a map from binding to list position, and uses
 * it to find, copy and print the fields of raw vertex records. List and map grow together in
 * addAttribute, which load also goes through, so a binding occurs at most once and a lookup can
 * index the list directly. The accessors only add a stored offset to the record's address. They do
 * not know the record's length, so the caller must pass a record laid out as this format says.
 */
#include "LibOrn/Mesh/VertexFormat_dynamic.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

using LibOrn::Errors::Fatal;

namespace LibOrn {
namespace Mesh {

namespace {

// Bytes of one component of each type (Byte, Float, Double, Int).
const int64_t c_ComponentBytes[4] = {1, 4, 8, 4};

} // namespace

void MVF::addAttribute(const Attribute &a)
{
  // Unset fields are caught before the range checks, so an all -1 record gets this message and not
  // the one about bindings. A count of 0 with size 0 passes.
  if (a.binding == -1 || a.type == -1 || a.numComponents < 0 || a.index < 0 || a.offset < 0 || a.size < 0) {
    throw Fatal("MVF::addAttribute - adding a non-valid attribute!");
  }
  // Formats come from files: values outside the enumerations have no name
  // and no component size, and a size that disagrees with the count would
  // make readers of the records read past them.
  if (a.binding < Position || a.binding > TexCoord7) {
    throw Fatal("MVF::addAttribute - binding %d outside 0..%d", a.binding, int(TexCoord7));
  }
  if (a.type < Byte || a.type > Int) {
    throw Fatal("MVF::addAttribute - component type %d outside 0..%d", a.type, int(Int));
  }
  // The type was range-checked above, so it can index the table. The product is 64 bits wide
  // because the count may come from a file: 536870912 doubles need 4294967296 bytes, which would
  // wrap to 0 in 32 bits and agree with a size of 0.
  const int64_t expected = int64_t(a.numComponents) * c_ComponentBytes[a.type];
  if (int64_t(a.size) != expected) {
    throw Fatal("MVF::addAttribute - %s of %d x %s has size %d, not %lld", bindingName(a.binding),
                a.numComponents, typeName(a.type), a.size, (long long)expected);
  }
  if (m_ByBinding.count(a.binding) != 0) {
    std::ostringstream name;
    name << e_Binding(a.binding);
    throw Fatal("MVF::addAttribute - binding '%s' already defined in MVF", name.str().c_str());
  }
  // Taken before the push, the list's size is the position the new attribute will get.
  m_ByBinding[a.binding] = int(m_Attributes.size());
  m_Attributes.push_back(a);
}

const MVF::Attribute *MVF::findAttributeByBinding(e_Binding b) const
{
  auto it = m_ByBinding.find(b);
  if (it == m_ByBinding.end()) {
    return nullptr;
  }
  // Points into the vector, so a later addAttribute or load on this format can leave it dangling.
  return &m_Attributes[size_t(it->second)];
}

bool MVF::hasAttr(e_Type t, e_Binding b, unsigned n) const
{
  const Attribute *a = findAttributeByBinding(b);
  return a != nullptr && a->numComponents == int32_t(n) && a->type == t;
}

const void *MVF::attr(const void *vertex, e_Type t, e_Binding b, unsigned n) const
{
  const Attribute *a = findAttributeByBinding(b);
  if (a == nullptr) {
    throw Fatal("MVF::attr - attribute not found in MVF");
  }
  if (a->numComponents != int32_t(n)) {
    throw Fatal("MVF::attr - attribute has incorrect number of components: %i", a->numComponents);
  }
  if (a->type != t) {
    throw Fatal("MVF::attr - attribute type mismatch");
  }
  return static_cast<const unsigned char *>(vertex) + a->offset;
}

void *MVF::attr(void *vertex, e_Type t, e_Binding b, unsigned n) const
{
  // The cast to const void * selects the const overload; without it this function would call
  // itself without end.
  return const_cast<void *>(attr(static_cast<const void *>(vertex), t, b, n));
}

const float *MVF::pos3(const void *vertex) const
{
  const Attribute *a = findAttributeByBinding(Position);
  if (a == nullptr) {
    throw Fatal("MVF::pos3 - no position in MVF");
  }
  if (a->numComponents != 3) {
    throw Fatal("MVF::pos3 - position has %d components, not 3", a->numComponents);
  }
  if (a->type != Float) {
    throw Fatal("MVF::pos3 - position type is not float");
  }
  return reinterpret_cast<const float *>(static_cast<const unsigned char *>(vertex) + a->offset);
}

float *MVF::pos3(void *vertex) const
{
  return const_cast<float *>(pos3(static_cast<const void *>(vertex)));
}

void MVF::convertVertexFrom(void *dst, const void *src, const MVF *srcmvf) const
{
  orn_assert(dst != NULL);
  orn_assert(src != NULL);
  orn_assert(srcmvf != NULL);
  for (const Attribute &d : m_Attributes) {
    const Attribute *s = srcmvf->findAttributeByBinding(e_Binding(d.binding));
    if (s == nullptr) {
      continue;
    }
    // The smaller size bounds both sides: 16 source bytes into a 12-byte attribute copy the first
    // 12, and 12 into 16 leave the last 4 as they were. Component types are not compared, so bytes
    // are never converted to floats here.
    size_t n = size_t(std::min(d.size, s->size));
    memcpy(static_cast<unsigned char *>(dst) + d.offset, static_cast<const unsigned char *>(src) + s->offset,
           n);
  }
}

unsigned MVF::sizeOf() const
{
  // Adder uses this running sum as the next attribute's offset: after a 12-byte position, a normal
  // starts at 12. Gaps between offsets are not counted.
  unsigned sz = 0;
  for (const Attribute &a : m_Attributes) {
    sz += unsigned(a.size);
  }
  return sz;
}

void MVF::save(FILE *f) const
{
  uint32_t count = uint32_t(m_Attributes.size());
  fwrite(&count, sizeof(count), 1, f);
  for (const Attribute &a : m_Attributes) {
    // Written straight from memory, which works because Attribute is asserted to be exactly 24
    // bytes, without padding.
    fwrite(&a, sizeof(Attribute), 1, f);
  }
}

bool MVF::load(FILE *f)
{
  uint32_t count = 0;
  if (fread(&count, sizeof(count), 1, f) != 1) {
    return false;
  }
  // Cleared only once the count is read, so a failed read keeps the old format. Both go together,
  // as stale map entries would make addAttribute refuse the new bindings as repeated.
  m_Attributes.clear();
  m_ByBinding.clear();
  // Records are read one by one rather than prepared up front: the count
  // comes from the file, and a huge one must not reserve memory the file
  // cannot fill.  A record missing from the file stays all -1 and is refused
  // by addAttribute, as is the rest of the list.
  for (uint32_t i = 0; i < count; ++i) {
    Attribute a;
    if (fread(&a, sizeof(Attribute), 1, f) != 1) {
      // A short read may already have filled some fields, so the whole record is reset to make
      // sure it is refused.
      a = Attribute();
    }
    addAttribute(a);
  }
  return true;
}

const char *MVF::bindingName(int32_t b)
{
  static const char *const names[] = {"Position",  "Normal",    "Color0",    "Color1",
                                      "TexCoord0", "TexCoord1", "TexCoord2", "TexCoord3",
                                      "TexCoord4", "TexCoord5", "TexCoord6", "TexCoord7"};
  if (b < 0 || b > TexCoord7) {
    // The return after the assertion keeps the table from being indexed out of range should
    // execution continue.
    orn_assert(false);
    return "";
  }
  return names[b];
}

const char *MVF::typeName(int32_t t)
{
  static const char *const names[] = {"Byte", "Float", "Double", "Int"};
  if (t < 0 || t > Int) {
    orn_assert(false);
    return "";
  }
  return names[t];
}

std::ostream &operator<<(std::ostream &s, MVF::e_Type t)
{
  return s << MVF::typeName(t);
}

std::ostream &operator<<(std::ostream &s, MVF::e_Binding b)
{
  return s << MVF::bindingName(b);
}

std::ostream &operator<<(std::ostream &s, const MVF::Attribute &a)
{
  // A float normal following a 12-byte position prints as "[1: Normal, 3xFloat szof: 12 addr: 12".
  s << "[" << a.index << ": " << MVF::bindingName(a.binding) << ", " << a.numComponents << "x"
    << MVF::typeName(a.type) << " szof: " << a.size << " addr: " << a.offset;
  return s;
}

std::ostream &operator<<(std::ostream &s, const MVF &f)
{
  for (const MVF::Attribute &a : f.attributes()) {
    s << a << std::endl;
  }
  return s;
}

} // namespace Mesh
} // namespace LibOrn
