// Extrusions and polyhedra: Lua tables of Vectors into closed triangle meshes.

#include "libcsgtree_lua/LuaShape.h"

#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <luabind/luabind.hpp>

#include <cmath>
#include <cstdint>

namespace {

// The Vectors of a table in traversal order; a value that is not a Vector
// raises luabind's cast error.
std::vector<LibOrn::Math::v3f> readPoints(const luabind::object &table)
{
  std::vector<LibOrn::Math::v3f> points;
  for (luabind::iterator it(table), end; it != end; ++it) {
    points.push_back(luabind::object_cast<lua_Vector>(*it).xyz());
  }
  return points;
}

bool isTable(const luabind::object &o)
{
  return luabind::type(o) == LUA_TTABLE;
}

// Index as the truncated value's low 32 bits (so -1 becomes 4294967295).
uint32_t toIndex(float f)
{
  if (!std::isfinite(f)) {
    return UINT32_MAX;
  }
  return static_cast<uint32_t>(static_cast<int64_t>(f));
}

} // namespace

lua_Shape lua_polyhedron(lua_State *L, const luabind::object &points, const luabind::object &triangles)
{
  if (!isTable(points)) {
    throw LibOrn::Errors::Fatal("[polyhedron] (first arg) expecting a table");
  }
  if (!isTable(triangles)) {
    throw LibOrn::Errors::Fatal("[polyhedron] (second arg) expecting a table");
  }
  std::vector<LibOrn::Math::v3f> pts = readPoints(points);
  std::vector<LibOrn::Math::v3u> tris;
  for (luabind::iterator it(triangles), end; it != end; ++it) {
    lua_Vector t = luabind::object_cast<lua_Vector>(*it);
    tris.push_back(LibOrn::Math::v3u(toIndex(t.x), toIndex(t.y), toIndex(t.z)));
  }
  if (pts.size() < 3) {
    throw LibOrn::Errors::Fatal("[polyhedron] (second arg) not enough points (needs three or more)");
  }
  if (tris.empty()) {
    throw LibOrn::Errors::Fatal("[polyhedron] (third arg) not enough triangles (needs one or more)");
  }
  // Indices outside the points would make every later reader of the mesh
  // read out of bounds.
  for (size_t t = 0; t < tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      if (tris[t].data()[k] >= pts.size()) {
        throw LibOrn::Errors::Fatal(
            "[polyhedron] triangle %zu refers to vertex %u, but only %zu points are given", t + 1,
            tris[t].data()[k], pts.size());
      }
    }
  }
  return makeShape(L, csgtree_polyhedron(pts, tris));
}

lua_Shape lua_linear_extrude(lua_State *L, const lua_Vector &dir, const luabind::object &contour,
                             bool keepOrder)
{
  if (!isTable(contour)) {
    throw LibOrn::Errors::Fatal("[linear_extrude] (second arg) expecting a table");
  }
  std::vector<LibOrn::Math::v3f> pts = readPoints(contour);
  if (pts.size() < 3) {
    throw LibOrn::Errors::Fatal("[linear_extrude] (second arg) not enough points (needs three or more)");
  }
  return makeShape(L, csgtree_linear_extrude(dir.xyz(), pts, keepOrder));
}

lua_Shape lua_rotate_extrude(lua_State *L, const luabind::object &profile, int segments)
{
  if (!isTable(profile)) {
    throw LibOrn::Errors::Fatal("[rotate_extrude] (first arg) expecting a table");
  }
  if (segments < 0) {
    throw LibOrn::Errors::Fatal(
        "[rotate_extrude] (second arg) the number of segments cannot be negative (%d)", segments);
  }
  std::vector<LibOrn::Math::v2f> pts;
  for (luabind::iterator it(profile), end; it != end; ++it) {
    lua_Vector p = luabind::object_cast<lua_Vector>(*it);
    pts.push_back(LibOrn::Math::v2f(p.x, p.y));
  }
  return makeShape(L, csgtree_rotate_extrude(pts, segments));
}

lua_Shape lua_sections_extrude(lua_State *L, const luabind::object &sections)
{
  if (!isTable(sections)) {
    throw LibOrn::Errors::Fatal("[sections_extrude] expecting a table of sections");
  }
  std::vector<std::vector<LibOrn::Math::v3f>> contours;
  for (luabind::iterator it(sections), end; it != end; ++it) {
    luabind::object section = *it;
    if (!isTable(section)) {
      throw LibOrn::Errors::Fatal("[sections_extrude] section %zu is not a table of points",
                                  contours.size() + 1);
    }
    contours.push_back(readPoints(section));
  }
  // The mesh construction cannot stitch these; say so instead of failing an
  // assertion.
  if (contours.size() < 2) {
    throw LibOrn::Errors::Fatal("[sections_extrude] needs two or more sections (got %zu)", contours.size());
  }
  for (size_t s = 0; s < contours.size(); ++s) {
    if (contours[s].size() < 2) {
      throw LibOrn::Errors::Fatal("[sections_extrude] section %zu has fewer than two points", s + 1);
    }
    if (contours[s].size() != contours[0].size()) {
      throw LibOrn::Errors::Fatal("[sections_extrude] section %zu has %zu points, the first one %zu", s + 1,
                                  contours[s].size(), contours[0].size());
    }
  }
  return makeShape(L, csgtree_sections_extrude(contours));
}
