// The deposition-track preview, second pass over a unit quad: shading of
// the g-buffer (a normal from the depth differences to the right and upper
// neighbours, ambient occlusion from the mean depth of a 21 x 21 window)
// into the composed target, and, with u_final_pass, the copy of the composed
// image into the view without its empty pixels.  Textures are read one to
// one: the target written is never larger than the one read.
//@vertex
#version 430 core
in vec3 mvf_vertex;
uniform mat4 pv_matrix;
out vec2 uv;
void main()
{
  uv = mvf_vertex.xy;
  gl_Position = pv_matrix * vec4(mvf_vertex, 1.0);
}
//@fragment
#version 430 core
in vec2 uv;
uniform sampler2D u_gbuffer_zvalue;
uniform sampler2D u_gbuffer_color;
uniform vec2 u_gbuffer_size;
uniform vec2 u_screen_size;
uniform bool u_final_pass;
out vec4 color;
// Inverts the first pass's packing of the depth into three bytes.
float decode(vec4 c)
{
  return (c.x / 256.0 + c.y / 65536.0 + c.z / 16777216.0) * 255.0;
}
void main()
{
  vec2 px = 1.0 / u_gbuffer_size;
  if (u_final_pass) {
    vec4 c = texture(u_gbuffer_color, uv);
    if (c.a == 0.0) {
      discard;
    }
    color = c;
    return;
  }
  vec4 zc = texture(u_gbuffer_zvalue, uv);
  if (zc.a == 0.0) {
    discard;
  }
  vec4 c = texture(u_gbuffer_color, uv);
  float z00 = decode(zc);
  float z10 = decode(texture(u_gbuffer_zvalue, uv + vec2(px.x, 0.0)));
  float z01 = decode(texture(u_gbuffer_zvalue, uv + vec2(0.0, px.y)));
  vec3 p = vec3(0.05 / u_screen_size.x, 0.0, z10 - z00);
  vec3 q = vec3(0.0, 0.05 / u_screen_size.y, z01 - z00);
  vec3 n = normalize(cross(p, q));
  float sum = 0.0;
  float count = 0.0;
  for (int j = -10; j <= 10; ++j) {
    for (int i = -10; i <= 10; ++i) {
      vec4 s = texture(u_gbuffer_zvalue, uv + vec2(float(i), float(j)) * px);
      if (s.a != 0.0) {
        sum += decode(s);
        count += 1.0;
      }
    }
  }
  float average = sum / count;
  float ao = 1.0;
  if (average < z00) {
    ao = 0.1 + 0.9 * max(0.0, 1.0 - 1000.0 * (z00 - average));
  }
  color = vec4(ao * n.z * c.rgb, c.a);
}
