// The resin layer preview, second pass: the G-buffer shaded on the screen
// with normals from the depth code and a screen-space ambient occlusion.
//@vertex
#version 430 core
in vec3 mvf_vertex;
uniform mat4 pv_matrix;
out vec2 v_uv;
void main()
{
  v_uv = mvf_vertex.xy;
  gl_Position = pv_matrix * vec4(mvf_vertex, 1.0);
}
//@fragment
#version 430 core
in vec2 v_uv;
uniform sampler2D u_gbuffer_zvalue;
uniform sampler2D u_gbuffer_color;
uniform vec2 u_gbuffer_size;
uniform vec2 u_screen_size;
out vec4 out_color;
float decode(vec3 c)
{
  return (c.x / 256.0 + c.y / (256.0 * 256.0) + c.z / (256.0 * 256.0 * 256.0)) * 255.0;
}
void main()
{
  vec2 p = 1.0 / u_gbuffer_size;
  vec4 g = texture(u_gbuffer_zvalue, v_uv);
  if (g.w == 0.0) {
    discard;
  }
  vec4 colour = texture(u_gbuffer_color, v_uv);
  float z00 = decode(g.xyz);
  float z10 = decode(texture(u_gbuffer_zvalue, v_uv + vec2(p.x, 0.0)).xyz);
  float z01 = decode(texture(u_gbuffer_zvalue, v_uv + vec2(0.0, p.y)).xyz);
  float a = 0.1 / 2.0;
  vec3 normal = normalize(cross(vec3(a / u_screen_size.x, 0.0, z10 - z00), vec3(0.0, a / u_screen_size.y, z01 - z00)));
  float sum = 0.0;
  float count = 0.0;
  for (int j = -10; j <= 10; ++j) {
    for (int i = -10; i <= 10; ++i) {
      vec4 t = texture(u_gbuffer_zvalue, v_uv + vec2(float(i), float(j)) * p);
      if (t.w != 0.0) {
        sum += decode(t.xyz);
        count += 1.0;
      }
    }
  }
  float ao = 1.0;
  float mean = count > 0.0 ? sum / count : z00;
  if (mean < z00) {
    ao = max(0.0, 1.0 - 1000.0 * (z00 - mean));
    ao = 0.1 + 0.9 * ao;
  }
  out_color = vec4(ao * normal.z * colour.rgb, colour.a);
}
