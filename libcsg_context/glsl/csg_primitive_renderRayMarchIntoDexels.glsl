// Ray-marches a voxel volume or an implicit solid through its box, one ray
// per pixel of the fragment-list buffer, voxel by voxel (3D DDA), refines
// every change between solid (value below u_SolidThreshold) and empty by
// bisection and inserts a fragment record at each crossing.  Drawn as the
// unit quad over the whole viewport.
//
// Insertion points: FragmentListLibrary, DexelAccess (csg_dexel_access.glsl,
// after the volume code), VolumeCode (defines
// float volume(vec3 uvw), uvw in [0,1]^3 over the box).  Switch Implicit:
// gradient normals (implicit solids) instead of neighbourhood normals
// (volumes).
//@vertex
//@insert CommonVertex
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
#pragma optionNV(unroll none)
//@insert CommonHeader
uniform vec3 u_VoxelRes;
uniform float u_SolidThreshold;
uniform sampler3D u_Voxels;
// explicit or implicit
//@insert VolumeCode
//@insert FragmentListLibrary
//@insert DexelAccess
uniform vec3 LightPos = vec3(0.0, 0.0, 1.0);
uniform int Id;
uniform int Brush;

// Voxel position v (voxel i spans [i, i+1)) <-> point of the leaf.
vec3 toVoxel(vec3 p) { return u_VoxelRes * (p - u_MinDomain) / (u_MaxDomain - u_MinDomain); }
vec3 toPoint(vec3 v) { return u_MinDomain + (u_MaxDomain - u_MinDomain) * v / u_VoxelRes; }
float valueAt(vec3 v) { return volume((v + vec3(0.5)) / u_VoxelRes); }

//@if Implicit
vec3 voxelNormal(vec3 v)
{
  // Gradient with a step of a quarter voxel.
  float g = volume(v / u_VoxelRes);
  return normalize(vec3(g - volume((v + vec3(0.25, 0.0, 0.0)) / u_VoxelRes),
                        g - volume((v + vec3(0.0, 0.25, 0.0)) / u_VoxelRes),
                        g - volume((v + vec3(0.0, 0.0, 0.25)) / u_VoxelRes)) / 0.25);
}
//@else
vec3 voxelNormal(vec3 v)
{
  // From the inside towards the outside of the 5^3 neighbourhood.
  vec3 o = vec3(0.0);
  vec3 ins = vec3(0.0);
  float no = 0.0;
  float ni = 0.0;
  for (int k = -2; k <= 2; ++k) {
    for (int j = -2; j <= 2; ++j) {
      for (int i = -2; i <= 2; ++i) {
        vec3 off = vec3(i, j, k);
        float f = volume((v + off + vec3(0.5)) / u_VoxelRes);
        if (f > u_SolidThreshold) {
          o += off;
          no += 1.0;
        } else {
          ins += off;
          ni += 1.0;
        }
      }
    }
  }
  return normalize(o / max(no, 1.0) - ins / max(ni, 1.0));
}
//@endif
vec3 objectNormal(vec3 p) { return voxelNormal(toVoxel(p)); }

//@insert Crossing

