// Depth warping, third pass: the farthest warped depth (w) of every
// 64 x 64-pixel tile into the z of pixel (tile x, tile y); other components
// stay.
//@compute
#version 430 core
#extension GL_ARB_shader_image_load_store : enable
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0, rgba32f) coherent uniform image2D u_MotionDepth;
uniform uint u_ResX;
uniform uint u_ResY;

void main()
{
  uvec2 id = gl_GlobalInvocationID.xy;
  if (id.x >= u_ResX || id.y >= u_ResY) {
    return;
  }
  uvec2 tiles = uvec2(ceil(vec2(float(u_ResX), float(u_ResY)) / 64.0));
  if (id.x >= tiles.x || id.y >= tiles.y) {
    return;
  }
  vec4 texel = imageLoad(u_MotionDepth, ivec2(id));
  float maxZ = 0.0;
  for (int j = 0; j < 64; ++j) {
    for (int i = 0; i < 64; ++i) {
      maxZ = max(maxZ, imageLoad(u_MotionDepth, ivec2(64 * id) + ivec2(i, j)).w);
    }
  }
  imageStore(u_MotionDepth, ivec2(id), vec4(texel.x, texel.y, maxZ, texel.w));
}
