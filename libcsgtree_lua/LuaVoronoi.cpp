/*
 * Computes a Voronoi diagram for a script's table of points and returns it as Lua tables. The
 * points are first checked and copied into C++ vectors, then VorBuilder delivers edges, faces and
 * cells, and these are converted into nested tables of vectors numbered from 1.
 */
#include "libcsgtree_lua/LuaGeometryInputs.h"

#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/VorBuilder.h"

#include "LibOrn/Errors/Fatal.h"

#include <luabind/luabind.hpp>

#include <cmath>

namespace {

lua_Vector vorVector(const VorBuilder::t_Point &p)
{
  return lua_Vector(float(p[0]), float(p[1]), float(p[2]), 0.0f);
}

luabind::object vorPolygon(lua_State *L, const VorCell::t_Polygon &poly)
{
  luabind::object t = luabind::newtable(L);
  for (size_t k = 0; k < poly.size(); ++k) {
    t[k + 1] = vorVector(poly[k]);
  }
  return t;
}

} // namespace

luabind::object lua_voronoi3d(lua_State *L, const luabind::object &points)
{
  if (luabind::type(points) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[voronoi3d] (first arg) expecting a table of points");
  }
  std::vector<VorBuilder::t_Point> sites;
  for (luabind::iterator it(points), end; it != end; ++it) {
    checkTableEntries("voronoi3d", sites.size() + 1, c_MaxTableEntries);
    // object_cast throws when the entry is not a Vector, so a wrong entry ends the call before the
    // builder runs.
    const lua_Vector p = luabind::object_cast<lua_Vector>(*it);
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
      throw LibOrn::Errors::Fatal("[voronoi3d] point %zu is not finite", sites.size() + 1);
    }
    sites.push_back(VorBuilder::t_Point(p.x, p.y, p.z));
  }
  if (sites.size() < 3) {
    throw LibOrn::Errors::Fatal("[voronoi3d] (first arg) not enough points (needs three or more)");
  }
  VorBuilder builder(sites);
  std::vector<VorBuilder::t_Edge> edges;
  std::vector<VorCell::t_Polygon> faces;
  std::vector<std::vector<VorCell::t_Polygon>> cells;
  builder.getEdges(edges);
  builder.getFaces(faces);
  builder.getCells(cells);
  luabind::object result = luabind::newtable(L);
  luabind::object e = luabind::newtable(L), f = luabind::newtable(L), c = luabind::newtable(L);
  for (size_t k = 0; k < edges.size(); ++k) {
    // Edges are stored flat, two points each: edge 0 fills entries 1 and 2, edge 1 fills 3 and 4.
    // The table is therefore twice as long as the number of edges.
    e[2 * k + 1] = vorVector(edges[k].first);
    e[2 * k + 2] = vorVector(edges[k].second);
  }
  for (size_t k = 0; k < faces.size(); ++k) {
    f[k + 1] = vorPolygon(L, faces[k]);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    // A cell without polygons still gets an empty table, so the numbering stays that of the
    // builder's list.
    luabind::object cell = luabind::newtable(L);
    for (size_t k = 0; k < cells[i].size(); ++k) {
      cell[k + 1] = vorPolygon(L, cells[i][k]);
    }
    c[i + 1] = cell;
  }
  result["edges"] = e;
  result["faces"] = f;
  result["cells"] = c;
  return result;
}
