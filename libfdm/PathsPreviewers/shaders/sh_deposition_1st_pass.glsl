// The deposition-track preview, first pass: the instanced beads into a
// g-buffer of three RGBA8 targets (the eye-space depth packed in 24 bits,
// the colour with its alpha, the extruder and path-type ids).  Beads are
// flattened to the top and bottom of their layer; tracks outside the layer
// range or of a hidden type are dropped.  UNIFORM_INPUTS selects the form
// whose per-instance values are uniforms (one draw per instance).
//@vertex
//@if UNIFORM_INPUTS
#version 300 es
precision mediump float;
in vec3 mvf_vertex;
uniform uint a_layer;
uniform uint a_extruder;
uniform uint a_type;
uniform vec4 a_color;
uniform vec2 a_height;
uniform vec2 a_thickness;
uniform mat4 a_mmatrix;
//@else
#version 430 core
in vec3 mvf_vertex;
in uint a_layer;
in uint a_extruder;
in uint a_type;
in vec4 a_color;
in vec2 a_height;
in vec2 a_thickness;
in mat4 a_mmatrix;
//@endif
uniform mat4 v_matrix;
uniform mat4 p_matrix;
flat out uint v_layer;
flat out uint v_extruder;
flat out uint v_type;
out float v_eyeZ;
out vec4 v_color;
void main()
{
  vec4 world = a_mmatrix * vec4(mvf_vertex, 1.0);
  // A zero second thickness marks the sphere at the first end, a zero first
  // one the sphere at the second end; the cylinder runs from its first end
  // (local z 1) to its second (local z 0).
  if (a_thickness.y == 0.0) {
    world.z = clamp(world.z, a_height.x - a_thickness.x, a_height.x);
  } else if (a_thickness.x == 0.0) {
    world.z = clamp(world.z, a_height.y - a_thickness.y, a_height.y);
  } else {
    float f = 1.0 - mvf_vertex.z;
    float top = a_height.x + (a_height.y - a_height.x) * f;
    float thick = a_thickness.x + (a_thickness.y - a_thickness.x) * f;
    world.z = clamp(world.z, top - thick, top);
  }
  vec4 eye = v_matrix * world;
  v_layer = a_layer;
  v_extruder = a_extruder;
  v_type = a_type;
  v_eyeZ = eye.z;
  v_color = a_color;
  gl_Position = p_matrix * eye;
}
//@fragment
//@if UNIFORM_INPUTS
#version 300 es
precision mediump float;
//@else
#version 430 core
//@endif
flat in uint v_layer;
flat in uint v_extruder;
flat in uint v_type;
in float v_eyeZ;
in vec4 v_color;
//@insert definitions

uniform float u_ZNear;
uniform float u_ZFar;
uniform float u_Alpha;
uniform int u_FirstLayer;
uniform int u_LastLayer;
// Per path type: -1 shown at every layer, 0 hidden, 1 shown in the range.
uniform int u_TypesShowStatus[nTypes];
out vec4 gbuffer[3];
void main()
{
  int status = v_type < uint(nTypes) ? u_TypesShowStatus[v_type] : 1;
  int layer = int(v_layer);
  if (status != -1) {
    if (layer < u_FirstLayer || layer > u_LastLayer) {
      discard;
    }
    if (status == 0) {
      discard;
    }
  }
  float alpha = layer == u_LastLayer ? 1.0 : u_Alpha;
  float z = (-v_eyeZ - u_ZNear) / (u_ZFar - u_ZNear);
  float zh = floor(256.0 * z);
  float zm = floor(65536.0 * z - 256.0 * zh);
  float zl = floor(16777216.0 * z - 65536.0 * zh - 256.0 * zm);
  gbuffer[0] = vec4(vec3(zh, zm, zl) / 255.0, 1.0);
  gbuffer[1] = vec4(v_color.rgb, alpha);
  gbuffer[2] = vec4(float(v_extruder) / 255.0, float(v_type) / 255.0, 0.0, 1.0);
}
