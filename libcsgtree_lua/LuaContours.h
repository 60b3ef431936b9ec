#pragma once
// The contour objects scripts receive from contour sources: SVGContour
// (svg_contouring) and IMGContour (image_contouring).  The Lua values are
// references into the script's state: outline() returns the very table
// stored, not a copy.

#include <luabind/object.hpp>

struct lua_State;

struct lua_SVGContour
{
  luabind::object m_Outline;
  luabind::object m_Fill;
  luabind::object m_Stroke;
  float m_StrokeWidth = 0.0f;
  bool m_HasFill = false;
  bool m_HasStroke = false;

  luabind::object getOutline() const { return m_Outline; }
  luabind::object getFillColor() const { return m_Fill; }
  luabind::object getStrokeColor() const { return m_Stroke; }
  float getStrokeWidth() const { return m_StrokeWidth; }
  bool getHasFill() const { return m_HasFill; }
  bool getHasStroke() const { return m_HasStroke; }
};

struct lua_IMGContour
{
  luabind::object m_Outline;
  luabind::object m_Color;

  luabind::object getOutline() const { return m_Outline; }
  luabind::object getColor() const { return m_Color; }
};

void registerContourClasses(lua_State *L);
// Sequence of SVGContour, one per path of the drawing, in mm at the dpi (a
// positive finite number; Fatal "[svg_contouring] (second arg) ..." else).
luabind::object lua_loadsvg(lua_State *L, const std::string &file, float dpi);
