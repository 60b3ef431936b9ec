#pragma once
// The common OpenGL declarations of the base library: the loader's entry
// points and the optional extensions that every unit drawing through the
// base library's textures, render targets and meshes requests.

#include "vorl/vorl.h"

VORL_LOAD(GL_ARB_half_float_pixel)
VORL_LOAD(GL_ARB_texture_float)
VORL_LOAD(GL_ATI_texture_float)
VORL_LOAD(GL_NV_texture_shader2)
VORL_LOAD(GL_EXT_framebuffer_object)
VORL_LOAD(GL_ARB_draw_buffers)
VORL_LOAD(GL_EXT_texture3D)
VORL_LOAD(GL_ARB_multitexture)
VORL_LOAD(GL_ARB_vertex_program)
VORL_LOAD(GL_ARB_vertex_buffer_object)
VORL_LOAD(GL_ARB_vertex_array_object)
VORL_LOAD(GL_ARB_draw_instanced)
VORL_LOAD(GL_ARB_base_instance)
VORL_LOAD(GL_ARB_occlusion_query)
