// The track pieces of the previewers, shared by the sphere program's
// vertex, geometry and fragment stages and the tube program's mesh and
// fragment stages (inserted where a stage's m_TrackCode stands).  A piece is
// the hull of two spheres joined by the cone tangent to both, cut by a top
// and a bottom plane for flattened beads.  The including stage declares the
// frustum uniforms (u_View, u_Projection, u_viewProj, u_InvViewProj,
// u_ZNear, u_ZFar, u_IsOrtho) first; a fragment stage also defines
// TRACK_FRAGMENT_STAGE and declares u_ResX, u_ResY, o_GBuffer[3] and
// gl_FragDepth.
//@compute
const float TRACK_PI = 3.14159265358979323846;
#define TRACK_INF uintBitsToFloat(0x7F800000u)

// The area of the circular segment of height k of a disk of radius rho.
float seg_area(float rho, float k)
{
  return rho * rho * acos((rho - k) / rho) - (rho - k) * sqrt(2.0 * rho * k - k * k);
}

// The radius of the disk that keeps the area pi r^2 once cut by two chords
// t above and below its centre, by bisection (at most 64 steps: in single
// precision a bracket beyond about 16 never narrows to 1e-6).
float disk_squashed_radius(float r, float t)
{
  float L = 0.0;
  float U = 10.0 * r;
  float A = TRACK_PI * r * r;
  for (int i = 0; i < 64 && abs(L - U) > 1e-6; ++i) {
    float m = (L + U) * 0.5;
    // Below t the segment is undefined: the bisection moves up.
    if (m > t && TRACK_PI * m * m - 2.0 * seg_area(m, m - t) > A) {
      U = m;
    } else {
      L = m;
    }
  }
  return U;
}

// The sphere of a bead (centre c, width d.x, height d.y; negative height:
// a round bead) and its cut heights above and below the centre, (-1, -1)
// for none.
void computeSphereAndHeights(vec3 c, vec2 d, out vec4 sphere, out vec2 heights)
{
  if (d.y < 0.0) {
    sphere = vec4(c, d.x * 0.5);
    heights = vec2(-1.0);
    return;
  }
  float r = sqrt(d.x * d.y / TRACK_PI);
  float t = d.y * 0.5;
  float R = disk_squashed_radius(r, t);
  R = max(min(R, 2.0 * r), 5e-3);
  sphere = vec4(c, R);
  heights = vec2(t, d.y - t);
}

// The top and bottom cut planes (normal, offset) of a piece; all zero for
// no cut (a round bead, or a vertical axis).  Inside: plane . (x, 1) <= 0.
void clipPlanes(vec4 s0, vec4 s1, vec2 h0, vec2 h1, out vec4 top, out vec4 bottom)
{
  top = vec4(0.0);
  bottom = vec4(0.0);
  if (h0.x == -1.0) {
    return;
  }
  vec3 c0 = s0.xyz, c1 = s1.xyz;
  vec3 u = c1 - c0;
  u = (u == vec3(0.0)) ? vec3(1.0, 0.0, 0.0) : normalize(u);
  vec3 v = vec3(0.0, 0.0, 1.0);
  vec3 k = cross(u, v);
  float x0 = h0.x < s0.w ? sqrt(s0.w * s0.w - h0.x * h0.x) : 0.0;
  float x1 = h1.x < s1.w ? sqrt(s1.w * s1.w - h1.x * h1.x) : 0.0;
  vec3 p0 = c0 - x0 * u + h0.x * v;
  vec3 p1 = c1 + x1 * u + h1.x * v;
  vec3 N = cross(k, p1 - p0);
  top = vec4(N, -dot(N, p0));
  x0 = h0.y < s0.w ? sqrt(s0.w * s0.w - h0.y * h0.y) : 0.0;
  x1 = h1.y < s1.w ? sqrt(s1.w * s1.w - h1.y * h1.y) : 0.0;
  p0 = c0 - x0 * u - h0.y * v;
  p1 = c1 + x1 * u - h1.y * v;
  N = cross(p1 - p0, k);
  bottom = vec4(N, -dot(N, p0));
}

float trackD(vec4 a, vec4 b) { return dot(a.xyz, b.xyz) - a.w * b.w; }

