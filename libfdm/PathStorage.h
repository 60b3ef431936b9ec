#pragma once
// The polygon toolbox's conversions into the filament toolpath model:
// polygons stored as tool paths (Path), and the surfaces gathered from a
// toolpath tree.  They keep the toolbox's namespace; the toolbox itself
// (libcore/PathTools.h) knows neither Path nor ToolPathTree, so that the
// resin and laser roads use it without the filament model.
//
// Units as in libcore/PathTools.h: slice grid units, Z of a polygon's points
// is the identifier the stored path takes as its index.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"
#include "libfdm/ToolPathTree.h"

#include <clipper/clipper.hpp>

#include <vector>

namespace PathTools {

// Appends the surfaces of the node's children and grandchildren.
void gatherSurfaces(const ToolPathTree::t_Ptr &tree, ClipperLib::Paths &out);

// Polygons to tool paths, appended to out: closed ones are cleaned at
// cleanDistance and dropped when at most one point is left, and get their
// first point repeated at the end; each path takes the Z of its first point
// (low 32 bits) as its index.  Empty polygons are skipped.  Negative
// multipliers end the program (Path's assertions).
void storeInPaths(const ClipperLib::Path &poly, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &out,
                  bool closed, int tool, PathType type, float flowMul, float speedMul, double cleanDistance);
void storeInPaths(const ClipperLib::Paths &polys, std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> &out,
                  bool closed, int tool, PathType type, float flowMul, float speedMul, double cleanDistance);

} // namespace PathTools
