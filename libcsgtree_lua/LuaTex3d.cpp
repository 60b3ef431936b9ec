/*
 * Gives scripts 3D textures whose texels are edited in CPU memory and sent to OpenGL later.
 * Construction checks type and sizes, allocates a zeroed shadow buffer and creates the GPU texture
 * from it. Calls to set change only the shadow and raise a dirty flag; commit uploads the whole
 * shadow and clears the flag. The format table, the texel size and the writes in set describe the
 * same memory layout, so a change to one must be made in all three.
 */
#include "libcsgtree_lua/LuaTex3d.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <luabind/adopt_policy.hpp>
#include <luabind/luabind.hpp>

#include <cmath>
#include <cstring>

namespace {

struct t_Format
{
  GLint internal;
  GLenum format;
  GLenum type;
};

// Three-component types are stored with four components. Each format must match bytesPerTexel:
// four floats are 16 bytes, four bytes or one float are 4, and a single byte is 1; otherwise
// OpenGL would read past the shadow or misplace texels.
t_Format formatOf(int type)
{
  switch (type) {
  case lua_Texture3d::e_rgb32f:
  case lua_Texture3d::e_rgba32f:
    return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
  case lua_Texture3d::e_rgb8f:
  case lua_Texture3d::e_rgba8f:
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
  case lua_Texture3d::e_r32f:
    return {GL_R32F, GL_RED, GL_FLOAT};
  default:
    return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
  }
}

} // namespace

GLTexture3D::GLTexture3D(int w, int h, int d, int internalFormat, unsigned format, unsigned type,
                         const void *texels)
{
  vorl::requireContext();
  // Checked before any work, so that an error left by earlier calls is not blamed on this texture
  // below.
  LIBORN_GL_CHECK_ERROR;
  m_W = uint(w);
  m_H = uint(h);
  m_D = uint(d);
  glGenTextures(1, &m_Texture);
  glBindTexture(GL_TEXTURE_3D, m_Texture);
  // Only level 0 is supplied, and OpenGL's default minifying filter expects mipmaps; without this
  // setting the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rows are tightly packed. With the default alignment of 4, a one-byte texture 5 texels wide
  // would be read as 8 bytes per row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, w, h, d, 0, GLenum(format), GLenum(type), texels);
  if (glGetError() != GL_NO_ERROR) {
    // The destructor does not run for an object whose constructor throws, so the texture name is
    // released here.
    glDeleteTextures(1, &m_Texture);
    m_Texture = 0;
    throw LibOrn::Errors::Fatal("[tex3d] could not create 3d texture");
  }
}

GLTexture3D::~GLTexture3D()
{
  if (m_Texture != 0) {
    glDeleteTextures(1, &m_Texture);
  }
}

int lua_Texture3d::bytesPerTexel(int type)
{
  switch (type) {
  case e_rgb32f:
  case e_rgba32f:
    return 16;
  case e_r8f:
    return 1;
  default:
    return 4;
  }
}

// The negated test sends NaN to 0 together with negative values, and the upper clamp comes before
// the cast, which would be undefined out of range. For example, 0.5 gives 127.5, which rounds to
// 128.
unsigned char lua_Texture3d::toByte(float c)
{
  const double v = std::round(double(c) * 255.0);
  if (!(v > 0.0)) {
    return 0;
  }
  return v >= 255.0 ? 255 : (unsigned char)v;
}

int lua_Texture3d::s_NumInstances = 0;

// The dirty flag travels with the shadow, which may hold texels not yet uploaded. Copies then
// upload separately into the one shared texture, so the last commit decides its content.
lua_Texture3d::lua_Texture3d(const lua_Texture3d &other)
    : m_Type(other.m_Type), m_Width(other.m_Width), m_Height(other.m_Height), m_Depth(other.m_Depth),
      m_Texture(other.m_Texture), m_Dirty(other.m_Dirty), m_Shadowed(other.m_Shadowed)
{
  ++s_NumInstances;
}

lua_Texture3d::~lua_Texture3d()
{
  --s_NumInstances;
}

