/*
 * Compiles GLSL stages, links them into programs, and brackets the use of a program or of the
 * legacy matrix stacks. GLShader::init sends each source it is given through loadGLSLProgram,
 * attaches the results, fixes the attribute locations and then links. m_Handle is the shared
 * state: init sets it, authorize() tests it for zero, begin() makes it current and terminate()
 * returns it to zero. Compile and link failures end in a GLException that carries the driver's
 * log.
 */
#include "LibOrn/GLHelpers/GLShader.h"

#include "LibOrn/CppHelpers/Console.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <iostream>
#include <vector>

// The extensions the shader, buffer, compute and mesh-shader wrappers ask
// for; all optional.
VORL_LOAD(GL_ARB_multitexture)
VORL_LOAD(GL_ARB_vertex_program)
VORL_LOAD(GL_ARB_vertex_buffer_object)
VORL_LOAD(GL_ARB_vertex_array_object)
VORL_LOAD(GL_ARB_draw_instanced)
VORL_LOAD(GL_ARB_base_instance)
VORL_LOAD(GL_ARB_shader_objects)
VORL_LOAD(GL_ARB_vertex_shader)
VORL_LOAD(GL_ARB_fragment_shader)
VORL_LOAD(GL_EXT_geometry_shader4)
VORL_LOAD(GL_EXT_gpu_shader4)
VORL_LOAD(GL_ARB_timer_query)
VORL_LOAD(GL_ARB_texture_buffer_object)
VORL_LOAD(GL_ARB_shader_image_load_store)
VORL_LOAD(GL_ARB_map_buffer_range)
VORL_LOAD(GL_ARB_shader_atomic_counters)
VORL_LOAD(GL_NV_shader_buffer_load)
VORL_LOAD(GL_ARB_compute_shader)
VORL_LOAD(GL_NV_mesh_shader)

namespace LibOrn {
namespace GLHelpers {

namespace {

using LibOrn::CppHelpers::Console::gray;
using LibOrn::CppHelpers::Console::yellow;

// Fixed attribute locations, bound into every program before linking; GPU
// meshes feed the same locations.
const struct
{
  // A name the program doesn't use is harmless here. mvf_position and mvf_vertex share location 0,
  // so a vertex stage should read one of them, not both.
  const char *name;
  GLuint location;
} c_AttributeLocations[] = {
    {"mvf_position", 0},   {"mvf_vertex", 0},     {"mvf_normal", 2},     {"mvf_color0", 3},
    {"mvf_color1", 4},     {"mvf_texcoord0", 8},  {"mvf_texcoord1", 9},  {"mvf_texcoord2", 10},
    {"mvf_texcoord3", 11}, {"mvf_texcoord4", 12}, {"mvf_texcoord5", 13}, {"mvf_texcoord6", 14},
    {"mvf_texcoord7", 15},
};

} // namespace

// A type outside the list gives "unknown" rather than null, so the result can go straight into a
// message.
const char *stageName(unsigned int type)
{
  switch (type) {
  case 0x8B31:
    return "vertex";
  case 0x8B30:
    return "fragment";
  case 0x8DD9:
    return "geometry";
  case 0x91B9:
    return "compute";
  case 0x9559:
    return "mesh";
  case 0x955A:
    return "task";
  default:
    return "unknown";
  }
}

unsigned int loadGLSLProgram(const char *source, unsigned int type)
{
  GLuint shader = glCreateShader(type);
  // The null length array makes GL read the source up to its terminating zero.
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) {
    return shader;
  }
  const char *stage = stageName(type);
  std::cerr << "**** GLSL shader failed to compile (" << stage << ") ****" << std::endl;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // One byte more than the reported length, already zeroed, keeps data() a valid C string even
  // when the driver has no log: length 0 gives one byte and an empty text.
  std::vector<char> log(size_t(length > 0 ? length : 0) + 1, '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  std::cerr << yellow << log.data() << gray << std::endl;
  // The caller gets no name back when this throws, so the failed shader is deleted here.
  glDeleteShader(shader);
  throw GLException("\n\n**** GLSL shader failed to compile (%s) ****\n%s\n", stage, log.data());
}

std::string programInfoLog(unsigned int program)
{
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(size_t(length > 0 ? length : 0) + 1, '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.data();
}

void GLShader::init(const char *vp, const char *fp, const t_GeometryShaderNfo *gs)
{
  m_Handle = glCreateProgram();
  std::vector<GLuint> stages;
  try {
    if (vp != nullptr) {
      stages.push_back(loadGLSLProgram(vp, GL_VERTEX_SHADER));
      glAttachShader(m_Handle, stages.back());
    }
    if (fp != nullptr) {
      stages.push_back(loadGLSLProgram(fp, GL_FRAGMENT_SHADER));
      glAttachShader(m_Handle, stages.back());
    }
    if (gs != nullptr) {
      stages.push_back(loadGLSLProgram(gs->source.c_str(), GL_GEOMETRY_SHADER));
      glAttachShader(m_Handle, stages.back());
    }
  } catch (...) {
    // Stages compiled before the failing one are not needed any more.
    for (GLuint s : stages) {
      // The failing stage is not in this list: loadGLSLProgram throws before push_back and has
      // already deleted its own shader.
      glDeleteShader(s);
    }
    throw;
  }
  LIBORN_GL_CHECK_ERROR;
  // GL applies these bindings at the next link, so the loop has to stay ahead of glLinkProgram.
  for (const auto &a : c_AttributeLocations) {
    glBindAttribLocation(m_Handle, a.location, a.name);
  }
  LIBORN_GL_CHECK_ERROR;
  glLinkProgram(m_Handle);
  GLint linked = 0;
  glGetProgramiv(m_Handle, GL_LINK_STATUS, &linked);
  if (!linked) {
    std::cout << "**** GLSL program failed to link ****" << std::endl;
    std::string log = programInfoLog(m_Handle);
    throw GLException("\n\n**** GLSL program failed to link (%s) ****\n%s", name(), log.c_str());
  }
  for (GLuint s : stages) {
    // An attached shader is only marked for deletion; GL frees it when the program itself goes.
    glDeleteShader(s);
  }
  glUseProgram(0);
}

void GLShader::terminate()
{
  // A second call, or one before init, does nothing.
  if (m_Handle == 0) {
    return;
  }
  // GL postpones deleting a program that is still current, so it is unbound first.
  glUseProgram(0);
  glDeleteProgram(m_Handle);
  LIBORN_GL_CHECK_ERROR;
  m_Handle = 0;
}

void GLProgramObject::authorize() const
{
  if (m_Handle == 0) {
    throw GLException("%s::authorize - shader used without having been initialized !", m_ClassName);
  }
}

void GLProgramObject::begin()
{
  // Throws before any GL call, so a failed begin() leaves the current program and m_Active as they
  // were.
  authorize();
  glUseProgram(m_Handle);
  m_Active = true;
}

void GLProgramObject::end()
{
  // Selects no program instead of the one current before begin(), so begin/end pairs don't nest.
  glUseProgram(0);
  m_Active = false;
}

// The profile is looked up once and kept, so the destructor pops exactly what was pushed. The
// texture stack belongs to the active texture unit, which must be the same at both ends of the
// scope.
GLProtectMatrices::GLProtectMatrices() : m_Legacy(!isCoreProfile())
{
  if (!m_Legacy) {
    return;
  }
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}

GLProtectMatrices::~GLProtectMatrices()
{
  if (!m_Legacy) {
    return;
  }
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

} // namespace GLHelpers
} // namespace LibOrn
