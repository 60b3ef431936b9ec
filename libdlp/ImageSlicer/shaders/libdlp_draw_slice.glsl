// One resin layer: polygon fans in layer pixels, drawn with the exposure
// byte of their kind.  An 8-bit target's red channel receives u_PathType
// exactly (u_PathType / 255).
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
uniform int u_PathType;
out vec4 o_PixColor;
void main()
{
  o_PixColor = vec4(float(u_PathType) / 255.0, 1.0, 1.0, 1.0);
}
