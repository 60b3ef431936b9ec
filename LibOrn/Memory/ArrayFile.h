#pragma once
// saveArray3D: writes an Array3D to a binary file.
//
// Layout, in the machine's byte order (little-endian on the target):
//   offset 0: xsize (uint32), 4: ysize (uint32), 8: zsize (uint32),
//   12: xsize * ysize * zsize elements as stored in memory (sizeof(T) each),
//       index order i + xsize * (j + ysize * k).
// No magic number, version or checksum.  Painted fields are saved this way
// as ".a3d" files (Tuple<unsigned char, 4> elements).

#include <cstddef>
#include <cstdint>

#include "LibOrn/Memory/Array.h"

namespace LibOrn {
namespace Memory {
namespace Array {

// Writes the header and data bytes to fname.  Throws Fatal "saveArray -
// Cannot open file '%s'" when the file cannot be opened, and Fatal "saveArray
// - Cannot write file '%s'" when a write or the close falls short.
void saveArray3DBytes(const char *fname, uint32_t xsize, uint32_t ysize, uint32_t zsize, const void *data,
                      size_t num_bytes);

template <class T, class T_Init, class T_Check>
void saveArray3D(const Array3D<T, T_Init, T_Check> &array, const char *fname)
{
  saveArray3DBytes(fname, array.xsize(), array.ysize(), array.zsize(), array.raw(),
                   size_t(array.xsize()) * array.ysize() * array.zsize() * sizeof(T));
}

} // namespace Array
} // namespace Memory
} // namespace LibOrn
