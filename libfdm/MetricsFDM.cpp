// The FDM settings object: construction, defaults, accessors.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/Errors/Assert.h"

#include <cstring>

// Builds the settings object, gives its values their defaults and answers a few questions about
// them. The constructor fixes the bounds, lists printers and infillers, then declares settings
// whose records point into this object's members; the values are not usable until clearSettings
// has written the defaults into those members. Because of the pointers, the brush vector is sized
// once and refilled in place afterwards. Settings declared by scripts are the exception: their
// values live on the heap, and releaseScriptStorage frees them on behalf of clearSettings and the
// destructor.
MetricsFDM::MetricsFDM(std::string language, std::string userSettingsFile, std::string version,
                       const std::string &folder, bool valuesEndWithRun)
    : m_SelectedProfile(0), m_SelectedMaterial(0), output_machine_code(0), support_eraser_distance(-1.0f),
      support_flow_multiplier(1.0f), support_retract(true), support_overhang_overlap_fraction(0.5f),
      m_SelectedPrinter(-1), m_CurrentPrinter(-1), m_PrinterLoadFailed(false), extruder_count(1),
      m_MultiMaterialPrinter(false), export_gcode_thumbnails(false), m_PathPriorityMax(4),
      m_CoverThicknessMin(0.0f), m_CoverThicknessMax(1000.0f), m_NozzleDiameterMin(0.001f),
      m_MachineSizeMax(c_MaxMachineSizeMM), m_ExtruderIndexMin(0), m_ExtruderIndexMax(c_NumExtruders - 1),
      m_ExtruderCountMin(1), m_ExtruderCountMax(c_NumExtruders), m_GridScaleMin(0.0001f),
      m_GridScaleMax(c_MaxGridScaleMM), m_PrintSpeedMin(1.0f), m_PrintSpeedMax(10000.0f),
      m_PerimeterSpeedMin(1.0f), m_PerimeterSpeedMax(10000.0f), m_CoverSpeedMin(1.0f),
      m_CoverSpeedMax(10000.0f), m_FirstLayerSpeedMin(1.0f), m_FirstLayerSpeedMax(10000.0f),
      m_ThickeningMin(1.0f), m_ThickeningMax(2.0f), m_SpeedExponentMin(0.0f), m_SpeedExponentMax(5.0f),
      m_TravelSpeedMin(1.0f), m_TravelSpeedMax(10000.0f), m_TravelLengthMin(0.0f), m_TravelLengthMax(1000.0f),
      m_ZLiftMin(0.0f), m_ZLiftMax(20.0f), m_FanMin(0.0f), m_FanMax(100.0f), m_BedTempMin(0.0f),
      m_BedTempMax(300.0f), m_ChamberTempMin(0.0f), m_ChamberTempMax(300.0f), m_BrimDistanceMin(0.0f),
      m_BrimDistanceMax(20.0f), m_BrimContoursMin(1), m_BrimContoursMax(100), m_RaftMarginMin(0.0f),
      m_RaftMarginMax(20.0f), m_SpeedMultiplierMin(0.0f), m_SpeedMultiplierMax(10.0f),
      m_ShieldDistanceMin(0.0f), m_ShieldDistanceMax(10.0f), m_ShieldBrimContoursMin(1),
      m_ShieldBrimContoursMax(100), m_TowerBrimContoursMin(1), m_TowerBrimContoursMax(100),
      m_SwapZLiftMin(0.0f), m_SwapZLiftMax(10.0f), m_SwapSpeedMax(100.0f), m_FilamentDiameterMin(0.1f),
      m_FilamentDiameterMax(50.0f), m_RetractLengthMin(0.0f), m_RetractLengthMax(15.0f),
      m_PrimingSpeedMin(1.0f), m_PrimingSpeedMax(200.0f), m_RetractSpeedMin(1.0f), m_RetractSpeedMax(200.0f),
      m_ExtrusionTempMin(140.0f), m_ExtrusionTempMax(600.0f), m_HeatingRateMin(0.0f),
      m_HeatingRateMax(100.0f), m_IdleTempMin(0.0f), m_MixCountMin(1), m_MixCountMax(5), m_ShellCountMin(0),
      m_ShellCountMax(65536), m_IroningPassesMin(1), m_IroningPassesMax(10), m_IroningSpeedMin(1.0f),
      m_IroningSpeedMax(1000.0f), m_IroningThicknessMin(0.0f), m_IroningThicknessMax(1000.0f),
      m_IroningSpacingMin(0.5f * 0.001f), m_IroningFlowMin(0.0f), m_IroningFlowMax(1.0f),
      m_FlowMultiplierMin(0.0f), m_FlowMultiplierMax(2.0f), m_CoverFlowMin(0.5f), m_CoverFlowMax(2.0f),
      m_ChoicesFile(m_AppDataPath + userSettingsFile)
{
  endValuesWithRun(valuesEndWithRun);
  // The starting point of later saves; a run that saves nothing needs none
  // (and reads the file, and any damage of it, through the environment).
  m_ChoicesFile.keepUnchanged(valuesEndWithRun);
  if (!valuesEndWithRun) {
    m_ChoicesFile.load();
  }
  m_WaitFunctionChoice = "Function 'wait'";
  m_RatiosMin.fill(0.0f);
  m_RatiosMax.fill(1.0f);
  // Plain values get their defaults from clearSettings(); until then they
  // hold zeros rather than indeterminate bytes.
  std::memset(nozzle_diameter_mm, 0, sizeof(nozzle_diameter_mm));
  std::memset(filament_diameter_mm, 0, sizeof(filament_diameter_mm));
  std::memset(filament_priming_mm, 0, sizeof(filament_priming_mm));
  std::memset(priming_mm_per_sec, 0, sizeof(priming_mm_per_sec));
  std::memset(retract_mm_per_sec, 0, sizeof(retract_mm_per_sec));
  std::memset(extruder_degrees_per_sec, 0, sizeof(extruder_degrees_per_sec));
  std::memset(idle_extruder_temp_degree_c, 0, sizeof(idle_extruder_temp_degree_c));
  std::memset(extruder_temp_degree_c, 0, sizeof(extruder_temp_degree_c));
  // The count pointers start as null, which clearSettings tests before it writes through them.
  for (int e = 0; e < c_NumExtruders; ++e) {
    extruder_mix_ratios[e].fill(0.0f);
    extruder_mix_count[e] = nullptr;
  }

  m_Language = language;
  m_UserSettingsFile = userSettingsFile;
  m_Version = version;
  // The search folder must be set before the two calls below, since printers and infillers are
  // looked for there first.
  m_SearchPath = folder;

  listPrinterNames();
  listInfillers();

  setGroupRanks();
  declarePrinterSettings();
  declareTravelSettings();
  declareAdhesionAndMultiMaterialSettings();
  for (int e = 0; e < c_NumExtruders; ++e) {
    declareExtruderSettings(e);
  }

  // The infill choices: the built-in infillers, whose order the toolpath
  // stage relies on, then the custom infillers; plug-ins append later.
  std::vector<std::string> infill = {"Automatic", "Progressive", "Cubic"};
  // Each index is taken just before its name is appended, so it equals the name's position:
  // Polyfoam 3, Phasor 4, Quivaro 5 and the first custom infiller 6. Inserting a name earlier
  // would change what a stored infill type designates.
  m_PolyfoamInfiller = int(infill.size());
  infill.push_back("Polyfoam");
  m_PhasorInfiller = int(infill.size());
  infill.push_back("Phasor");
  m_QuivaroInfiller = int(infill.size());
  infill.push_back("Quivaro");
  m_FirstCustomInfiller = int(infill.size());
  for (const auto &nl : m_InfillerNamesAndLocations) {
    infill.push_back(nl.first);
  }
  // The positions are the values of ironing_type, so a new entry belongs at the end.
  const std::vector<std::string> ironing = {"Zigzag", "Contour parallel"};

  // The vector takes its final size before the address of an element is handed out below. A later
  // resize could move the elements and leave the records pointing at freed memory.
  brushes.resize(c_NumBrushes, t_Brush());
  // Each brush keeps its values in its t_Brush and its infill parameters;
  // the shader infillers' parameters live in maps, so they are declared for
  // every brush at once.
  const std::vector<t_MemberStorage> storage = {
      {&brushes[0], sizeof(t_Brush)}, {&m_BrushInfillParameters[0], sizeof(t_BrushInfillParameters)}};
  declareFamily(
      c_NumBrushes, [this, infill, ironing](int b) { declareBrushSettings(b, infill, ironing); }, storage);
  for (int b = 0; b < c_NumBrushes; ++b) {
    declareShaderInfillerParameters(b, 35);
  }
}