float march(vec3 origin, vec3 dir, float restart, float tmin, float tmax)
{
  g_Facing = u_FlipOrient;
  float t0 = max(tmin, restart);
  vec3 p = origin + t0 * dir;
  float threshold = u_SolidThreshold;
  vec3 s = (u_MaxDomain - u_MinDomain) / u_VoxelRes;
  vec3 ratio = s / max(s.x, max(s.y, s.z));
  vec3 d = normalize(dir / ratio);
  vec3 v = toVoxel(p);
  vec3 cell = floor(v);
  vec3 delta;
  vec3 stp;
  vec3 side;
  for (int a = 0; a < 3; ++a) {
    if (d[a] != 0.0) {
      float sg = sign(d[a]);
      delta[a] = 1.0 / abs(d[a]);
      stp[a] = sg;
      side[a] = (sg * (cell[a] - v[a]) + sg * 0.5 + 0.5) * delta[a];
    } else {
      side[a] = 1000000.0;
      delta[a] = 0.0;
      stp[a] = 0.0;
    }
  }
  vec3 vin = v;
  float valueIn = valueAt(vin);
  bool inside = false;
  if (valueIn < threshold) {
    inside = true;
    if (restart == 0.0) {
      insertCrossing(toPoint(vin));
    } else {
      g_Facing = 1u - g_Facing; // resuming inside: the entry was recorded before
    }
  }
  int budget = u_Progressive ? 8 : 4096;
  bool done = false;
  int i = 0;
  // Cell by cell to the next change between solid and empty, refined and
  // inserted out of the stepping: a software renderer runs the code of
  // every branch at every step of every ray, and the refinement and the
  // normal cost a dozen values and more.
  while (i < budget && !done) {
    bool crossed = false;
    vec3 l;
    vec3 r;
    for (; i < budget && !done && !crossed; ++i) {
      vec3 m;
      if (side.x < side.y && side.x <= side.z) {
        m = vec3(1.0, 0.0, 0.0);
      } else if (side.y < side.z && side.y <= side.x) {
        m = vec3(0.0, 1.0, 0.0);
      } else if (side.z < side.x && side.z <= side.y) {
        m = vec3(0.0, 0.0, 1.0);
      } else {
        m = vec3(1.0, 0.0, 0.0); // three-way tie: advance x rather than stall
      }
      vec3 vout = v + dot(side, m) * d;
      float valueOut = valueAt(vout);
      bool inBelow = valueIn < threshold;
      bool outBelow = valueOut < threshold;
      if (inBelow != outBelow) {
        crossed = true;
        l = inBelow ? vout : vin;
        r = inBelow ? vin : vout;
      }
      vin = vout;
      valueIn = valueOut;
      side += m * delta;
      cell += m * stp;
      for (int a = 0; a < 3; ++a) {
        if ((stp[a] < 0.0 && cell[a] < 0.0) || (stp[a] > 0.0 && cell[a] >= u_VoxelRes[a])) {
          done = true;
        }
      }
    }
    if (crossed) {
      for (int k = 0; k < 10; ++k) {
        vec3 c = (l + r) * 0.5;
        if (valueAt(c) >= threshold) {
          l = c;
        } else {
          r = c;
        }
      }
      insertCrossing(toPoint(l));
      inside = !inside;
    }
  }
  if (done) {
    if (inside) {
      insertCrossing(origin + tmax * dir); // closes the interval at the box exit
    }
    return 1000000.0;
  }
  if (inside && !u_Progressive) {
    // The single pass stopped at its cell budget: close the interval here
    // rather than leave it open behind.
    insertCrossing(toPoint(vin));
  }
  return dot(toPoint(vin) - origin, dir);
}

void main()
{
  o_PixColor = vec4(1.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  vec3 nearP;
  vec3 farP;
  pixelRay(nearP, farP);
  vec3 dir = normalize(farP - nearP);
  // Slab intersection with the box.
  vec3 inv = 1.0 / dir;
  vec3 t1 = (u_MinDomain - nearP) * inv;
  vec3 t2 = (u_MaxDomain - nearP) * inv;
  vec3 tlo = min(t1, t2);
  vec3 thi = max(t1, t2);
  float tmin = max(tlo.x, max(tlo.y, tlo.z));
  float tmax = min(thi.x, min(thi.y, thi.z));
  if (tmin > tmax) {
    tmin = 1.0;
    tmax = 0.0;
  }
  if (tmin > tmax + 0.5) {
    discard;
  }
  float restart = 0.0;
  uvec2 rec = uvec2(0u);
  if (u_Progressive) {
    rec = locatePrimitiveNfo(g_Pixel, u_DrawId);
    if (rec.x != 0u) {
      restart = uintBitsToFloat(rec.y);
    }
  }
  if (restart < tmax) {
    float reached = march(nearP, dir, restart, tmin, tmax);
    if (u_Progressive) {
      if (rec.x != 0u) {
        imageStore(u_Records, int(rec.x + 2u), uvec4(floatBitsToUint(reached)));
      } else {
        insertPrimitiveNfo(g_Pixel, u_DrawId, floatBitsToUint(reached));
      }
    }
  }
}
