// One best-of-candidates step for every voxel of a batch: one work group per
// voxel, one invocation per candidate (the neighbours' choices, the voxel's
// own, then random ones inside the normal cone).  The cheapest candidate
// wins, the lowest candidate number among equal costs.  Candidates and
// neighbours without a valid choice cost the most (1) and are never used to
// read the plane and layer arrays.
//@compute
#version 430 core
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;

//@insert mathPiece
//@insert planeLayerPiece
//@insert recordsPiece
//@insert gridPiece
//@insert randomPiece
#define CANDIDATECOUNT 128
#define NEIGHBORHOODSIZE 5
#define MAX_NEIGHBORHOOD 125
uniform int u_offset;
uniform int u_size;
uniform sampler2D u_exemplar;
uniform sampler2D u_examplarFill;
uniform samplerBuffer u_planeTable;
uniform samplerBuffer u_layerTable;
uniform samplerBuffer u_neighbourTable;
uniform isamplerBuffer u_voxelTable;
uniform isamplerBuffer u_stateTable;
uniform isamplerBuffer u_neighbourList;
uniform samplerBuffer u_orientationTable;
uniform int u_tableBase;
uniform vec2 u_textureScale;
uniform int u_planeCount;
uniform int u_layerCount;
uniform int u_resolution;
uniform float u_normalDeviationAngle;
uniform float u_colorImpact;
uniform float u_featureDistanceImpact;
uniform float u_normalImpact;
uniform float u_histogramImpact;
uniform float u_borderImpact;
uniform float u_orientationImpact;
uniform float u_borderSize;
VoxelStatesBuf(1);

#define SCANNERS 8
shared float costs[CANDIDATECOUNT];
shared ivec2 choices[CANDIDATECOUNT];
shared float scanCosts[SCANNERS];
shared int scanAt[SCANNERS];

bool ValidChoice(ivec2 c) { return c.x >= 0 && c.y >= 0 && c.x < u_planeCount && c.y < u_layerCount; }
vec3 Colour(vec2 uv) { return textureLod(u_exemplar, uv, 0.0).rgb; }
float Fill(vec2 uv) { return textureLod(u_examplarFill, uv, 0.0).r; }

// The candidate-independent half of the neighbour terms comes from the
// table of sampleNeighbours (neighbour centre and validity, samples CJ and
// JJ).  Everything the groups only read is read as texels of buffer
// textures over the blocks: llvmpipe gathers texels, where it reads storage
// arrays lane by lane; only the state of the group's voxel is written.
float CandidateCost(ivec2 cand, Voxel2 voxel, VoxelState state, int g, int n, int o, vec3 C)
{
  Plane P = PlaneTexel(u_planeTable, cand.x);
  Layer L = LayerTexel(u_layerTable, cand.y);
  Projection Q = GetProjection(P, L);
  vec2 uvC = Project(C, Q, u_textureScale);
  vec3 colC = Colour(uvC);
  float fillC = Fill(uvC);
  vec2 f = uvC - floor(uvC);
  vec2 edge = 0.5 - abs(0.5 - f);
  float borderCost = (edge.x < u_borderSize || edge.y < u_borderSize) ? 1.0 : 0.0;
  float colourCost = 0.0;
  float distanceCost = 0.0;
  int t = 3 * (o - u_tableBase);
  for (int j = 0; j < n; ++j, t += 3) {
    vec4 Cj = texelFetch(u_neighbourTable, t);
    if (Cj.w == 0.0) {
      colourCost += 1.0;
      distanceCost += 1.0;
      continue;
    }
    vec2 uvJC = Project(Cj.xyz, Q, u_textureScale);
    vec4 CJ = texelFetch(u_neighbourTable, t + 1);
    vec4 JJ = texelFetch(u_neighbourTable, t + 2);
    colourCost += (LengthSquared(colC - CJ.rgb) + LengthSquared(Colour(uvJC) - JJ.rgb)) / 6.0;
    distanceCost += (abs(fillC - CJ.a) + abs(Fill(uvJC) - JJ.a)) / 2.0;
  }
  if (n > 0) {
    colourCost /= float(n);
    distanceCost /= float(n);
  }
  float normalCost = clamp(1.0 + dot(P.normal, voxel.normal), 0.0, 1.0);
  vec3 O = texelFetch(u_orientationTable, g).xyz;
  vec3 T = Rotate3D(GetOrthogonalVector(P.normal), P.normal, L.rotationAngle);
  float orientationCost = (dot(O, T) + 1.0) / 2.0;
  int mode = GetMode(state.marker);
  float markerCost = mode == 1 ? min(1.0 - fillC, 0.0) : 1.0;
  bool solid = fillC >= 0.5;
  if (mode == 2 && solid != IsSolid(state.marker)) {
    return 1.0;
  }
  return clamp(u_colorImpact * colourCost + u_featureDistanceImpact * distanceCost + u_normalImpact * normalCost +
                   u_borderImpact * borderCost + u_orientationImpact * orientationCost +
                   u_histogramImpact * markerCost,
               0.0, 1.0);
}

