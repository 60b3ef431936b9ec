#pragma once
// Meshes, exemplar images and a temporary folder for the synthesizer tests.

#include "libsynthesizer/Optimizer.h"

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Image/Image.h"
#include "LibOrn/Memory/AutoPtr.h"
#include "LibOrn/Mesh/TriangleMesh.h"

#include <cstdint>
#include <string>

namespace synthtest {

// An axis-aligned box from lo to hi: 24 vertices with face normals, 12 triangles.
LibOrn::Memory::Pointer::AutoPtr<LibOrn::Mesh::TriangleMesh> boxMesh(float lo, float hi);
// A sphere node of the given diameter (mm), centred at c.
t_CSGTreeHandle sphereNode(float diameter, float cx = 0.0f, float cy = 0.0f, float cz = 0.0f);
// A w x h RGB PNG of black and white stripes `stripe` pixels wide.
void writeStripes(const std::string &path, int w, int h, int stripe);
// A w x h RGB image of pseudo-random bytes, the same every time.
LibOrn::Image::ImageRGB noise(uint32_t w, uint32_t h);
// FNV-1a over the choices of levels 0 to `finest`: equal hashes tell that
// two runs chose alike.
uint32_t choicesHash(const lblsfsyn::Optimizer &o, int finest);

// A folder removed with its content at destruction; path ends with "/".
struct TempDir
{
  TempDir();
  ~TempDir();
  std::string path;
};

} // namespace synthtest
