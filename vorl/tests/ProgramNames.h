#pragma once
// The names that the main program's units register with the loader, in the
// order of its start-up report (byte-wise), each with its required flag:
// the common group, the shader helpers, the ray-marched and sphere-traced
// primitives (3.1), the buffers that wait with fences (GL_ARB_sync, 3.0,
// 4.0) and the buffer clearing.  The probe registers the same names; the
// program's test reads its own report against them.

#include <string>
#include <utility>
#include <vector>

namespace VorlTest {

inline const std::vector<std::pair<std::string, bool>> &programNames()
{
  static const std::vector<std::pair<std::string, bool>> names = {
      {"GL_ARB_base_instance", false},
      {"GL_ARB_clear_buffer_object", false},
      {"GL_ARB_compute_shader", false},
      {"GL_ARB_draw_buffers", false},
      {"GL_ARB_draw_instanced", false},
      {"GL_ARB_fragment_shader", false},
      {"GL_ARB_half_float_pixel", false},
      {"GL_ARB_map_buffer_range", false},
      {"GL_ARB_multitexture", false},
      {"GL_ARB_occlusion_query", false},
      {"GL_ARB_shader_atomic_counters", false},
      {"GL_ARB_shader_image_load_store", false},
      {"GL_ARB_shader_objects", false},
      {"GL_ARB_sync", true},
      {"GL_ARB_texture_buffer_object", false},
      {"GL_ARB_texture_float", false},
      {"GL_ARB_timer_query", false},
      {"GL_ARB_vertex_array_object", false},
      {"GL_ARB_vertex_buffer_object", false},
      {"GL_ARB_vertex_program", false},
      {"GL_ARB_vertex_shader", false},
      {"GL_ATI_texture_float", false},
      {"GL_EXT_framebuffer_object", false},
      {"GL_EXT_geometry_shader4", false},
      {"GL_EXT_gpu_shader4", false},
      {"GL_EXT_texture3D", false},
      {"GL_NV_mesh_shader", false},
      {"GL_NV_shader_buffer_load", false},
      {"GL_NV_texture_shader2", false},
      {"GL_VERSION_3_0", true},
      {"GL_VERSION_3_1", true},
      {"GL_VERSION_4_0", true},
  };
  return names;
}

} // namespace VorlTest