// The selection is saved first, while the settings are intact, and then the heap storage of script
// settings is freed. Ordinary records point at members and must not be deleted.
MetricsFDM::~MetricsFDM()
{
  saveSelectedPrinterProfileAndMaterial();
  for (const auto &kv : filedSettings()) {
    if (kv.second->created_by_script) {
      releaseScriptStorage(*kv.second);
    }
  }
}

// Requires a setting marked created_by_script, since the pointers of the others lead into this
// object. The cast must match the type that was allocated, because deleting through another one is
// undefined behaviour. Types other than booleans and strings take the float case, with a value and
// two bounds.
void MetricsFDM::releaseScriptStorage(t_setting_nfo &s)
{
  // What add_setting and add_checkbox_setting allocate.
  switch (s.type) {
  case e_Bool:
    delete static_cast<bool *>(s.rawptr);
    break;
  case e_String:
    delete static_cast<std::string *>(s.rawptr);
    break;
  default:
    delete static_cast<float *>(s.rawptr);
    delete static_cast<float *>(s.rawptr_min);
    delete static_cast<float *>(s.rawptr_max);
    break;
  }
  // A second call then deletes null pointers, which does nothing.
  s.rawptr = s.rawptr_min = s.rawptr_max = nullptr;
}

// The ranks must not overlap: Slicing and Travel take 0 and 1, the 256 brushes 2 to 257, the 64
// extruders 258 to 321, and the nine remaining groups 322 to 330. The offsets are written out, so
// a change of c_NumBrushes or c_NumExtruders has to be carried into them.
void MetricsFDM::setGroupRanks()
{
  setGroupRank("Slicing", 0);
  setGroupRank("Travel", 1);
  for (int b = 0; b < c_NumBrushes; ++b) {
    setGroupRank("Brush_" + std::to_string(b), b + 2);
  }
  for (int e = 0; e < c_NumExtruders; ++e) {
    setGroupRank("Extruder_" + std::to_string(e), e + 258);
  }
  const char *const c_Later[] = {"Supports", "Cavity",         "Adhesion", "Fan",       "Shield",
                                 "Tower",    "Multi material", "Printer",  "Processing"};
  int rank = 322;
  for (const char *g : c_Later) {
    setGroupRank(g, rank++);
  }
}

