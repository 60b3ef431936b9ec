// The G-code writer's record and profile state from the filament settings.

#include "libfdm/GCode/GCodeParametersFDM.h"

#include "libfdm/MetricsFDM.h"

#include "LibOrn/Errors/Assert.h"

#include <sstream>

namespace {

typedef EnumerableSettings::AutoPtr<EnumerableSettings::t_setting_nfo> t_SettingRecord;

// For settings that must exist. Those that may be absent are fetched with getSetting directly and
// tested for null by the caller.
t_SettingRecord declaredSetting(const MetricsFDM &settings, const std::string &key)
{
  t_SettingRecord s = settings.getSetting(key);
  orn_assert(!s.isNull());
  return s;
}

// Values by height are kept in two places, plain numbers in key_values and mixing ratios in
// key_ratios; either one counts here.
bool hasPerHeightValues(const EnumerableSettings::t_setting_nfo &s)
{
  return !s.key_values.empty() || !s.rare().key_ratios.empty();
}

// The records of the values the writer reads at each layer.
struct t_PerHeightRecords
{
  // These are handles to the setting records, looked up once by key and then evaluated for each
  // layer, which spares a search by name at every height.
  t_SettingRecord printSpeed, perimeterSpeed, coverSpeed, supportSpeed, fan, minLayerTime;
  std::vector<t_SettingRecord> temperatures, mixRatios; // per extruder
  std::vector<t_SettingRecord> profile;                 // as t_GCodeParameters::profileSettings
  bool anyRatiosPerHeight = false;
};

// Needs r complete and the extruder part of p already read, because it indexes r by extruder and
// copies fixed ratios from p.
t_GCodeLayerValues valuesAtHeight(const t_PerHeightRecords &r, const t_GCodeParameters &p, double h)
{
  t_GCodeLayerValues v;
  v.printSpeed = EnumerableSettings::valueAtHeight(h, r.printSpeed);
  v.perimeterSpeed = EnumerableSettings::valueAtHeight(h, r.perimeterSpeed);
  v.coverSpeed = EnumerableSettings::valueAtHeight(h, r.coverSpeed);
  v.supportSpeed = EnumerableSettings::valueAtHeight(h, r.supportSpeed);
  // A painted field has no per-height values: the segments read the field.
  v.fanSpeed = r.fan->hasField() ? 0.0 : EnumerableSettings::valueAtHeight(h, r.fan);
  v.minLayerTime = EnumerableSettings::valueAtHeight(h, r.minLayerTime);
  for (size_t e = 0; e < size_t(c_GCodeExtruders); ++e) {
    v.temperature[e] = EnumerableSettings::valueAtHeight(h, r.temperatures[e]);
  }
  // Either no ratios are stored or those of all the extruders, so a reader that finds the vector
  // filled can index it by any extruder. Extruders with fixed ratios get a copy of them for that
  // reason.
  if (r.anyRatiosPerHeight) {
    v.mixRatios.resize(size_t(c_GCodeExtruders));
    for (size_t e = 0; e < size_t(c_GCodeExtruders); ++e) {
      if (p.extruders.mixRatiosPerHeight[e]) {
        v.mixRatios[e] = EnumerableSettings::ratioAtHeight(h, r.mixRatios[e]);
      } else {
        v.mixRatios[e] = p.extruders.mixRatios[e];
      }
    }
  }
  v.profileValues.reserve(r.profile.size());
  // Keeps the order of r.profile, which is how a value is matched to its entry in profileSettings;
  // no name is stored with it.
  for (const t_SettingRecord &s : r.profile) {
    v.profileValues.push_back(EnumerableSettings::valueAtHeight(h, s));
  }
  return v;
}

void readMachine(const MetricsFDM &s, t_GCodeMachine &m)
{
  m.printerName = s.currentPrinterName();
  m.printerFolder = s.currentPrinterFolder();
  m.slicerVersion = s.m_Version;
  m.xyMMPerInt = s.xy_mm_per_int;
  m.bedSizeX = s.bed_size_x_mm;
  m.bedSizeY = s.bed_size_y_mm;
  m.curvedSlicing = s.curved_slicing;
  m.maxFeedRate = s.max_feed_rate_mm_per_sec;
  m.maxVolumetricFlow = s.max_volumetric_flow_mm3s;
  m.travelSpeed = s.travel_speed_mm_per_sec;
  m.firstLayerSpeed = s.first_layer_print_speed_mm_per_sec;
  m.microLayerSpeed = s.print_speed_microlayers_mm_per_sec;
  m.widthSpeedExponent = s.path_width_speed_adjustment_exponent;
  m.alternateBrushes = s.alternate_brushes;
  m.multiMaterialPrinter = s.m_MultiMaterialPrinter;
  m.enableZLift = s.enable_z_lift;
  m.zLift = s.z_lift_mm;
  m.swapZLift = s.extruder_swap_zlift_mm;
  m.zLiftSpeed = s.z_lift_speed_mm_per_sec;
  m.enableMinLayerTime = s.enable_min_layer_time;
  m.minLayerTimeMethod = s.min_layer_time_method;
  m.minLayerTimeSlowDown = s.min_layer_time_slow_down;
  m.minLayerTimeSlowestSpeed = s.min_layer_time_min_speed_mm_per_sec;
}

// Expects empty vectors in r: records are appended in extruder order, so position e belongs to
// extruder e only if nothing was there before.
void readPerExtruder(const MetricsFDM &s, t_GCodeParameters &p, t_PerHeightRecords &r)
{
  t_GCodeRetraction &retraction = p.retraction;
  retraction.dampenerStart = s.flow_dampener_path_length_start_mm;
  retraction.dampenerEnd = s.flow_dampener_path_length_end_mm;
  retraction.dampenerLength = s.flow_dampener_e_length_mm;
  retraction.cycleGap = s.cycle_gap_mm;
  t_GCodeCooling &cooling = p.cooling;
  cooling.activeTemperatureControl = s.enable_active_temperature_control;
  t_GCodeExtruders &extruders = p.extruders;
  for (size_t e = 0; e < size_t(c_GCodeExtruders); ++e) {
    // Per-extruder records are found under a numbered key, such as extruder_temp_degree_c_0 for
    // the first extruder.
    const std::string n = std::to_string(e);
    retraction.length[e] = s.filament_priming_mm[e];
    retraction.speed[e] = s.retract_mm_per_sec[e];
    retraction.primeSpeed[e] = s.priming_mm_per_sec[e];
    cooling.heatingRate[e] = s.extruder_degrees_per_sec[e];
    cooling.idleTemperature[e] = s.idle_extruder_temp_degree_c[e];
    r.temperatures.push_back(declaredSetting(s, "extruder_temp_degree_c_" + n));
    cooling.temperaturePerHeight[e] = hasPerHeightValues(*r.temperatures.back());
    extruders.nozzleDiameter[e] = s.nozzle_diameter_mm[e];
    extruders.filamentDiameter[e] = s.filament_diameter_mm[e];
    extruders.mixCount[e] = *s.extruder_mix_count[e];
    extruders.mixRatios[e] = s.extruder_mix_ratios[e];
    r.mixRatios.push_back(declaredSetting(s, "extruder_mix_ratios_" + n));
    // Only ratio keys count here, unlike for temperatures, since the ratios by height are read
    // with ratioAtHeight.
    extruders.mixRatiosPerHeight[e] = !r.mixRatios.back()->rare().key_ratios.empty();
    // One extruder with ratios by height is enough to make every layer store ratios.
    r.anyRatiosPerHeight = r.anyRatiosPerHeight || extruders.mixRatiosPerHeight[e];
  }
}

} // namespace

