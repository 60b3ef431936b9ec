// Exemplar coordinates of the voxels of one level from their choices; a
// voxel without a valid choice gets (0, 0).
//@compute
#version 430 core

//@insert mathPiece
//@insert recordsPiece
//@insert planeLayerPiece
//@insert gridPiece
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
uniform int u_offset;
uniform int u_size;
uniform int u_resolution;
uniform vec2 u_textureScale;
Voxels2Buf(0);
VoxelStatesBuf(1);
PlanesBuf(4);
LayersBuf(5);
UVsBuf(6);
void main()
{
  int id = int(gl_GlobalInvocationID.x);
  if (id >= u_size) {
    return;
  }
  int g = u_offset + id;
  ivec2 c = voxelStates[g].choice;
  if (c.x < 0 || c.y < 0 || c.x >= planes.length() || c.y >= layers.length()) {
    uvs[g] = vec2(0.0);
    return;
  }
  uvs[g] = ProjectToPlaneLayer(IDToPosition(voxels[g].id, u_resolution), planes[c.x], layers[c.y], u_textureScale);
}
