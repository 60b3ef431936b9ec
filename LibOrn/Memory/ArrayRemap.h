#pragma once
// Read-only views of fixed-size records in a byte buffer the view does not
// own (the buffer must outlive the view).  An index outside the buffer never
// reads outside it: it yields a private out-of-range record whose bytes all
// equal the fill byte given at construction.

#include "LibOrn/Memory/Array.h"

namespace LibOrn {
namespace Memory {
namespace Array {

// A sequence of num records of record_size bytes.
class ArrayRemap
{
public:
  ArrayRemap(const unsigned char *buffer, int num, int record_size, unsigned char fill);

  // Record i, or the out-of-range record when i < 0 or i >= num.
  const unsigned char *at(int i) const;
  const unsigned char *operator[](int i) const { return at(i); }

private:
  const unsigned char *m_Buffer;
  int m_Num;
  int m_RecordSize;
  Array<unsigned char> m_OutOfRange;
};

// A grid of width x height records of record_size bytes, row after row.
class Array2DRemap
{
public:
  // offset: byte inside a record that at() points to.  row_first false:
  // at(column, row); true: at(row, column).
  Array2DRemap(const unsigned char *buffer, int width, int height, int record_size, int offset,
               unsigned char fill, bool row_first);

  // buffer + (row * width + column) * record_size + offset inside the grid;
  // the first byte of the out-of-range record outside it (no offset there).
  const unsigned char *at(int a, int b) const;

private:
  const unsigned char *m_Buffer;
  int m_Width;
  int m_Height;
  int m_RecordSize;
  int m_Offset;
  Array<unsigned char> m_OutOfRange;
  bool m_RowFirst;
};

} // namespace Array
} // namespace Memory
} // namespace LibOrn
