// Extrusions and polyhedra: Lua tables of Vectors into closed triangle meshes.

#include "libcsgtree_lua/LuaShape.h"

#include "libcsgtree/engine.h"

#include "LibOrn/Errors/Fatal.h"

#include <luabind/luabind.hpp>

#include <cmath>
#include <cstdint>

namespace {

// The points and triangles read for one mesh, against the engine's bound.
void checkEntries(const char *function, uint64_t entries)
{
  checkTableEntries(function, entries, c_MaxMeshElements);
}

// The Vectors of a table in traversal order, appended to points; a value
// that is not a Vector raises luabind's cast error.
void readPoints(const char *function, const luabind::object &table, std::vector<LibOrn::Math::v3f> &points,
                uint64_t &total)
{
  // The count goes up and is checked before the Vector is stored, so a table past the bound is
  // caught before points grows for that entry. Because total belongs to the caller, several tables
  // can be charged to one bound.
  for (luabind::iterator it(table), end; it != end; ++it) {
    checkEntries(function, ++total);
    points.push_back(luabind::object_cast<lua_Vector>(*it).xyz());
  }
}

// For a mesh read from a single table: the count starts at zero and is dropped afterwards.
std::vector<LibOrn::Math::v3f> readPoints(const char *function, const luabind::object &table)
{
  std::vector<LibOrn::Math::v3f> points;
  uint64_t total = 0;
  readPoints(function, table, points, total);
  return points;
}

bool isTable(const luabind::object &o)
{
  return luabind::type(o) == LUA_TTABLE;
}

// A vertex index: a whole number from 0 to numPoints - 1, checked as a
// double before any conversion (NaN, infinities and 1e30 included).
uint32_t toIndex(float f, size_t numPoints, size_t triangle)
{
  const double d = double(f);
  // Written as a negated conjunction because every comparison with NaN is false, so NaN ends up in
  // the throw. With 4 points, 3 passes while 4, 2.5 and -1 throw. The range test has to precede
  // the cast: converting an out-of-range floating value to uint32_t is undefined in C++.
  if (!(d >= 0.0 && d < double(numPoints) && std::floor(d) == d)) {
    throw LibOrn::Errors::Fatal(
        "[polyhedron] triangle %zu refers to vertex %g: indices are whole numbers from 0 to "
        "%zu (the number of points less one)",
        triangle, d, numPoints - 1);
  }
  return uint32_t(d);
}

} // namespace

// The points are read completely before the triangles, since each index is checked against the
// final number of points. Points and triangles are counted separately, each against the full
// bound.
lua_Shape lua_polyhedron(lua_State *L, const luabind::object &points, const luabind::object &triangles)
{
  if (!isTable(points)) {
    throw LibOrn::Errors::Fatal("[polyhedron] (first arg) expecting a table");
  }
  if (!isTable(triangles)) {
    throw LibOrn::Errors::Fatal("[polyhedron] (second arg) expecting a table");
  }
  std::vector<LibOrn::Math::v3f> pts = readPoints("polyhedron", points);
  if (pts.size() < 3) {
    throw LibOrn::Errors::Fatal("[polyhedron] (second arg) not enough points (needs three or more)");
  }
  // Indices outside the points would make every later reader of the mesh
  // read out of bounds.
  std::vector<LibOrn::Math::v3u> tris;
  uint64_t total = 0;
  for (luabind::iterator it(triangles), end; it != end; ++it) {
    checkEntries("polyhedron", ++total);
    const lua_Vector t = luabind::object_cast<lua_Vector>(*it);
    // Triangles are numbered from 1 in messages; the number is taken before push_back, while tris
    // still holds only the earlier ones.
    const size_t n = tris.size() + 1;
    tris.push_back(LibOrn::Math::v3u(toIndex(t.x, pts.size(), n), toIndex(t.y, pts.size(), n),
                                     toIndex(t.z, pts.size(), n)));
  }
  if (tris.empty()) {
    throw LibOrn::Errors::Fatal("[polyhedron] (third arg) not enough triangles (needs one or more)");
  }
  return makeShape(L, csgtree_polyhedron(pts, tris));
}

lua_Shape lua_linear_extrude(lua_State *L, const lua_Vector &dir, const luabind::object &contour,
                             bool keepOrder)
{
  if (!isTable(contour)) {
    throw LibOrn::Errors::Fatal("[linear_extrude] (second arg) expecting a table");
  }
  std::vector<LibOrn::Math::v3f> pts = readPoints("linear_extrude", contour);
  if (pts.size() < 3) {
    throw LibOrn::Errors::Fatal("[linear_extrude] (second arg) not enough points (needs three or more)");
  }
  return makeShape(L, csgtree_linear_extrude(dir.xyz(), pts, keepOrder));
}

// Only x and y of each profile Vector are used; z is dropped without an error. A segments value of
// 0 is let through to the engine, and only negative ones are refused.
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
  for (const LibOrn::Math::v3f &p : readPoints("rotate_extrude", profile)) {
    pts.push_back(LibOrn::Math::v2f(p.x, p.y));
  }
  return makeShape(L, csgtree_rotate_extrude(pts, segments));
}

// One total runs through all sections, so the bound applies to their points together: three
// sections of 100 points count as 300 entries.
lua_Shape lua_sections_extrude(lua_State *L, const luabind::object &sections)
{
  if (!isTable(sections)) {
    throw LibOrn::Errors::Fatal("[sections_extrude] expecting a table of sections");
  }
  std::vector<std::vector<LibOrn::Math::v3f>> contours;
  uint64_t total = 0;
  for (luabind::iterator it(sections), end; it != end; ++it) {
    luabind::object section = *it;
    if (!isTable(section)) {
      // contours holds the sections already read, so its size plus one is the position of this
      // one, counted from 1.
      throw LibOrn::Errors::Fatal("[sections_extrude] section %zu is not a table of points",
                                  contours.size() + 1);
    }
    // The new contour is filled in place, which avoids copying its points. An empty section gets
    // through here and is refused by the size checks below.
    contours.emplace_back();
    readPoints("sections_extrude", section, contours.back(), total);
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
    // Every section is measured against the first. Sizes 4, 4 and 5 stop at section 3, reported as
    // 5 points against 4.
    if (contours[s].size() != contours[0].size()) {
      throw LibOrn::Errors::Fatal("[sections_extrude] section %zu has %zu points, the first one %zu", s + 1,
                                  contours[s].size(), contours[0].size());
    }
  }
  return makeShape(L, csgtree_sections_extrude(contours));
}
