// Runs the synthesizer programs' helper functions once and stores their
// results, for comparison with the host versions.
//@compute
#version 430 core
layout(local_size_x = 1) in;

//@insert mathPiece
//@insert planeLayerPiece
//@insert gridPiece
//@insert randomPiece
layout(std430, binding = 0) buffer Out { uint u[8]; float f[16]; };
uniform vec3 u_point;
uniform vec4 u_plane;
uniform vec4 u_layer;
uniform vec2 u_scale;
void main()
{
  uint s = 0u;
  u[0] = lcg(s);
  u[1] = s;
  u[2] = lcg(s);
  uint r = 0u;
  f[0] = rnd(r);
  u[3] = tea(1u, 2u);
  vec3 p = IDToPosition(5, 2);
  f[1] = p.x;
  f[2] = p.y;
  f[3] = p.z;
  Plane plane;
  plane.normal = u_plane.xyz;
  plane.d = u_plane.w;
  Layer layer;
  layer.textureTranslation = u_layer.xy;
  layer.rotationAngle = u_layer.z;
  layer.padding = 0.0;
  vec2 uv = ProjectToPlaneLayer(u_point, plane, layer, u_scale);
  f[4] = uv.x;
  f[5] = uv.y;
  uint t = 99u;
  vec3 d = rndNormalDeviation(t, normalize(vec3(1.0, 2.0, 3.0)), 0.8);
  f[6] = d.x;
  f[7] = d.y;
  f[8] = d.z;
}
