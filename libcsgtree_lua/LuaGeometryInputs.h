#pragma once
// Script functions that turn outside data and point sets into plain Lua
// values: Voronoi cells, contour nesting, images, skeletons.

#include <luabind/object.hpp>

#include <string>

struct lua_State;

// {edges = {...}, faces = {...}, cells = {...}} of the sites' Voronoi cells.
luabind::object lua_voronoi3d(lua_State *L, const luabind::object &points);
// The region the contours bound (even-odd), by nesting level from 1.
luabind::object lua_contours_by_nest_level(lua_State *L, const luabind::object &contours);
// Rows (from 0) of pixel colours (from 0) of a small image.
luabind::object lua_load_image(lua_State *L, const std::string &path);
// Two Vectors per segment of a skeleton file ("v x y z", "s a b").
luabind::object lua_load_skeleton(lua_State *L, const std::string &path);
// IMGContour outlines of the non-black regions of an image, in mm.
luabind::object lua_image_contouring(lua_State *L, const std::string &path, float pixelSize);
