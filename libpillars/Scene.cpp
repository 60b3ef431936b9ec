/*
 * Fills a voxel grid with palette bytes, either from the caller's occupancy pairs or from a saved
 * voxel file. Only the pairs are mirrored and translated into palette values; file cells are taken
 * over as readSlabVox returns them, already in grid order.
 */
#include "libpillars/Scene.h"

#include "libpillars/PillarsTables.h"
#include "libpillars/SlabVox.h"

#include "LibOrn/Errors/Fatal.h"

#include <iostream>

using LibOrn::Errors::Fatal;

namespace PillarsBridges {

Scene::Scene(const t_Occupancy &pairs, const t_Voxel &sizes) : size(sizes)
{
  // Both checks come before the allocation and the narrowing to int below.
  const uint64_t count = voxelCount(sizes);
  if (count >= uint64_t(INT32_MAX)) {
    throw Fatal("[pillars] scene: grid %u x %u x %u is too large", sizes[0], sizes[1], sizes[2]);
  }
  if (uint64_t(pairs.size()) < count) {
    throw Fatal("[pillars] scene: %zu occupancy pairs for a grid of %u x %u x %u voxels", pairs.size(),
                sizes[0], sizes[1], sizes[2]);
  }
  cells.allocate(sizes[0], sizes[1], sizes[2]);
  cells.fill(e_PalEmpty);
  const int X = int(sizes[0]), Y = int(sizes[1]), Z = int(sizes[2]);
  for (int x = X - 1; x >= 0; --x) {
    for (int y = 0; y < Y; ++y) {
      for (int z = 0; z < Z; ++z) {
        // In a 4 x 3 x 2 grid, cell (0, 0, 1) reads pair 3 + 4 * (2 + 3 * 1) = 23, the last of the
        // 24.
        const std::pair<bool, bool> &p =
            pairs[size_t(X - 1 - x) + size_t(X) * (size_t(Y - 1 - y) + size_t(Y) * size_t(z))];
        uint8_t &c = cells.at(x, y, z);
        if (p.first) {
          c = e_PalPart;
        }
        // Not an else branch: an anchor flag gives 252 with or without the part flag.
        if (p.second) {
          c = e_PalAnchor;
        }
      }
    }
  }
}

Scene::Scene(const std::string &path) : name(path)
{
  std::cout << "Opening scene at:\t" << path << std::endl;
  const t_SlabVox v = readSlabVox(path, "scene");
  size = {{uint32_t(v.size[0]), uint32_t(v.size[1]), uint32_t(v.size[2])}};
  cells.allocate(size[0], size[1], size[2]);
  for (size_t i = 0; i < v.cells.size(); ++i) {
    cells[int(i)] = v.cells[i];
  }
}

} // namespace PillarsBridges
