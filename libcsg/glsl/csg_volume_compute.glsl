// Per-pixel volume and depth moment of a resolved (alternating) fragment
// list, in depth steps of 1/65536 of the depth range (the stored depth
// shifted right by 8: coupled with Dexel::c_VolumeDepthShift).  Pixel (x, y)
// writes two words at 2 (x + y V) of u_Volume: the steps inside the solid,
// and the sum over its inside intervals of length times middle step.  The
// host adds them up in 64 bits (a scene-wide 32-bit accumulator wraps
// already for a 10 mm cube at 0.1 mm).  Per pixel both fit: at most 65536
// steps and 65536 * 65535 < 2^32 for the moment.
//@vertex
//@insert PassVertex
//@fragment
//@insert PassHeader
layout(r32ui) uniform COHERENT_UIMAGE u_Volume;
out vec4 o_PixColor;
void main()
{
  if (gl_SampleMaskIn[0] == 0) {
    return;
  }
  uvec2 key = uvec2((u_Pos.xy * 0.5 + 0.5) * float(V));
  uint last = MAX_DEPTH;
  uint inside = 0u;
  uint vol = 0u;
  uint comz = 0u;
  uint n = 0u;
  uint d;
  uint facing;
  uint data;
  FORALL_FRAGMENTS(key, d, facing, data)
    if (inside == 1u) {
      uint len = (last >> 8u) - (d >> 8u);
      vol += len;
      uint mid = (MAX_DEPTH - 1u - (last + d) / 2u) >> 8u;
      comz += len * mid;
    }
    inside = 1u - inside;
    last = d;
    n += 1u;
  FORALL_FRAGMENTS_END
  int o = int(2u * (key.x + key.y * V));
  imageStore(u_Volume, o, uvec4(vol));
  imageStore(u_Volume, o + 1, uvec4(comz));
  float c = 16.0 * float(n) / 256.0;
  o_PixColor = vec4(c, c, c, 1.0);
}
