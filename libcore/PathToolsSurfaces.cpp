// Identifiers, conversions and grouping into surfaces.

#include "libcore/PathTools.h"

#include "libcore/Geom2D.h"

#include <utility>

namespace PathTools {

namespace {

// Surfaces of a PolyTree node and its descendants, pre-order, children in
// order (an explicit stack: nesting depth comes from the geometry).
void collectSurfaces(const ClipperLib::PolyNode *node, std::vector<ClipperLib::Paths> &surfaces,
                     std::vector<std::vector<int>> *depths, int depth)
{
  std::vector<std::pair<const ClipperLib::PolyNode *, int>> stack(1, std::make_pair(node, depth));
  while (!stack.empty()) {
    const ClipperLib::PolyNode *n = stack.back().first;
    const int d = stack.back().second;
    stack.pop_back();
    // The root of a PolyTree has an empty contour and is passed over, but its children are still
    // visited below.
    if (!n->Contour.empty() && !n->IsHole()) {
      // A surface is the outline followed by its direct holes. An island inside a hole starts a
      // surface of its own when its node is popped.
      surfaces.emplace_back(1, n->Contour);
      if (depths != nullptr) {
        // Depths run parallel to the paths, with holes negated. From a tree root at depth 0 an
        // outline with one hole gives {1, -1}, and an island in that hole gives {3}.
        depths->emplace_back(1, d);
      }
      for (const ClipperLib::PolyNode *c : n->Childs) {
        if (c->IsHole() && !c->Contour.empty()) {
          surfaces.back().push_back(c->Contour);
          if (depths != nullptr) {
            depths->back().push_back(-d);
          }
        }
      }
    }
    // Pushed in reverse so that the first child is popped first.
    for (auto it = n->Childs.rbegin(); it != n->Childs.rend(); ++it) {
      stack.push_back(std::make_pair(*it, d + 1));
    }
  }
}

} // namespace

// Returns the next free identifier, so calls can be chained: three paths from 5 get 5, 6, 7 and
// the result is 8. An empty path uses up a number too.
int set_paths_ids(ClipperLib::Paths &paths, int first)
{
  for (size_t i = 0; i < paths.size(); ++i) {
    const ClipperLib::cInt id = ClipperLib::cInt(first) + ClipperLib::cInt(i);
    for (ClipperLib::IntPoint &q : paths[i]) {
      q.Z = id;
    }
  }
  return first + int(paths.size());
}

void to_clipper(const t_Polyline &poly, ClipperLib::Paths &out)
{
  out.emplace_back();
  out.back().reserve(poly.size());
  for (const v2i &v : poly) {
    out.back().push_back(Geom2D::to_clipper(v));
  }
}

// Appends to out without clearing it.
void from_clipper(const ClipperLib::Path &path, t_Polyline &out)
{
  for (const ClipperLib::IntPoint &q : path) {
    out.push_back(Geom2D::to_v2i(q));
  }
}

// Even-odd filling makes nesting alone decide what is a hole, whatever the orientation of the
// input. Surfaces are appended to those already there.
void getSurfaces(const ClipperLib::Paths &polys, std::vector<ClipperLib::Paths> &surfaces)
{
  ClipperLib::Clipper c;
  c.AddPaths(polys, ClipperLib::ptSubject, true);
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  collectSurfaces(&tree, surfaces, nullptr, 0);
}

void getSurfaces(const ClipperLib::PolyNode *node, std::vector<ClipperLib::Paths> &surfaces)
{
  collectSurfaces(node, surfaces, nullptr, 0);
}

void getSurfaces(const ClipperLib::PolyNode *node, std::vector<ClipperLib::Paths> &surfaces,
                 std::vector<std::vector<int>> &depths, int depth)
{
  collectSurfaces(node, surfaces, &depths, depth);
}

} // namespace PathTools
