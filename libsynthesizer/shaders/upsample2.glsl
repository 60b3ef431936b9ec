// Copies each voxel's parent choice down to the voxel (frozen voxels keep theirs).
//@compute
#version 430 core

//@insert recordsPiece
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
uniform int u_offset;
uniform int u_size;
VoxelStatesBuf(1);
ParentsBuf(2);
void main()
{
  int id = int(gl_GlobalInvocationID.x);
  if (id >= u_size) {
    return;
  }
  int g = u_offset + id;
  int p = parents[g];
  if (p < 0) {
    return;
  }
  VoxelState parent = voxelStates[p];
  VoxelState state = voxelStates[g];
  if (IsFrozen(state.marker)) {
    return;
  }
  state.choice = parent.choice;
  voxelStates[g] = state;
}
