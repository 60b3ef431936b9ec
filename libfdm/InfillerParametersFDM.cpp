/*
 * Reads a brush's filament settings into the record its infill pattern needs and hands that record
 * over. Each setFDMParameters overload wraps its own record builder in a lambda; handOver finds
 * the filament settings through the infiller, runs the lambda, then builds the path planner's
 * record from the same settings and brush. The infiller must already hold its metrics, since
 * nothing here sets them.
 */
#include "libfdm/InfillerParametersFDM.h"

#include "LibOrn/Errors/Assert.h"
#include "LibOrn/Errors/Fatal.h"
#include "libfdm/MetricsFDM.h"
#include "libfdm/ToolpathProcessorCommon.h"
#include "libinfiller/InfillerParameters.h"
#include "libinfiller/VaryingInfiller.h"

#include <algorithm>
#include <string>

namespace {

const EnumerableSettings::t_setting_nfo &required(const MetricsFDM &settings, const std::string &key)
{
  // Turns a missing setting into an exception that names the key, so quivaroParameters can
  // dereference each result without a null check of its own.
  const EnumerableSettings::t_setting_nfo *s = settings.findSetting(key);
  if (s == nullptr) {
    throw LibOrn::Errors::Fatal("[QuivaroInfiller] the setting '%s' is not declared", key.c_str());
  }
  return *s;
}

} // namespace

float cellularCellSizeFDM(const MetricsFDM &settings, int brush)
{
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(&settings, brush);
  // With a 0.4 mm nozzle and a multiplier of 2 the cell is 0.4 / 10 = 0.04 mm. The lower bound of
  // 1 keeps a zero or negative multiplier from dividing by zero or giving a negative size.
  return settings.nozzle_diameter_mm[b.extruder] /
         (5.0f * float(std::max(1, settings.celullar_infill_sampling_quality_multiplier)));
}

t_QuivaroParameters quivaroParameters(const MetricsFDM &settings, int brush)
{
  const MetricsFDM::t_Brush &b = ToolpathCommon::brushRecord(&settings, brush);
  // The brush number ends each key looked up below: brush 3 reads "infill_percentage_3".
  const std::string n = std::to_string(brush);
  t_QuivaroParameters p;
  p.gridStepMm = settings.xy_mm_per_int;
  p.pixelSizeMm = settings.xy_mm_per_pixel;
  // The two nozzles differ when the brush prints its infill with another extruder; the cell nozzle
  // is the one cellularCellSizeFDM also uses.
  p.nozzleMm = settings.nozzle_diameter_mm[b.infill_extruder];
  p.cellNozzleMm = settings.nozzle_diameter_mm[b.extruder];
  p.curvedAngleDeg = settings.curved_slicing_xy_angle;
  // rawptr carries no type, so this cast holds only while the setting is declared as a
  // std::string.
  p.imageField = *static_cast<const std::string *>(required(settings, "quivaro_image_field_" + n).rawptr);
  p.density = t_InfillSetting(required(settings, "infill_percentage_" + n));
  p.direction = t_InfillSetting(required(settings, "phasor_infill_theta_" + n));
  p.restriction = t_InfillSetting(required(settings, "quivaro_restricted_infill_direction_" + n));
  return p;
}

const MetricsFDM &fdmSettingsOf(const Infiller &infiller)
{
  // The cast gives null both for absent metrics and for metrics of another kind, so one assertion
  // covers both cases.
  const MetricsFDM *mfdm = dynamic_cast<const MetricsFDM *>(infiller.metrics());
  orn_assert(mfdm != nullptr);
  return *mfdm;
}

namespace {

// Gives `infiller` its record through `set(settings)` and returns the
// planner's record of the brush.
template <class T, class F> t_InfillPathParameters handOver(T &infiller, int brush, F &&set)
{
  // Fetched before `set` runs, so a failed assertion comes before the infiller is given anything.
  const MetricsFDM &settings = fdmSettingsOf(infiller);
  set(settings);
  return infillPathParameters(settings, brush);
}

} // namespace

t_InfillPathParameters setFDMParameters(ProgressiveInfiller &infiller, int brush)
{
  return handOver(infiller, brush,
                  [&](const MetricsFDM &m) { infiller.setParameters(progressiveParameters(m, brush)); });
}

t_InfillPathParameters setFDMParameters(HierarchicalInfiller &infiller, int brush)
{
  return handOver(infiller, brush,
                  [&](const MetricsFDM &m) { infiller.setParameters(hierarchicalParameters(m, brush)); });
}

t_InfillPathParameters setFDMParameters(FromImageLabelInfiller &infiller, int brush)
{
  return handOver(infiller, brush,
                  [&](const MetricsFDM &m) { infiller.setParameters(imageLabelParameters(m, brush)); });
}

t_InfillPathParameters setFDMParameters(PolyFoamInfiller &infiller, int brush)
{
  return handOver(infiller, brush, [&](const MetricsFDM &m) {
    infiller.setParameters(polyFoamParameters(m, brush, cellularCellSizeFDM(m, brush)));
  });
}

t_InfillPathParameters setFDMParameters(VaryingInfiller &infiller, int brush)
{
  return handOver(infiller, brush, [&](const MetricsFDM &m) {
    infiller.setCellularParameters(cellularParameters(m, brush, cellularCellSizeFDM(m, brush)));
  });
}

t_InfillPathParameters setFDMParameters(PhasorPlateInfiller &infiller, int brush)
{
  return handOver(infiller, brush, [&](const MetricsFDM &m) {
    infiller.setParameters(phasorParameters(m, brush, cellularCellSizeFDM(m, brush)));
  });
}

t_InfillPathParameters setFDMParameters(CustomInfiller &infiller, int brush)
{
  return handOver(infiller, brush, [&](const MetricsFDM &m) {
    // The infiller's own name goes into the lookup as well as the brush.
    infiller.setParameters(customParameters(m, brush, infiller.name(), cellularCellSizeFDM(m, brush)));
  });
}

t_InfillPathParameters setFDMParameters(QuivaroInfiller &infiller, int brush)
{
  // The record is complete before setParameters is called: if a setting is not declared, the
  // exception leaves the infiller's earlier parameters in place.
  return handOver(infiller, brush,
                  [&](const MetricsFDM &m) { infiller.setParameters(quivaroParameters(m, brush)); });
}
