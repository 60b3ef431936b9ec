// Flat-colour drawing of positions: SimpleGeometry's shared program.
// The LEGACY switch selects the legacy dialect (no version directive,
// attribute and varying declarations, the built-in fragment colour).
//@vertex
//@if LEGACY
attribute vec3 mvf_vertex;
varying vec4 color;
//@else
#version 430 core
in vec3 mvf_vertex;
out vec4 color;
//@endif
uniform mat4 t_matrix;
uniform mat4 p_matrix;
uniform vec4 u_color;
void main()
{
  color = u_color;
  gl_Position = p_matrix * t_matrix * vec4(mvf_vertex, 1.0);
}
//@fragment
//@if LEGACY
varying vec4 color;
#define OUT_COLOR gl_FragColor
//@else
#version 430 core
in vec4 color;
out vec4 o_color;
#define OUT_COLOR o_color
//@endif
void main()
{
  OUT_COLOR = color;
}
