/*
 * Gives each group of infill pieces a child node of its own, so that the groups stay separate in
 * the tool path tree.
 */
#include "libinfiller/InfillGroupNodes.h"

#include "libinfiller/CellularInfillPathPlanner.h"

using LibOrn::Memory::Pointer::AutoPtr;

void appendGroupNodes(const MetricsFDM *metrics, int slice, double thickness, AutoPtr<ToolPathTree> node,
                      int brush, const ClipperLib::Paths &surface,
                      const std::vector<ClipperLib::Paths> &groups)
{
  for (const ClipperLib::Paths &group : groups) {
    AutoPtr<ToolPathTree> child(new ToolPathTree());
    child->type = e_Infill;
    child->brush = node->brush;
    child->extruder = node->extruder;
    child->level = node->level;
    child->surface = surface;
    node->children.push_back(child);
    // A new planner for each group keeps pieces of different groups from being joined into one
    // walk.
    CellularInfillPathPlanner planner;
    planner.addPaths(group);
    planner.output(metrics, slice, thickness, child, brush, ClipperLib::Paths());
  }
}
