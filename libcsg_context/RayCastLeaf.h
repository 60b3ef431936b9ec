#pragma once
// What the ray-cast primitives (sphere-traced implicits, ray-marched
// implicit solids and voxel volumes) read from their leaf, and how they
// report a compile error back to it.
//
// The node kinds live in the CSG tree model; each kind is bound here by a
// reader that fills a t_RayCastLeaf from a node (registerRayCastLeafReader).
// A node no reader accepts gets no ray-cast primitive data (the primitive is
// then empty: empty box, nothing drawn).

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CSGTree_implicit.h"

#include "LibOrn/GLHelpers/GLShader.h"

#include "LibOrn/Math/AAB.h"
#include "LibOrn/Math/Tuple.h"

#include <cstdint>
#include <functional>
#include <string>

// Volume textures a primitive uploaded for its leaf's uniforms, by name.
typedef CSGTree_implicit::t_TextureCache t_RayCastTextures;

struct t_RayCastLeaf
{
  enum e_Kind
  {
    e_Implicit,
    e_ImplicitSolid,
    e_Volume
  };

  e_Kind m_Kind = e_Implicit;
  // GLSL of implicits: float distance(vec3 p) (e_Implicit) or
  // float solid(vec3 p) (e_ImplicitSolid).
  std::string m_Code;
  LibOrn::Geometry::AAB<3, float> m_Box; // domain, leaf coordinates
  bool m_Progressive = false;            // implicits drawn over several passes
  float m_Threshold = 0.5f;              // solid below it (solids, volumes)
  LibOrn::Math::Tuple<float, 3> m_VoxelSize = LibOrn::Math::Tuple<float, 3>(1.0f); // implicit solids
  // Volume grid: m_Res[0] * m_Res[1] * m_Res[2] bytes, x fastest; owned by
  // the node, read while the primitive is prepared.
  const uint8_t *m_Voxels = nullptr;
  int m_Res[3] = {0, 0, 0};
  // Binds the leaf's own uniforms on the current program (textures from
  // unit 0 on, unit 0 active again at the end), uploading volume textures
  // into the primitive's cache once; may be empty.
  std::function<void(LibOrn::GLHelpers::GLShader &program, t_RayCastTextures &textures)> m_SetUniforms;
  // Writes the node's error state: (false, "none") clears it.
  std::function<void(bool error, const std::string &text)> m_SetError;
  // Turns a compiler message of the complete program into the text the
  // primitive and the node keep; empty: mapGLSLErrorLines.
  std::function<std::string(const std::string &message, const std::string &program)> m_MapError;
};

typedef std::function<bool(const t_CSGTreeHandle &node, t_RayCastLeaf &out)> t_RayCastLeafReader;

// Adds a reader; readers are asked in registration order.
void registerRayCastLeafReader(const t_RayCastLeafReader &reader);
// Fills out from the first reader that accepts node; false when none does.
bool readRayCastLeaf(const t_CSGTreeHandle &node, t_RayCastLeaf &out);

// The compiler message with its line numbers turned into lines of the
// user's code, counted from the line after the marker
// "// explicit or implicit" of the complete program text.  Handles the
// "0:LINE(COL)" and "0(LINE)" forms; other text is kept.
std::string mapGLSLErrorLines(const std::string &error, const std::string &program);