// ---- Defaults ------------------------------------------------------------------------

void MetricsFDM::clearSettings()
{
  // The base class goes first, so the defaults below win wherever both set the same member.
  MetricsAM::clearSettings();
  xy_mm_per_pixel = 0.05f;
  xy_mm_per_int = 0.001f;
  xy_max_deviation_mm = 0.005f;
  z_layer_height_mm = 0.2f;

  // Printer and processing.
  extruder_count = 1;
  // Slicing.
  print_speed_mm_per_sec = 40.0f;
  perimeter_print_speed_mm_per_sec = 30.0f;
  cover_print_speed_mm_per_sec = 30.0f;
  first_layer_print_speed_mm_per_sec = 20.0f;
  cycle_gap_mm = -1.0f;
  gen_bridges = true;
  process_thin_features = false;
  thickening_ratio = 1.25f;
  enable_fit_single_path = true;
  path_width_speed_adjustment_exponent = 3.0f;
  preserve_contour_orientations = true;
  auto_spiralize = true;
  force_auto_spiralize = false;
  curved_slicing = false;
  curved_slicing_slope = 0.5f;
  curved_slicing_xy_angle = 0.0f;
  alternate_brushes = false;
  celullar_infill_sampling_quality_multiplier = 1;
  // Path priorities and travel.
  path_priority_use_default = true;
  path_priority_perimeter = 3;
  path_priority_shell = 4;
  path_priority_infill = 2;
  path_priority_bridge = 1;
  // Equals the highest of the four default priorities, the shell's 4.
  m_PathPriorityMax = 4;
  travel_speed_mm_per_sec = 120.0f;
  max_feed_rate_mm_per_sec = 150.0f;
  max_volumetric_flow_mm3s = 12.0f;
  path_max_deviation_mm = 0.0125f;
  path_resolution_mm = 0.5f;
  travel_max_length_without_retract = 20.0f;
  travel_no_retract_below_length = 0.0f;
  retract_inwards_perimeter_end = true;
  travel_straight = false;
  travel_avoid_top_covers = false;
  retract_perimeter_safety_distance_mm = 1.2f;
  enable_min_layer_time = false;
  min_layer_time_sec = 3.0f;
  min_layer_time_method = 0;
  min_layer_time_slow_down = false;
  min_layer_time_min_speed_mm_per_sec = 5.0f;
  enable_z_lift = false;
  z_lift_mm = 0.6f;
  z_lift_speed_mm_per_sec = 10.0f;
  skip_end_travel = false;
  // Fan and temperatures.
  enable_fan = true;
  enable_fan_first_layer = false;
  fan_speed_percent = 100.0f;
  fan_speed_percent_on_bridges = 100.0f;
  bed_temp_degree_c = 110.0f;
  chamber_temp_degree_c = 0.0f;
  // Adhesion and supports.
  add_brim = true;
  brim_distance_to_print_mm = 1.0f;
  brim_num_contours = 4;
  add_raft = false;
  raft_extruder = 0;
  raft_min_size = 15.0f;
  raft_layers = 3;
  raft_top_layers = 2;
  raft_layer_height_mm = 0.3f;
  raft_top_layer_height_mm = 0.1f;
  raft_xy_margin_mm = 5.0f;
  raft_lines_spacing_mm = 1.0f;
  raft_speed_multiplier = 1.0f;
  support_eraser_distance = -1.0f;
  support_flow_multiplier = 1.0f;
  support_retract = true;
  support_overhang_overlap_fraction = 0.5f;
  // Shield and tower.
  gen_shield = false;
  shield_distance_to_part_mm = 2.0f;
  shield_num_contours = 1;
  shield_brim_num_contours = 3;
  gen_tower = false;
  tower_side_x_mm = 10.0f;
  tower_side_y_mm = 15.0f;
  tower_brim_num_contours = 12;
  tower_at_location = false;
  tower_location_x_mm = 0.0f;
  tower_location_y_mm = 0.0f;
  // Multi material.
  enable_active_temperature_control = false;
  extruder_swap_zlift_mm = 0.6f;
  extruder_swap_retract_length_mm = 6.0f;
  extruder_swap_retract_speed_mm_per_sec = 20.0f;
  material_mixing_enable_optimizer = true;
  mixing_wipe_length_mm = 0.0f;
  mixing_ratio_min_threshold = 0.07f;
  extruder_purge_volume_mm3 = 24.0f;
  flow_dampener_path_length_start_mm = 1.0f;
  flow_dampener_path_length_end_mm = 1.0f;
  flow_dampener_e_length_mm = 3.0f;
  print_speed_microlayers_mm_per_sec = 200.0f;
  mixing_shield_speed_multiplier = 1.5f;
  m_MultiMaterialPrinter = false;
  // Extruders.
  for (int e = 0; e < c_NumExtruders; ++e) {
    nozzle_diameter_mm[e] = 0.4f;
    filament_diameter_mm[e] = 1.75f;
    filament_priming_mm[e] = 0.0f;
    priming_mm_per_sec[e] = 40.0f;
    retract_mm_per_sec[e] = 40.0f;
    extruder_temp_degree_c[e] = 205.0f;
    extruder_degrees_per_sec[e] = 2.0f;
    idle_extruder_temp_degree_c[e] = 100.0f;
    extruder_mix_ratios[e].fill(0.0f);
    // The whole share goes to component 0, in agreement with the component count of 1 set further
    // down.
    extruder_mix_ratios[e].data()[0] = 1.0f;
  }
  raft_top_lines_spacing_mm = 2.0f * nozzle_diameter_mm[0];
  raft_offset_mm = 0.5f * nozzle_diameter_mm[0];

  // Brushes: refilled in place, since the records point into the vector.
  t_Brush d;
  // Fields not listed below default to zero or false, so a new field needs a line only when its
  // default differs. Filling with bytes works because t_Brush holds plain numbers and booleans; a
  // string member would be corrupted.
  std::memset(&d, 0, sizeof(d));
  d.print_perimeter = true;
  d.num_shells = 1;
  d.cover_thickness_mm = 1.2f;
  d.cover_thickness_top_mm = 1.2f;
  d.cover_thickness_bottom_mm = 1.2f;
  d.flow_multiplier = 1.0f;
  d.speed_multiplier = 1.0f;
  d.fill_tiny_gaps = true;
  d.cover_flow_multiplier = 1.0f;
  d.shell_flow_multiplier = 1.0f;
  d.bridging_flow_multiplier = 1.2f;
  d.ironing_only_top = true;
  d.ironing_nb_passes = 2;
  d.ironing_thickness_mm = 0.2f;
  d.ironing_line_spacing_mm = 0.1f;
  d.ironing_flow = 0.1f;
  d.ironing_speed_mm_per_sec = 20.0f;
  d.max_backtrack_len_mm = 10.0f;
  std::fill(brushes.begin(), brushes.end(), d);
  for (t_BrushInfillParameters &p : m_BrushInfillParameters) {
    p.infill_percentage = 20.0f;
    p.infill_angle = 0.0f;
    p.phasor_infill_iso = 50.0f;
    p.phasor_infill_phi = 0.0f;
    p.phasor_infill_theta = 0.0f;
    p.phasor_seed = 1;
  }
  for (int e = 0; e < c_NumExtruders; ++e) {
    if (extruder_mix_count[e] != nullptr) {
      *extruder_mix_count[e] = 1;
    }
  }

  // Per-height values, painted fields and script marks go; the settings that
  // scripts declared go altogether.
  std::vector<std::string> scripted;
  // Script settings are freed in this pass but only noted for removal, because taking entries out
  // of the registry while iterating over it could invalidate the loop.
  for (const auto &kv : filedSettings()) {
    t_setting_nfo &s = *kv.second;
    s.key_values.clear();
    if (s.hasRare()) { // a record without one holds neither
      s.editRare().key_ratios.clear();
      s.editRare().field.erase();
    }
    s.set_by_script = false;
    if (s.created_by_script) {
      releaseScriptStorage(s);
      scripted.push_back(kv.first);
    }
  }
  for (const std::string &key : scripted) {
    removeSetting(key);
  }
}

