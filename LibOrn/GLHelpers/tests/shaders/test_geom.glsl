// A program with a geometry stage that the CORE_ONLY switch can drop.
//@vertex
#version 430 core
in vec3 mvf_vertex;
void main() { gl_Position = vec4(mvf_vertex, 1.0); }
//@geometry
//@if NO_GEOMETRY
//@else
#version 430 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
void main()
{
  for (int i = 0; i < 3; ++i) {
    gl_Position = gl_in[i].gl_Position;
    EmitVertex();
  }
  EndPrimitive();
}
//@endif
//@fragment
#version 430 core
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = u_color; }
