// The built-in infiller of the filament road and its factory.

#include "libfdm/FDMInfiller.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/PathTools.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"

#include <cmath>

using LibOrn::Memory::Pointer::AutoPtr;

AutoPtr<Infiller> builtinInfillerFactory(int, bool, const SlicingPlan *)
{
  return AutoPtr<Infiller>(new SimpleLinesInfiller());
}

bool SimpleLinesInfiller::generateInfill(int slice, float z, double thickness, int brush,
                                         const ClipperLib::Paths &surface,
                                         std::vector<ClipperLib::Paths> &groups)
{
  const MetricsFDM *m = dynamic_cast<const MetricsFDM *>(m_Metrics);
  if (m == nullptr) {
    return false;
  }
  const EnumerableSettings::t_setting_nfo *rec =
      m->findSetting(ToolpathCommon::brushKey("infill_percentage_", brush));
  orn_assert(rec != nullptr);
  const double percent = rec->hasField() ? double(*static_cast<const float *>(rec->rawptr))
                                         : EnumerableSettings::valueAtHeight(double(z), *rec);
  groups.emplace_back();
  if (!(percent >= 0.01) || surface.empty()) {
    return true;
  }
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(m, brush);
  const double w = double(m->getNozzleDiameterFP_f(b.infill_extruder));
  const double spacing = w * 100.0 / std::min(100.0, percent);
  const double angle = (slice % 2 != 0 ? 1.0 : -1.0) * M_PI / 4.0;
  ClipperLib::Paths lines, pieces;
  ToolpathCommon::hatchLines(PathTools::bbox_f(surface), angle, spacing, false, lines, true);
  ToolpathCommon::clipLines(lines, surface, ClipperLib::pftEvenOdd, pieces);
  for (ClipperLib::Path &p : pieces) {
    if (p.size() == 2 && ToolpathCommon::pieceSqLength(p) > w * w * 0.0625) {
      groups.back().push_back(p);
    }
  }
  return true;
}

bool SimpleLinesInfiller::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                              AutoPtr<ToolPathTree> node, const ClipperLib::Paths &surface)
{
  if (isDensityInfillDense(z, brush)) {
    return false;
  }
  std::vector<ClipperLib::Paths> groups;
  if (!generateInfill(slice, z, thickness, brush, surface, groups)) {
    return false;
  }
  const MetricsFDM *m = dynamic_cast<const MetricsFDM *>(m_Metrics);
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(m, brush);
  const float flow =
      float(ToolpathCommon::brushAtHeight(m, "flow_multiplier_", brush, double(z) + thickness * 0.5));
  for (const ClipperLib::Paths &g : groups) {
    for (const ClipperLib::Path &p : g) {
      std::vector<Path::t_Vertex> outline;
      PathTools::from_clipper(p, outline);
      node->paths.push_back(
          AutoPtr<Path>(new Path(outline, e_Infill, b.infill_extruder, 0, false, std::max(0.0f, flow),
                                 std::max(0.0f, b.speed_multiplier))));
    }
  }
  return true;
}
