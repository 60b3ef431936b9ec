// Inserts every rasterized fragment of the caller's geometry into the
// fragment lists.  Current between Staxelizer::beginRasterization and
// endRasterization.
//@vertex
#version 430 core
in vec4 mvf_vertex;
in vec3 mvf_normal; // declared for the attribute layout, not read
uniform mat4 u_Model;
uniform mat4 u_View;
uniform mat4 u_Projection;
uniform vec4 u_Clip0;
uniform vec4 u_Clip1;
uniform vec4 u_Clip2;
uniform vec4 u_Clip3;
out vec4 v_Pos;
out vec3 v_View;
out vec3 v_Vertex;
void main()
{
  vec4 world = u_Model * mvf_vertex;
  vec4 view = u_View * world;
  v_Vertex = world.xyz;
  v_View = view.xyz;
  v_Pos = u_Projection * view;
  gl_Position = v_Pos;
  // Clip planes are given in the space after the model matrix.
  gl_ClipDistance[0] = dot(u_Clip0, vec4(v_Vertex, 1.0));
  gl_ClipDistance[1] = dot(u_Clip1, vec4(v_Vertex, 1.0));
  gl_ClipDistance[2] = dot(u_Clip2, vec4(v_Vertex, 1.0));
  gl_ClipDistance[3] = dot(u_Clip3, vec4(v_Vertex, 1.0));
}
//@fragment
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
#extension GL_ARB_gpu_shader5 : enable
layout(early_fragment_tests) in;
in vec4 v_Pos;
in vec3 v_View;
in vec3 v_Vertex;
out vec4 o_PixColor;
uniform float u_ZNear;
uniform float u_ZFar;
uniform uint u_FlipOrient;
// 1: lists in no order (pushFragment), sorted by their reader.
uniform uint u_PushOnly;
#define COHERENT_UIMAGE coherent uimageBuffer
uniform uint V;
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
//@insert FragmentListLibrary
// Claims of pushFragment.  A fragment counts on the counter of its 64-pixel
// bin (PUSH_COUNTERS of them, counter i at word 16 i of u_PushClaims, a
// cache line each), bins side by side and one above the other counting on
// different ones: a software renderer hands whole bins to its threads, so
// that threads seldom meet on one counter, where all of them on the single
// insert counter wait for each other at every fragment.  The table's
// records go in chunks of PUSH_CHUNK, numbered from 1 by the chunk counter
// (word PUSH_GLOBAL): the c-th claim of counter i lies in the chunk that
// entry c / PUSH_CHUNK of counter i's row of the chunk table (from word
// PUSH_TABLE, one row of u_MaxFragments / PUSH_CHUNK entries per counter)
// names, which the first claim of each chunk takes.  No claim waits for
// another.  The records of a bin so lie together, in the order it was
// drawn, as a reader of the lists row by row finds them.
// These constants go with Staxelizer's c_Push*.
layout(r32ui) uniform COHERENT_UIMAGE u_PushClaims;
const uint PUSH_COUNTERS = 16u;
const uint PUSH_CHUNK = 256u;
const uint PUSH_GLOBAL = 256u;
const uint PUSH_TABLE = 272u;
uint claimPushRecord(uvec2 pixel)
{
  if (pixel.x >= FL_W || pixel.y >= FL_H) {
    raiseInterrupted();
    return 0u;
  }
  uint i = ((pixel.x >> 6) + 4u * (pixel.y >> 6)) & (PUSH_COUNTERS - 1u);
  uint c = imageAtomicAdd(u_PushClaims, int(16u * i), 1u);
  uint chunks = u_MaxFragments / PUSH_CHUNK;
  uint k = c / PUSH_CHUNK;
  if (k >= chunks) {
    raiseInterrupted();
    return 0u;
  }
  uint entry = PUSH_TABLE + i * chunks + k;
  uint g = 0u;
  if (c % PUSH_CHUNK == 0u) {
    g = imageAtomicAdd(u_PushClaims, int(PUSH_GLOBAL), 1u) + 1u;
    imageAtomicExchange(u_PushClaims, int(entry), g);
  }
  memoryBarrierImage();
  if (g == 0u) {
    g = imageLoad(u_PushClaims, int(entry)).x;
  }
  if (g == 0u) {
    // The chunk's first claim, in another thread, has not named it yet:
    // a chunk of this claim's own, unless one was named meanwhile.  Each
    // chunk serves one entry, each claim its own place in it, so that the
    // claims of an entry split between two chunks never meet.
    uint fresh = imageAtomicAdd(u_PushClaims, int(PUSH_GLOBAL), 1u) + 1u;
    uint found = imageAtomicCompSwap(u_PushClaims, int(entry), 0u, fresh);
    g = found == 0u ? fresh : found;
  }
  if (g == 0u || g > chunks) {
    raiseInterrupted();
    return 0u;
  }
  return 2u * FL_W * FL_H + 3u * ((g - 1u) * PUSH_CHUNK + c % PUSH_CHUNK);
}
// Pushes one fragment at the head of pixel key.xy's list, in no order, for
// a table whose reader sorts each list itself (the slicer's resolve on the
// processor): one exchange where the sorted insertion walks the list and
// retries.  Pushes land in reverse order of arrival.  1 when linked; 0 (and
// the flag raised) when refused.
int pushFragment(uvec3 key, uint facing, uint data)
{
  uint q = min(key.z, MAX_DEPTH - 1u);
  uint r = claimPushRecord(key.xy);
  if (r == 0u) {
    return 0;
  }
  imageStore(u_Records, int(r + 1u), uvec4((q << 1) + facing));
  imageStore(u_Records, int(r + 2u), uvec4(data));
  uint old = imageAtomicExchange(u_Records, int(key.x + key.y * FL_W), r);
  imageStore(u_Records, int(r), uvec4(old));
  return 1;
}
// ---- data hook: uint computeData(uint facing) ----
//@insert StaxelDataCode
void main()
{
  o_PixColor = vec4(0.0);
  uint f = gl_FrontFacing ? 1u - u_FlipOrient : u_FlipOrient;
  uint data = computeData(f);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  o_PixColor = vec4(0.0, 1.0, 0.0, 0.0);
  vec2 p = v_Pos.xy / v_Pos.w;
  uint x = uint((p.x * 0.5 + 0.5) * float(V));
  uint y = uint((p.y * 0.5 + 0.5) * float(V));
  float t = (v_Pos.z + u_ZNear) / (u_ZFar + u_ZNear);
  // Beyond the far distance (1 - t) is negative: such fragments get q = 0.
  uint q = uint(max(0.0, (1.0 - t) * 16777215.0));
  int linked = u_PushOnly != 0u ? pushFragment(uvec3(x, y, q), f, data) : insertFragment(uvec3(x, y, q), f, data);
  if (linked == 0) {
    o_PixColor = vec4(1.0, 0.0, 0.0, 0.0);
  }
}
