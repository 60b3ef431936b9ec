// The half of optimize2's cost terms that does not depend on the candidate,
// once per neighbour of every voxel of a batch: three texels per position
// p of the neighbour lists, at 3 (p - u_tableBase):
//   0: the neighbour's cell centre, and 1 when its choice is valid (0 when
//      not: the other two texels are then left as they were);
//   1: colour (rgb) and fill (a) where the neighbour's choice maps the
//      voxel's own centre;
//   2: the same where it maps the neighbour's centre.
// llvmpipe reads storage and shared arrays lane by lane but textures with
// gathers, so optimize2 reads this table as a buffer texture, and both
// programs read the records they do not write as texels.
//@compute
#version 430 core

//@insert mathPiece
//@insert planeLayerPiece
//@insert recordsPiece
//@insert gridPiece
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
uniform int u_offset;
uniform int u_size;
uniform int u_tableBase;
uniform sampler2D u_exemplar;
uniform sampler2D u_examplarFill;
uniform samplerBuffer u_planeTable;
uniform samplerBuffer u_layerTable;
uniform isamplerBuffer u_voxelTable;
uniform isamplerBuffer u_stateTable;
uniform isamplerBuffer u_neighbourList;
uniform vec2 u_textureScale;
uniform int u_planeCount;
uniform int u_layerCount;
uniform int u_resolution;
layout(std430, binding = 8) writeonly buffer NeighbourTable { vec4 table[]; };

bool ValidChoice(ivec2 c) { return c.x >= 0 && c.y >= 0 && c.x < u_planeCount && c.y < u_layerCount; }
vec4 Sample(vec2 uv)
{
  return vec4(textureLod(u_exemplar, uv, 0.0).rgb, textureLod(u_examplarFill, uv, 0.0).r);
}

void main()
{
  int id = int(gl_GlobalInvocationID.x);
  if (id >= u_size) {
    return;
  }
  int g = u_offset + id;
  if (IsFrozen(StateTexel(u_stateTable, g).marker)) {
    return;
  }
  int n = NeighbourTexel(u_neighbourList, 2 * g);
  int o = NeighbourTexel(u_neighbourList, 2 * g + 1);
  vec3 C = IDToPosition(Voxel2Texel(u_voxelTable, g).id, u_resolution);
  for (int j = 0; j < n; ++j) {
    int nj = NeighbourTexel(u_neighbourList, o + j);
    ivec2 cj = StateTexel(u_stateTable, nj).choice;
    int t = 3 * (o + j - u_tableBase);
    if (!ValidChoice(cj)) {
      table[t] = vec4(0.0);
      continue;
    }
    Projection Qj = GetProjection(PlaneTexel(u_planeTable, cj.x), LayerTexel(u_layerTable, cj.y));
    vec3 Cj = IDToPosition(Voxel2Texel(u_voxelTable, nj).id, u_resolution);
    table[t] = vec4(Cj, 1.0);
    table[t + 1] = Sample(Project(C, Qj, u_textureScale));
    table[t + 2] = Sample(Project(Cj, Qj, u_textureScale));
  }
}
