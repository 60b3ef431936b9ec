#pragma once
// The per-slice record in which the toolpath processor collects what one
// slice prints before the paths are put in printing order: a root, one group
// per extruder and role, and below each group the perimeter nodes of every
// island with the shell, gap, bridge, cover, infill and ironing nodes that
// grow out of them.  A plain record: nodes are held through AutoPtr, and a
// node owns its children and (shared) its paths.
//
// Node kinds by `type` (sums of PathType bits) and level:
//   root                            0                        -1
//   extruder group                  0                        -1
//   printed-first group             0                         1
//   support group                   e_Support                 1
//   perimeter                       e_Perimeter               0
//   shell continuation              e_Shell                   the level of the loop it continues
//   gap, sparse infill, remainder,  e_Infill                  set by slice processing
//     infill on another extruder
//   bridge                          e_Bridge                  parent's last level + 1
//   cover                           e_Cover | e_Infill        parent's last level + 1
//   ironing (keep_order true)       e_Ironing | e_NoRetract   0
//
// The third coordinate of the points of `surface` is the identifier of the
// contour each point stems from (never a height): paths stored from these
// polygons take it as their index, so a perimeter and the shells grown from
// it share one.

#include "LibOrn/Memory/AutoPtr.h"
#include "libfdm/Path.h"
#include "libfdm/PathDependency.h"

#include <clipper/clipper.hpp>

#include <vector>

struct ToolPathTree
{
  typedef LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> t_Ptr;

  // Node kind (PathType bits); 0 for the root and plain groups.
  PathType type = PathType(0);
  // Brush of the node, 0..255; -1 on the root.
  int brush = -1;
  // Extruder printing the node's paths, 0..63; -1 on the root.
  int extruder = -1;
  // Loop level (see the table above); -1 where it has no meaning.
  int level = -1;
  // The region the node stands for, outer contours and holes together.
  ClipperLib::Paths surface;
  // Part of `surface` that the main infiller leaves to the fallback infiller.
  ClipperLib::Paths fallback_surface;
  // Perimeter nodes only: one flag per polygon of `surface`, true for an
  // outer contour, false for a hole; empty elsewhere.
  std::vector<bool> visible;
  std::vector<t_Ptr> children;
  // The paths are printed in their stored order (ordering does not re-sort).
  bool keep_order = false;
  std::vector<LibOrn::Memory::Pointer::AutoPtr<Path>> paths;
  // Empty, or exactly one constraint per path, in the same order.
  std::vector<PathDependency> deps;
};
