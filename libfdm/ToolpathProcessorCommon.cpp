/*
 * Hatches regions with parallel lines and supplies small tree and settings helpers to the toolpath
 * stages. The line helpers form a chain: hatchLines covers a bounding box, clipLines cuts those
 * lines to the real region, and pieceSqLength lets the caller discard pieces too short to print.
 * Both line steps clear their output first, so an empty result means there was nothing to fill. No
 * state is kept between calls.
 */
#include "libfdm/ToolpathProcessorCommon.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/PathStorage.h"

#include <cmath>

namespace ToolpathCommon {

const MetricsFDM::t_Brush &brushRecord(const MetricsFDM *m, int brush)
{
  // Both bounds are checked before the index is converted to an unsigned type, where a negative
  // brush would become a huge one.
  orn_assert(brush > -1);
  orn_assert(brush < MetricsFDM::c_NumBrushes);
  return m->brushes[size_t(brush)];
}

LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> newTreeNode(PathType type, int brush, int extruder, int level)
{
  LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> n(new ToolPathTree());
  n->type = type;
  n->brush = brush;
  n->extruder = extruder;
  n->level = level;
  return n;
}

void hatchLines(const LibOrn::Geometry::AAB<2, float> &box, double angle, double spacing, bool alternate,
                ClipperLib::Paths &lines, bool anchored)
{
  lines.clear();
  // Written as a negated comparison so that a NaN spacing is refused as well.
  if (box.isEmpty() || !(spacing >= 1e-6)) {
    return;
  }
  const double c = std::cos(angle), s = std::sin(angle);
  // Corners turned by -angle.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const double cx[2] = {double(box.mins.x), double(box.maxs.x)};
  const double cy[2] = {double(box.mins.y), double(box.maxs.y)};
  for (double x : cx) {
    for (double y : cy) {
      const double rx = c * x + s * y;
      const double ry = -s * x + c * y;
      x0 = std::min(x0, rx);
      x1 = std::max(x1, rx);
      y0 = std::min(y0, ry);
      y1 = std::max(y1, ry);
    }
  }
  auto back = [c, s](double x, double y) {
    return ClipperLib::IntPoint(ClipperLib::cInt(c * x - s * y), ClipperLib::cInt(s * x + c * y), 0);
  };
  // With spacing 10, a lower edge at 23 moves down to 20 and the first line lies at 10.
  if (anchored) {
    y0 = std::floor(y0 / spacing) * spacing;
  }
  const double xa = x0 - spacing, xb = x1 + spacing;
  bool towardsMinus = alternate;
  // A line count far beyond any print (the box is a slice of a printer bed)
  // means a spacing too fine to be meant; it is capped rather than allowed
  // to exhaust memory.
  const double count = std::floor((y1 + spacing - (y0 - spacing)) / spacing) + 1.0;
  // Beyond the cap the result is no lines at all, not a shortened set.
  if (count > 4.0e6) {
    return;
  }
  int k = 0;
  // y is computed afresh from k, so rounding errors do not add up over many lines. For an
  // unanchored box from 0 to 100 and spacing 10 the lines lie at -10, 0, ... 100, twelve in total.
  for (double y = y0 - spacing; k == 0 || y < y1 + spacing; y = y0 - spacing + spacing * double(++k)) {
    if (towardsMinus) {
      lines.push_back(ClipperLib::Path{back(xb, y), back(xa, y)});
    } else {
      lines.push_back(ClipperLib::Path{back(xa, y), back(xb, y)});
    }
    if (alternate) {
      towardsMinus = !towardsMinus;
    }
  }
}

void clipLines(const ClipperLib::Paths &lines, const ClipperLib::Paths &region, ClipperLib::PolyFillType fill,
               ClipperLib::Paths &pieces)
{
  pieces.clear();
  if (lines.empty() || region.empty()) {
    return;
  }
  ClipperLib::Clipper c;
  c.AddPaths(lines, ClipperLib::ptSubject, false);
  c.AddPaths(region, ClipperLib::ptClip, true);
  // Clipper returns clipped open paths only through a PolyTree, so the result cannot go straight
  // into pieces.
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, fill, fill);
  ClipperLib::OpenPathsFromPolyTree(tree, pieces);
}

double pieceSqLength(const ClipperLib::Path &piece)
{
  // Converting to double before subtracting avoids 32-bit overflow. The piece must not be empty.
  const double dx = double(int32_t(piece.back().X)) - double(int32_t(piece.front().X));
  const double dy = double(int32_t(piece.back().Y)) - double(int32_t(piece.front().Y));
  return dx * dx + dy * dy;
}

void layerFootprint(const LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> &root, ClipperLib::Paths &out,
                    uint32_t excludedTypes)
{
  ClipperLib::Paths all;
  PathTools::gatherSurfaces(root, all);
  for (const LibOrn::Memory::Pointer::AutoPtr<Path> &p : root->paths) {
    // Types are bit sets, so a single shared bit excludes the path; a mask of 0 keeps them all.
    if ((p->m_PathType & excludedTypes) != 0) {
      continue;
    }
    ClipperLib::Path poly;
    for (const Path::t_Vertex &v : p->outline()) {
      poly.push_back(ClipperLib::IntPoint(v.x, v.y, 0));
    }
    all.push_back(poly);
  }
  PathTools::pathunion(all, ClipperLib::Paths(), out);
}

} // namespace ToolpathCommon
