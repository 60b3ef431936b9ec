// The chunks of captured samples, for the programs that run one fragment
// per chunk (included after celltex_levels.glsl by sh_chunks_celltex.glsl
// and sh_accumulate_celltex.glsl).  A chunk is a run of samples of one leaf
// cell, or a single sample of site 0; its record in u_ChunkCells is the box
// of its samples (min x, y, z, max x, y, z as float bits) and the sites of
// the 27 leaf cells around its cell (0: none).
const int ChunkCellsNumEntries = 33; // as c_ChunkCellsEntries in LibCellTex.cpp
uniform int u_NumChunks;
uniform int u_Width;
layout(r32i) readonly uniform iimageBuffer u_Chunks; // first sample, number of samples
layout(r32f) readonly uniform imageBuffer u_Samples;
layout(r32i) uniform iimageBuffer u_ChunkCells;
out vec4 o_PixColor;

vec3 sampleAt(int i)
{
  return vec3(imageLoad(u_Samples, 3 * i).x, imageLoad(u_Samples, 3 * i + 1).x, imageLoad(u_Samples, 3 * i + 2).x);
}

// The chunk of this fragment (false past the last one) and its samples.
bool fragmentChunk(out int id, out int first, out int count)
{
  o_PixColor = vec4(0.0);
  id = int(gl_FragCoord.x) + int(gl_FragCoord.y) * u_Width;
  first = 0;
  count = 0;
  if (id >= u_NumChunks) {
    return false;
  }
  first = imageLoad(u_Chunks, 2 * id).x;
  count = imageLoad(u_Chunks, 2 * id + 1).x;
  return true;
}
