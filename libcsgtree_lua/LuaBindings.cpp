/*
 * Makes the C++ modelling types and functions callable from Lua. Classes and functions are
 * described to luabind, which matches and converts arguments when a script calls them; dofile,
 * print and m are plain Lua C functions instead, reading the Lua stack and raising their errors
 * themselves. Void is a global value of the Shape class, so that class must be registered before
 * it. Registering the functions also drops the equations the state held, so it belongs before a
 * run.
 */
#include "libcsgtree_lua/LuaBindings.h"

#include "libcsgtree_lua/LuaConsole.h"
#include "libcsgtree_lua/LuaContours.h"
#include "libcsgtree_lua/LuaEquations.h"
#include "libcsgtree_lua/LuaGeometryInputs.h"
#include "libcsgtree_lua/LuaMesh.h"
#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/LuaVector.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>

namespace {

// m(a0, ..., a15): more arguments than luabind binds, so a plain Lua C
// function that checks its sixteen numbers itself.
int lua_make_matrix_raw(lua_State *L)
{
  // The checks come before any C++ object exists, because lua_error leaves by a jump that may skip
  // destructors. m(1, 2, 3) stops here and reports 3 arguments.
  if (lua_gettop(L) != 16) {
    lua_pushfstring(L, "[m] expects exactly sixteen numbers (got %d arguments)", lua_gettop(L));
    return lua_error(L);
  }
  float v[16];
  for (int i = 0; i < 16; ++i) {
    // Asking for the exact type refuses the string "1", which lua_isnumber would accept. Arguments
    // count from 1 and v from 0, so argument 16 lands in v[15].
    if (lua_type(L, i + 1) != LUA_TNUMBER) {
      lua_pushfstring(L, "[m] argument %d is not a number", i + 1);
      return lua_error(L);
    }
    v[i] = static_cast<float>(lua_tonumber(L, i + 1));
  }
  // The handler only notes the failure. By the time lua_error jumps, result and the caught
  // exception are destroyed.
  bool failed = false;
  try {
    luabind::object result(L, lua_make_matrix(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                              v[10], v[11], v[12], v[13], v[14], v[15]));
    result.push(L);
  } catch (const std::exception &) {
    failed = true;
  }
  if (failed) {
    lua_pushstring(L, "[m] cannot make the matrix");
    return lua_error(L);
  }
  return 1;
}

} // namespace

void registerVectorClasses(lua_State *L)
{
  using namespace luabind;
  // A number may stand on either side of a Vector, and each order needs its own overload: v * 2
  // and 2 * v. Matrix * Shape is declared here too, so Shape must be registered before a script
  // runs such a product.
  module(L)[class_<lua_Vector>("Vector")
                .def(constructor<float, float, float>())
                .def(constructor<float, float, float, float>())
                .def_readwrite("x", &lua_Vector::x)
                .def_readwrite("y", &lua_Vector::y)
                .def_readwrite("z", &lua_Vector::z)
                .def_readwrite("w", &lua_Vector::w)
                .def("toString", &lua_Vector::toString)
                .def(tostring(const_self))
                .def(const_self + other<const lua_Vector &>())
                .def(const_self - other<const lua_Vector &>())
                .def(-const_self)
                .def(const_self * other<float>())
                .def(const_self / other<float>())
                .def(other<float>() * const_self)
                .def(const_self * other<const lua_Vector &>())
                .def(const_self / other<const lua_Vector &>())
                .def(const_self == other<const lua_Vector &>()),
            class_<lua_Matrix>("Matrix")
                .def(constructor<>())
                .def("toString", &lua_Matrix::toString)
                .def("at", &lua_Matrix::at)
                .def(const_self * other<const lua_Vector &>())
                .def(const_self * other<const lua_Matrix &>())
                .def(const_self * other<const lua_Shape &>())
                .def(const_self == other<const lua_Matrix &>())];
}

