#pragma once
// The uncompressed voxel file of the support synthesis (".slab.vox"): the
// exemplars, and the state that the first phase hands to the second.
//
//   offset 0   X, Y, Z          three signed 32-bit little-endian sizes
//   offset 12  X*Y*Z bytes      one palette value per voxel; file order x
//                               outermost, then y', then z' innermost
//   then       768 bytes        palette, 256 RGB entries, kept as they are
//
// The byte at file position (x, y', z') is grid cell (x, Y-1-y', Z-1-z'):
// the file's y and z run opposite to the grid's, whose z = 0 is the bottom.
// In memory a grid is stored x fastest, cell (x, y, z) at x + X*(y + Y*z).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PillarsBridges {

struct t_SlabVox
{
  std::array<int32_t, 3> size = {{0, 0, 0}}; // X, Y, Z, each >= 0
  std::vector<uint8_t> cells;                // X*Y*Z palette values, grid order
  std::vector<uint8_t> palette;              // 768 bytes

  uint8_t at(int x, int y, int z) const
  {
    return cells[size_t(x) + size_t(size[0]) * (size_t(y) + size_t(size[1]) * size_t(z))];
  }
};

// Reads a whole file.  `what` names the file's role in messages ("exemplar",
// "scene").  Throws LibOrn::Errors::Fatal naming the file when it cannot be
// opened or read, when a size is negative, when the voxel count reaches
// 2^31, or when the file is shorter than its sizes announce.  Bytes after
// the palette are ignored.
t_SlabVox readSlabVox(const std::string &path, const char *what);

// The bytes of a file; `cells` holds X*Y*Z values in grid order and
// `palette` 768 bytes (fewer are padded with 0, more are cut).
std::string encodeSlabVox(const std::array<int32_t, 3> &size, const std::vector<uint8_t> &cells,
                          const std::vector<uint8_t> &palette);

// Writes `bytes` to a temporary file beside `path` and renames it onto
// `path`, so `path` holds either the whole file or what it held before
// (the exemplars the generator writes).  Readable by everyone.
// Throws LibOrn::Errors::Fatal naming `path` and the cause on failure; the
// temporary file is removed then.
void writeFileReplacing(const std::string &path, const std::string &bytes, const char *what);

// Creates `path` and writes `bytes` to it: only a name that nothing bears
// yet (O_CREAT | O_EXCL), so neither a file nor a link already there is
// written through, followed or replaced.  The file is its owner's only.
// Throws LibOrn::Errors::Fatal naming `path` and the cause on failure; a
// file it made is removed then.
void writeFileExclusively(const std::string &path, const std::string &bytes, const char *what);

} // namespace PillarsBridges