// The order matters: the machine and extruder values and all the records in r must be in place
// before the first call of valuesAtHeight, which reads them for each layer.
t_GCodeParameters gcodeParameters(const MetricsFDM &settings,
                                  const std::vector<LibOrn::Memory::Pointer::AutoPtr<Layer>> &layers)
{
  t_GCodeParameters p;
  t_PerHeightRecords r;
  readMachine(settings, p.machine);
  readPerExtruder(settings, p, r);

  t_GCodeCooling &cooling = p.cooling;
  cooling.enableFan = settings.enable_fan;
  cooling.enableFanFirstLayer = settings.enable_fan_first_layer;
  cooling.fanOnBridges = settings.fan_speed_percent_on_bridges;
  r.fan = declaredSetting(settings, "fan_speed_percent");
  // The field and its box are copied together, since the box gives the texels their position.
  // Without a painted field, fanField stays empty, which tells the writer to use the fan speed of
  // each layer.
  if (r.fan->hasField()) {
    cooling.fanField = r.fan->rare().field;
    cooling.fanFieldBox = r.fan->rare().field_box_mm;
  }
  const t_SettingRecord micro = settings.getSetting("micro_mixing_field");
  // This setting may be absent, so the null test has to come before the field is looked at.
  p.extruders.microMixingField = !micro.isNull() && micro->hasField();

  r.printSpeed = declaredSetting(settings, "print_speed_mm_per_sec");
  r.perimeterSpeed = declaredSetting(settings, "perimeter_print_speed_mm_per_sec");
  r.coverSpeed = declaredSetting(settings, "cover_print_speed_mm_per_sec");
  // Without the filament service there are no supports: printed as infill.
  r.supportSpeed = settings.getSetting("support_print_speed_mm_per_sec");
  // Sharing the record, not just a value, makes supports follow the print speed at every height.
  if (r.supportSpeed.isNull()) {
    r.supportSpeed = r.printSpeed;
  }
  r.minLayerTime = declaredSetting(settings, "min_layer_time_sec");
  // The settings that printer.lua declared, by key, where they change with
  // the height.
  for (const auto &kv : settings.filedSettings()) {
    const EnumerableSettings::t_setting_nfo &s = *kv.second;
    // Settings with one fixed value are left out, as are those not made by a script or without
    // storage behind them.
    if (!s.created_by_script || s.key_values.empty() || s.rawptr == nullptr) {
      continue;
    }
    t_GCodeProfileSetting ps;
    ps.name = s.name;
    if (s.type == EnumerableSettings::e_Float) {
      ps.kind = t_GCodeProfileSetting::e_Number;
    } else if (s.type == EnumerableSettings::e_Int) {
      ps.kind = t_GCodeProfileSetting::e_Integer;
    } else if (s.type == EnumerableSettings::e_Bool) {
      ps.kind = t_GCodeProfileSetting::e_Boolean;
    } else {
      // Other types have no matching kind. Leaving before both appends keeps the two lists in
      // step.
      continue;
    }
    p.profileSettings.push_back(ps);
    // Appended together with the line above: entry i of r.profile must describe entry i of
    // p.profileSettings, or values would reach the profile under the wrong name.
    r.profile.push_back(kv.second);
  }

  p.layers.reserve(layers.size());
  for (const auto &layer : layers) {
    // Values are taken at the middle height of the layer. The entries follow the order of layers,
    // so the index of a layer is also the index of its values.
    p.layers.push_back(valuesAtHeight(r, p, layer->zMidWorldSpace()));
  }
  // A writer of no layers (an enslaved one) reads none, but its record is
  // whole all the same.
  p.eachLayer = valuesAtHeight(r, p, 0.0);
  return p;
}

// ---- The profile state ----------------------------------------------------------------

lua_State *GCodeProfileSettingsFDM::createProfileState()
{
  // The state comes from the settings object, and closeProfileState is its counterpart for ending
  // it.
  return m_Settings.createGCodeLuaState();
}

void GCodeProfileSettingsFDM::publishSettings(lua_State *L)
{
  m_Settings.writeSettingsToLuaState(L);
}

// Nothing is kept here: the script runs in the given state, and the result and the error text are
// passed on to the caller.
bool GCodeProfileSettingsFDM::runProfileScript(lua_State *L, const std::string &file, std::string &error)
{
  return MetricsFDM::runScriptInState(L, file, error);
}

// Takes the address of the caller's pointer, not the pointer itself, and hands it on unchanged.
void GCodeProfileSettingsFDM::closeProfileState(lua_State **L)
{
  MetricsFDM::endExecuteSettingsScripts(L);
}

std::string GCodeProfileSettingsFDM::settingsComments(const std::set<int> &brushes,
                                                      const std::set<int> &extruders)
{
  // printParams writes to a stream, so the text is gathered in memory and returned as one string;
  // the caller decides where it goes.
  std::ostringstream text;
  m_Settings.printParams(brushes, extruders, text);
  return text.str();
}
