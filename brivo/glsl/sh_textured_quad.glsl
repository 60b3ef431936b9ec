// A texture shown as a rectangle of the window: the texture's horizontal
// axis runs from the bottom to the top of the rectangle and only its middle
// row is sampled, so a one-row colour scale shows as a vertical gradient.
//@vertex
//@insert QuadVertex
//@fragment
#version 430 core
// The vertex stage's matrices (declared here too, so that they are bound).
uniform mat4 u_view;
uniform mat4 u_mdl;
uniform sampler2D u_tex;
in vec3 v_vertex;
out vec4 o_color;
void main()
{
  o_color = texture(u_tex, vec2(v_vertex.y, 0.5));
}
