// Bars of preview meshes: SimpleMesh's shared program.  Faces are shaded
// from their normal (transformed with the positions' matrix), the colour's
// alpha is scaled by `alpha`, and fragments whose clip value (texture
// coordinate 0) exceeds `clip` are discarded.
// The generated dialect switches give its ES and legacy forms.
//@vertex
#version 430 core
in vec3 mvf_vertex;
in vec3 mvf_normal;
in vec4 mvf_color0;
in float mvf_texcoord0;
out vec4 color;
out float v_clip;
out vec3 view_nrm;
uniform mat4 pvMatrix;
void main()
{
  color = mvf_color0;
  v_clip = mvf_texcoord0;
  view_nrm = (pvMatrix * vec4(mvf_normal, 0.0)).xyz;
  gl_Position = pvMatrix * vec4(mvf_vertex, 1.0);
}
//@fragment
#version 430 core
in vec4 color;
in float v_clip;
in vec3 view_nrm;
out vec4 o_color;
#define OUT_COLOR o_color
uniform float alpha;
uniform float clip;
uniform float lighting;
void main()
{
  if (v_clip > clip) {
    discard;
  }
  vec3 nrm = normalize(view_nrm);
  float diff = 0.3 + 0.9 * max(0.0, nrm.z);
  if (lighting > 0.0) {
    OUT_COLOR = vec4(color.rgb * diff, color.a * alpha);
  } else {
    OUT_COLOR = vec4(color.rgb, color.a * alpha);
  }
}
