#pragma once
// Fixed-size value vectors: points, directions, colours, pixel values, grid
// indices, mixing ratios.
//
// Tuple<T, N> holds exactly N elements of T side by side and nothing else,
// so an array of tuples is one plain block of N * sizeof(T) bytes per
// element and can be handed to OpenGL or written to a file as is.  Tuples of
// one to four elements name them x, y, z, w.  Copies are by value.
//
// Element access through operator[] is always bounds-checked: an index
// outside 0..N-1 throws LibOrn::Errors::Fatal (assertion-style message).

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Math/Half.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace LibOrn {
namespace Math {

namespace TupleDetail {

// Storage of the elements.  The small arities get named members so that
// code reads p.x, p.y, p.z; the members are of one type and adjacent, so
// the layout is the same as T[N].
template <typename T, int T_N> struct Storage
{
  T m_Values[T_N];
};
template <typename T> struct Storage<T, 1>
{
  T x;
};
template <typename T> struct Storage<T, 2>
{
  T x, y;
};
template <typename T> struct Storage<T, 3>
{
  T x, y, z;
};
template <typename T> struct Storage<T, 4>
{
  T x, y, z, w;
};

// Keeps a scalar argument out of template deduction, so that v * 2.0 works
// on a float tuple (the scalar converts to the element type).
template <typename T> struct NonDeduced
{
  typedef T type;
};

template <typename... A> struct AllArithmetic : std::true_type
{
};
template <typename A0, typename... A>
struct AllArithmetic<A0, A...>
    : std::integral_constant<bool, (std::is_arithmetic<A0>::value || std::is_same<A0, half>::value) &&
                                       AllArithmetic<A...>::value>
{
};

} // namespace TupleDetail

template <typename T, int T_N> class Tuple : public TupleDetail::Storage<T, T_N>
{
  static_assert(T_N >= 1, "a tuple has at least one element");

public:
  typedef T t_Element;
  static constexpr int c_Size = T_N;

  // Every element zero.
  Tuple() { fill(T(0)); }

  // Every element v: v2i(-1) is (-1, -1).
  explicit Tuple(T v) { fill(v); }

  // One value per element, in order: v3f(1, 2, 3).  Values convert to T.
  template <typename... A, typename std::enable_if<(sizeof...(A) == size_t(T_N)) && (T_N >= 2) &&
                                                       TupleDetail::AllArithmetic<A...>::value,
                                                   int>::type = 0>
  Tuple(A... values)
  {
    const T vals[T_N] = {static_cast<T>(values)...};
    for (int i = 0; i < T_N; ++i) {
      data()[i] = vals[i];
    }
  }

  // Element-wise conversion from another element type (static_cast).
  template <typename U> explicit Tuple(const Tuple<U, T_N> &other)
  {
    for (int i = 0; i < T_N; ++i) {
      data()[i] = static_cast<T>(other.data()[i]);
    }
  }

  static constexpr int size() { return T_N; }

  // Contiguous elements, for GPU uploads and raw copies.
  T *data() { return reinterpret_cast<T *>(this); }
  const T *data() const { return reinterpret_cast<const T *>(this); }

  // Bounds-checked element access (throws Fatal outside 0..N-1).
  T &operator[](int i)
  {
    checkIndex(i);
    return data()[i];
  }
  const T &operator[](int i) const
  {
    checkIndex(i);
    return data()[i];
  }

  void fill(T v)
  {
    for (int i = 0; i < T_N; ++i) {
      data()[i] = v;
    }
  }

  // Element-wise comparisons against another tuple.
  bool allLteq(const Tuple &o) const
  {
    return allOf(o, [](const T &a, const T &b) { return a <= b; });
  }
  bool allLt(const Tuple &o) const
  {
    return allOf(o, [](const T &a, const T &b) { return a < b; });
  }
  bool allGteq(const Tuple &o) const
  {
    return allOf(o, [](const T &a, const T &b) { return a >= b; });
  }
  bool allGt(const Tuple &o) const
  {
    return allOf(o, [](const T &a, const T &b) { return a > b; });
  }

  Tuple &operator+=(const Tuple &o)
  {
    return apply(o, [](T &a, const T &b) { a += b; });
  }
  Tuple &operator-=(const Tuple &o)
  {
    return apply(o, [](T &a, const T &b) { a -= b; });
  }
  Tuple &operator*=(const Tuple &o)
  {
    return apply(o, [](T &a, const T &b) { a *= b; });
  }
  Tuple &operator/=(const Tuple &o)
  {
    return apply(o, [](T &a, const T &b) { a /= b; });
  }
  Tuple &operator*=(T s)
  {
    for (int i = 0; i < T_N; ++i) {
      data()[i] *= s;
    }
    return *this;
  }
  Tuple &operator/=(T s)
  {
    for (int i = 0; i < T_N; ++i) {
      data()[i] /= s;
    }
    return *this;
  }

private:
  template <typename F> bool allOf(const Tuple &o, F pred) const
  {
    for (int i = 0; i < T_N; ++i) {
      if (!pred(data()[i], o.data()[i])) {
        return false;
      }
    }
    return true;
  }
  template <typename F> Tuple &apply(const Tuple &o, F op)
  {
    for (int i = 0; i < T_N; ++i) {
      op(data()[i], o.data()[i]);
    }
    return *this;
  }

  // The failure text names this header and the line below; messages shown
  // to users and logs quote it, so it stays where it is.
  static void checkIndex(int i)
  {
    if (!((i >= 0) && (i < T_N))) {
      throwIndexOutOfRange();
    }
  }
  [[noreturn]] static void throwIndexOutOfRange();
};

// ---- Comparisons --------------------------------------------------------

template <typename T, int N> bool operator==(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  for (int i = 0; i < N; ++i) {
    if (!(a.data()[i] == b.data()[i])) {
      return false;
    }
  }
  return true;
}
template <typename T, int N> bool operator!=(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  return !(a == b);
}
// Lexicographic: first differing element decides (for sorting and maps).
template <typename T, int N> bool operator<(const Tuple<T, N> &a, const Tuple<T, N> &b)
{
  for (int i = 0; i < N; ++i) {
    if (a.data()[i] < b.data()[i]) {
      return true;
    }
    if (b.data()[i] < a.data()[i]) {
      return false;
    }
  }
  return false;
}

// ---- Element-wise arithmetic --------------------------------------------

template <typename T, int N> Tuple<T, N> operator+(Tuple<T, N> a, const Tuple<T, N> &b)
{
  return a += b;
}
template <typename T, int N> Tuple<T, N> operator-(Tuple<T, N> a, const Tuple<T, N> &b)
{
  return a -= b;
}
template <typename T, int N> Tuple<T, N> operator*(Tuple<T, N> a, const Tuple<T, N> &b)
{
  return a *= b;
}
template <typename T, int N> Tuple<T, N> operator/(Tuple<T, N> a, const Tuple<T, N> &b)
{
  return a /= b;
}
template <typename T, int N> Tuple<T, N> operator*(Tuple<T, N> a, typename TupleDetail::NonDeduced<T>::type s)
{
  return a *= s;
}
template <typename T, int N> Tuple<T, N> operator*(typename TupleDetail::NonDeduced<T>::type s, Tuple<T, N> a)
{
  return a *= s;
}
template <typename T, int N> Tuple<T, N> operator/(Tuple<T, N> a, typename TupleDetail::NonDeduced<T>::type s)
{
  return a /= s;
}
template <typename T, int N> Tuple<T, N> operator-(const Tuple<T, N> &a)
{
  Tuple<T, N> r;
  for (int i = 0; i < N; ++i) {
    r.data()[i] = -a.data()[i];
  }
  return r;
}

// ---- Short names ---------------------------------------------------------
// v<N><letter>: f float, d double, i int, u unsigned int, h half,
// b unsigned char (bytes), c char, s short.

typedef Tuple<float, 1> v1f;
typedef Tuple<float, 2> v2f;
typedef Tuple<float, 3> v3f;
typedef Tuple<float, 4> v4f;
typedef Tuple<double, 1> v1d;
typedef Tuple<double, 2> v2d;
typedef Tuple<double, 3> v3d;
typedef Tuple<double, 4> v4d;
typedef Tuple<int, 1> v1i;
typedef Tuple<int, 2> v2i;
typedef Tuple<int, 3> v3i;
typedef Tuple<int, 4> v4i;
typedef Tuple<unsigned int, 1> v1u;
typedef Tuple<unsigned int, 2> v2u;
typedef Tuple<unsigned int, 3> v3u;
typedef Tuple<unsigned int, 4> v4u;
typedef Tuple<half, 1> v1h;
typedef Tuple<half, 2> v2h;
typedef Tuple<half, 3> v3h;
typedef Tuple<half, 4> v4h;
typedef Tuple<unsigned char, 1> v1b;
typedef Tuple<unsigned char, 2> v2b;
typedef Tuple<unsigned char, 3> v3b;
typedef Tuple<unsigned char, 4> v4b;
typedef Tuple<char, 1> v1c;
typedef Tuple<char, 2> v2c;
typedef Tuple<char, 3> v3c;
typedef Tuple<char, 4> v4c;
typedef Tuple<short, 1> v1s;
typedef Tuple<short, 2> v2s;
typedef Tuple<short, 3> v3s;
typedef Tuple<short, 4> v4s;

// ---- Bounds-check failure -------------------------------------------------
//
// The message quotes the failed condition with this header's path and line
// 275, the place code that matches on the text knows it by, wherever the
// throw falls in the file.

template <typename T, int T_N> void Tuple<T, T_N>::throwIndexOutOfRange()
{
  const int line = 275;
  throw LibOrn::Errors::Fatal("**ASSERT FAILED** (i>=0) && (i<T_N), file %s, line %d", __FILE__, line);
}

} // namespace Math
} // namespace LibOrn

#include "LibOrn/Math/Vector.h"
