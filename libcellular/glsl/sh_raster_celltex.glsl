// Cellular texture, Lloyd sums: every sample finds the nearest site among
// the leaf cells around its own and adds its position and second moments to
// that site's 16.16 fixed-point accumulation record.
//@include celltex_cell_stages.glsl

layout(r32i) coherent uniform iimageBuffer u_AccumCenter;
layout(r32f) readonly uniform imageBuffer u_Centroids;
layout(r32i) readonly uniform iimageBuffer u_CentroidsTree;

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

void main()
{
  o_PixColor = vec4(0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec3 p;
  if (!samplePosition(p)) {
    discard;
  }
  float mind = 1e9;
  int mini = -1;
  int G = 1;
  for (int l = 0; l < u_MaxLevel; ++l) {
    G *= u_TreeNodeSize[l];
  }
  ivec3 cell = ivec3(p * float(G));
  for (int k = -1; k <= 1; ++k) {
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        vec3 q = (vec3(cell + ivec3(i, j, k)) + vec3(0.5)) / float(G);
        int c = siteAt(q);
        if (c > 0) {
          float d = distance(p, sitePosition(c));
          if (d < mind) {
            mind = d;
            mini = c;
          }
        }
      }
    }
  }
  o_PixColor = vec4(p, 1.0);
  if (mini > -1) {
    const float s = float(1 << BinaryShift);
    int r = AccumCenterNumEntries * mini;
    imageAtomicAdd(u_AccumCenter, r + 0, int(p.x * s));
    imageAtomicAdd(u_AccumCenter, r + 1, int(p.y * s));
    imageAtomicAdd(u_AccumCenter, r + 2, int(p.z * s));
    imageAtomicAdd(u_AccumCenter, r + 3, 1);
    vec3 d = p - sitePosition(mini);
    imageAtomicAdd(u_AccumCenter, r + 4, int(d.x * d.x * s));
    imageAtomicAdd(u_AccumCenter, r + 5, int(d.y * d.y * s));
    imageAtomicAdd(u_AccumCenter, r + 6, int(d.z * d.z * s));
    imageAtomicAdd(u_AccumCenter, r + 7, int(d.x * d.y * s));
    imageAtomicAdd(u_AccumCenter, r + 8, int(d.x * d.z * s));
    imageAtomicAdd(u_AccumCenter, r + 9, int(d.y * d.z * s));
    imageAtomicMax(u_AccumCenter, r + 10, int(length(d) * s));
  }
}
