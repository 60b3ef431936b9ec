/*
 * Storage moves one way per brick, from unset to uniform to bits of its own, and only init goes
 * back. An index >= 0 overrides the two uniform arrays.
 */
#include "libcore/BitBrickGrid.h"

#include <algorithm>
#include <cstring>

void BitBrickGrid::init(int sx, int sy, int sz)
{
  m_Size = LibOrn::Math::Tuple<int, 3>(sx, sy, sz);
  const uint32_t bx = uint32_t(bricksFor(std::max(sx, 0)));
  const uint32_t by = uint32_t(bricksFor(std::max(sy, 0)));
  const uint32_t bz = uint32_t(bricksFor(std::max(sz, 0)));
  m_HasUniform.allocate(bx, by, bz);
  m_UniformValue.allocate(bx, by, bz);
  m_BrickIndex.allocate(bx, by, bz);
  m_HasUniform.fill(0);
  m_UniformValue.fill(0);
  m_BrickIndex.fill(-1);
  m_Bricks.clear();
  m_BrickOrigins.clear();
}

// Leaves m_BrickIndex alone, so materialised bricks would keep reading their old bits; call it
// after init, before any write.
void BitBrickGrid::fillUniform(bool v)
{
  m_HasUniform.fill(1);
  m_UniformValue.fill(v ? 1 : 0);
}

void BitBrickGrid::setSpan32(int x, int y, int z, int axis, bool v)
{
  const int b = brickOf(x, y, z);
  const bool materialised = m_BrickIndex.raw()[b] >= 0;
  unsigned char *has = m_HasUniform.raw() + b;
  unsigned char *value = m_UniformValue.raw() + b;
  // The aligned span lies inside one brick, so a first write settles it whole: all 32768 cells now
  // read v.
  if (!materialised && *has == 0) {
    *has = 1;
    *value = v ? 1 : 0;
    return;
  }
  if (!materialised && (*value != 0) == v) {
    return;
  }
  int c[3] = {x, y, z};
  // On a uniform brick the first set materialises it; the other 31 write bits.
  for (int k = 0; k < c_BrickSize; ++k) {
    set(c[0], c[1], c[2], v);
    ++c[axis];
  }
}

unsigned int BitBrickGrid::byteSize() const
{
  const uint64_t bricks = uint64_t(m_BrickIndex.size());
  const uint64_t bytes = bricks * (1 + 1 + sizeof(int)) + uint64_t(m_Bricks.size()) * sizeof(BitBrick);
  return unsigned(std::min<uint64_t>(bytes, 0xFFFFFFFFull));
}

BitBrickGrid::BitBrick &BitBrickGrid::materialise(int b, int x, int y, int z)
{
  BitBrick brick;
  std::memset(brick.words, m_UniformValue.raw()[b] != 0 ? 0xFF : 0x00, sizeof(brick.words));
  // Taken before push_back, so it is the new brick's position.
  m_BrickIndex.raw()[b] = int(m_Bricks.size());
  m_Bricks.push_back(brick);
  // Rounds down to the brick's first cell: 70 gives 64.
  m_BrickOrigins.push_back(LibOrn::Math::Tuple<int, 3>(x & ~31, y & ~31, z & ~31));
  return m_Bricks.back();
}
