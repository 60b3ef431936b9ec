#pragma once
// Implicit nodes: leaves whose shape is GLSL code of the user's script,
// evaluated on the GPU inside an axis-aligned box (node-local mm).
//
//  - CSGTree_implicit ("<implicit>"): the code defines
//    float distance(vec3 p), a signed distance bound (negative inside),
//    which the dexel engine sphere-traces;
//  - CSGTree_implicit_solid ("<implicit_solid>", CSGTree_implicit_solid.h):
//    the code defines float solid(vec3 p), inside below a threshold,
//    ray-marched at a voxel size.
//
// Both carry the values of the uniforms their code declares.  hash() is the
// key under which the engine shares one compiled program between equal
// implicits; setUniforms() binds the values to a compiled program.

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTree_volume.h"

#include "LibOrn/GLHelpers/GLShader.h"
#include "LibOrn/GPUTex/Tex3D.h"

#include <map>
#include <string>

class CSGTree_implicit : public CSGTree
{
public:
  typedef LibOrn::GPUTex::Tex3D_generic<LibOrn::GPUTex::GL_APIPolicy, LibOrn::GPUTex::GL_CompilePolicy,
                                        LibOrn::Math::Tuple<unsigned char, 1>>
      t_Texture;
  // Uploaded volume textures by uniform name (one cache per compiled
  // program): a name once cached is not uploaded again.
  typedef std::map<std::string, LibOrn::Memory::Pointer::AutoPtr<t_Texture>> t_TextureCache;
  typedef LibOrn::Memory::Pointer::DHAutoPtr<CSGTree_volume> t_VolumeHandle;
  // A script's texture, counted: the implicit keeps it alive while it
  // samples it, whatever becomes of the script's Tex3d.
  typedef LibOrn::Memory::Pointer::AutoPtr<LibOrn::GPUTex::Tex3D_interface<LibOrn::GPUTex::GL_APIPolicy>>
      t_Texture3dRef;

  // The box is not checked here (the script function refuses empty ones);
  // an empty or flat box gives an empty bbox().
  CSGTree_implicit(const std::string &code, CSGTreeTypes::t_Point boxMin, CSGTreeTypes::t_Point boxMax);
  ~CSGTree_implicit() override;

  // Same code, box, uniforms (volumes shared), error state and progressive
  // flag; a fresh identity, the same transform and the same hash text.
  CSGTree *clone() override;
  std::string type() const override { return "<implicit>"; }
  // The node transform applied to (m_BoxMin, m_BoxMax).
  t_BBox bbox() override;
  bool isPrimitive() const override { return true; }
  // code, "(x,y,z)" of both corners, then every uniform as name=value_
  // (booleans, floats, vec3, mat4, volumes, texture names; each map in name
  // order; floats as "%g"; a volume as its hash, "#" and its identifier's
  // Data1, so that only implicits bound to the same volumes share a key).
  // Never empty.
  std::string hash() override;

  // Binds every uniform on shader, which must be between begin() and end():
  // values by name, volumes then texture names on consecutive units from
  // firstUnit (volumes uploaded once per cache and name); unit 0 is active
  // afterwards.  A volume entry without a volume or grid raises
  // "Invalid pointer !".
  void setUniforms(LibOrn::GLHelpers::GLShader &shader, int firstUnit, t_TextureCache &textures);

  // The compiler's message with its line numbers turned into lines of the
  // user's code: source is the complete program, whose line
  // "// explicit or implicit" comes right before the code.  The first three
  // lines of message (the compiler banner) and its last line end are
  // dropped; every reported line is clamped to the code's lines.
  static std::string processGLSLerrorMsg(std::string message, std::string source, std::string code);
  // The same for a compiler's own log, without banner: every line
  // reference becomes "(<line of the code>)", the rest is kept.
  static std::string mapGLSLLogLines(const std::string &log, const std::string &source,
                                     const std::string &code);

  CSGTreeTypes::t_Point m_BoxMin;
  CSGTreeTypes::t_Point m_BoxMax;
  std::string m_Code;
  bool m_Progressive;         // true at construction
  bool m_HasError;            // the last compilation of m_Code failed
  std::string m_ErrorMessage; // its processed log
  std::map<std::string, bool> m_BoolUniforms;
  std::map<std::string, float> m_FloatUniforms;
  std::map<std::string, CSGTreeTypes::t_Point> m_Vec3Uniforms;
  std::map<std::string, CSGTreeTypes::t_Matrix> m_Mat4Uniforms; // row by row
  std::map<std::string, t_VolumeHandle> m_VolumeTextures;
  std::map<std::string, t_Texture3dRef> m_Textures3d; // null entries bind texture 0

protected:
  // Copies what clone() copies besides the constructor arguments.
  void copyStateTo(CSGTree_implicit &copy) const;
};
