// The synthesizer's debug renderer: coloured points and line segments.
//@vertex
#version 430 core
uniform mat4 u_ModelViewProjection;
layout(location = 0) in vec3 mvf_vertex;
layout(location = 2) in vec3 my_color;
out vec3 color;
void main()
{
  gl_Position = u_ModelViewProjection * vec4(mvf_vertex, 1.0);
  color = my_color;
}
//@fragment
#version 430 core
in vec3 color;
out vec4 o_PixColor;
void main()
{
  o_PixColor = vec4(color, 1.0);
}