// ---- Accessors ---------------------------------------------------------------------

float MetricsFDM::infillerWallThickness_mm(int brush) const
{
  orn_assert(brush >= 0 && brush < static_cast<int>(brushes.size()));
  // The infill extruder decides, not the brush's extruder field: a brush with extruder 0 and
  // infill_extruder 1 gets the diameter of nozzle 1.
  const int e = brushes[size_t(brush)].infill_extruder;
  // Extruder indices are kept in 0..63 by sanitizeValues; this guards the
  // invariant rather than the input.
  orn_assert(e >= 0 && e < c_NumExtruders);
  return nozzle_diameter_mm[e];
}

float MetricsFDM::getNozzleDiameterFP_f(int extruder) const
{
  orn_assert(extruder > -1 && extruder < c_NumExtruders);
  return nozzle_diameter_mm[extruder] / xy_mm_per_int;
}

// Infill types number the built-in infillers first, then the custom ones, then the plug-ins. With
// 6 built-in and 2 custom infillers, type 8 is plug-in 0 and type 7 gives -1, as does type 11 when
// there are three plug-ins. The wider arithmetic keeps extreme stored types from overflowing the
// subtraction.
int MetricsFDM::infillerPluginPosition(int infillType) const
{
  const long long pos =
      (long long)infillType - m_FirstCustomInfiller - (long long)m_InfillerNamesAndLocations.size();
  if (m_FirstCustomInfiller < 0 || pos < 0 || pos >= (long long)m_InfillerPlugins.size()) {
    return -1;
  }
  return int(pos);
}

void MetricsFDM::setStringValue(const std::string &key, const std::string &text, bool plain)
{
  if (key != "printer" || plain) {
    EnumerableSettings::setStringValue(key, text, false);
    return;
  }
  m_SelectedPrinter = indexFromPrinterName(text);
  // This call must still see the old m_CurrentPrinter, so that custom settings are saved under the
  // name of the printer being left. After the switch, the last call loads the lists and settings
  // of the new one.
  beforeSelectedPrinterChanged();
  m_CurrentPrinter = m_SelectedPrinter;
  afterSelectedPrinterChanged();
}

// Reduces every brush to its perimeter, without shells, covers or infill. The separate top and
// bottom thicknesses keep their values; the flag that enables them is switched off instead,
// leaving the common thickness of zero. The former values are overwritten and not kept anywhere
// here.
void MetricsFDM::spiralize()
{
  auto_spiralize = true;
  for (int b = 0; b < c_NumBrushes; ++b) {
    t_Brush &r = brushes[size_t(b)];
    r.print_perimeter = true;
    r.num_shells = 0;
    r.enable_different_top_bottom_covers = false;
    r.cover_thickness_mm = 0.0f;
    m_BrushInfillParameters[size_t(b)].infill_percentage = 0.0f;
  }
}