lua_Texture3d::lua_Texture3d(int width, int height, int depth, int type)
    : m_Type(type), m_Width(0), m_Height(0), m_Depth(0), m_Dirty(false)
{
  vorl::requireContext();
  // The unsigned cast catches negative types too, as they become very large values.
  if (unsigned(type) > 5u) {
    throw LibOrn::Errors::Fatal("Texture3d: unkonwn type");
  }
  if (width < 0 || height < 0 || depth < 0) {
    throw LibOrn::Errors::Fatal("[tex3d] could not create 3d texture");
  }
  // May wrap: three sides of 2^30 give 2^90, which becomes 0 here, and only the width by height
  // test below refuses them. A 1024 x 512 x 256 texture of 16-byte texels is exactly 2^31 bytes
  // and passes.
  const uint64_t texels = uint64_t(width) * uint64_t(height) * uint64_t(depth);
  // Each factor is below 2^31, so the product of two fits; test before the third.
  if ((height != 0 && uint64_t(width) * uint64_t(height) > c_MaxBytes) || texels > c_MaxBytes ||
      texels * uint64_t(bytesPerTexel(type)) > c_MaxBytes) {
    throw LibOrn::Errors::Fatal("[tex3d] could not create 3d texture");
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  if (maxSize > 0 && (width > maxSize || height > maxSize || depth > maxSize)) {
    throw LibOrn::Errors::Fatal("[tex3d] could not create 3d texture");
  }
  m_Shadowed.assign(size_t(texels) * size_t(bytesPerTexel(type)), 0);
  const t_Format f = formatOf(type);
  m_Texture = t_TexturePtr(new GLTexture3D(width, height, depth, f.internal, f.format, f.type,
                                           m_Shadowed.empty() ? nullptr : m_Shadowed.data()));
  m_Width = width;
  m_Height = height;
  m_Depth = depth;
  // Counted last, because a constructor that throws gets no matching destructor call.
  ++s_NumInstances;
}

void lua_Texture3d::set(int x, int y, int z, lua_Vector value)
{
  if (x < 0 || y < 0 || z < 0 || x >= m_Width || y >= m_Height || z >= m_Depth) {
    throw LibOrn::Errors::Fatal("Texture3D: access out of bounds");
  }
  // x varies fastest and z slowest, as OpenGL expects. In a 4 x 3 x 2 texture, (1, 2, 1) is texel
  // 1 + 4 * (2 + 3 * 1) = 21.
  const size_t index = size_t(x) + size_t(m_Width) * (size_t(y) + size_t(m_Height) * size_t(z));
  unsigned char *texel = m_Shadowed.data() + index * size_t(bytesPerTexel(m_Type));
  const float c[4] = {value.x, value.y, value.z, value.w};
  switch (m_Type) {
  case e_rgb32f:
  case e_rgba32f:
    // For the three-component type the fourth float keeps the 0 it got at construction; the byte
    // loop below does the same.
    std::memcpy(texel, c, sizeof(float) * (m_Type == e_rgb32f ? 3 : 4));
    break;
  case e_r32f:
    std::memcpy(texel, c, sizeof(float));
    break;
  case e_rgb8f:
  case e_rgba8f:
    for (int k = 0; k < (m_Type == e_rgb8f ? 3 : 4); ++k) {
      texel[k] = toByte(c[k]);
    }
    break;
  default:
    texel[0] = toByte(c[0]);
    break;
  }
  m_Dirty = true;
}

void lua_Texture3d::commit()
{
  if (!m_Dirty) {
    return;
  }
  LIBORN_GL_CHECK_ERROR;
  const t_Format f = formatOf(m_Type);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, m_Texture->texture());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!m_Shadowed.empty()) {
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, m_Width, m_Height, m_Depth, f.format, f.type,
                    m_Shadowed.data());
  }
  LIBORN_GL_CHECK_ERROR;
  // Cleared after the error check, so an upload that raises an error stays pending.
  m_Dirty = false;
}

// The caller receives a raw pointer it must own; the bindings below hand it to Lua.
template <int T_Type> lua_Texture3d *lua_tex3d(int width, int height, int depth)
{
  try {
    return new lua_Texture3d(width, height, depth, T_Type);
  } catch (const LibOrn::Errors::Fatal &) {
    throw LibOrn::Errors::Fatal("[tex3d] could not create 3d texture");
  }
}

// The header only declares the template, so each type from 0 to 5 is instantiated here for use
// elsewhere.
template lua_Texture3d *lua_tex3d<0>(int, int, int);
template lua_Texture3d *lua_tex3d<1>(int, int, int);
template lua_Texture3d *lua_tex3d<2>(int, int, int);
template lua_Texture3d *lua_tex3d<3>(int, int, int);
template lua_Texture3d *lua_tex3d<4>(int, int, int);
template lua_Texture3d *lua_tex3d<5>(int, int, int);

void registerTex3dClasses(lua_State *L)
{
  using namespace luabind;
  // adopt(result) makes Lua delete the returned textures on collection; without it they would
  // leak.
  module(L)[class_<lua_Texture3d>("Tex3d")
                .def(constructor<int, int, int, int>())
                .def("set", &lua_Texture3d::set)
                .def("w", &lua_Texture3d::w)
                .def("h", &lua_Texture3d::h)
                .def("d", &lua_Texture3d::d),
            class_<lua_Field>("Field")
                .def("min_corner", &lua_Field::min_corner)
                .def("max_corner", &lua_Field::max_corner)
                .def("tex3d", &lua_Field::tex3d),
            def("tex3d_rgb8f", &lua_tex3d<lua_Texture3d::e_rgb8f>, adopt(result)),
            def("tex3d_rgba8f", &lua_tex3d<lua_Texture3d::e_rgba8f>, adopt(result)),
            def("tex3d_r8f", &lua_tex3d<lua_Texture3d::e_r8f>, adopt(result)),
            def("tex3d_rgb32f", &lua_tex3d<lua_Texture3d::e_rgb32f>, adopt(result)),
            def("tex3d_rgba32f", &lua_tex3d<lua_Texture3d::e_rgba32f>, adopt(result)),
            def("tex3d_r32f", &lua_tex3d<lua_Texture3d::e_r32f>, adopt(result))];
}
