// Cellular texture, Lloyd sums over the captured samples: one fragment per
// chunk gives every sample of the chunk the site the raster program would
// give it and adds the same 16.16 fixed-point terms, summed over runs of
// samples of one site before they reach the accumulation record.
//
// The candidates are the chunk's 27 neighbour sites less those that cannot
// be the nearest of any point of the chunk's box: a site whose distance to
// the box exceeds, by more than c_Margin, the farthest distance from the box
// of some other candidate.  c_Margin (unit-cube units) is far above the
// rounding of single-precision distances below 2, so a dropped site is
// strictly farther from every sample than a kept one; the kept ones stay in
// the search order, and the first of equal distances still wins.
//@include celltex_quad_vertex.glsl
//@fragment
#version 430 core
//@include celltex_levels.glsl
//@include celltex_site_lookup.glsl
//@include celltex_chunks.glsl

const float c_Margin = 1e-5;
layout(r32i) coherent uniform iimageBuffer u_AccumCenter;

// Adds the sums of one run of samples to the site's record.
void flush(int site, ivec4 a, ivec4 b, ivec3 c)
{
  int r = AccumCenterNumEntries * site;
  imageAtomicAdd(u_AccumCenter, r + 0, a.x);
  imageAtomicAdd(u_AccumCenter, r + 1, a.y);
  imageAtomicAdd(u_AccumCenter, r + 2, a.z);
  imageAtomicAdd(u_AccumCenter, r + 3, a.w);
  imageAtomicAdd(u_AccumCenter, r + 4, b.x);
  imageAtomicAdd(u_AccumCenter, r + 5, b.y);
  imageAtomicAdd(u_AccumCenter, r + 6, b.z);
  imageAtomicAdd(u_AccumCenter, r + 7, b.w);
  imageAtomicAdd(u_AccumCenter, r + 8, c.x);
  imageAtomicAdd(u_AccumCenter, r + 9, c.y);
  imageAtomicMax(u_AccumCenter, r + 10, c.z);
}

void main()
{
  int id, first, count;
  if (!fragmentChunk(id, first, count)) {
    return;
  }
  int r = ChunkCellsNumEntries * id;
  vec3 lo = vec3(intBitsToFloat(imageLoad(u_ChunkCells, r).x), intBitsToFloat(imageLoad(u_ChunkCells, r + 1).x),
                 intBitsToFloat(imageLoad(u_ChunkCells, r + 2).x));
  vec3 hi = vec3(intBitsToFloat(imageLoad(u_ChunkCells, r + 3).x), intBitsToFloat(imageLoad(u_ChunkCells, r + 4).x),
                 intBitsToFloat(imageLoad(u_ChunkCells, r + 5).x));
  // The candidates: the nearest any sample of the box can be to the site,
  // and the farthest.
  int site[27];
  vec3 pos[27];
  float near[27];
  float reach = 1e9;
  for (int n = 0; n < 27; ++n) {
    site[n] = imageLoad(u_ChunkCells, r + 6 + n).x;
    pos[n] = site[n] > 0 ? sitePosition(site[n]) : vec3(0.0);
    near[n] = length(max(max(lo - pos[n], pos[n] - hi), vec3(0.0)));
    if (site[n] > 0) {
      reach = min(reach, length(max(abs(pos[n] - lo), abs(pos[n] - hi))));
    }
  }
  int kept = 0;
  for (int n = 0; n < 27; ++n) {
    if (site[n] > 0 && near[n] <= reach + c_Margin) {
      site[kept] = site[n];
      pos[kept] = pos[n];
      ++kept;
    }
  }
  // Most samples of a chunk go to the site of its own cell (neighbour 13):
  // its sums are kept apart from the runs of samples of other sites.
  const float s = float(1 << BinaryShift);
  int own = imageLoad(u_ChunkCells, r + 6 + 13).x;
  ivec4 ownA = ivec4(0), ownB = ivec4(0);
  ivec3 ownC = ivec3(0);
  int current = 0;
  ivec4 a = ivec4(0), b = ivec4(0);
  ivec3 c = ivec3(0);
  for (int i = first; i < first + count; ++i) {
    vec3 p = sampleAt(i);
    float mind = 1e9;
    int mini = -1;
    for (int k = 0; k < kept; ++k) {
      float d = distance(p, pos[k]);
      if (d < mind) {
        mind = d;
        mini = k;
      }
    }
    if (mini < 0) {
      continue;
    }
    vec3 d = p - pos[mini];
    ivec4 ta = ivec4(int(p.x * s), int(p.y * s), int(p.z * s), 1);
    ivec4 tb = ivec4(int(d.x * d.x * s), int(d.y * d.y * s), int(d.z * d.z * s), int(d.x * d.y * s));
    ivec3 tc = ivec3(int(d.x * d.z * s), int(d.y * d.z * s), int(length(d) * s));
    if (site[mini] == own) {
      ownA += ta;
      ownB += tb;
      ownC = ivec3(ownC.xy + tc.xy, max(ownC.z, tc.z));
    } else {
      if (site[mini] != current) {
        if (current > 0) {
          flush(current, a, b, c);
        }
        current = site[mini];
        a = ivec4(0);
        b = ivec4(0);
        c = ivec3(0);
      }
      a += ta;
      b += tb;
      c = ivec3(c.xy + tc.xy, max(c.z, tc.z));
    }
  }
  if (current > 0) {
    flush(current, a, b, c);
  }
  if (ownA.w > 0) {
    flush(own, ownA, ownB, ownC);
  }
  o_PixColor = vec4(1.0);
}
