// Surface voxel extraction: every fragment claims the grid cell under its
// object-space position; the first claim appends the cell to the voxel list.
// Claims past the list's capacity are counted but not stored, so the host
// sees the overflow in the counter.
//@vertex
#version 430 core
uniform mat4 u_ModelView;
uniform mat4 u_Projection;
layout(location = 0) in vec4 mvf_vertex;
layout(location = 2) in vec4 mvf_normal;
out vec3 objectSpacePosition;
out vec3 objectSpaceNormal;
void main()
{
  gl_Position = u_Projection * u_ModelView * mvf_vertex;
  objectSpacePosition = mvf_vertex.xyz;
  objectSpaceNormal = mvf_normal.xyz;
}
//@fragment
#version 430 core


//@insert volumePiece
//@insert voxelPiece
layout(binding = 0, offset = 0) uniform atomic_uint u_voxelCounter;
uniform int u_resolution;
// Records the voxel list holds (MAX_POINTCOUNT unless the host says fewer).
uniform int u_capacity;
in vec3 objectSpacePosition;
in vec3 objectSpaceNormal;
out vec4 o_PixColor;
VoxelListBuf(0) voxelList;
VolumeBuf(1) volume;

void InsertVoxelToList(uint listIdx, ivec3 voxel, vec3 normal)
{
  Voxel v;
  v.position = vec4((vec3(voxel) + 0.5) / float(u_resolution), 1.0);
  v.normal = vec4(normalize(normal), 0.0);
  StoreVoxel(voxelList, listIdx, v);
}

void main()
{
  ivec3 voxel = clamp(ivec3(floor(objectSpacePosition * float(u_resolution))), ivec3(0), ivec3(u_resolution - 1));
  int voxelIdx = XYZToIndex(voxel, u_resolution);
  int voxelContent = atomicCompSwap(volume.voxels[voxelIdx], -1, 0);
  if (voxelContent == -1) {
    uint listIdx = atomicCounterIncrement(u_voxelCounter);
    volume.voxels[voxelIdx] = int(listIdx);
    if (listIdx < uint(u_capacity)) {
      InsertVoxelToList(listIdx, voxel, objectSpaceNormal);
    }
    o_PixColor = vec4(1.0, 0.0, 0.0, 1.0);
  } else {
    o_PixColor = vec4(0.0, 1.0, 0.0, 1.0);
  }
}
