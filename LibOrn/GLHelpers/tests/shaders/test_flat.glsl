// A flat-colour program with the dialect switches of the system's shaders
// and an insertion point in the fragment stage.
//@vertex
//@if LEGACY
attribute vec3 mvf_vertex;
//@else
#version 430 core
in vec3 mvf_vertex;
//@endif
uniform mat4 u_mvp;
void main()
{
  gl_Position = u_mvp * vec4(mvf_vertex, 1.0);
}
//@fragment
//@if LEGACY
#define OUT_COLOR gl_FragColor
//@else
#version 430 core
out vec4 o_color;
#define OUT_COLOR o_color
//@endif
uniform vec4 u_color = vec4(0.25, 0.5, 0.75, 1.0);
uniform float u_never_used;
//@insert EXTRA
void main()
{
  OUT_COLOR = u_color;
}