void registerShapeClass(lua_State *L)
{
  using namespace luabind;
  // Scripts use Transform like a field, but reading it calls getTransform and assigning it calls
  // setTransform.
  module(L)[class_<lua_Shape>("Shape")
                .def(constructor<>())
                .def("toString", &lua_Shape::toString)
                .def("hash", &lua_Shape::hash)
                .property("Transform", &lua_Shape::getTransform, &lua_Shape::setTransform)];
}

void registerVoid(lua_State *L)
{
  Script &script = ActiveScripts::running(L);
  // The assignment converts the Shape at once, so registerShapeClass must have run in this state.
  luabind::globals(L)["Void"] = lua_Shape(&script, t_CSGTreeHandle(new CSGTree()));
}

void registerBasicsFunctions(lua_State *L)
{
  using namespace luabind;
  // Equations outlive the Lua objects that made them. Without this reset, a second run in the same
  // state would solve the first run's equations along with its own.
  resetEquations(L);
  // The base library has its own dofile and print, so it must be opened before this point or its
  // versions would replace these.
  lua_register(L, "dofile", lua_dofile);
  lua_register(L, "print", lua_print_string);
  // luabind picks the overload of cst by its arguments: cst(5) makes one component, cst(1, 2, 3)
  // makes three.
  module(
      L)[def("svg_contouring", &lua_loadsvg), def("image_contouring", &lua_image_contouring),
         def("contours_by_nest_level", &lua_contours_by_nest_level), def("cube", &lua_cubev),
         def("cone", &lua_cone), def("sphere", &lua_sphere), def("polyhedron", &lua_polyhedron),
         def("linear_extrude", &lua_linear_extrude), def("rotate_extrude", &lua_rotate_extrude),
         def("sections_extrude", &lua_sections_extrude), def("emit", &lua_emit),
         def("translate", &lua_translation), def("rotate", &lua_rotation), def("scale", &lua_scale),
         def("mirror", &lua_mirror), def("inverse", &lua_inverse), def("v", &lua_make_vector),
         def("union", &lua_union), def("intersection", &lua_intersection), def("difference", &lua_difference),
         def("float2str", &lua_float2str), def("cos", &cos_deg), def("sin", &sin_deg), def("acos", &acos_deg),
         def("asin", &asin_deg), def("tan", &tan_deg), def("atan", &atan_deg), def("atan2", &atan2_deg),
         def("magnet", &lua_named_magnet), def("snap", &lua_snap), def("dot", &lua_dot),
         def("cross", &lua_cross), def("normalize", &lua_normalize), def("length", &lua_length),
         def("load_skeleton", &lua_load_skeleton), def("flip", &lua_flip),
         def("merge_vertices", &lua_merge_vertices), def("linear_offsets", &lua_linear_offsets),
         def("convex_hull", &lua_convex_hull), def("set_tesselation_factor", &lua_set_tesselation_factor),
         def("dump", &lua_dump_mesh), def("voronoi3d", &lua_voronoi3d),
         def("dump_union", &lua_dump_mesh_union), def("load_image", &lua_load_image),
         def("frame", &lua_frame), def("mesh_vertices", &lua_mesh_information<luaMeshInfo::e_Vertices>),
         def("mesh_triangles", &lua_mesh_information<luaMeshInfo::e_Triangles>),
         def("mesh_normals", &lua_mesh_information<luaMeshInfo::e_Normals>),
         def("mesh_local_edge_size", &lua_mesh_information<luaMeshInfo::e_LocalEdgeSize>),
         def("duplicate", &lua_duplicate), def("plugin_system_version", &lua_plugin_version),
         def("cst", &lua_make_constant), def("cst", &lua_make_constant3xyz), def("var", &lua_make_var),
         def("var3", &lua_make_var3), def("list_equations", &lua_list_equations), def("eqn", &lua_equation),
         def("solve", &lua_solve)];
  lua_register(L, "m", lua_make_matrix_raw);
}
