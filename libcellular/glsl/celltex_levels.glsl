// The record layouts and the level tables of the cellular texture, for the
// fragment stages (included by celltex_cell_stages.glsl and by the programs
// over the captured samples).
const int AccumCenterNumEntries = 11;
const int CentroidsNumEntries = 7;
const int BinaryShift = 16;
uniform int u_MaxLevel;
uniform int u_TreeNodeSize[16];
uniform int u_TreeNodeSizePow[16];

// Leaf cells per axis over the unit cube.
int leafCells()
{
  int G = 1;
  for (int l = 0; l < u_MaxLevel; ++l) {
    G *= u_TreeNodeSize[l];
  }
  return G;
}
