// Contour nesting, images and skeletons as Lua values.

#include "libcsgtree_lua/LuaContours.h"
#include "libcsgtree_lua/LuaGeometryInputs.h"
#include "libcsgtree_lua/LuaShape.h"
#include "libcsgtree_lua/Script.h"
#include "libcsgtree_lua/ScriptConsole.h"
#include "libcsgtree_lua/ScriptHost.h"

#include "libcore/CellularMap.h"

#include "LibOrn/Errors/Fatal.h"
#include "LibOrn/Geometry/Contour.h"
#include "LibOrn/Image/ImageFormat.h"
#include "LibOrn/System/File.h"

#include <clipper/clipper.hpp>
#include <luabind/luabind.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

// Scripts see the quoted names, so changing one breaks the scripts that use it, while a C++ method
// can be renamed if its pointer here follows.
void registerContourClasses(lua_State *L)
{
  using namespace luabind;
  module(L)[class_<lua_IMGContour>("IMGContour")
                .def(constructor<>())
                .def("outline", &lua_IMGContour::getOutline)
                .def("color", &lua_IMGContour::getColor),
            class_<lua_SVGContour>("SVGContour")
                .def(constructor<>())
                .def("outline", &lua_SVGContour::getOutline)
                .def("fill", &lua_SVGContour::getFillColor)
                .def("stroke", &lua_SVGContour::getStrokeColor)
                .def("strokeWidth", &lua_SVGContour::getStrokeWidth)
                .def("hasFill", &lua_SVGContour::getHasFill)
                .def("hasStroke", &lua_SVGContour::getHasStroke)];
}

namespace {

// A coordinate of 1.5 is stored as the integer 98304, and the finest step is 1/65536.
const double c_FixedOne = 65536.0;
// Coordinates are 16.16 fixed point: beyond this they would not convert.
const double c_FixedLimit = 32768.0;

} // namespace

