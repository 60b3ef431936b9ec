/*
 * Pairs a voxel grid with a voxel size, box and threshold, and can fill in all but the largest
 * empty region. Filtering reads the input grid and replaces only the current one, so repeated
 * filtering does not build on an earlier result. The box depends on grid dimensions and voxel size
 * alone and stays as it is.
 */
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/CppHelpers/Console.h"

#include <vector>

namespace {

CSGTree::t_BBox gridBox(const CSGTree_volume::t_GridPtr &grid, const CSGTreeTypes::t_Point &voxelSize)
{
  const CSGTree_volume::t_Grid &g = *grid;
  return CSGTree::t_BBox(CSGTreeTypes::t_Point(0.0f, 0.0f, 0.0f),
                         CSGTreeTypes::t_Point(float(g.xsize()) * voxelSize.x, float(g.ysize()) * voxelSize.y,
                                               float(g.zsize()) * voxelSize.z));
}

} // namespace

CSGTree_volume::CSGTree_volume(CSGTreeTypes::t_Point voxelSize, float threshold, t_GridPtr grid)
    : m_VoxelSize(voxelSize), m_Box(gridBox(grid, voxelSize)), m_Threshold(threshold), m_Progressive(true),
      m_Voxels(grid), m_InputVoxels(grid)
{
}

CSGTree_volume::~CSGTree_volume() {}

CSGTree *CSGTree_volume::clone()
{
  CSGTree_volume *copy = new CSGTree_volume(m_VoxelSize, m_Threshold, m_InputVoxels);
  // The constructor pointed both handles at the input grid; this brings over a filtered grid if
  // there is one.
  copy->m_Voxels = m_Voxels;
  copy->m_Transform = m_Transform;
  return copy;
}

CSGTree::t_BBox CSGTree_volume::bbox()
{
  return m_Transform * m_Box;
}

void CSGTree_volume::filterComponentsForThreshold(float t)
{
  namespace Console = LibOrn::CppHelpers::Console;
  m_Threshold = t;
  const t_Grid &in = *m_InputVoxels;
  const int nx = int(in.xsize()), ny = int(in.ysize()), nz = int(in.zsize());
  const size_t n = size_t(in.size());
  // Compared in extended precision so that 0.5 x 255 = 127.5 separates 127
  // from 128 exactly.
  const long double level = (long double)t * 255.0L;
  const t_Voxel *v = in.raw();
  // Selected voxels are the empty ones, so the regions labelled below are pockets of empty space,
  // not pieces of the solid.
  auto selected = [&](size_t i) { return (long double)v[i].x >= level; };

  std::vector<int> labels(n, 0);
  std::vector<bool> visited(n, false);
  std::vector<size_t> stack;
  int label = 0, best = 0;
  size_t bestCount = 0;
  Console::progressTextInit(unsigned(n));
  for (size_t i = 0; i < n; ++i) {
    if (!selected(i) || visited[i]) {
      continue;
    }
    Console::progressTextUpdate(unsigned(i));
    ++label;
    size_t count = 0;
    // Marked when pushed, not when popped, so a voxel enters the stack at most once even if
    // several neighbours reach it.
    visited[i] = true;
    stack.push_back(i);
    while (!stack.empty()) {
      const size_t c = stack.back();
      stack.pop_back();
      labels[c] = label;
      ++count;
      // Inverts the index formula: with nx 4 and ny 3, index 17 is (1, 1, 1), as 1 + 4 * (1 + 3 *
      // 1) = 17.
      const int x = int(c % size_t(nx));
      const int y = int((c / size_t(nx)) % size_t(ny));
      const int z = int(c / (size_t(nx) * size_t(ny)));
      const int nb[6][3] = {{x - 1, y, z}, {x, y - 1, z}, {x, y, z - 1},
                            {x + 1, y, z}, {x, y + 1, z}, {x, y, z + 1}};
      for (const int *p : nb) {
        if (p[0] < 0 || p[1] < 0 || p[2] < 0 || p[0] >= nx || p[1] >= ny || p[2] >= nz) {
          continue;
        }
        const size_t j = size_t(p[0]) + size_t(nx) * (size_t(p[1]) + size_t(ny) * size_t(p[2]));
        if (selected(j) && !visited[j]) {
          visited[j] = true;
          stack.push_back(j);
        }
      }
    }
    // Strictly greater, so among regions of equal size the one met first in the scan is kept.
    if (count > bestCount) {
      bestCount = count;
      best = label;
    }
  }
  Console::progressTextEnd();

  t_GridPtr out(new t_Grid(in));
  t_Voxel *o = out->raw();
  for (size_t i = 0; i < n; ++i) {
    // Label 0 marks voxels that were already solid, and they keep their value; if nothing was
    // selected, the result equals the input.
    if (labels[i] != 0 && labels[i] != best) {
      o[i].x = 0;
    }
  }
  m_Voxels = out;
}
