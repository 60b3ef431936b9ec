#pragma once
// Owned arrays of one, two and three dimensions.
//
// Array<T, Init, Check> keeps its elements in one new T[] block; size() is
// the number in use and allocSize() the number allocated (size() <=
// allocSize()).  Array2D and Array3D add extents over the same storage:
// element (i, j) of an Array2D is at i + xsize * j, element (i, j, k) of an
// Array3D at i + xsize * (j + ysize * k).
//
// Policies: InitNop leaves elements as new T[] leaves them (plain types are
// uninitialised).  CheckNop does no checks (out-of-range access is the
// caller's contract); CheckAll throws LibOrn::Errors::Fatal on an index out
// of range.  Nothing here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <new>

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Memory {
namespace Array {

// Initialisation policy: elements are left as new T[] leaves them.
class InitNop
{
public:
  template <class T> static void init(T * /*storage*/, uint32_t /*n*/) {}
};

// Checking policy: no checks at all.
class CheckNop
{
public:
  static void checkAccess(int /*i*/, unsigned int /*n*/) {}
  static void checkEmpty(const void * /*storage*/) {}
};

// Checking policy: every element access is bounds-checked.
class CheckAll
{
public:
  // Throws Fatal "Memory::Array - access out of bounds, file %s, line %d"
  // when i < 0 or i >= n.
  static void checkAccess(int i, unsigned int n)
  {
    if (i < 0 || static_cast<unsigned int>(i) >= n) {
      throwOutOfBounds();
    }
  }
  // Throws Fatal "Memory::Array - array already initialized, file %s, line
  // %d" when storage is not null.
  static void checkEmpty(const void *storage)
  {
    if (storage != nullptr) {
      throwNotEmpty();
    }
  }

private:
  [[noreturn]] static void throwOutOfBounds();
  [[noreturn]] static void throwNotEmpty();
};

template <class T, class T_Init = InitNop, class T_Check = CheckNop> class Array
{
public:
  typedef T t_Element;

  Array() : m_Array(nullptr), m_Size(0), m_AllocSize(0) {}

  // An empty source gives an empty array; otherwise exactly src.size()
  // elements are allocated and copy-assigned in index order.
  Array(const Array &src) : m_Array(nullptr), m_Size(0), m_AllocSize(0)
  {
    if (src.m_Size == 0) {
      return;
    }
    allocate(src.m_Size);
    copyElements(src);
  }

  ~Array() { delete[] m_Array; }

  // Copies src's elements.  Keeps the current storage when it is large
  // enough and already in use (allocSize() unchanged); an empty source
  // leaves the destination as it is.
  Array &operator=(const Array &src)
  {
    if (this == &src) {
      return *this;
    }
    assignFrom(src);
    return *this;
  }

  // Replaces the storage by n elements (n = 0 gives an empty array).  On an
  // allocation failure the array is left empty and std::bad_alloc propagates
  // (Array2D/Array3D: also when the extents' product exceeds 32 bits).
  void allocate(uint32_t n)
  {
    erase();
    if (n == 0) {
      return;
    }
    m_Array = new T[n];
    m_Size = n;
    m_AllocSize = n;
    T_Init::init(m_Array, n);
  }

  // Releases the storage; a no-op on an empty array.
  void erase()
  {
    delete[] m_Array;
    m_Array = nullptr;
    m_Size = 0;
    m_AllocSize = 0;
  }

  // Sets the number of elements in use without touching the storage;
  // new_size above allocSize() fails an assertion.
  void truncate(uint32_t new_size)
  {
    orn_assert(new_size <= m_AllocSize);
    m_Size = new_size;
  }

  uint32_t size() const { return m_Size; }
  uint32_t allocSize() const { return m_AllocSize; }
  bool empty() const { return m_Size == 0; }
  // Bytes of the elements in use.
  size_t sizeOfData() const { return size_t(m_Size) * sizeof(T); }

  T *raw() { return m_Array; }
  const T *raw() const { return m_Array; }

  // Sets every element in use to v.
  void fill(const T &v)
  {
    for (uint32_t n = 0; n < m_Size; ++n) {
      m_Array[n] = v;
    }
  }

  T &operator[](int i)
  {
    T_Check::checkAccess(i, m_Size);
    return m_Array[i];
  }
  const T &operator[](int i) const
  {
    T_Check::checkAccess(i, m_Size);
    return m_Array[i];
  }
  T &at(int i) { return (*this)[i]; }
  const T &at(int i) const { return (*this)[i]; }

protected:
  // Extents whose element count does not fit the 32-bit size cannot be
  // allocated: reported like any allocation failure, never wrapped around.
  static uint32_t checkedProduct(uint32_t a, uint32_t b)
  {
    uint64_t n = uint64_t(a) * uint64_t(b);
    if (n > UINT32_MAX) {
      throw std::bad_array_new_length();
    }
    return uint32_t(n);
  }

  void assignFrom(const Array &src)
  {
    const uint32_t n = src.m_Size;
    if (n > m_AllocSize) {
      erase();
    }
    if (n == 0) {
      return;
    }
    if (m_Size == 0) {
      allocate(n);
    } else {
      m_Size = n;
    }
    copyElements(src);
  }

  void copyElements(const Array &src)
  {
    for (uint32_t n = 0; n < src.m_Size; ++n) {
      m_Array[n] = src.m_Array[n];
    }
  }

  T *m_Array;
  uint32_t m_Size;
  uint32_t m_AllocSize;
};

// Rows of xsize() elements, ysize() rows; element (i, j) at i + xsize * j.
template <class T, class T_Init = InitNop, class T_Check = CheckNop>
class Array2D : public Array<T, T_Init, T_Check>
{
  typedef Array<T, T_Init, T_Check> t_Base;

public:
  Array2D() : m_YSize(0), m_XSize(0) {}
  Array2D(const Array2D &src) : t_Base(src), m_YSize(src.m_YSize), m_XSize(src.m_XSize) {}

  Array2D &operator=(const Array2D &src)
  {
    if (this == &src) {
      return *this;
    }
    this->assignFrom(src);
    if (src.size() > 0) {
      m_XSize = src.m_XSize;
      m_YSize = src.m_YSize;
    }
    return *this;
  }

  void allocate(uint32_t xsize, uint32_t ysize)
  {
    erase();
    t_Base::allocate(t_Base::checkedProduct(xsize, ysize));
    m_XSize = xsize;
    m_YSize = ysize;
  }

  void erase()
  {
    t_Base::erase();
    m_XSize = m_YSize = 0;
  }

  uint32_t xsize() const { return m_XSize; }
  uint32_t ysize() const { return m_YSize; }

  T &at(int i, int j) { return this->m_Array[index(i, j)]; }
  const T &at(int i, int j) const { return this->m_Array[index(i, j)]; }
  T &operator()(int i, int j) { return at(i, j); }
  const T &operator()(int i, int j) const { return at(i, j); }

private:
  int index(int i, int j) const
  {
    T_Check::checkAccess(i, m_XSize);
    T_Check::checkAccess(j, m_YSize);
    int n = i + int(m_XSize) * j;
    T_Check::checkAccess(n, this->m_Size);
    return n;
  }

  uint32_t m_YSize; // number of rows
  uint32_t m_XSize; // row length
};

// Slices of xsize() * ysize() elements, zsize() slices; element (i, j, k) at
// i + xsize * (j + ysize * k).
template <class T, class T_Init = InitNop, class T_Check = CheckNop>
class Array3D : public Array<T, T_Init, T_Check>
{
  typedef Array<T, T_Init, T_Check> t_Base;

public:
  Array3D() : m_XSize(0), m_YSize(0), m_ZSize(0) {}
  Array3D(const Array3D &src) : t_Base(src), m_XSize(src.m_XSize), m_YSize(src.m_YSize), m_ZSize(src.m_ZSize)
  {
  }

  Array3D &operator=(const Array3D &src)
  {
    if (this == &src) {
      return *this;
    }
    this->assignFrom(src);
    if (src.size() > 0) {
      m_XSize = src.m_XSize;
      m_YSize = src.m_YSize;
      m_ZSize = src.m_ZSize;
    }
    return *this;
  }

  void allocate(uint32_t xsize, uint32_t ysize, uint32_t zsize)
  {
    erase();
    t_Base::allocate(t_Base::checkedProduct(t_Base::checkedProduct(xsize, ysize), zsize));
    m_XSize = xsize;
    m_YSize = ysize;
    m_ZSize = zsize;
  }

  void erase()
  {
    t_Base::erase();
    m_XSize = m_YSize = m_ZSize = 0;
  }

  uint32_t xsize() const { return m_XSize; }
  uint32_t ysize() const { return m_YSize; }
  uint32_t zsize() const { return m_ZSize; }

  T &at(int i, int j, int k) { return this->m_Array[index(i, j, k)]; }
  const T &at(int i, int j, int k) const { return this->m_Array[index(i, j, k)]; }
  T &operator()(int i, int j, int k) { return at(i, j, k); }
  const T &operator()(int i, int j, int k) const { return at(i, j, k); }

private:
  int index(int i, int j, int k) const
  {
    T_Check::checkAccess(i, m_XSize);
    T_Check::checkAccess(j, m_YSize);
    T_Check::checkAccess(k, m_ZSize);
    int n = i + int(m_XSize) * (j + int(m_YSize) * k);
    T_Check::checkAccess(n, this->m_Size);
    return n;
  }

  uint32_t m_XSize;
  uint32_t m_YSize;
  uint32_t m_ZSize;
};

} // namespace Array
} // namespace Memory
} // namespace LibOrn
