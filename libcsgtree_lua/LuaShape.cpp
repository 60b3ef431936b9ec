/*
 * Wraps CSG nodes for Lua scripts and builds primitives, booleans and transformed clones from
 * them. A new node goes through makeShape, which looks up the running script, records the creation
 * line and returns a handle tied to that script. The three boolean functions share combine, which
 * reads a Lua table into node handles first and builds the result node afterwards. Handles share
 * nodes, so copying a shape copies no geometry, while multiplying by a matrix clones the
 * hierarchy. Emitting files the node itself under a brush index in the running script.
 */
#include "libcsgtree_lua/LuaShape.h"

#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcsgtree/CSGTreeVisitor.h"
#include "libcsgtree/CSGTree_tessellated.h"
#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/WorkBound.h"

#include <cmath>

#include <luabind/luabind.hpp>

int lua_Shape::s_NumInstances = 0;

lua_Shape::lua_Shape() : m_Node(new CSGTree()), m_Script(nullptr)
{
  ++s_NumInstances;
}

lua_Shape::lua_Shape(Script *script, const t_CSGTreeHandle &node) : m_Node(node), m_Script(script)
{
  ++s_NumInstances;
}

lua_Shape::lua_Shape(const lua_Shape &other) : m_Node(other.m_Node), m_Script(other.m_Script)
{
  ++s_NumInstances;
}

// Leaves s_NumInstances alone: assignment creates no object, it only makes an existing one point
// at another node and script.
lua_Shape &lua_Shape::operator=(const lua_Shape &other)
{
  m_Node = other.m_Node;
  m_Script = other.m_Script;
  return *this;
}

lua_Shape::~lua_Shape()
{
  --s_NumInstances;
}

lua_Matrix lua_Shape::getTransform() const
{
  return lua_Matrix(m_Node->m_Transform);
}

void lua_Shape::setTransform(const lua_Matrix &m)
{
  m_Node->m_Transform = m.m;
}

std::string lua_Shape::toString() const
{
  return CSGTreeVisitor::toString(m_Node);
}

std::string lua_Shape::hash()
{
  return m_Node->hash();
}

// A count equal to the bound passes and the next one fails. The mask test works because
// c_EntriesPerBoundCheck is a power of two: with 4096, the time bound is checked at 4096, 8192 and
// so on, but not at 4097.
void checkTableEntries(const char *function, uint64_t entries, uint64_t bound)
{
  if (entries > bound) {
    throw LibOrn::Errors::Fatal("[%s] more than %llu entries in the tables of one call", function,
                                (unsigned long long)bound);
  }
  // Millions of entries take seconds to read: the run's time bound is
  // checked between chunks of them.
  if ((entries & (c_EntriesPerBoundCheck - 1)) == 0) {
    LibOrn::System::WorkBound::check();
  }
}

lua_Shape makeShape(lua_State *L, const t_CSGTreeHandle &node)
{
  Script &script = ActiveScripts::running(L);
  script.setPrimitiveCreationLine(node);
  return lua_Shape(&script, node);
}

namespace {

// Copies creation lines and records ancestors over a cloned hierarchy,
// depth first, without recursion.
void importLinesOnClonedHierarchy(Script &script, const t_CSGTreeHandle &source, const t_CSGTreeHandle &clone)
{
  // An explicit stack keeps very deep hierarchies from exhausting the call stack.
  std::vector<std::pair<t_CSGTreeHandle, t_CSGTreeHandle>> stack;
  stack.emplace_back(source, clone);
  while (!stack.empty()) {
    std::pair<t_CSGTreeHandle, t_CSGTreeHandle> pair = stack.back();
    stack.pop_back();
    if (pair.first.isNull() || pair.second.isNull()) {
      continue;
    }
    script.setPrimitiveCreationLine(pair.second, script.getPrimitiveCreationLine(pair.first));
    script.setPrimitiveCreationAncestor(pair.second, pair.first);
    std::vector<t_CSGTreeHandle> a, b;
    pair.first->getChildren(a);
    pair.second->getChildren(b);
    // Children pair up by position, so the clone must keep the child order of its source; surplus
    // children on either side are left out.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = n; i > 0; --i) {
      stack.emplace_back(a[i - 1], b[i - 1]); // child 0 is visited first
    }
  }
}

enum e_Boolean
{
  e_Union,
  e_Intersection,
  e_Difference
};

