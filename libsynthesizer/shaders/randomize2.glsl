// Draws a new random choice for a random fraction of one level's voxels.
//@compute
#version 430 core

//@insert recordsPiece
//@insert mathPiece
//@insert randomPiece
//@insert planeLayerPiece
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
uniform float u_randomness;
uniform float u_normalDeviationAngle;
uniform int u_voxelOffset;
uniform int u_voxelCount;
uniform int u_planeCount;
uniform int u_layerCount;
Voxels2Buf(0);
VoxelStatesBuf(1);
PlanesBuf(4);
void main()
{
  int id = int(gl_GlobalInvocationID.x);
  if (id >= u_voxelCount) {
    return;
  }
  int g = u_voxelOffset + id;
  Voxel2 voxel = voxels[g];
  VoxelState state = voxelStates[g];
  if (IsFrozen(state.marker)) {
    return;
  }
  float x = rnd(state.randomSeed);
  if (x > u_randomness) {
    return;
  }
  vec3 S = rndNormalDeviation(state.randomSeed, voxel.normal, u_normalDeviationAngle);
  float maxDeviation = 1.0 - cos(u_normalDeviationAngle);
  float best = 5.0;
  int plane = -1;
  for (int i = 0; i < u_planeCount; ++i) {
    float distance = 1.0 - dot(-planes[i].normal, S);
    float deviation = 1.0 - dot(-planes[i].normal, voxel.normal);
    if (deviation <= maxDeviation) {
      distance *= 2.0;
    }
    if (distance < best) {
      best = distance;
      plane = i;
    }
  }
  if (plane >= 0 && u_layerCount > 0) {
    int layer = min(int(rnd(state.randomSeed) * float(u_layerCount)), u_layerCount - 1);
    state.choice = ivec2(plane, layer);
  } else {
    state.choice = ivec2(-1, -1);
  }
  voxelStates[g] = state;
}
