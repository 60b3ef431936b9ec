// A flat-colour program with an initial uniform value and an insertion
// point in the fragment stage.
//@vertex
#version 430 core
in vec3 mvf_vertex;
uniform mat4 u_mvp;
void main()
{
  gl_Position = u_mvp * vec4(mvf_vertex, 1.0);
}
//@fragment
#version 430 core
out vec4 o_color;
#define OUT_COLOR o_color
uniform vec4 u_color = vec4(0.25, 0.5, 0.75, 1.0);
uniform float u_never_used;
//@insert EXTRA
void main()
{
  OUT_COLOR = u_color;
}
