#pragma once
// BitBrickGrid: one bit per cell of a box of cells, kept in bricks of
// 32 x 32 x 32 cells.  A brick that only ever received one value stays
// "uniform" (two bytes and an index); it is materialised into 1024 words of
// bits at the first write that differs.  The dexel meshers keep their three
// axis samplings in these grids and the distance field its indicator grids.
//
// Cells are addressed by non-negative coordinates below size(); callers never
// pass others (no check).  Main thread only; a plain value type.

#include "LibOrn/Math/Tuple.h"
#include "LibOrn/Memory/Array.h"

#include <cstdint>
#include <vector>

class BitBrickGrid
{
public:
  static const int c_BrickSize = 32;
  static const int c_BrickShift = 5;

  // The cells of one brick: word (y mod 32) * 32 + (x mod 32) is the column
  // along z, cell z being bit (z mod 32).
  struct BitBrick
  {
    uint32_t words[c_BrickSize * c_BrickSize];
  };

  typedef LibOrn::Memory::Array::Array3D<unsigned char> t_ByteBricks;
  typedef LibOrn::Memory::Array::Array3D<int> t_IndexBricks;

  // Per brick: 1 once a value stands for a brick without bits of its own.
  t_ByteBricks m_HasUniform;
  // That value (0 or 1) where m_HasUniform is 1.
  t_ByteBricks m_UniformValue;
  // Index into m_Bricks, -1 for none.
  t_IndexBricks m_BrickIndex;
  std::vector<BitBrick> m_Bricks;
  // First cell of each materialised brick (multiples of 32).
  std::vector<LibOrn::Math::Tuple<int, 3>> m_BrickOrigins;
  LibOrn::Math::Tuple<int, 3> m_Size;

  // Sizes the grid for sx x sy x sz cells (each >= 0; ceil(size / 32) bricks
  // per axis), every brick unset (reads false), no materialised brick.
  // std::bad_array_new_length when the brick count exceeds 32 bits.
  void init(int sx, int sy, int sz);
  // Every brick uniform with value v (the start of a grid whose cells all
  // hold v before any write).
  void fillUniform(bool v);

  // Records one cell.
  void set(int x, int y, int z, bool v)
  {
    const int b = brickOf(x, y, z);
    const int index = m_BrickIndex.raw()[b];
    if (index >= 0) {
      setBit(m_Bricks[size_t(index)], x, y, z, v);
      return;
    }
    unsigned char *has = m_HasUniform.raw() + b;
    unsigned char *value = m_UniformValue.raw() + b;
    if (*has == 0) {
      *has = 1;
      *value = v ? 1 : 0;
      return;
    }
    if ((*value != 0) == v) {
      return;
    }
    setBit(materialise(b, x, y, z), x, y, z, v);
  }

  // Records the 32 cells from (x, y, z) along axis (0 x, 1 y, 2 z); the
  // start coordinate along that axis is a multiple of 32.
  void setSpan32(int x, int y, int z, int axis, bool v);

  bool get(int x, int y, int z) const
  {
    const int b = brickOf(x, y, z);
    const int index = m_BrickIndex.raw()[b];
    if (index >= 0) {
      const uint32_t w = m_Bricks[size_t(index)].words[((y & 31) << 5) | (x & 31)];
      return ((w >> (z & 31)) & 1u) != 0;
    }
    return m_HasUniform.raw()[b] != 0 && m_UniformValue.raw()[b] != 0;
  }

  // Bytes held: one byte per brick in each byte array, four per brick in the
  // index array, 4096 per materialised brick (saturates at 2^32 - 1).
  unsigned int byteSize() const;

  int numBricks(int axis) const { return bricksFor(m_Size[axis]); }
  static int bricksFor(int cells) { return (cells >> c_BrickShift) + ((cells & 31) != 0 ? 1 : 0); }

private:
  int brickOf(int x, int y, int z) const
  {
    return ((z >> c_BrickShift) * int(m_BrickIndex.ysize()) + (y >> c_BrickShift)) *
               int(m_BrickIndex.xsize()) +
           (x >> c_BrickShift);
  }
  static void setBit(BitBrick &brick, int x, int y, int z, bool v)
  {
    uint32_t &w = brick.words[((y & 31) << 5) | (x & 31)];
    const uint32_t bit = 1u << (z & 31);
    w = v ? (w | bit) : (w & ~bit);
  }
  // Gives brick b (uniform) its own bits, all equal to its uniform value.
  BitBrick &materialise(int b, int x, int y, int z);
};
