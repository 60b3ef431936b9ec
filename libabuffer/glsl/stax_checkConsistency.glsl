// Checks the shape of every pixel's fragment list and counts the problems
// selected by u_CheckFlags into u_NumErrors (at most one per pixel and
// problem kind):
//   1 EvenNumberOfFragments             the list has an odd length
//   2 IncreasingOrEqualZ                a fragment is not strictly farther
//                                       than its predecessor
//   4 FirstFragmentInListIsFrontFacing  the first fragment is back facing
//   8 AlternatingFrontFacingBackFacing  facings do not alternate
//@vertex
#version 430 core
in vec4 mvf_vertex;
uniform mat4 u_Projection;
out vec4 u_Pos;
void main()
{
  u_Pos = mvf_vertex;
  gl_Position = u_Projection * mvf_vertex;
}
//@fragment
#version 430 core
in vec4 u_Pos;
out vec4 o_PixColor;
#define COHERENT_UIMAGE coherent uimageBuffer
uniform uint V;
layout(r32ui) uniform COHERENT_UIMAGE u_Records;
layout(binding = 0, offset = 0) uniform atomic_uint u_NumInserted;
uniform uint u_MaxFragments;
layout(r32ui) uniform COHERENT_UIMAGE u_Interrupted;
uniform int u_CheckFlags;
layout(binding = 1, offset = 0) uniform atomic_uint u_NumErrors;
//@insert FragmentListLibrary

// ---- fragment API ----
struct fragmentCoord
{
  vec2 pos;    // pixel position in [0, 1]^2
  uint fdepth; // quantized depth q
};

vec3 fragmentCoord_getViewCoord(fragmentCoord c)
{
  return vec3(c.pos, 1.0 - float(c.fdepth) / 16777216.0);
}

struct fragment
{
  fragmentCoord coord;
  uint facing;
  uint data;
};

// ---- checks ----
const int EvenNumberOfFragments = 1;
const int IncreasingOrEqualZ = 2;
const int FirstFragmentInListIsFrontFacing = 4;
const int AlternatingFrontFacingBackFacing = 8;

float g_PrevZ = -1.0;
uint g_FirstFacing = 0u;
int g_Index = 0;
int g_Problems = 0;

void aBuffer_processFragment(fragment f)
{
  float z = fragmentCoord_getViewCoord(f.coord).z;
  if (g_Index == 0) {
    g_FirstFacing = f.facing;
    if (f.facing != 1u) {
      g_Problems |= FirstFragmentInListIsFrontFacing;
    }
  } else {
    if (z <= g_PrevZ) {
      g_Problems |= IncreasingOrEqualZ;
    }
    uint expected = (g_Index % 2 == 0) ? g_FirstFacing : 1u - g_FirstFacing;
    if (f.facing != expected) {
      g_Problems |= AlternatingFrontFacingBackFacing;
    }
  }
  g_PrevZ = z;
  ++g_Index;
}

void aBuffer_postProcess(int count)
{
  if ((count % 2) == 1) {
    g_Problems |= EvenNumberOfFragments;
  }
  int found = g_Problems & u_CheckFlags;
  for (int bit = 1; bit <= 8; bit *= 2) {
    if ((found & bit) != 0) {
      atomicCounterIncrement(u_NumErrors);
    }
  }
}

void main()
{
  o_PixColor = vec4(0.0, 0.0, 0.0, 1.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  uvec2 ij = uvec2(gl_FragCoord.xy);
  uint depth;
  uint facing;
  uint data;
  int count = 0;
  FORALL_FRAGMENTS(ij, depth, facing, data)
    fragment f;
    f.coord.pos = (vec2(ij) + vec2(0.5)) / float(V);
    f.coord.fdepth = depth;
    f.facing = facing;
    f.data = data;
    aBuffer_processFragment(f);
    ++count;
  FORALL_FRAGMENTS_END
  aBuffer_postProcess(count);
}
