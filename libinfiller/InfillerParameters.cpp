/*
 * Gathers the values of one brush from MetricsAM into a plain record per infill pattern. Three
 * kinds of source are read: settings found by key (prefix plus brush number), per-brush structs
 * reached by index, and shared values such as the grid step. The cellular part is built by one
 * function and nested in the records of the patterns that extend it. The functions keep no state
 * of their own and change nothing in the settings, so they may be called in any order.
 */
#include "libinfiller/InfillerParameters.h"

#include "LibOrn/Errors/Assert.h"
#include "libcore/MetricsAM.h"

namespace {

// The sign is tested before the size, because a negative brush turned into size_t would be a huge
// number.
const MetricsAM::t_BrushInfillParameters &brushOf(const MetricsAM &settings, int brush)
{
  orn_assert(brush >= 0 && size_t(brush) < settings.m_BrushInfillParameters.size());
  return settings.m_BrushInfillParameters[size_t(brush)];
}

// The bead, the grid step and the density: what the line patterns read.
template <class T> T lineParameters(const MetricsAM &settings, int brush)
{
  // T needs only these three member names, which lets the progressive and the hierarchical record
  // share the code.
  T p;
  p.beadWidthMm = settings.infillerWallThickness_mm(brush);
  p.gridStepMm = settings.xy_mm_per_int;
  p.density = brushInfillSetting(settings, "infill_percentage_", brush);
  return p;
}

} // namespace

t_InfillSetting brushInfillSetting(const MetricsAM &settings, const char *prefix, int brush)
{
  // With the prefix "infill_percentage_" and brush 3 the key is "infill_percentage_3".
  const EnumerableSettings::t_setting_nfo *setting = settings.findSetting(prefix + std::to_string(brush));
  orn_assert(setting != nullptr);
  return t_InfillSetting(*setting);
}

t_ProgressiveParameters progressiveParameters(const MetricsAM &settings, int brush)
{
  return lineParameters<t_ProgressiveParameters>(settings, brush);
}

t_HierarchicalParameters hierarchicalParameters(const MetricsAM &settings, int brush)
{
  return lineParameters<t_HierarchicalParameters>(settings, brush);
}

t_ImageLabelParameters imageLabelParameters(const MetricsAM &settings, int brush)
{
  const MetricsAM::t_BrushInfillParameters &b = brushOf(settings, brush);
  t_ImageLabelParameters p;
  p.mmPerPixel = b.labeling_mm_per_pixel;
  p.offsetXMm = b.labeling_x_offset_mm;
  p.offsetYMm = b.labeling_y_offset_mm;
  p.beadWidthMm = settings.infillerWallThickness_mm(brush);
  p.gridStepMm = settings.xy_mm_per_int;
  return p;
}

t_CellularParameters cellularParameters(const MetricsAM &settings, int brush, float cellSizeMm)
{
  t_CellularParameters p;
  p.cellSizeMm = cellSizeMm;
  p.gridStepMm = settings.xy_mm_per_int;
  p.density = brushInfillSetting(settings, "infill_percentage_", brush);
  return p;
}

t_PolyFoamParameters polyFoamParameters(const MetricsAM &settings, int brush, float cellSizeMm)
{
  const MetricsAM::t_BrushInfillParameters &b = brushOf(settings, brush);
  t_PolyFoamParameters p;
  p.cellular = cellularParameters(settings, brush, cellSizeMm);
  p.beadWidthMm = settings.infillerWallThickness_mm(brush);
  p.angle = brushInfillSetting(settings, "infill_angle_", brush);
  p.shrink = brushInfillSetting(settings, "kgon_x_shrink_", brush);
  p.minAngle = b.kgon_min_angle;
  p.normAlpha = b.kgon_norm_alpha;
  p.minPercentage = b.pfoam_min_percentage;
  return p;
}

t_PhasorParameters phasorParameters(const MetricsAM &settings, int brush, float cellSizeMm)
{
  t_PhasorParameters p;
  p.cellular = cellularParameters(settings, brush, cellSizeMm);
  p.phi = brushInfillSetting(settings, "phasor_infill_phi_", brush);
  p.theta = brushInfillSetting(settings, "phasor_infill_theta_", brush);
  p.iso = brushInfillSetting(settings, "phasor_infill_iso_", brush);
  // The seed is one plain int for the whole brush, so it is read out by value instead of kept as a
  // t_InfillSetting. The type check guards the cast below, as the raw pointer doesn't tell what it
  // points to.
  const EnumerableSettings::t_setting_nfo *seed =
      settings.findSetting("phasor_seed_" + std::to_string(brush));
  orn_assert(seed != nullptr && seed->type == EnumerableSettings::e_Int);
  p.seed = *static_cast<const int *>(seed->rawptr);
  return p;
}

t_CustomParameters customParameters(const MetricsAM &settings, int brush, const std::string &name,
                                    float cellSizeMm)
{
  t_CustomParameters p;
  p.cellular = cellularParameters(settings, brush, cellSizeMm);
  p.beadWidthMm = settings.infillerWallThickness_mm(brush);
  p.layerHeightMm = settings.z_layer_height_mm;
  // Unlike in brushOf, an index past the shader values is no assertion: the record reports it in
  // brushKnown and the values stay unfilled.
  p.brushKnown = brush >= 0 && size_t(brush) < settings.m_BrushShaderValues.size();
  if (p.brushKnown) {
    const auto values = settings.m_BrushShaderValues[size_t(brush)].find(name);
    p.hasValues = values != settings.m_BrushShaderValues[size_t(brush)].end();
    if (p.hasValues) {
      p.values = values->second;
    }
  }
  // Declarations belong to the infiller's name, not to a brush, so they are looked up even when
  // the brush is unknown.
  const auto decls = settings.m_ShaderInfillerParameters.find(name);
  p.hasDeclarations = decls != settings.m_ShaderInfillerParameters.end();
  if (p.hasDeclarations) {
    p.declarations = decls->second;
  }
  return p;
}
