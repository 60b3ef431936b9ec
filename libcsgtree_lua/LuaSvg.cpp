// svg_contouring: the paths of a drawing as outlines in millimetres.

#include "libcsgtree_lua/LuaContours.h"
#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"
#include "libcsgtree_lua/ScriptHost.h"
#include "libcsgtree_lua/SvgReader.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/System/File.h"

#include <luabind/luabind.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

// Drawings are read whole; larger files are refused.
const size_t c_MaxSvgBytes = size_t(64) << 20;

// Entry 1 comes from the lowest byte and entry 3 from the third: 0xff8000 gives 0, about 0.502,
// and 1.
luabind::object svgColour(lua_State *L, const t_SvgPaint &paint)
{
  luabind::object c = luabind::newtable(L);
  // Paints without a plain colour carry none: zeros.
  const uint32_t rgb = paint.kind == t_SvgPaint::e_Color ? paint.color : 0;
  for (int k = 0; k < 3; ++k) {
    c[k + 1] = double((rgb >> (8 * k)) & 0xff) / 255.0;
  }
  return c;
}

} // namespace

// Reads and parses the whole drawing, then makes one contour per path in drawing order. Curves
// become polylines and y is mirrored, since y grows downwards in SVG.
luabind::object lua_loadsvg(lua_State *L, const std::string &file, float dpi)
{
  // Written as a negated condition so that NaN, which fails every comparison, is refused along
  // with zero, negative and infinite values.
  if (!(dpi > 0.0f && std::isfinite(dpi))) {
    throw LibOrn::Errors::Fatal("[svg_contouring] (second arg) the dpi must be a positive number, not %g",
                                std::isnan(dpi) ? std::nan("") : double(dpi)); // "nan", not "-nan"
  }
  std::cerr << "[loading] " << file << std::endl << "..." << std::endl;
  checkInputFile("svg", file, "[svg] file not found");
  ActiveScripts::running(L).addDependency(file);
  std::string text;
  if (!LibOrn::System::File::readInputFile(file.c_str(), text, nullptr, c_MaxSvgBytes)) {
    throw LibOrn::Errors::Fatal("[svg] '%s': cannot read the file (or it is larger than 64 MiB)",
                                file.c_str());
  }
  t_SvgDrawing drawing;
  try {
    drawing = parseSvg(text, dpi);
  } catch (const LibOrn::Errors::Fatal &e) {
    // Raised again with the file name, which the parser is not given.
    throw LibOrn::Errors::Fatal("[svg] '%s': %s", file.c_str(), e.message());
  }
  std::printf("SVG size: %f x %f\n", double(drawing.width), double(drawing.height));
  std::fflush(stdout);
  // The mirror line: the largest y among the first points of the paths, and at least 0. One value
  // serves the whole drawing, so the paths keep their positions relative to each other. With m =
  // 30, a point at y = 10 lands at 20.
  float m = 0.0f;
  for (const t_SvgShape &shape : drawing.shapes) {
    for (const auto &path : shape.paths) {
      m = std::max(m, path.front()[1]);
    }
  }
  luabind::object result = luabind::newtable(L);
  int n = 1;
  uint64_t points = 0;
  for (const t_SvgShape &shape : drawing.shapes) {
    for (const auto &path : shape.paths) {
      std::vector<LibOrn::Math::v2f> flat{path.front()};
      // A path is a start point followed by three points per curve, the last of which starts the
      // next curve. Seven points give s = 0 and s = 3. Adding on the left avoids unsigned
      // underflow for short paths.
      for (size_t s = 0; s + 3 < path.size(); s += 3) {
        svgFlattenCubicBezier(flat, path[s][0], path[s][1], path[s + 1][0], path[s + 1][1], path[s + 2][0],
                              path[s + 2][1], path[s + 3][0], path[s + 3][1], 0.05f, 0);
      }
      // Summed over all paths, so the bound covers the whole drawing, and tested before this
      // path's Lua table is filled.
      points += flat.size();
      checkTableEntries("svg_contouring", points, c_MaxTableEntries);
      luabind::object outline = luabind::newtable(L);
      for (size_t k = 0; k < flat.size(); ++k) {
        outline[k + 1] = lua_Vector(flat[k][0], m - flat[k][1], 0.0f, 0.0f);
      }
      lua_SVGContour contour;
      contour.m_Outline = outline;
      contour.m_Fill = svgColour(L, shape.fill);
      contour.m_Stroke = svgColour(L, shape.stroke);
      contour.m_StrokeWidth = shape.strokeWidth;
      // The flags tell a black paint from an absent one, as both have a colour table of zeros.
      contour.m_HasFill = shape.fill.kind == t_SvgPaint::e_Color;
      contour.m_HasStroke = shape.stroke.kind == t_SvgPaint::e_Color;
      // n runs on across shapes, giving one flat list; paths of one shape repeat its paint and
      // stroke width.
      result[n++] = contour;
    }
  }
  return result;
}
