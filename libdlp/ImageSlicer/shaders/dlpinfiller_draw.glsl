// The bands of a resin infill pattern, in layer pixels: drawn white into
// the zone's coverage mask.
//@vertex
#version 430 core
in vec2 mvf_vertex;
uniform mat4 u_Transform;
void main()
{
  gl_Position = u_Transform * vec4(mvf_vertex, 0.0, 1.0);
}
//@fragment
#version 430 core
out vec4 o_PixColor;
void main()
{
  o_PixColor = vec4(1.0, 1.0, 1.0, 1.0);
}
