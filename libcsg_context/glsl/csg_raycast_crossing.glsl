// Data word, crossing insertion and the pixel's ray, shared by the ray-cast
// primitive programs (inserted after the fragment-list library and the
// kind's objectNormal).
//@fragment
// The data word: the eye-space normal packed as for mesh fragments
// (bit 31: n.z > 0, bits 24-30: x, bits 16-23: y) and the primitive id in
// the low 16 bits.  objectNormal(p) is the kind's normal in leaf space.
uvec2 g_Pixel;
uint g_Facing;

uint computeData(uint facing, vec3 p)
{
  vec3 n = normalize(objectNormal(p));
  vec3 ne = normalize((transpose(inverse(u_View * u_Model)) * vec4(n, 0.0)).xyz);
  uint word = (ne.z > 0.0) ? 0x80000000u : 0u;
  word |= (uint((ne.x * 0.5 + 0.5) * 127.0) & 127u) << 24;
  word |= (uint((ne.y * 0.5 + 0.5) * 255.0) & 255u) << 16;
  return word | uint(Id);
}

// A crossing at p (leaf space) with the current facing value: the record
// gets facing bit 1 - g_Facing, then the facing flips.
void insertCrossing(vec3 p)
{
  vec4 q = u_Projection * u_View * u_Model * vec4(p, 1.0);
  float z = clamp(1.0 - (q.z + u_ZNear) / (u_ZFar + u_ZNear), 0.0, 1.0);
  uint key = uint(z * 16777215.0);
  uint bit = 1u - g_Facing;
  insertFragment(uvec3(g_Pixel, key), bit, computeData(bit, p));
  g_Facing = 1u - g_Facing;
}

// The pixel's ray in leaf space: near and far points (no division by w).
void pixelRay(out vec3 nearP, out vec3 farP)
{
  float n = u_ZNear;
  float f = u_ZFar;
  nearP = (u_InvViewProj * vec4(v_Pos.x * n, v_Pos.y * n, -n, n)).xyz;
  farP = (u_InvViewProj * vec4(v_Pos.x * f, v_Pos.y * f, f, f)).xyz;
  g_Pixel = uvec2(gl_FragCoord.xy);
}
