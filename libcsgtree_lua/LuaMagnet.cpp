// Duplication, magnets and snapping.

#include "libcsgtree_lua/LuaShape.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTree_volume.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

lua_Shape lua_duplicate(lua_State *L, lua_Shape *shape)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[duplicate] nil shape");
  }
  CSGTree_volume *volume = dynamic_cast<CSGTree_volume *>(shape->m_Node.raw());
  if (volume == nullptr) {
    // Any other node: a second handle on the same node.
    return lua_Shape(*shape);
  }
  // A voxel volume gets its own grid, so that in-place changes of the copy
  // (iso level, smoothing) leave the source alone.
  CSGTree_volume::t_GridPtr grid(new CSGTree_volume::t_Grid(*volume->m_Voxels));
  t_CSGTreeHandle copy(new CSGTree_volume(volume->m_VoxelSize, volume->m_Threshold, grid));
  copy->m_Transform = volume->m_Transform;
  return makeShape(L, copy);
}

lua_Shape lua_named_magnet(lua_State *L, const std::string &name)
{
  return makeShape(L, csgtree_magnet(name));
}

lua_Matrix lua_snap(lua_Shape *shape, const std::string &name, lua_Shape *target,
                    const std::string &targetName)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[snap] first shape is nil");
  }
  if (target == nullptr) {
    throw LibOrn::Errors::Fatal("[snap] second shape is nil");
  }
  return lua_Matrix(csgtree_snap(shape->m_Node, name, target->m_Node, targetName));
}
