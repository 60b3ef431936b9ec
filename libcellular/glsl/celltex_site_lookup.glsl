// Sites of the finished cell tree, for the fragment stages that read it
// (included after celltex_levels.glsl): the site owning a leaf cell, a
// site's position, and the sites of the 27 leaf cells around a cell in the
// order the nearest-site search visits them.
layout(r32f) readonly uniform imageBuffer u_Centroids;
layout(r32i) readonly uniform iimageBuffer u_CentroidsTree;

// The site of the leaf cell holding q, or -1.
int siteAt(vec3 q)
{
  int lsize = 1;
  int ptr = 0;
  for (int l = 0; l < u_MaxLevel; ++l) {
    int pw = u_TreeNodeSizePow[l];
    lsize = lsize << pw;
    ivec3 c = ivec3(q * float(lsize)) % u_TreeNodeSize[l];
    int addr = ptr + c.x + (c.y << pw) + (c.z << (2 * pw));
    int child = imageLoad(u_CentroidsTree, addr).x;
    if (child == 0) {
      return -1;
    }
    ptr = child >> 2;
    if ((child & 3) == 3) {
      return ptr;
    }
  }
  return -1;
}

vec3 sitePosition(int c)
{
  return vec3(imageLoad(u_Centroids, CentroidsNumEntries * c).x, imageLoad(u_Centroids, CentroidsNumEntries * c + 1).x,
              imageLoad(u_Centroids, CentroidsNumEntries * c + 2).x);
}

// Neighbour n (0 to 26: x fastest, then y, then z, offsets -1 to 1) of the
// leaf cell `cell` of a grid of G cells per axis: its site, or -1.  Cells
// past the grid wrap round (the truncation and the modulo of siteAt).
int neighbourSite(ivec3 cell, int n, int G)
{
  ivec3 o = ivec3(n % 3, (n / 3) % 3, n / 9) - ivec3(1);
  return siteAt((vec3(cell + o) + vec3(0.5)) / float(G));
}
