// Cellular texture, Lloyd sums: every sample finds the nearest site among
// the leaf cells around its own and adds its position and second moments to
// that site's 16.16 fixed-point accumulation record.
//@include celltex_cell_stages.glsl
//@include celltex_site_lookup.glsl

layout(r32i) coherent uniform iimageBuffer u_AccumCenter;
void main()
{
  vec3 p;
  if (!shadedSample(p)) {
    return;
  }
  float mind = 1e9;
  int mini = -1;
  int G = leafCells();
  ivec3 cell = ivec3(p * float(G));
  for (int n = 0; n < 27; ++n) {
    int c = neighbourSite(cell, n, G);
    if (c > 0) {
      float d = distance(p, sitePosition(c));
      if (d < mind) {
        mind = d;
        mini = c;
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
