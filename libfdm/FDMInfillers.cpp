/*
 * Connects each infill pattern to the toolpath tree. Each prepareInfill stores the planner's
 * parameters in m_Paths and then prepares the pattern, so it has to run before the first surface
 * is filled. Filling a surface then either declines it, before anything is added to the node, or
 * passes the pattern's lines on with m_Paths. The lines go into the surface's own node through a
 * planner, or into group nodes through appendGroupNodes.
 */
#include "libfdm/FDMInfillers.h"

using ClipperLib::Paths;
using LibOrn::Memory::Pointer::AutoPtr;

void ProgressiveInfiller_fdm::prepareInfill(int brush)
{
  // The settings go in before the pattern is prepared, so that it prepares for this brush. The
  // base call below must stay qualified; without the class name it would call this method again.
  m_Paths = setFDMParameters(static_cast<ProgressiveInfiller &>(*this), brush);
  ProgressiveInfiller::prepareInfill(brush);
}

bool ProgressiveInfiller_fdm::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                                  AutoPtr<ToolPathTree> node, const Paths &surface)
{
  if (isDensityInfillDense(z, brush)) {
    return false;
  }
  std::vector<Paths> groups;
  // The result is not tested: with no groups the planner simply receives no lines, and the surface
  // still counts as filled.
  generateInfill(slice, z, thickness, brush, surface, groups);
  CellularInfillPathPlanner planner;
  for (const Paths &g : groups) {
    planner.addPaths(g);
  }
  // All groups went into one planner, and no clipping surface is handed over, because the lines
  // were already generated for this one.
  planner.output(m_Paths, slice, thickness, node, Paths());
  return true;
}

void HierarchicalInfiller_fdm::prepareInfill(int brush)
{
  m_Paths = setFDMParameters(static_cast<HierarchicalInfiller &>(*this), brush);
  HierarchicalInfiller::prepareInfill(brush);
}

bool HierarchicalInfiller_fdm::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                                   AutoPtr<ToolPathTree> node, const Paths &surface)
{
  if (isDensityInfillDense(z, brush)) {
    return false;
  }
  std::vector<Paths> groups;
  // A failure here returns before appendGroupNodes, so the node is unchanged when the processor
  // takes the surface over.
  if (!generateInfill(slice, z, thickness, brush, surface, groups)) {
    return false;
  }
  appendGroupNodes(m_Paths, slice, thickness, node, surface, groups);
  return true;
}

void FromImageLabelInfiller_fdm::prepareInfill(int brush)
{
  m_Paths = setFDMParameters(static_cast<FromImageLabelInfiller &>(*this), brush);
  FromImageLabelInfiller::prepareInfill(brush);
}

bool FromImageLabelInfiller_fdm::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                                     AutoPtr<ToolPathTree> node, const Paths &surface)
{
  if (isDensityInfillDense(z, brush)) {
    return false;
  }
  // Built on the first surface that is not dense and kept for the later ones, so m_CellPaths must
  // be complete by then.
  if (!m_Planner) {
    m_Planner.reset(new CellularInfillPathPlanner());
    for (const Paths &g : m_CellPaths) {
      m_Planner->addPaths(g);
    }
  }
  // The stored lines do not depend on the surface, so it is passed here for the clipping.
  m_Planner->output(m_Paths, slice, thickness, node, surface);
  return true;
}

bool cellularInfillSurface(CellularInfiller &infiller, const t_InfillPathParameters &paths, int slice,
                           float z, double thickness, int brush, AutoPtr<ToolPathTree> node,
                           const Paths &surface)
{
  if (infiller.isDensityInfillDense(z, brush)) {
    return false;
  }
  std::vector<Paths> groups;
  // The qualified name bypasses virtual dispatch: the base's generateInfill runs even if the
  // pattern class overrides it.
  if (!infiller.CellularInfiller::generateInfill(slice, z, thickness, brush, surface, groups)) {
    return false;
  }
  appendGroupNodes(paths, slice, thickness, node, surface, groups);
  return true;
}

void CustomInfiller_fdm::prepareInfill(int brush)
{
  m_Paths = setFDMParameters(static_cast<CustomInfiller &>(*this), brush);
  CustomInfiller::prepareInfill(brush);
}

void QuivaroInfiller_fdm::prepareInfill(int brush)
{
  m_Paths = setFDMParameters(static_cast<QuivaroInfiller &>(*this), brush);
  QuivaroInfiller::prepareInfill(brush);
}

// Returns true even when the pattern yields no groups; such a surface stays empty and is not given
// to the dense fill.
bool QuivaroInfiller_fdm::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                              AutoPtr<ToolPathTree> node, const Paths &surface)
{
  std::vector<Paths> groups;
  generateInfill(slice, z, thickness, brush, surface, groups);
  if (!groups.empty()) {
    appendGroupNodes(m_Paths, slice, thickness, node, surface, groups);
  }
  return true;
}
