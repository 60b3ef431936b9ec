// The resin layer preview, first pass: every lit pixel of a layer (a point
// at (column, row, layer)) becomes a unit cube, written into a G-buffer of
// colour and a 24-bit depth code (u_use_ssao), or lit directly otherwise.
//@vertex
#version 430 core
in vec3 mvf_vertex;
in vec3 mvf_color0;
uniform vec3 u_lightPos0;
uniform vec3 u_lightPos1;
uniform vec3 u_lightPos2;
uniform float u_alpha;
out VS_OUT
{
  vec4 color;
  vec4 ligthPos[3];
} vs_out;
void main()
{
  vs_out.color = vec4(mvf_color0, u_alpha);
  vs_out.ligthPos[0] = vec4(u_lightPos0, 1.0);
  vs_out.ligthPos[1] = vec4(u_lightPos1, 1.0);
  vs_out.ligthPos[2] = vec4(u_lightPos2, 1.0);
  gl_Position = vec4(mvf_vertex, 1.0);
}
//@geometry
#version 430 core
layout(points) in;
layout(triangle_strip, max_vertices = 24) out;
uniform mat4 v_matrix;
uniform mat4 t_matrix;
uniform mat4 p_matrix;
in VS_OUT
{
  vec4 color;
  vec4 ligthPos[3];
} gs_in[];
out vec4 color;
out float v_zcoord;
out vec4 ligthPos[3];
out vec3 normal;
vec4 corner[8];
float cornerZ[8];
void emitCorner(int i, vec3 n)
{
  color = gs_in[0].color;
  for (int l = 0; l < 3; ++l) {
    ligthPos[l] = p_matrix * v_matrix * gs_in[0].ligthPos[l];
  }
  normal = n;
  v_zcoord = cornerZ[i];
  gl_Position = corner[i];
  EmitVertex();
}
void face(int a, int b, int c, int d, vec3 n)
{
  emitCorner(a, n);
  emitCorner(b, n);
  emitCorner(c, n);
  emitCorner(d, n);
  EndPrimitive();
}
void main()
{
  vec3 P = gl_in[0].gl_Position.xyz;
  vec3 offsets[8] = vec3[8](vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(0, 0, 1),
                            vec3(1, 0, 1), vec3(1, 1, 1), vec3(0, 1, 1));
  mat4 vt = v_matrix * t_matrix;
  for (int i = 0; i < 8; ++i) {
    vec4 c = vec4(P + offsets[i], 1.0);
    cornerZ[i] = (vt * c).z;
    corner[i] = p_matrix * vt * c;
  }
  mat4 pvt = p_matrix * vt;
  vec3 n0 = normalize((pvt * vec4(0, 0, -1, 0)).xyz);
  vec3 n1 = normalize((pvt * vec4(-1, 0, 0, 0)).xyz);
  vec3 n2 = normalize((pvt * vec4(0, -1, 0, 0)).xyz);
  face(0, 3, 1, 2, n0);
  face(4, 5, 7, 6, -n0);
  face(0, 4, 3, 7, n1);
  face(1, 2, 5, 6, -n1);
  face(0, 1, 4, 5, n2);
  face(2, 3, 6, 7, -n2);
}
//@fragment
#version 430 core
in vec4 color;
in float v_zcoord;
in vec4 ligthPos[3];
in vec3 normal;
uniform bool u_use_ssao;
uniform float u_ZNear;
uniform float u_ZFar;
out vec4 gbuffer[2];
void main()
{
  if (u_use_ssao) {
    gbuffer[0] = color;
    float z = (-v_zcoord - u_ZNear) / (u_ZFar - u_ZNear);
    float zh = floor(256.0 * z);
    float zm = floor(256.0 * 256.0 * z - 256.0 * zh);
    float zl = floor(256.0 * 256.0 * 256.0 * z - 256.0 * 256.0 * zh - 256.0 * zm);
    gbuffer[1] = vec4(vec3(zh, zm, zl) / 255.0, 1.0);
  } else {
    vec3 n = -normalize(normal);
    float diff = 0.0;
    for (int l = 0; l < 3; ++l) {
      diff += max(dot(n, normalize(ligthPos[l].xyz - gl_FragCoord.xyz)), 0.0) * 0.5;
    }
    gbuffer[0] = vec4(color.rgb * diff, color.a);
    gbuffer[1] = vec4(0.0);
  }
}
