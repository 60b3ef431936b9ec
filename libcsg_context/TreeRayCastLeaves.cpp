/*
 * Translates the tree's volume, implicit and implicit solid nodes into the common leaf description
 * that the ray-cast primitives draw from. The reader tries the node types in turn, fills the
 * matching fields and returns false for a node it does not know. Error state and uniforms go back
 * to the node through callbacks holding a plain pointer to it.
 */
#include "libcsg_context/TreeRayCastLeaves.h"

#include "libcsgtree/CSGTree_implicit_solid.h"
#include "libcsgtree/CSGTree_volume.h"

static_assert(sizeof(CSGTree_volume::t_Voxel) == 1, "volume grids are uploaded as one byte per voxel");

namespace {

bool readVolume(CSGTree_volume *v, t_RayCastLeaf &out)
{
  out.m_Kind = t_RayCastLeaf::e_Volume;
  out.m_Box = v->m_Box;
  out.m_Threshold = v->m_Threshold;
  out.m_Progressive = false; // volumes are always drawn in one pass
  out.m_VoxelSize = v->m_VoxelSize;
  // Without voxels, m_Voxels and m_Res keep the values the caller's leaf came with; the node still
  // counts as read.
  if (!v->m_Voxels.isNull() && v->m_Voxels->size() > 0) {
    const CSGTree_volume::t_Grid &g = *v->m_Voxels;
    out.m_Voxels = reinterpret_cast<const uint8_t *>(g.raw());
    out.m_Res[0] = int(g.xsize());
    out.m_Res[1] = int(g.ysize());
    out.m_Res[2] = int(g.zsize());
  }
  return true;
}

void readImplicit(CSGTree_implicit *impl, t_RayCastLeaf &out)
{
  out.m_Code = impl->m_Code;
  out.m_Box = LibOrn::Geometry::AAB<3, float>(impl->m_BoxMin, impl->m_BoxMax);
  out.m_Progressive = impl->m_Progressive;
  out.m_SetUniforms = [impl](LibOrn::GLHelpers::GLShader &program, t_RayCastTextures &textures) {
    impl->setUniforms(program, 0, textures);
  };
  out.m_SetError = [impl](bool error, const std::string &text) {
    impl->m_HasError = error;
    impl->m_ErrorMessage = text;
  };
  // The code is captured by value, so messages are mapped against the text this leaf was read
  // with, even if the node's code changes later.
  const std::string code = impl->m_Code;
  out.m_MapError = [code](const std::string &message, const std::string &program) {
    return CSGTree_implicit::processGLSLerrorMsg(message, program, code);
  };
}

} // namespace

bool readTreeRayCastLeaf(const t_CSGTreeHandle &node, t_RayCastLeaf &out)
{
  CSGTree *n = node.raw();
  if (CSGTree_volume *v = dynamic_cast<CSGTree_volume *>(n)) {
    return readVolume(v, out);
  }
  CSGTree_implicit *impl = dynamic_cast<CSGTree_implicit *>(n);
  if (impl == nullptr) {
    return false;
  }
  readImplicit(impl, out);
  // An implicit solid is an implicit too: the shared fields are filled first, then this narrower
  // cast picks the kind.
  if (CSGTree_implicit_solid *solid = dynamic_cast<CSGTree_implicit_solid *>(impl)) {
    out.m_Kind = t_RayCastLeaf::e_ImplicitSolid;
    out.m_Threshold = solid->m_SolidThreshold;
    out.m_VoxelSize = solid->m_VoxelSize;
  } else {
    out.m_Kind = t_RayCastLeaf::e_Implicit;
  }
  return true;
}

void registerTreeRayCastLeafReaders()
{
  static bool s_Registered = false;
  if (!s_Registered) {
    registerRayCastLeafReader(readTreeRayCastLeaf);
    s_Registered = true;
  }
}