// Screen extent of a sphere in the frame rotated by rot (x and y ranges as
// (upper, lower)) and the normalized depth of its nearest point.
void sphereRanges(vec4 sphere, mat4 rot, out vec2 xr, out vec2 yr, out float depth)
{
  mat4 S = mat4(vec4(sphere.w, 0.0, 0.0, 0.0), vec4(0.0, sphere.w, 0.0, 0.0), vec4(0.0, 0.0, sphere.w, 0.0),
                vec4(sphere.xyz, 1.0));
  mat4 M = transpose(rot * u_viewProj * S); // columns of M are the rows wanted
  float A = trackD(M[3], M[3]);
  float B = trackD(M[0], M[3]);
  float C = trackD(M[0], M[0]);
  float s = sqrt(B * B - A * C);
  xr = vec2((B - s) / A, (B + s) / A);
  B = trackD(M[1], M[3]);
  C = trackD(M[1], M[1]);
  s = sqrt(B * B - A * C);
  yr = vec2((B - s) / A, (B + s) / A);
  if (u_IsOrtho) {
    B = trackD(M[2], M[3]);
    C = trackD(M[2], M[2]);
    s = sqrt(B * B - A * C);
    depth = min((B - s) / A, (B + s) / A);
  } else {
    float n = u_ZNear, f = u_ZFar;
    mat4 P = u_Projection;
    P[2][2] = n / (f - n);
    P[3][2] = n * f / (f - n);
    mat4 Mp = transpose(rot * P * u_View * S);
    float Ap = trackD(Mp[3], Mp[3]);
    B = trackD(Mp[2], Mp[3]);
    C = trackD(Mp[2], Mp[2]);
    s = sqrt(B * B - Ap * C);
    depth = 1.0 - 2.0 * max((B - s) / Ap, (B + s) / Ap);
  }
}

// The ray parameters where the ray (o, unit d) enters and leaves the hull
// of the spheres s0, s1 and their tangent cone; (1, 0) for a miss.
vec2 raySphereConeIntersection(vec3 o, vec3 d, vec4 s0, vec4 s1)
{
  float r0 = s0.w, r1 = s1.w;
  vec3 m0 = s0.xyz - o;
  vec3 u = s1.xyz - s0.xyz;
  float m0d = dot(m0, d);
  vec3 h0 = m0 - m0d * d;
  float du = dot(u, d);
  vec3 h01 = u - du * d;
  float m0u = dot(m0, u);
  float m00 = dot(m0, m0);
  float L2 = dot(u, u);
  float g = r1 - r0;
  float k = L2 - g * g;
  float W0 = r0 * r0;
  float Wg = r0 * g;
  float a = du * du - k;
  float b = k * m0d + Wg * du - du * m0u;
  float c = W0 * L2 - k * m00 - 2.0 * Wg * m0u + m0u * m0u;
  float delta0 = W0 - dot(h0, h0);
  float e = Wg - dot(h0, h01);
  float delta = k * (e * e - delta0 * (g * g - dot(h01, h01)));
  if (k > 0.0 && delta <= 0.0 && (c <= 0.0 || a < 0.0)) {
    return vec2(1.0, 0.0);
  }
  vec2 range;
  if (delta > 0.0 && k > 0.0) {
    float s = sqrt(delta);
    float q = b > 0.0 ? -b - s : -b + s;
    float tMain = c / q;
    float tSecond = delta != 0.0 ? c / (a * tMain) : tMain;
    range = b > 0.0 ? vec2(tMain, tSecond) : vec2(tSecond, tMain);
    if (a >= 0.0) {
      range = g * du > 0.0 ? vec2(range.x, TRACK_INF) : vec2(-TRACK_INF, range.y);
    }
  } else {
    range = k > 0.0 ? vec2(-TRACK_INF, TRACK_INF) : vec2(0.0);
  }
  vec2 tau = du * range - vec2(m0u);
  if (k <= 0.0) {
    tau = g > 0.0 ? vec2(TRACK_INF) : vec2(-TRACK_INF);
  }
  float b0 = -m0d;
  float m1d = m0d + du;
  vec3 h1 = h0 + h01;
  float b1 = -m1d;
  float delta1 = r1 * r1 - dot(h1, h1);
  float tauMin = -Wg, tauMax = L2 - g * r1;
  if ((delta > 0.0 && tau.x < tauMin && delta0 <= 0.0) || (delta > 0.0 && tau.x > tauMax && delta1 <= 0.0) ||
      (delta <= 0.0 && delta0 <= 0.0 && delta1 <= 0.0)) {
    return vec2(1.0, 0.0);
  }
  if (delta0 > 0.0) {
    float s0r = sqrt(delta0);
    if (tau.x < tauMin) {
      range.x = -b0 - s0r;
    }
    if (tau.y < tauMin) {
      range.y = -b0 + s0r;
    }
  }
  if (delta1 > 0.0) {
    float s1r = sqrt(delta1);
    if (tau.x > tauMax) {
      range.x = -b1 - s1r;
    }
    if (tau.y > tauMax) {
      range.y = -b1 + s1r;
    }
  }
  return range;
}

