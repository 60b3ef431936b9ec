// Cellular texture, chunks of captured samples: once after the capture, one
// fragment per chunk (a run of samples of one leaf cell, or a single sample
// of site 0) stores the box of its samples and the sites of the 27 leaf
// cells around the cell of its first sample, the candidates of the
// nearest-site search of every sample of the chunk.
//@include celltex_quad_vertex.glsl
//@fragment
#version 430 core
//@include celltex_levels.glsl
//@include celltex_site_lookup.glsl
//@include celltex_chunks.glsl

void main()
{
  int id, first, count;
  if (!fragmentChunk(id, first, count)) {
    return;
  }
  vec3 p0 = sampleAt(first);
  vec3 lo = p0, hi = p0;
  for (int n = 1; n < count; ++n) {
    vec3 p = sampleAt(first + n);
    lo = min(lo, p);
    hi = max(hi, p);
  }
  int r = ChunkCellsNumEntries * id;
  for (int k = 0; k < 3; ++k) {
    imageStore(u_ChunkCells, r + k, ivec4(floatBitsToInt(lo[k])));
    imageStore(u_ChunkCells, r + 3 + k, ivec4(floatBitsToInt(hi[k])));
  }
  int G = leafCells();
  ivec3 cell = ivec3(p0 * float(G));
  for (int n = 0; n < 27; ++n) {
    imageStore(u_ChunkCells, r + 6 + n, ivec4(max(neighbourSite(cell, n, G), 0)));
  }
  o_PixColor = vec4(1.0);
}
