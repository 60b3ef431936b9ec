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

// A cache of one record, keyed by brush: asking for another brush overwrites it, and with it what
// an earlier returned pointer shows. After prepareInfill has filled it, fills of that brush only
// read it.
const SimpleLinesInfiller::t_Parameters *SimpleLinesInfiller::parametersOf(int brush)
{
  if (m_Parameters.brush == brush) {
    return &m_Parameters;
  }
  const MetricsFDM *m = dynamic_cast<const MetricsFDM *>(m_Metrics);
  if (m == nullptr) {
    return nullptr;
  }
  const EnumerableSettings::t_setting_nfo *density =
      m->findSetting(ToolpathCommon::brushKey("infill_percentage_", brush));
  const EnumerableSettings::t_setting_nfo *flow =
      m->findSetting(ToolpathCommon::brushKey("flow_multiplier_", brush));
  orn_assert(density != nullptr && flow != nullptr);
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(m, brush);
  // The key is set only after the lookups and the assertion, so leaving early for other settings
  // does not mark the record as read.
  m_Parameters.brush = brush;
  m_Parameters.density = t_InfillSetting(*density);
  m_Parameters.flow = t_InfillSetting(*flow);
  m_Parameters.infillExtruder = b.infill_extruder;
  m_Parameters.nozzle = m->getNozzleDiameterFP_f(b.infill_extruder);
  m_Parameters.speedMultiplier = b.speed_multiplier;
  return &m_Parameters;
}

// Appends one group in every case that returns true, even if it stays empty, so groups.back()
// below is valid.
bool SimpleLinesInfiller::generateInfill(int slice, float z, double thickness, int brush,
                                         const ClipperLib::Paths &surface,
                                         std::vector<ClipperLib::Paths> &groups)
{
  const t_Parameters *p = parametersOf(brush);
  if (p == nullptr) {
    return false;
  }
  // A field density is represented here by its single value; otherwise the percentage is taken at
  // height z.
  const double percent = p->density.hasField() ? double(p->density.value) : p->density.atHeight(double(z));
  groups.emplace_back();
  // The negated comparison also catches NaN, and it keeps the division below away from zero.
  if (!(percent >= 0.01) || surface.empty()) {
    return true;
  }
  const double w = double(p->nozzle);
  const double spacing = w * 100.0 / std::min(100.0, percent);
  const double angle = (slice % 2 != 0 ? 1.0 : -1.0) * M_PI / 4.0;
  ClipperLib::Paths lines, pieces;
  ToolpathCommon::hatchLines(PathTools::bbox_f(surface), angle, spacing, false, lines, true);
  // Under the even-odd rule a contour inside another one is a hole, whatever its orientation.
  ToolpathCommon::clipLines(lines, surface, ClipperLib::pftEvenOdd, pieces);
  for (ClipperLib::Path &piece : pieces) {
    // 0.0625 is a quarter squared, so pieces no longer than a quarter of the nozzle width are
    // dropped: with w = 400 a piece must be longer than 100.
    if (piece.size() == 2 && ToolpathCommon::pieceSqLength(piece) > w * w * 0.0625) {
      groups.back().push_back(piece);
    }
  }
  return true;
}

// Each return of false comes before the node is touched, so a declined surface leaves no partial
// infill behind. The dense limit is strict (95 percent is still filled here, 96 is not) and is not
// applied to a field density.
bool SimpleLinesInfiller::infillSurfaceForFDM(int slice, float z, double thickness, int brush,
                                              AutoPtr<ToolPathTree> node, const ClipperLib::Paths &surface)
{
  const t_Parameters *p = parametersOf(brush);
  if (p == nullptr) {
    return false;
  }
  // A dense layer is left to the covers.  The density is the run's copy,
  // not the registry's: this runs on any worker thread.
  if (!p->density.hasField() && float(p->density.atHeight(double(z))) > 95.0f) {
    return false;
  }
  std::vector<ClipperLib::Paths> groups;
  if (!generateInfill(slice, z, thickness, brush, surface, groups)) {
    return false;
  }
  // Flow is read at mid-layer, unlike the density, which is read at z: z = 0.2 and thickness 0.2
  // give 0.3.
  const float flow = float(p->flow.atHeight(double(z) + thickness * 0.5));
  for (const ClipperLib::Paths &g : groups) {
    for (const ClipperLib::Path &piece : g) {
      std::vector<Path::t_Vertex> outline;
      PathTools::from_clipper(piece, outline);
      // With 0.0f as the first argument std::max turns a negative value, and also NaN, into 0.
      node->paths.push_back(
          AutoPtr<Path>(new Path(outline, e_Infill, p->infillExtruder, 0, false, std::max(0.0f, flow),
                                 std::max(0.0f, p->speedMultiplier))));
    }
  }
  return true;
}
