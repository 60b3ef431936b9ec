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
Voxels2Buf(0);
VoxelStatesBuf(1);
NeighborsBuf(3);
PlanesBuf(4);
LayersBuf(5);
VectorfieldBuf(7);

shared float costs[CANDIDATECOUNT];
shared int order[CANDIDATECOUNT];
shared ivec2 choices[CANDIDATECOUNT];

bool ValidChoice(ivec2 c) { return c.x >= 0 && c.y >= 0 && c.x < u_planeCount && c.y < u_layerCount; }
vec3 Colour(vec2 uv) { return textureLod(u_exemplar, uv, 0.0).rgb; }
float Fill(vec2 uv) { return textureLod(u_examplarFill, uv, 0.0).r; }

float CandidateCost(ivec2 cand, Voxel2 voxel, VoxelState state, int g, int n, int o)
{
  Plane P = planes[cand.x];
  Layer L = layers[cand.y];
  vec3 C = IDToPosition(voxel.id, u_resolution);
  vec2 uvC = ProjectToPlaneLayer(C, P, L, u_textureScale);
  vec3 colC = Colour(uvC);
  float fillC = Fill(uvC);
  vec2 f = uvC - floor(uvC);
  vec2 edge = 0.5 - abs(0.5 - f);
  float borderCost = (edge.x < u_borderSize || edge.y < u_borderSize) ? 1.0 : 0.0;
  float colourCost = 0.0;
  float distanceCost = 0.0;
  for (int j = 0; j < n; ++j) {
    int nj = neighbors[o + j];
    ivec2 cj = voxelStates[nj].choice;
    if (!ValidChoice(cj)) {
      colourCost += 1.0;
      distanceCost += 1.0;
      continue;
    }
    Plane Pj = planes[cj.x];
    Layer Lj = layers[cj.y];
    vec3 Cj = IDToPosition(voxels[nj].id, u_resolution);
    vec2 uvJC = ProjectToPlaneLayer(Cj, P, L, u_textureScale);
    vec2 uvCJ = ProjectToPlaneLayer(C, Pj, Lj, u_textureScale);
    vec2 uvJJ = ProjectToPlaneLayer(Cj, Pj, Lj, u_textureScale);
    colourCost += (LengthSquared(colC - Colour(uvCJ)) + LengthSquared(Colour(uvJC) - Colour(uvJJ))) / 6.0;
    distanceCost += (abs(fillC - Fill(uvCJ)) + abs(Fill(uvJC) - Fill(uvJJ))) / 2.0;
  }
  if (n > 0) {
    colourCost /= float(n);
    distanceCost /= float(n);
  }
  float normalCost = clamp(1.0 + dot(P.normal, voxel.normal), 0.0, 1.0);
  vec3 O = orientations[g];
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
  Voxel2 voxel = voxels[g];
  VoxelState state = voxelStates[g];
  if (IsFrozen(state.marker)) {
    return;
  }
  int n = neighbors[2 * g];
  int o = neighbors[2 * g + 1];
  ivec2 cand = ivec2(-1, -1);
  if (c < n) {
    cand = voxelStates[neighbors[o + c]].choice;
  } else if (c == n) {
    cand = state.choice;
  } else {
    uint seed = tea(state.randomSeed, uint(c));
    vec3 S = rndNormalDeviation(seed, voxel.normal, u_normalDeviationAngle);
    float maxDeviation = 1.0 - cos(u_normalDeviationAngle);
    float best = 2.0;
    int plane = -1;
    for (int i = 0; i < u_planeCount; ++i) {
      float deviation = 1.0 - dot(-planes[i].normal, voxel.normal);
      if (deviation <= maxDeviation) {
        float distance = 1.0 - dot(-planes[i].normal, S);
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
  float cost = ValidChoice(cand) ? CandidateCost(cand, voxel, state, g, n, o) : 1.0;

  // The lowest cost, the lowest candidate number among equal costs: a
  // pairwise reduction over (cost, number).
  costs[c] = cost;
  order[c] = c;
  choices[c] = cand;
  barrier();
  memoryBarrierShared();
  for (int stride = CANDIDATECOUNT / 2; stride > 0; stride /= 2) {
    if (c < stride) {
      int other = c + stride;
      if (costs[other] < costs[c] || (costs[other] == costs[c] && order[other] < order[c])) {
        costs[c] = costs[other];
        order[c] = order[other];
        choices[c] = choices[other];
      }
    }
    barrier();
    memoryBarrierShared();
  }
  if (c == 0) {
    lcg(state.randomSeed);
    state.choice = choices[0];
    voxelStates[g] = state;
  }
}
