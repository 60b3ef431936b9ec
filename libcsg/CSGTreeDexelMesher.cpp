/*
 * Holds what the dexel meshers share: constant tables of cube corners and edges, and helpers that
 * walk a CSG tree, take the mesh from its result and order grid edges. The helpers keep no state
 * between calls. orient() gives the key under which a crossing is stored, while the edge tables
 * give the cells used to look it up.
 */
#include "libcsg/CSGTreeDexelMesher.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTree_brush.h"
#include "libcsgtree/CSGTree_mesh.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"

#include <set>
#include <vector>

typedef CSGTreeDexelMesher::t_Cell t_MesherCell;

const t_MesherCell CSGTreeDexelMesher::corners[8] = {
    t_MesherCell(0, 0, 0), t_MesherCell(1, 0, 0), t_MesherCell(1, 1, 0), t_MesherCell(0, 1, 0),
    t_MesherCell(0, 0, 1), t_MesherCell(1, 0, 1), t_MesherCell(1, 1, 1), t_MesherCell(0, 1, 1)};

const std::pair<int, int> CSGTreeDexelMesher::edge_corners[12] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Must stay below corners: statics of one source file are initialized in order, and these entries
// copy corners. Edge 2 runs from (1, 1, 0) to (0, 1, 0), against orient()'s order, so a lookup has
// to try both directions.
const CSGTreeDexelMesher::t_Edge CSGTreeDexelMesher::edge_coords[12] = {
    {corners[0], corners[1]}, {corners[1], corners[2]}, {corners[2], corners[3]}, {corners[3], corners[0]},
    {corners[4], corners[5]}, {corners[5], corners[6]}, {corners[6], corners[7]}, {corners[7], corners[4]},
    {corners[0], corners[4]}, {corners[1], corners[5]}, {corners[2], corners[6]}, {corners[3], corners[7]}};

CSGTreeDexelMesher::~CSGTreeDexelMesher() {}

CSGTreeDexelMesher::t_MeshPtr CSGTreeDexelMesher::makeMesh(t_CSGTreeHandle tree)
{
  CSGTree_mesh *leaf = tree.isNull() ? nullptr : dynamic_cast<CSGTree_mesh *>(tree.raw());
  if (leaf == nullptr) {
    throw LibOrn::Errors::Fatal("[CSGTreeDexelMesher] result is not a mesh");
  }
  return leaf->m_Mesh;
}

void CSGTreeDexelMesher::setBrushesCSGTree(t_CSGTreeHandle tree, int brush)
{
  // An explicit stack: scenes can be deep (long chains of booleans).
  std::vector<t_CSGTreeHandle> stack(1, tree);
  std::set<const CSGTree *> seen;
  while (!stack.empty()) {
    t_CSGTreeHandle node = stack.back();
    stack.pop_back();
    if (node.isNull() || !seen.insert(node.raw()).second) {
      continue;
    }
    if (CSGTree_brush *b = dynamic_cast<CSGTree_brush *>(node.raw())) {
      b->setBrush(brush);
    }
    // The children of a brush node are walked too, so brushes nested inside it are renumbered as
    // well.
    const int n = node->getNumChildren();
    for (int i = n - 1; i >= 0; --i) {
      stack.push_back(node->getChild(unsigned(i)));
    }
  }
}

CSGTreeDexelMesher::t_Edge CSGTreeDexelMesher::orient(t_Cell a, t_Cell b)
{
  const int delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  int c = 0;
  // For a = (3, 4, 5) and b = (2, 4, 5) the scan stops at x with -1, and the pair comes back as
  // (b, a).
  while (c < 2 && delta[c] == 0) {
    ++c;
  }
  if (c == 2) {
    orn_assert(delta[2] != 0);
  }
  return delta[c] < 0 ? t_Edge(b, a) : t_Edge(a, b);
}

float CSGTreeDexelMesher::stepProgress(int step)
{
  // Each listed step s gives 1 - 1/s, so step 4 gives 0.75.
  switch (step) {
  case 2:
    return 0.5f;
  case 3:
    return 0.6666667f;
  case 4:
    return 0.75f;
  case 5:
    return 0.8f;
  case 6:
    return 0.8333333f;
  default:
    return 0.0f;
  }
}