void main()
{
  int v = int(gl_WorkGroupID.x + gl_NumWorkGroups.x * (gl_WorkGroupID.y + gl_NumWorkGroups.y * gl_WorkGroupID.z));
  int c = int(gl_LocalInvocationIndex);
  if (v >= u_size) {
    return;
  }
  int g = u_offset + v;
  Voxel2 voxel = Voxel2Texel(u_voxelTable, g);
  VoxelState state = StateTexel(u_stateTable, g);
  if (IsFrozen(state.marker)) {
    return;
  }
  int n = NeighbourTexel(u_neighbourList, 2 * g);
  int o = NeighbourTexel(u_neighbourList, 2 * g + 1);
  vec3 C = IDToPosition(voxel.id, u_resolution);
  ivec2 cand = ivec2(-1, -1);
  if (c < n) {
    cand = StateTexel(u_stateTable, NeighbourTexel(u_neighbourList, o + c)).choice;
  } else if (c == n) {
    cand = state.choice;
  } else {
    uint seed = tea(state.randomSeed, uint(c));
    vec3 S = rndNormalDeviation(seed, voxel.normal, u_normalDeviationAngle);
    float maxDeviation = 1.0 - cos(u_normalDeviationAngle);
    float best = 2.0;
    int plane = -1;
    for (int i = 0; i < u_planeCount; ++i) {
      vec3 normal = PlaneTexel(u_planeTable, i).normal;
      float deviation = 1.0 - dot(-normal, voxel.normal);
      if (deviation <= maxDeviation) {
        float distance = 1.0 - dot(-normal, S);
        if (distance < best) {
          best = distance;
          plane = i;
        }
      }
    }
    if (plane >= 0 && u_layerCount > 0) {
      cand = ivec2(plane, int(float(u_layerCount) * rnd(seed)) % u_layerCount);
    }
  }
  float cost = ValidChoice(cand) ? CandidateCost(cand, voxel, state, g, n, o, C) : 1.0;

  // The lowest cost, the lowest candidate number among equal costs.  A
  // pairwise reduction in shared memory costs llvmpipe far more (it reads
  // and writes shared arrays lane by lane, in every step): invocations 0 to
  // 7 each scan every eighth candidate upwards, keeping the first of equal
  // costs, and invocation 0 takes the best of their eight.
  costs[c] = cost;
  choices[c] = cand;
  barrier();
  memoryBarrierShared();
  if (c < SCANNERS) {
    float best = costs[c];
    int at = c;
    for (int i = c + SCANNERS; i < CANDIDATECOUNT; i += SCANNERS) {
      float x = costs[i];
      if (x < best) {
        best = x;
        at = i;
      }
    }
    scanCosts[c] = best;
    scanAt[c] = at;
  }
  barrier();
  memoryBarrierShared();
  if (c == 0) {
    float best = scanCosts[0];
    int at = scanAt[0];
    for (int k = 1; k < SCANNERS; ++k) {
      float x = scanCosts[k];
      int a = scanAt[k];
      if (x < best || (x == best && a < at)) {
        best = x;
        at = a;
      }
    }
    lcg(state.randomSeed);
    state.choice = choices[at];
    voxelStates[g] = state;
  }
}
