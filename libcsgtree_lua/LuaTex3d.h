#pragma once
// The script's 3D textures (Lua class Tex3d) and fields (Lua class Field).
//
// A Tex3d keeps a CPU copy of its texels (the shadow) beside an OpenGL 3D
// texture and uploads the copy on commit().  Every Tex3d a script sees is
// owned by Lua and freed when collected; the GPU texture is counted, so an
// implicit that samples it (CSGTree_implicit::m_Textures3d) keeps it alive
// after the Tex3d is gone.  A Field is a box in millimetres with a Tex3d
// covering it, made by ui_field's siblings that compute fields.

#include "libcsgtree_lua/LuaVector.h"

#include "LibOrn/GPUTex/Tex3D.h"
#include "LibOrn/Memory/AutoPtr.h"

#include <cstdint>
#include <vector>

struct lua_State;

// An OpenGL 3D texture of an explicit format, deleted with its last
// reference.  A size of 0 on an axis gives a texture without texels.
class GLTexture3D : public LibOrn::GPUTex::Tex3D_interface<LibOrn::GPUTex::GL_APIPolicy>
{
public:
  GLTexture3D(int w, int h, int d, int internalFormat, unsigned format, unsigned type, const void *texels);
  ~GLTexture3D() override;
};

struct lua_Texture3d
{
  enum texture3D_types
  {
    e_rgb32f = 0,
    e_rgb8f = 1,
    e_r32f = 2,
    e_r8f = 3,
    e_rgba32f = 4,
    e_rgba8f = 5
  };
  typedef LibOrn::GPUTex::Tex3D_interface<LibOrn::GPUTex::GL_APIPolicy> t_Texture;
  typedef LibOrn::Memory::Pointer::AutoPtr<t_Texture> t_TexturePtr;

  // Needs the OpenGL context.  Type outside 0..5: Fatal "Texture3d:
  // unkonwn type"; a negative size, or sizes whose texel bytes exceed
  // c_MaxBytes or the GPU's 3D texture size: Fatal "[tex3d] could not
  // create 3d texture"; GL errors pass through.
  lua_Texture3d(int width, int height, int depth, int type);
  // Copies share the GPU texture and copy the shadow.
  lua_Texture3d(const lua_Texture3d &other);
  lua_Texture3d &operator=(const lua_Texture3d &) = delete;
  ~lua_Texture3d();

  static int s_NumInstances; // live objects (a collected Tex3d is gone)

  // Writes the value into the shadow (see the texel table of the type) and
  // marks the texture dirty.  Outside the texture: Fatal "Texture3D: access
  // out of bounds".
  void set(int x, int y, int z, lua_Vector value);
  // Uploads the shadow when dirty; leaves the texture bound on unit 0.
  void commit();
  int w() const { return m_Width; }
  int h() const { return m_Height; }
  int d() const { return m_Depth; }
  // Bytes of one texel in the shadow (16, 4 or 1).
  static int bytesPerTexel(int type);
  bool isEightBit() const { return m_Type == e_rgb8f || m_Type == e_r8f || m_Type == e_rgba8f; }

  // A byte of a component: c x 255 rounded half away from zero, clamped.
  static unsigned char toByte(float c);

  // Largest shadow: 2 GiB.
  static const uint64_t c_MaxBytes = uint64_t(1) << 31;

  int m_Type;
  int m_Width, m_Height, m_Depth;
  t_TexturePtr m_Texture;
  bool m_Dirty;
  std::vector<unsigned char> m_Shadowed;
};

struct lua_Field
{
  LibOrn::Math::v3f m_Min, m_Max; // mm
  lua_Texture3d m_Texture;

  lua_Field(const LibOrn::Math::v3f &mn, const LibOrn::Math::v3f &mx, const lua_Texture3d &texture)
      : m_Min(mn), m_Max(mx), m_Texture(texture)
  {
  }
  lua_Vector min_corner() const { return lua_Vector(m_Min.x, m_Min.y, m_Min.z, 0.0f); }
  lua_Vector max_corner() const { return lua_Vector(m_Max.x, m_Max.y, m_Max.z, 0.0f); }
  // A Tex3d sharing the field's GPU texture, owned by Lua.
  lua_Texture3d tex3d() const { return m_Texture; }
};

// tex3d_<kind>(w, h, d): any Fatal on the way becomes "[tex3d] could not
// create 3d texture"; Lua owns the result.
template <int T_Type> lua_Texture3d *lua_tex3d(int width, int height, int depth);

// Classes Tex3d and Field and the tex3d_* functions (basics module).
void registerTex3dClasses(lua_State *L);
