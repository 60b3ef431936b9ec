/*
 * Turns record indices into pointers by arithmetic on a borrowed buffer, after a bounds test that
 * diverts bad indices to a fill record built once per view.
 */
#include "LibOrn/Memory/ArrayRemap.h"

namespace LibOrn {
namespace Memory {
namespace Array {

namespace {
void makeOutOfRange(Array<unsigned char> &record, int record_size, unsigned char fill)
{
  // A negative size cast straight to uint32_t would become a huge request.
  record.allocate(record_size > 0 ? uint32_t(record_size) : 0u);
  record.fill(fill);
}
} // namespace

ArrayRemap::ArrayRemap(const unsigned char *buffer, int num, int record_size, unsigned char fill)
    : m_Buffer(buffer), m_Num(num), m_RecordSize(record_size)
{
  makeOutOfRange(m_OutOfRange, record_size, fill);
}

const unsigned char *ArrayRemap::at(int i) const
{
  if (i < 0 || i >= m_Num) {
    return m_OutOfRange.raw();
  }
  // Widened before multiplying, so the byte offset cannot overflow int.
  return m_Buffer + size_t(i) * size_t(m_RecordSize);
}

Array2DRemap::Array2DRemap(const unsigned char *buffer, int width, int height, int record_size, int offset,
                           unsigned char fill, bool row_first)
    : m_Buffer(buffer), m_Width(width), m_Height(height), m_RecordSize(record_size), m_Offset(offset),
      m_RowFirst(row_first)
{
  makeOutOfRange(m_OutOfRange, record_size, fill);
}

const unsigned char *Array2DRemap::at(int a, int b) const
{
  const int column = m_RowFirst ? b : a;
  const int row = m_RowFirst ? a : b;
  // Each axis is tested alone: column == m_Width would otherwise land on the next row's first
  // record.
  if (column < 0 || column >= m_Width || row < 0 || row >= m_Height) {
    return m_OutOfRange.raw();
  }
  // Width 10, record size 4, offset 2: row 3, column 5 gives (30 + 5) * 4 + 2 = byte 142.
  return m_Buffer + (size_t(row) * size_t(m_Width) + size_t(column)) * size_t(m_RecordSize) + m_Offset;
}

} // namespace Array
} // namespace Memory
} // namespace LibOrn
