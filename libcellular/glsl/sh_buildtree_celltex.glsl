// Cellular texture, tree insertion: every sample descends the two-level cell
// tree, claiming each cell it reaches with a compare-and-swap; the winner of
// an empty cell allocates its child node or, at the last level, a new site
// seeded at a pseudo-random point of the leaf cell, then publishes it and
// goes on down.
//@include celltex_cell_stages.glsl

uniform float u_RandomSeed;
layout(r32i) coherent volatile uniform iimageBuffer u_CentroidsTree;
layout(r32i) coherent uniform iimageBuffer u_NodeAllocator;
layout(r32i) coherent uniform iimageBuffer u_NextCentroid;
layout(r32i) coherent uniform iimageBuffer u_AccumCenter;

void main()
{
  vec3 p;
  if (!shadedSample(p)) {
    return;
  }
  if (any(lessThanEqual(p, vec3(0.0))) || any(greaterThanEqual(p, vec3(1.0)))) {
    return;
  }
  int rootSize = 1 << (3 * u_TreeNodeSizePow[0]);
  int ptr = 0;
  int lsize = 1 << u_TreeNodeSizePow[0];
  int l = 0;
  for (int iter = 0; iter < 1024 && l < u_MaxLevel; ++iter) {
    int pw = u_TreeNodeSizePow[l];
    int sz = u_TreeNodeSize[l];
    ivec3 c = ivec3(p * float(lsize)) % sz;
    int addr = ptr + c.x + (c.y << pw) + (c.z << (2 * pw));
    int child = imageAtomicCompSwap(u_CentroidsTree, addr, 0, 1);
    if (child == 0) {
      if (l < u_MaxLevel - 1) {
        int nodeSize = 1 << (3 * u_TreeNodeSizePow[l + 1]);
        int next = rootSize + imageAtomicAdd(u_NodeAllocator, 0, nodeSize);
        for (int k = 0; k < nodeSize; ++k) {
          imageStore(u_CentroidsTree, next + k, ivec4(0));
        }
        child = (next << 2) | 1;
      } else {
        int id = 1 + imageAtomicAdd(u_NextCentroid, 0, 1);
        float seed = u_RandomSeed;
        vec4 rnd = vec4(p.z + seed, p.y + seed, p.x + seed, p.x + p.y + p.z);
        for (int k = 0; k < 4; ++k) {
          rnd = vec4(fract(rnd.z * 1.3247 + rnd.y), fract(rnd.y * 7.13 + rnd.x), fract(rnd.w * 3.2137145 + rnd.z),
                     fract(rnd.y * 13.2137145 + rnd.w));
        }
        vec3 center = (floor(p * float(lsize)) + fract(rnd.xyz)) / float(lsize);
        int r = id * AccumCenterNumEntries;
        imageStore(u_AccumCenter, r + 0, ivec4(int(center.x * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 1, ivec4(int(center.y * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 2, ivec4(int(center.z * float(1 << BinaryShift))));
        imageStore(u_AccumCenter, r + 3, ivec4(1));
        for (int k = 4; k < AccumCenterNumEntries; ++k) {
          imageStore(u_AccumCenter, r + k, ivec4(0));
        }
        child = (id << 2) | 3;
      }
      memoryBarrier();
      imageAtomicExchange(u_CentroidsTree, addr, child);
    }
    // The winner descends at once with what it published.  A lane of a
    // software rasteriser that shades no sample has its memory operations
    // masked off: every compare-and-swap answers it 0, and were it to test
    // the cell again it would spin to the iteration cap, holding back its
    // whole batch of fragments.
    if (child > 1) {
      ptr = child >> 2;
      l = l + 1;
      if (l < u_MaxLevel) {
        lsize = lsize << u_TreeNodeSizePow[l];
      }
    }
  }
  o_PixColor = vec4(1.0);
}
