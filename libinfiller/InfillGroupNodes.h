#pragma once
// The step the filament adaptors of the multi-group patterns share: each
// group of pieces becomes one child infill node of the surface's node,
// joined into walks by the infill path planner.

#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolPathTree.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <clipper/clipper.hpp>

#include <vector>

// Appends to node->children, per group in order, a node of type e_Infill
// with the node's brush, extruder and level, `surface` as its surface and
// the planner's paths of that group (a group that yields no path still
// leaves its empty child).  `metrics` must not be null; a null node throws
// the pointer check's Fatal.
void appendGroupNodes(const MetricsFDM *metrics, int slice, double thickness,
                      LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> node, int brush,
                      const ClipperLib::Paths &surface, const std::vector<ClipperLib::Paths> &groups);
