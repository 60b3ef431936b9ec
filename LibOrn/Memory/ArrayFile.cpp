#include "LibOrn/Memory/ArrayFile.h"

#include <cstdio>

#include "LibOrn/Errors/Fatal.h"

namespace LibOrn {
namespace Memory {
namespace Array {

void saveArray3DBytes(const char *fname, uint32_t xsize, uint32_t ysize, uint32_t zsize, const void *data,
                      size_t num_bytes)
{
  FILE *f = fopen(fname, "wb");
  if (f == nullptr) {
    throw LibOrn::Errors::Fatal("saveArray - Cannot open file '%s'", fname);
  }
  const uint32_t extents[3] = {xsize, ysize, zsize};
  bool ok = true;
  for (uint32_t e : extents) {
    ok = ok && fwrite(&e, sizeof(uint32_t), 1, f) == 1;
  }
  if (num_bytes > 0) {
    ok = ok && fwrite(data, 1, num_bytes, f) == num_bytes;
  }
  // A full disk may only show at close, when the buffer is flushed.
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    throw LibOrn::Errors::Fatal("saveArray - Cannot write file '%s'", fname);
  }
}

} // namespace Array
} // namespace Memory
} // namespace LibOrn