// The hull interval narrowed by the cut planes.
vec2 raySphereConeClipPlanesIntersections(vec3 o, vec3 d, vec4 s0, vec4 s1, vec4 top, vec4 bottom)
{
  vec2 t = raySphereConeIntersection(o, d, s0, s1);
  if (t.x > t.y + 0.5) {
    return t;
  }
  for (int i = 0; i < 2; ++i) {
    vec4 plane = i == 0 ? top : bottom;
    if (plane == vec4(0.0)) {
      continue;
    }
    float num = dot(plane, vec4(o, 1.0));
    float den = dot(plane.xyz, d);
    float tp = -num / den;
    if (den < 0.0) {
      t.x = max(t.x, tp);
    } else if (num < 0.0) {
      t.y = min(t.y, isinf(tp) ? TRACK_INF : tp);
    } else {
      t = vec2(1.0, 0.0);
    }
    if (i == 0 && t.x > t.y) {
      return t;
    }
  }
  return t;
}

#ifdef TRACK_FRAGMENT_STAGE
// The window depth of a linear depth fraction.
float perspectiveMapToDepth(float zi)
{
  float n = u_ZNear, f = u_ZFar;
  float ze = zi * (n - f) - n;
  float zn = ((f + n) + 2.0 * n * f / ze) / (f - n);
  return zn * 0.5 + 0.5;
}

float dexelZNorm(float z)
{
  float n = u_ZNear, f = u_ZFar;
  return clamp(1.0 - (z + n) / (f + n), 0.0, 1.0);
}

// Casts the pixel's ray against the piece and writes the G-buffer: colour
// and alpha, (1, 1, 1, depth value), the legend word exactly (low and high
// half as floats) and the surface's window depth.  Discards a miss.
void writeTrackPiece(vec4 s0, vec4 s1, vec4 top, vec4 bottom, vec3 c0, vec3 c1, uint ids, float alpha)
{
  float n = u_ZNear, f = u_ZFar;
  vec2 p = gl_FragCoord.xy / vec2(float(u_ResX), float(u_ResY)) * 2.0 - 1.0;
  vec3 o = (u_InvViewProj * vec4(p * n, -n, n)).xyz;
  vec3 e = (u_InvViewProj * vec4(p * f, f, f)).xyz;
  vec3 d = normalize(e - o);
  vec2 t = raySphereConeClipPlanesIntersections(o, d, s0, s1, top, bottom);
  if (t.x > t.y) {
    discard;
  }
  vec3 q;
  if (t.x > 0.0) {
    q = o + t.x * d;
  } else if (t.y > 0.0) {
    q = o;
  } else {
    discard;
  }
  vec3 u = s1.xyz - s0.xyz;
  float uu = dot(u, u);
  float h = uu > 0.0 ? clamp(dot(u, q - s0.xyz) / uu, 0.0, 1.0) : 0.0;
  float zc = (u_viewProj * vec4(q, 1.0)).z;
  float zi = 1.0 - dexelZNorm(zc);
  float zw = u_IsOrtho ? zi : perspectiveMapToDepth(zi);
  o_GBuffer[0] = vec4(mix(c0, c1, h), alpha);
  o_GBuffer[1] = vec4(1.0, 1.0, 1.0, zi);
  o_GBuffer[2] = vec4(float(ids & 0xFFFFu), float(ids >> 16u), 0.0, 1.0);
  gl_FragDepth = zw;
}
#endif