lua_Shape combine(lua_State *L, const luabind::object &shapes, e_Boolean op)
{
  // Indexed by e_Boolean, so the order must follow the enumerators.
  static const char *const names[] = {"union", "intersection", "difference"};
  const char *name = names[op];
  if (luabind::type(shapes) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[%s] expects a table of shapes", name);
  }
  std::vector<t_CSGTreeHandle> nodes;
  for (luabind::iterator it(shapes), end; it != end; ++it) {
    // Counts the entry about to be read, so an oversized table is refused before its handle is
    // stored.
    checkTableEntries(name, nodes.size() + 1, c_MaxTableEntries);
    lua_Shape *shape = nullptr;
    try {
      shape = luabind::object_cast<lua_Shape *>(*it);
    } catch (const luabind::cast_failed &) {
      // A failed cast is treated like a null pointer, so both end in the same script error.
      shape = nullptr;
    }
    if (shape == nullptr) {
      throw LibOrn::Errors::Fatal("[%s] (array) with non shape value (nil?)", name);
    }
    nodes.push_back(shape->m_Node);
  }
  t_CSGTreeHandle node;
  switch (op) {
  case e_Union:
    node = csgtree_array_union(nodes);
    break;
  case e_Intersection:
    node = csgtree_array_intersection(nodes);
    break;
  case e_Difference:
    // The difference needs a first operand; nothing to subtract from gives
    // the empty shape rather than ending the program.
    node = nodes.empty() ? t_CSGTreeHandle(new CSGTree()) : csgtree_array_difference(nodes);
    break;
  }
  return makeShape(L, node);
}

} // namespace

// Works on a clone, so the operand and other holders of its node keep their placement. For
// example, a shape moved to x = 1 and multiplied by a scale of 2 ends up at x = 2, because its own
// transform is applied first.
lua_Shape operator*(const lua_Matrix &m, const lua_Shape &shape)
{
  t_CSGTreeHandle copy(CSGTreeVisitor::clone(shape.m_Node));
  lua_Shape result(shape.m_Script, copy);
  // The result already shares this node, so the transform written here shows through it.
  copy->m_Transform = m.m * copy->m_Transform;
  // Shapes made by Lua's Shape() have no script, hence nowhere to record lines.
  if (shape.m_Script != nullptr) {
    shape.m_Script->setPrimitiveCreationLine(copy);
    importLinesOnClonedHierarchy(*shape.m_Script, shape.m_Node, copy);
  }
  return result;
}

lua_Shape lua_sphere(lua_State *L, float r)
{
  return makeShape(L, csgtree_sphere(r));
}

lua_Shape lua_cone(lua_State *L, float r1, float r2, float h)
{
  return makeShape(L, csgtree_cone(r1, r2, h, false));
}

lua_Shape lua_cubev(lua_State *L, const lua_Vector &size)
{
  return makeShape(L, csgtree_box(size.x, size.y, size.z, true));
}

lua_Shape lua_union(lua_State *L, const luabind::object &shapes)
{
  return combine(L, shapes, e_Union);
}

lua_Shape lua_intersection(lua_State *L, const luabind::object &shapes)
{
  return combine(L, shapes, e_Intersection);
}

lua_Shape lua_difference(lua_State *L, const luabind::object &shapes)
{
  return combine(L, shapes, e_Difference);
}

// The whole-number test comes first and decides the message: 1.5 and NaN fail it, while -1 and 300
// pass it and fail the range test. Converting to int comes last, since converting an out-of-range
// double is undefined.
int checkedBrushIndex(const char *function, double brush)
{
  if (!std::isfinite(brush) || brush != std::floor(brush)) {
    throw LibOrn::Errors::Fatal("[%s] brush id must be a whole number from 0 to 255, got %.17g", function,
                                brush);
  }
  if (brush < 0.0 || brush > 255.0) {
    throw LibOrn::Errors::Fatal("[%s] brush id is currently limited to the range 0-255", function);
  }
  return int(brush);
}

void lua_emit(lua_State *L, lua_Shape *shape, double brush)
{
  if (shape == nullptr) {
    throw LibOrn::Errors::Fatal("[emit] nil shape");
  }
  const int index = checkedBrushIndex("emit", brush);
  Script &script = ActiveScripts::running(L);
  script.m_Emitted[index].push_back(shape->m_Node);
}

void lua_set_tesselation_factor(float f)
{
  CSGTree_tessellated::setTesselationFactor(f);
}
