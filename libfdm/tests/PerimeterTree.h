#pragma once
// A slice tree as slice processing lays the perimeters of a region: root,
// one extruder group (extruder 0) and one perimeter node holding the centre
// lines of the region's contours half a nozzle inside, as closed perimeter
// paths.  Shared by the travel tests and the router benchmark.

#include "libcore/PathTools.h"
#include "libfdm/PathStorage.h"
#include "libfdm/ToolpathProcessorCommon.h"

inline LibOrn::Memory::Pointer::AutoPtr<ToolPathTree> perimeterTree(const ClipperLib::Paths &region, float w)
{
  ClipperLib::Paths perimeters;
  PathTools::pathoffset(region, -w / 2.0f, perimeters, ClipperLib::jtRound, 5.0);
  auto root = ToolpathCommon::newTreeNode(PathType(0), -1, -1, -1);
  auto group = ToolpathCommon::newTreeNode(PathType(0), 0, 0, -1);
  auto node = ToolpathCommon::newTreeNode(e_Perimeter, 0, 0, 0);
  PathTools::storeInPaths(perimeters, node->paths, true, 0, e_Perimeter, 1.0f, 1.0f, 5.0);
  group->children.push_back(node);
  root->children.push_back(group);
  return root;
}