// Merges the contours as a union under the even-odd rule and sorts the resulting outlines by their
// depth in Clipper's tree. Three nested squares come back as level 1 (the outer border), level 2
// (the hole) and level 3 (the island in it), whichever way their points run.
luabind::object lua_contours_by_nest_level(lua_State *L, const luabind::object &contours)
{
  if (luabind::type(contours) != LUA_TTABLE) {
    throw LibOrn::Errors::Fatal("[contours_by_nest_level] (first arg) expecting a table of contours");
  }
  ClipperLib::Paths paths;
  uint64_t entries = 0;
  for (luabind::iterator it(contours), end; it != end; ++it) {
    if (luabind::type(*it) != LUA_TTABLE) {
      throw LibOrn::Errors::Fatal("[contours_by_nest_level] contour %zu is not a table of points",
                                  paths.size() + 1);
    }
    paths.emplace_back();
    for (luabind::iterator p(*it); p != end; ++p) {
      // The count runs on over all contours, so the limit holds for the points of the whole call.
      checkTableEntries("contours_by_nest_level", ++entries, c_MaxTableEntries);
      const lua_Vector v = luabind::object_cast<lua_Vector>(*p);
      // Written as a negated "less than" so that NaN, for which such a comparison is false, is
      // refused too. What passes stays below 2^31 in size after scaling.
      if (!(std::fabs(double(v.x)) < c_FixedLimit && std::fabs(double(v.y)) < c_FixedLimit)) {
        throw LibOrn::Errors::Fatal(
            "[contours_by_nest_level] contour %zu, point %zu: (%g, %g) is outside the "
            "range -32768 to 32768 of contour coordinates",
            paths.size(), paths.back().size() + 1, double(v.x), double(v.y));
      }
      paths.back().push_back(ClipperLib::IntPoint(ClipperLib::cInt(double(v.x) * c_FixedOne),
                                                  ClipperLib::cInt(double(v.y) * c_FixedOne)));
    }
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  std::map<int, std::vector<const ClipperLib::Path *>> levels;
  // The root sits at level 0 and is no contour, so only its descendants are listed. Siblings are
  // popped last first: of two children A and B, B comes first in the list of their level. The
  // lists hold pointers into tree, which must outlive them.
  std::vector<std::pair<int, const ClipperLib::PolyNode *>> stack{{0, &tree}};
  while (!stack.empty()) {
    const int level = stack.back().first;
    const ClipperLib::PolyNode *node = stack.back().second;
    stack.pop_back();
    if (level > 0) {
      levels[level].push_back(&node->Contour);
    }
    for (const ClipperLib::PolyNode *child : node->Childs) {
      stack.push_back({level + 1, child});
    }
  }
  luabind::object result = luabind::newtable(L);
  for (const auto &level : levels) {
    std::cerr << "level " << level.first << ", " << level.second.size() << " contours." << std::endl;
    luabind::object list = luabind::newtable(L);
    for (size_t c = 0; c < level.second.size(); ++c) {
      luabind::object contour = luabind::newtable(L);
      const ClipperLib::Path &path = *level.second[c];
      for (size_t k = 0; k < path.size(); ++k) {
        contour[k + 1] = lua_Vector(float(double(path[k].X) / c_FixedOne),
                                    float(double(path[k].Y) / c_FixedOne), 0.0f, 0.0f);
      }
      list[c + 1] = contour;
    }
    // Levels have no gaps, since a node at level n + 1 has its parent at level n, so the result is
    // a plain Lua sequence from 1. Without contours it is an empty table.
    result[level.first] = list;
  }
  return result;
}

namespace {

// The image's first three components of each pixel, missing ones as 0;
// only images of one byte per component.  A refusal says why after the
// path: the reader's own reason (a palette PNG, a damaged file) or the
// component size.
std::unique_ptr<LibOrn::Image::Image> loadByteImage(const std::string &path, const char *error)
{
  std::unique_ptr<LibOrn::Image::Image> img;
  std::string why;
  try {
    img.reset(LibOrn::Image::loadImage(path.c_str()));
  } catch (const LibOrn::Errors::Fatal &e) {
    img.reset();
    why = e.message();
    why = why.substr(0, why.find('\n')); // the reader's frames say nothing more
  }
  if (img && (img->sizeOfComp() != 1 || img->numComp() < 1)) {
    why = std::to_string(img->sizeOfComp()) + " bytes per component, only images of 1 byte per component "
                                              "are read";
    img.reset();
  }
  if (!img) {
    throw LibOrn::Errors::Fatal("%s%.2000s%s%.1800s", error, path.c_str(), why.empty() ? "" : ": ",
                                why.c_str());
  }
  return img;
}

void pixelRGB(const LibOrn::Image::Image &img, uint32_t x, uint32_t y, unsigned char rgb[3])
{
  // With 4 pixels per row and 3 components, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. The
  // cast carries the product out in size_t, so that a large image does not wrap at 32 bits.
  const unsigned char *p =
      static_cast<const unsigned char *>(img.raw()) + (size_t(y) * img.w() + x) * img.numComp();
  for (uint32_t c = 0; c < 3; ++c) {
    rgb[c] = c < img.numComp() ? p[c] : 0;
  }
}

} // namespace

// Returns rows and columns indexed from 0, as result[y][x], in the row order of the loaded image;
// lua_image_contouring turns the rows over instead. Components go from 0..255 to 0..1, so 51
// becomes 0.2.
luabind::object lua_load_image(lua_State *L, const std::string &path)
{
  checkInputFile("load_image", path, "[load_image] file '" + path + "' not found");
  std::unique_ptr<LibOrn::Image::Image> img = loadByteImage(path, "[load_image] error loading file ");
  checkTableEntries("load_image", uint64_t(img->w()) * img->h(), c_MaxTableEntries);
  luabind::object result = luabind::newtable(L);
  for (uint32_t y = 0; y < img->h(); ++y) {
    luabind::object row = luabind::newtable(L);
    for (uint32_t x = 0; x < img->w(); ++x) {
      unsigned char rgb[3];
      pixelRGB(*img, x, y, rgb);
      row[x] = lua_Vector(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.0f);
    }
    result[y] = row;
  }
  return result;
}

namespace {

// The records of a skeleton file: "v x y z" points and "s a b" segments.
class SkeletonReader
{
public:
  SkeletonReader(const std::string &path, std::string text) : m_Path(path), m_Text(std::move(text)) {}

  // Line ends count as blanks, so "v 0 0 0 v 1 0 0 s 1 2" on one line gives two points and a
  // segment. Point numbers are not checked here, so a segment may stand before its points.
  void read(std::vector<lua_Vector> &points, std::vector<std::pair<long, long>> &segments)
  {
    while (skipBlanks()) {
      const char c = m_Text[m_Pos++];
      if (c == 'v') {
        // Declarators are evaluated from left to right. Calls placed straight in the argument list
        // could run in another order and swap the coordinates.
        const float x = number(), y = number(), z = number();
        points.push_back(lua_Vector(x, y, z, 0.0f));
      } else if (c == 's') {
        const long a = integer(), b = integer();
        segments.push_back({a, b});
      }
    }
  }

private:
  bool skipBlanks()
  {
    // strchr also finds the 0 that ends its set, so a zero byte counts as a blank here, while
    // number() has an extra test to stop at one.
    while (m_Pos < m_Text.size() && std::strchr(" \t\r\n", m_Text[m_Pos]) != nullptr) {
      ++m_Pos;
    }
    return m_Pos < m_Text.size();
  }

  // Without a numeric character the result is 0: a file that ends after "v 1 2" gives a point with
  // z = 0.
  float number()
  {
    skipBlanks();
    const size_t start = m_Pos;
    while (m_Pos < m_Text.size() && std::strchr("0123456789.-+e", m_Text[m_Pos]) != nullptr &&
           m_Text[m_Pos] != 0) {
      ++m_Pos;
    }
    if (m_Pos - start > 1023) {
      throw LibOrn::Errors::Fatal("[load_skeleton] '%s': a number of more than 1023 characters",
                                  m_Path.c_str());
    }
    return float(std::strtod(m_Text.substr(start, m_Pos - start).c_str(), nullptr));
  }

  // Unlike number(), this refuses the end of the file. Without digits the value is 0, which
  // lua_load_skeleton refuses, as it does negative numbers, because points count from 1.
  long integer()
  {
    if (!skipBlanks()) {
      throw LibOrn::Errors::Fatal("[load_skeleton] '%s': the file ends inside a segment record",
                                  m_Path.c_str());
    }
    bool negative = false;
    if (m_Text[m_Pos] == '+' || m_Text[m_Pos] == '-') {
      negative = m_Text[m_Pos++] == '-';
    }
    long value = 0;
    while (m_Pos < m_Text.size() && m_Text[m_Pos] >= '0' && m_Text[m_Pos] <= '9') {
      // The cap of 2^40 at each step keeps the next value * 10 within a 64-bit long, so a very
      // long run of digits gives a huge point number instead of an overflow.
      value = std::min(value * 10 + (m_Text[m_Pos++] - '0'), 1L << 40);
    }
    return negative ? -value : value;
  }

  std::string m_Path;
  std::string m_Text;
  size_t m_Pos = 0;
};

} // namespace

// Returns a flat list of two points per segment: the first segment fills entries 1 and 2, the
// second 3 and 4. A point shared by segments is repeated, and one that no segment uses is left
// out.
luabind::object lua_load_skeleton(lua_State *L, const std::string &path)
{
  checkInputFile("load_skeleton", path, "LibOrn::CppHelpers::FileStream - cannot open '" + path + "'");
  std::string text;
  if (!LibOrn::System::File::readInputFile(path.c_str(), text)) {
    throw LibOrn::Errors::Fatal("LibOrn::CppHelpers::FileStream - cannot open '%s'", path.c_str());
  }
  std::vector<lua_Vector> points;
  std::vector<std::pair<long, long>> segments;
  SkeletonReader(path, std::move(text)).read(points, segments);
  checkTableEntries("load_skeleton", 2 * uint64_t(segments.size()), c_MaxTableEntries);
  std::cerr << "Loaded skeleton (" << segments.size() << " edges)" << std::endl;
  luabind::object result = luabind::newtable(L);
  for (size_t k = 0; k < segments.size(); ++k) {
    const long ends[2] = {segments[k].first, segments[k].second};
    for (int e = 0; e < 2; ++e) {
      if (ends[e] < 1 || ends[e] > long(points.size())) {
        throw LibOrn::Errors::Fatal(
            "[load_skeleton] '%s': segment %zu refers to point %ld, points are numbered "
            "from 1 to %zu",
            path.c_str(), k + 1, ends[e], points.size());
      }
      result[2 * k + 1 + e] = points[size_t(ends[e] - 1)];
    }
  }
  ActiveScripts::running(L).addDependency(path);
  return result;
}

// Marks the pixels that are not black in a label grid, has CellularMap trace the borders, and
// returns one lua_IMGContour for each border kept, simplified first and then scaled to mm.
luabind::object lua_image_contouring(lua_State *L, const std::string &path, float pixelSize)
{
  // 0 collapses every outline onto the origin, NaN or a negative size gives
  // outlines of NaN or mirrored ones.
  if (!(pixelSize > 0.0f && std::isfinite(pixelSize))) {
    throw LibOrn::Errors::Fatal("[image_contouring] (second arg) the pixel size must be a positive number "
                                "of mm, not %g",
                                std::isnan(pixelSize) ? std::nan("")
                                                      : double(pixelSize)); // "nan", not "-nan"
  }
  std::cerr << "[image_contouring] loading '" << path << "' ... ";
  try {
    checkInputFile("image_contouring", path, "[image_contouring] file not found");
  } catch (const LibOrn::Errors::Fatal &) {
    std::cerr << std::endl;
    throw;
  }
  ActiveScripts::running(L).addDependency(path);
  std::unique_ptr<LibOrn::Image::Image> img = loadByteImage(path, "[image_contouring] error loading file ");
  std::cerr << std::endl;
  const uint32_t w = img->w(), h = img->h();
  // Widened before the addition, since w + 2 could wrap in 32 bits. The limit of 2^28 cells is a
  // grid of 16384 by 16384, border included.
  checkTableEntries("image_contouring", (uint64_t(w) + 2) * (uint64_t(h) + 2), uint64_t(1) << 28);
  CellularMap::t_Labels labels;
  labels.allocate(w + 2, h + 2);
  // The ring of cells around the image stays 0, so a shape that reaches the image's edge still has
  // background beyond it. The bottom left pixel lands in cell (1, 1).
  for (uint32_t y = 0; y < h + 2; ++y) {
    for (uint32_t x = 0; x < w + 2; ++x) {
      labels.at(int(x), int(y)) = 0;
    }
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      unsigned char rgb[3];
      // Row 0 of the grid is the image's bottom row.
      pixelRGB(*img, x, h - 1 - y, rgb);
      labels.at(int(x + 1), int(y + 1)) = (rgb[0] | rgb[1] | rgb[2]) != 0 ? 1 : 0;
    }
  }
  CellularMap map;
  map.build(labels);
  luabind::object result = luabind::newtable(L);
  int n = 1;
  for (const CellularMap::t_EdgePath &path_ : map.m_Paths) {
    if (path_.edges.size() <= 2) {
      continue;
    }
    std::vector<LibOrn::Math::v2i> corners{path_.start}, kept;
    // The last edge is not followed, because on a closed path it leads back to the start. Four
    // edges around one pixel give the start and three more corners.
    for (size_t e = 0; e + 1 < path_.edges.size(); ++e) {
      corners.push_back(corners.back() + CellularMap::edgeVector(path_.edges[e]));
    }
    // The tolerance is in grid cells, as pixelSize is applied afterwards, so the simplification
    // does not depend on the pixel size.
    LibOrn::Geometry::Contour::simplifyDP(corners, kept, 1.415f);
    luabind::object outline = luabind::newtable(L), colour = luabind::newtable(L);
    for (size_t k = 0; k < kept.size(); ++k) {
      outline[k + 1] = lua_Vector(kept[k][0] * pixelSize, kept[k][1] * pixelSize, 0.0f, 0.0f);
    }
    colour[1] = 1;
    colour[2] = 1;
    colour[3] = 1;
    lua_IMGContour contour;
    contour.m_Outline = outline;
    contour.m_Color = colour;
    result[n++] = contour;
  }
  return result;
}
