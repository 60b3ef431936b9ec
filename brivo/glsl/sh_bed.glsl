// The machine bed: the unit square mapped onto the bed by u_mdl, with a
// 10 mm grid through the bed centre (lines about one pixel wide at any zoom)
// and a 2 mm border, coloured by the theme.  A circular bed is a disc of
// diameter u_tex_scale.x.  u_tex is declared for the binding and unused.
//@vertex
//@insert QuadVertex
//@fragment
#version 430 core
// The vertex stage's matrices (declared here too, so that they are bound).
uniform mat4 u_view;
uniform mat4 u_mdl;
uniform sampler2D u_tex;
uniform vec2 u_tex_scale;
uniform vec4 grid_color;
uniform vec4 border_color;
uniform bool u_bed_circular;
in vec3 v_vertex;
out vec4 o_color;
void main()
{
  vec2 tc = (v_vertex.xy - 0.5) * u_tex_scale;
  float b;
  if (u_bed_circular) {
    float l = length(tc);
    float r = 0.5 * u_tex_scale.x;
    if (l > r) {
      discard;
    }
    b = (r - 2.0 <= l) ? 1.0 : 0.0;
  } else {
    float db = min((0.5 - abs(v_vertex.x - 0.5)) * u_tex_scale.x, (0.5 - abs(v_vertex.y - 0.5)) * u_tex_scale.y);
    b = db > 2.0 ? 0.0 : 1.0;
  }
  float ddu = max(abs(dFdx(tc).x), abs(dFdy(tc).x));
  float ddv = max(abs(dFdx(tc).y), abs(dFdy(tc).y));
  vec2 fr = fract((tc + 5.0) / 10.0);
  float du = 10.0 * abs(fr.x - 0.5);
  float dv = 10.0 * abs(fr.y - 0.5);
  float lu = clamp(0.5 * du / max(ddu, 1e-6), 0.0, 1.0);
  float lv = clamp(0.5 * dv / max(ddv, 1e-6), 0.0, 1.0);
  float g = 1.0 - min(lu, lv);
  vec4 colour = g * (1.0 - b) * grid_color + b * border_color;
  if (colour.a <= 0.0) {
    discard;
  }
  o_color = colour;
}
