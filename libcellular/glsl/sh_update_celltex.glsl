// Cellular texture, site update: one fragment per site turns its sums into
// the site record (mean position, normal of the least-squares plane of the
// samples, farthest sample).
//@include celltex_quad_vertex.glsl
//@fragment
#version 430 core
const int AccumCenterNumEntries = 11;
const int CentroidsNumEntries = 7;
const int BinaryShift = 16;
layout(r32f) writeonly uniform imageBuffer u_Centroids;
layout(r32i) readonly uniform iimageBuffer u_AccumCenter;
uniform int u_NumCentroids;
uniform float u_InvertScale;
uniform int u_ScreenWidth;
out vec4 o_PixColor;

float entry(int r, int k)
{
  return float(imageLoad(u_AccumCenter, r + k).x) / float(1 << BinaryShift);
}

void main()
{
  o_PixColor = vec4(1.0, 0.0, 0.0, 0.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  int id = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_ScreenWidth;
  if (id >= u_NumCentroids) {
    return;
  }
  int r = id * AccumCenterNumEntries;
  int totw = imageLoad(u_AccumCenter, r + 3).x;
  float rec[7] = float[7](0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  if (totw > 0) {
    vec3 ctr = vec3(entry(r, 0), entry(r, 1), entry(r, 2)) / float(totw);
    float xx = entry(r, 4), yy = entry(r, 5), zz = entry(r, 6);
    float xy = entry(r, 7), xz = entry(r, 8), yz = entry(r, 9);
    float det_x = yy * zz - yz * yz;
    float det_y = xx * zz - xz * xz;
    float det_z = xx * yy - xy * xy;
    float det_m = max(det_x, max(det_y, det_z));
    vec3 n;
    if (!(det_m > 0.0)) {
      // The samples span no plane (one sample, or all on a line).
      n = vec3(0.0, 0.0, 1.0);
    } else if (det_m == det_x) {
      n = vec3(1.0, (xz * yz - xy * zz) / det_x, (xy * yz - xz * yy) / det_x);
    } else if (det_m == det_y) {
      n = vec3((yz * xz - xy * zz) / det_y, 1.0, (xy * xz - yz * xx) / det_y);
    } else {
      n = vec3((yz * xy - xz * yy) / det_z, (xz * xy - yz * xx) / det_z, 1.0);
    }
    n = normalize(n);
    rec = float[7](ctr.x, ctr.y, ctr.z, n.x, n.y, n.z, entry(r, 10) * u_InvertScale);
  }
  for (int k = 0; k < CentroidsNumEntries; ++k) {
    imageStore(u_Centroids, id * CentroidsNumEntries + k, vec4(rec[k]));
  }
}
