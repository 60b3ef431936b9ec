// Every fragment of the table as a 3D point in the scene's own coordinates:
// pixel (x, y) at depth d maps to the processing box [u_XMin, u_XMax] x
// [u_YMin, u_YMax] x [u_ZMin, u_ZMax] (x, y at the pixel's low corner),
// then through u_Transform (the inverse of the buffer's model matrix).
// Slots come from u_NumFrags, which counts every fragment visited; only the
// first u_MaxNumFrags points are stored, three floats each.
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
#define WRITEONLY_IMAGEBUFFER writeonly imageBuffer
layout(r32f) uniform WRITEONLY_IMAGEBUFFER u_Destination;
uniform float u_XMin;
uniform float u_YMin;
uniform float u_ZMin;
uniform float u_XMax;
uniform float u_YMax;
uniform float u_ZMax;
uniform int u_ZRes;
uniform int u_MaxNumFrags;
uniform mat4 u_Transform;
layout(binding = 1, offset = 0) uniform atomic_uint u_NumFrags;
out vec4 o_PixColor;
void main()
{
  o_PixColor = vec4(1.0);
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  uvec2 key = uvec2((u_Pos.xy * 0.5 + 0.5) * float(V));
  uint d;
  uint facing;
  uint data;
  FORALL_FRAGMENTS(key, d, facing, data)
    float z = 1.0 - float(d) / float(MAX_DEPTH - 1u);
    uint p = atomicCounterIncrement(u_NumFrags);
    if (p < uint(u_MaxNumFrags)) {
      vec3 q = vec3(u_XMin + (u_XMax - u_XMin) * float(key.x) / float(V),
                    u_YMin + (u_YMax - u_YMin) * float(key.y) / float(V),
                    u_ZMin + (u_ZMax - u_ZMin) * z);
      vec4 w = u_Transform * vec4(q, 1.0);
      imageStore(u_Destination, int(3u * p), vec4(w.x));
      imageStore(u_Destination, int(3u * p + 1u), vec4(w.y));
      imageStore(u_Destination, int(3u * p + 2u), vec4(w.z));
    }
  FORALL_FRAGMENTS_END
}
