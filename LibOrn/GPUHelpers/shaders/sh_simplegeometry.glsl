// Flat-colour drawing of positions: SimpleGeometry's shared program.
// The generated dialect switches give its ES and legacy forms.
//@vertex
#version 430 core
in vec3 mvf_vertex;
out vec4 color;
uniform mat4 t_matrix;
uniform mat4 p_matrix;
uniform vec4 u_color;
void main()
{
  color = u_color;
  gl_Position = p_matrix * t_matrix * vec4(mvf_vertex, 1.0);
}
//@fragment
#version 430 core
in vec4 color;
out vec4 o_color;
#define OUT_COLOR o_color
void main()
{
  OUT_COLOR = color;
}
