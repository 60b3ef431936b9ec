// SVG drawings of polygon sets, for a person looking into a fault.

#include "libcore/PathTools.h"

#include "LibOrn/Image/DistanceField.h"

#include <cstdio>

namespace PathTools {

namespace {

// Every polygon as a closed path, stroked wide when counter-clockwise.
void dumpPolygons(LibOrn::SvgHelpers::Svg &svg, const ClipperLib::Paths &polys, float ccwWidth, float cwWidth,
                  bool setWidth)
{
  for (const ClipperLib::Path &p : polys) {
    if (setWidth) {
      svg.setStrokeWidth(ClipperLib::Orientation(p) ? ccwWidth : cwWidth);
    }
    svg.startPath();
    for (const ClipperLib::IntPoint &q : p) {
      // Coordinates are converted to float before the division, so X = 12345 is drawn at 1234.5;
      // beyond 2^24 a float no longer holds every integer, and the drawn position is rounded.
      svg.addPoint(float(q.X) / 10.0f, float(q.Y) / 10.0f);
    }
    svg.endPath(false);
  }
}

LibOrn::Geometry::AAB<2, float> noViewBox()
{
  return LibOrn::Geometry::AAB<2, float>();
}

} // namespace

std::string dumpFileName(int index, const std::string &name)
{
  char number[16];
  // Four digits is a minimum, not a limit: 7 gives "0007" and 12345 stays whole. The longest int
  // takes 11 characters, so the buffer is large enough.
  std::snprintf(number, sizeof(number), "%04d", index);
  return std::string("dump") + number + "_path" + name + ".svg";
}

void dumpPaths(LibOrn::SvgHelpers::Svg &svg, const ClipperLib::Paths &polys)
{
  dumpPolygons(svg, polys, 4.0f, 2.0f, true);
}

void dumpPaths(int index, const std::string &name, const ClipperLib::Paths &polys)
{
  LibOrn::SvgHelpers::Svg svg(dumpFileName(index, name), noViewBox(),
                              LibOrn::Math::Matrix4x4<float>::identity(), nullptr);
  // The width given here is replaced for each polygon by dumpPolygons; only the black stroke and
  // the missing fill last.
  svg.setProperties("#000000", "none", 1.0f);
  dumpPolygons(svg, polys, 2.0f, 0.5f, true);
}

void dumpPaths(int index, const std::string &name, const std::map<int, ClipperLib::Paths> &polys)
{
  LibOrn::SvgHelpers::Svg svg(dumpFileName(index, name), noViewBox(),
                              LibOrn::Math::Matrix4x4<float>::identity(), nullptr);
  for (const auto &entry : polys) {
    const LibOrn::Math::Tuple<float, 3> c =
        LibOrn::Image::randomColorFromIndex(unsigned(entry.first)) * 96.0f;
    char colour[16];
    // Each channel is truncated to an integer and masked to one byte, so it prints as exactly two
    // hex digits: 95.7 becomes 95, written "5f".
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", unsigned(int(c.x)) & 0xffu,
                  unsigned(int(c.y)) & 0xffu, unsigned(int(c.z)) & 0xffu);
    svg.setProperties(colour, "none", 1.0f);
    // The stroke width set just above applies to every polygon, so orientation does not show in
    // this drawing.
    dumpPolygons(svg, entry.second, 1.0f, 1.0f, false);
  }
}

} // namespace PathTools
