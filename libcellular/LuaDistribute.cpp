// The script function distribute: the points of distributePoints as Lua
// values, the work bounded by the run's own bounds.

#include "libcellular/Distribute.h"
#include "libcellular/LuaCellular.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcore/LuaBudget.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/Time.h"

#include <luabind/luabind.hpp>

luabind::object lua_distribute(lua_State *L, lua_Shape *shape, float level)
{
  LibOrn::System::Time::Timer total("[distribute] total");
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[distribute] nil shape");
  }
  // Lua runs no hook while a C function works: the work itself looks at the
  // run's bounds (time, cancellation) between its chunks.
  const Script *script = ActiveScripts::find(L);
  std::vector<t_DistributedPoint> points;
  luabind::object result = luabind::newtable(L);
  if (!distributePoints(
          shape->m_Node, level, [script] { return script != nullptr && script->stopped(); }, points)) {
    // The run is past a bound.  Its stop error cannot be raised from here
    // (a longjmp past the C++ frames of the binding): the hook raises it at
    // the next instruction, with the run's own message and line.
    LuaBudget::stopEveryInstruction(L);
    return result;
  }
  int index = 1;
  for (const t_DistributedPoint &p : points) {
    luabind::object entry = luabind::newtable(L);
    entry[1] = lua_Vector(p.position.x, p.position.y, p.position.z, 0.0f);
    entry[2] = lua_Vector(p.normal.x, p.normal.y, p.normal.z, 0.0f);
    entry[3] = p.radius;
    result[index++] = entry;
  }
  return result;
}
