// Polygons stored as tool paths; surfaces gathered from a toolpath tree.

#include "libfdm/PathStorage.h"

#include "libcore/PathTools.h"

#include <cstdint>

namespace PathTools {

namespace {

// Everything is appended behind what out already holds, in the order of from.
void appendNonEmpty(const ClipperLib::Paths &from, ClipperLib::Paths &out)
{
  for (const ClipperLib::Path &p : from) {
    if (!p.empty()) {
      out.push_back(p);
    }
  }
}

void storeCleaned(const ClipperLib::Path &p, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &out,
                  bool closed, int tool, PathType type, float flowMul, float speedMul)
{
  // Closed polygons arrive here after cleaning, which can collapse one to nothing, and front()
  // below needs a point. A lone point is dropped when closed but stored when open.
  if (p.empty() || (closed && p.size() <= 1)) {
    return;
  }
  std::vector<v2i> outline;
  outline.reserve(p.size() + 1);
  from_clipper(p, outline);
  // A closed path repeats its seam vertex, so a square of 4 points is stored as 5 vertices.
  if (closed) {
    outline.push_back(outline.front());
  }
  // Z 4294967301 (2^32 + 5) becomes index 5.
  const int index = int32_t(uint32_t(p.front().Z));
  out.push_back(LibOrn::Memory::Pointer::AutoPtr<Path>(
      new Path(outline, type, tool, index, closed, flowMul, speedMul)));
}

} // namespace

// The node's own surface and levels below the grandchildren stay out. The node and its children
// are dereferenced unchecked, so none may be null.
void gatherSurfaces(const ToolPathTree::t_Ptr &tree, ClipperLib::Paths &out)
{
  for (const ToolPathTree::t_Ptr &child : tree->children) {
    appendNonEmpty(child->surface, out);
    for (const ToolPathTree::t_Ptr &grandChild : child->children) {
      appendNonEmpty(grandChild->surface, out);
    }
  }
}

void storeInPaths(const ClipperLib::Path &poly, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &out,
                  bool closed, int tool, PathType type, float flowMul, float speedMul, double cleanDistance)
{
  ClipperLib::Path p = poly;
  // CleanPolygon treats its points as a ring, so open lines skip it and ignore cleanDistance. It
  // may drop the first point; the index then comes from the first survivor.
  if (closed) {
    ClipperLib::CleanPolygon(p, cleanDistance);
  }
  storeCleaned(p, out, closed, tool, type, flowMul, speedMul);
}

void storeInPaths(const ClipperLib::Paths &polys, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &out,
                  bool closed, int tool, PathType type, float flowMul, float speedMul, double cleanDistance)
{
  ClipperLib::Paths ps = polys;
  if (closed) {
    ClipperLib::CleanPolygons(ps, cleanDistance);
  }
  for (const ClipperLib::Path &p : ps) {
    storeCleaned(p, out, closed, tool, type, flowMul, speedMul);
  }
}

} // namespace PathTools
