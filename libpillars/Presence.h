#pragma once
// A set of exemplar labels 0..127 in four 32-bit words: label l is bit
// (l mod 32) of word (l div 32).  A plain value with no allocation; the
// synthesis keeps two per grid cell and narrows them word by word.
//
// There is deliberately no clearing constructor (grids of millions of them
// are allocated and then filled): every user calls clear(), setAll() or
// assigns one.  Bits at or above the exemplar's label count carry no
// meaning; the queries that take a `numLabels` ignore them.

#include <cstdint>

namespace PillarsBridges {

class Presence
{
public:
  static const int c_MaxLabels = 128;

  uint32_t words[4];

  void clear() { words[0] = words[1] = words[2] = words[3] = 0; }
  void setAll() { words[0] = words[1] = words[2] = words[3] = 0xFFFFFFFFu; }

  // `l` in 0..127; outside that range the answer is false and set() does
  // nothing.
  bool operator[](int l) const
  {
    return l >= 0 && l < c_MaxLabels && ((words[l >> 5] >> (l & 31)) & 1u) != 0;
  }
  void set(int l, bool present)
  {
    if (l < 0 || l >= c_MaxLabels) {
      return;
    }
    const uint32_t bit = 1u << (l & 31);
    if (present) {
      words[l >> 5] |= bit;
    } else {
      words[l >> 5] &= ~bit;
    }
  }

  Presence &operator|=(const Presence &o)
  {
    for (int i = 0; i < 4; ++i) {
      words[i] |= o.words[i];
    }
    return *this;
  }
  Presence &operator&=(const Presence &o)
  {
    for (int i = 0; i < 4; ++i) {
      words[i] &= o.words[i];
    }
    return *this;
  }
  // Removes every label of `o`.
  Presence &andNot(const Presence &o)
  {
    for (int i = 0; i < 4; ++i) {
      words[i] &= ~o.words[i];
    }
    return *this;
  }
  bool operator==(const Presence &o) const
  {
    return words[0] == o.words[0] && words[1] == o.words[1] && words[2] == o.words[2] &&
           words[3] == o.words[3];
  }
  bool operator!=(const Presence &o) const { return !(*this == o); }

  // Queries restricted to the labels below `numLabels` (0..128).
  bool anyBelow(int numLabels) const
  {
    return ((words[0] & wordMask(0, numLabels)) | (words[1] & wordMask(1, numLabels)) |
            (words[2] & wordMask(2, numLabels)) | (words[3] & wordMask(3, numLabels))) != 0;
  }
  // Exactly one label (a determined cell).
  bool singleBelow(int numLabels) const { return countUpTo2(numLabels) == 1; }
  // Two labels or more (an undetermined cell).
  bool severalBelow(int numLabels) const { return countUpTo2(numLabels) == 2; }
  // 0, 1, or 2 for two labels or more, without counting them all.
  int countUpTo2(int numLabels) const
  {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t w = words[i] & wordMask(i, numLabels);
      if (w != 0) {
        if ((w & (w - 1)) != 0 || n != 0) {
          return 2;
        }
        n = 1;
      }
    }
    return n;
  }
  int countBelow(int numLabels) const
  {
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      n += __builtin_popcount(words[i] & wordMask(i, numLabels));
    }
    return n;
  }
  // The smallest label below `numLabels`, or -1.
  int firstBelow(int numLabels) const
  {
    for (int i = 0; i < 4; ++i) {
      const uint32_t w = words[i] & wordMask(i, numLabels);
      if (w != 0) {
        return i * 32 + __builtin_ctz(w);
      }
    }
    return -1;
  }
  // Calls f(label) for every label below `numLabels`, ascending.
  template <class T_F> void forEachBelow(int numLabels, T_F f) const
  {
    for (int i = 0; i < 4; ++i) {
      uint32_t w = words[i] & wordMask(i, numLabels);
      while (w != 0) {
        f(i * 32 + __builtin_ctz(w));
        w &= w - 1;
      }
    }
  }

  // The bits of labels 0..numLabels-1 within word i.
  static uint32_t wordMask(int i, int numLabels)
  {
    const int below = numLabels - i * 32;
    if (below <= 0) {
      return 0;
    }
    return below >= 32 ? 0xFFFFFFFFu : ((1u << below) - 1u);
  }
};

} // namespace PillarsBridges
