// Cellular texture, sample capture: after the build every sample finds the
// site of its leaf cell (site 0 stands for a sample outside the tree's cube
// or in a cell the build left without site) and, in the counting draw
// (u_Store 0), counts itself there; in the storing draw (u_Store 1) it takes
// the next slot of that site's range and stores its unit-cube position, the
// very float the raster program computes, so that the relaxation steps read
// the samples grouped by leaf cell instead of drawing them again.
//@include celltex_cell_stages.glsl
//@include celltex_site_lookup.glsl

uniform int u_Store;
// Per site: its number of samples, or the next free slot of its range.
layout(r32i) coherent uniform iimageBuffer u_SiteSlots;
layout(r32f) writeonly uniform imageBuffer u_Samples;

void main()
{
  vec3 p;
  if (!shadedSample(p)) {
    return;
  }
  int site = 0;
  if (!(any(lessThanEqual(p, vec3(0.0))) || any(greaterThanEqual(p, vec3(1.0))))) {
    site = max(siteAt(p), 0);
  }
  int slot = imageAtomicAdd(u_SiteSlots, site, 1);
  if (u_Store != 0) {
    imageStore(u_Samples, 3 * slot, vec4(p.x));
    imageStore(u_Samples, 3 * slot + 1, vec4(p.y));
    imageStore(u_Samples, 3 * slot + 2, vec4(p.z));
  }
  o_PixColor = vec4(1.0);
}
