// Declarations of the settings that are not per brush or per extruder:
// printer, processing, slicing, travel, fan, adhesion, supports, shield,
// tower and multi-material, in the order the settings panel relies on.

#include "libfdm/MetricsFDM.h"

namespace {

// Needed because these constants sit at namespace scope, where the enumerators must be qualified.
// Inside the member functions below, e_Size, e_NoUnit and the rest are found without a prefix.
typedef BrivoInterface::EnumerableSettingsInterface I;
// An empty flag set, written as a cast because the flags parameter has an enum type and a plain 0
// would not convert to it. A setting declared with it is neither hidden nor adjustable per layer.
const I::e_Flags c_F0 = I::e_Flags(0);
const I::e_Flags c_PerLayer = I::e_CanBePerLayer;
const I::e_Flags c_Hidden = I::e_Hidden;

} // namespace

// Tells whether the current printer and settings leave room for mixing, whether or not a mixing
// field has been painted. Each test can only rule mixing out, and the last one decides. The
// settings are looked up by key on every call, so the answer follows later changes, and renaming
// one of these keys in its declaration means renaming it here too.
bool MetricsFDM::mixingCouldBeUsed() const
{
  if (!m_MultiMaterialPrinter) {
    return false;
  }
  // Mixing requires one layer height for the whole print. A single entry in key_values or
  // key_ratios already rules it out, even if that entry repeats the base height, because only
  // emptiness is tested. A null result also answers no.
  AutoPtr<t_setting_nfo> layer = getSetting("z_layer_height_mm");
  if (layer.isNull() || !layer->key_values.empty() || !layer->rare().key_ratios.empty()) {
    return false;
  }
  // A first layer of its own thickness breaks the uniform height as well. Here a null setting or a
  // null rawptr counts as "not in use" and lets the tests go on, unlike the layer height above.
  // The cast relies on this key being declared over a bool.
  AutoPtr<t_setting_nfo> firstLayer = getSetting("use_different_thickness_first_layer");
  if (!firstLayer.isNull() && firstLayer->rawptr != nullptr && *static_cast<bool *>(firstLayer->rawptr)) {
    return false;
  }
  // The base filaments are the inputs of a mixing nozzle, else the
  // extruders; a point holds at most five shares, so more bases than that
  // cannot be mixed (the field itself is clamped to five components).
  const int mix = extruder_mix_count[0] != nullptr ? *extruder_mix_count[0] : 1;
  // A mixing nozzle replaces the extruder count rather than multiplying it. With a mix count of 3
  // and 6 extruders the value tested is 3, which passes; with a mix count of 1, or a null pointer,
  // and 6 extruders it is 6, which is refused.
  if ((mix > 1 ? mix : extruder_count) > 5) {
    return false;
  }
  // At least two components are needed for there to be anything to mix, so a field with one
  // component is refused, as is a null field. Returning true therefore guarantees that the field
  // setting exists, which mixingWillBeUsed relies on.
  AutoPtr<t_setting_nfo> field = getSetting("micro_mixing_field");
  return !field.isNull() && field->num_components >= 2 && field->num_components <= 5;
}

// True once mixing is possible and the mixing field actually holds data. It implies
// mixingCouldBeUsed, so a painted field stops counting as soon as, for example, a layer height key
// is added, although the field itself is left alone.
bool MetricsFDM::mixingWillBeUsed() const
{
  // This has to come first: the line after it dereferences the looked-up setting with no null test
  // of its own, and only a true answer here rules a null out.
  if (!mixingCouldBeUsed()) {
    return false;
  }
  return getSetting("micro_mixing_field")->hasField();
}

// Declares the "Printer", "Processing" and "Slicing" groups and the first five "Travel" entries.
// The integer passed after the group and help text is the position within the group; it restarts
// for each group, so 200 occurs in both "Processing" and "Slicing" without a clash. Bounds are
// passed as addresses, with nullptr where a side is open, so the variables behind them must live
// as long as the settings do.
void MetricsFDM::declarePrinterSettings()
{
  // ---- Printer
  std::vector<std::string> names;
  // The choices are the keys of m_Printers in that container's own iteration order, so it has to
  // be filled before this function runs. If it is empty, the list of choices is empty too.
  for (const auto &p : m_Printers) {
    names.push_back(p.first);
  }
  // The only selection here that comes with a change callback; this is handed over next to it so
  // that the callback can reach the object.
  addSelectSetting(&m_SelectedPrinter, "printer", names, "Printer model", "Printer", "",
                   onSelectedPrinterChanged, this, 1, nullptr, e_NoUnit, c_F0);
  addSetting<bool>(&bed_circular, "bed_circular", "Circular bed", "Printer", "", 2, nullptr, e_NoUnit,
                   c_Hidden);
  addSetting<float>(&bed_size_x_mm, &m_Float0, &m_MachineSizeMax, "bed_size_x_mm", "Bed size x (mm)",
                    "Printer", "", 3, nullptr, e_NoUnit, e_Size);
  // The condition captures this, not the value of bed_circular, so it is evaluated against the
  // current member each time it is called. A circular bed is described by its x size alone, hence
  // y applies only when the flag is off.
  addSetting<float>(
      &bed_size_y_mm, &m_Float0, &m_MachineSizeMax, "bed_size_y_mm", "Bed size y (mm)", "Printer", "", 4,
      [this] { return !bed_circular; }, e_NoUnit, e_Size);
  addSetting<float>(&bed_size_z_mm, &m_Float0, &m_MachineSizeMax, "bed_size_z_mm", "Bed size z (mm)",
                    "Printer", "", 5, nullptr, e_Millimeters, c_Hidden | e_Size);
  addSetting<float>(&bed_part_offset_x_mm, &m_PartOffsetXMin, &m_PartOffsetXMax, "bed_part_offset_x_mm",
                    "Part offset wrt. bed center x (mm)", "Printer", "", 6, nullptr, e_Millimeters, c_Hidden);
  addSetting<float>(&bed_part_offset_y_mm, &m_PartOffsetYMin, &m_PartOffsetYMax, "bed_part_offset_y_mm",
                    "Part offset wrt. bed center y (mm)", "Printer", "", 7, nullptr, e_Millimeters, c_Hidden);
  // Also an input of mixingCouldBeUsed, which compares it with the limit of five bases when the
  // nozzle does not mix.
  addSetting<int>(&extruder_count, &m_ExtruderCountMin, &m_ExtruderCountMax, "extruder_count",
                  "Number of extruders", "Printer", "", 8, nullptr, e_NoUnit, c_Hidden);
  addSetting<bool>(&export_gcode_thumbnails, "export_gcode_thumbnails", "Export thumbnails in GCode file",
                   "Printer", "", 9, nullptr, e_NoUnit, c_F0);
  // Shares its bounds with travel_speed_mm_per_sec, and its upper bound with
  // z_lift_speed_mm_per_sec. Changing m_TravelSpeedMax therefore moves the ceiling of all three.
  addSetting<float>(&max_feed_rate_mm_per_sec, &m_TravelSpeedMin, &m_TravelSpeedMax,
                    "max_feed_rate_mm_per_sec", "Maximum feed rate (mm/sec)", "Printer",
                    "No move of the print head is faster", 10, nullptr, e_MillimetersPerSecond, c_F0);
  // The lower bound has to stay at 0 because that value is the documented way to switch the limit
  // off. There is no upper bound.
  addSetting<float>(&max_volumetric_flow_mm3s, &m_Float0, nullptr, "max_volumetric_flow_mm3s",
                    "Maximum volumetric flow (mm3/sec)", "Printer",
                    "Extrusions that would melt more filament per second are printed slower; 0 sets no limit",
                    11, nullptr, e_NoUnit, c_F0);
  addSetting<float>(
      &path_max_deviation_mm, &m_Float0, &m_MachineSizeMax, "path_max_deviation_mm", "Path deviation (mm)",
      "Printer",
      "Printed paths lose the vertices that lie closer than this to the line without them; 0 prints "
      "every computed vertex",
      12, nullptr, e_Millimeters, c_F0);
  // Works against the deviation setting above, going by the two help texts. With a deviation of
  // 0.05 and a resolution of 0.5, a vertex 0.02 off the line may be dropped between segments of
  // 0.1, but is kept between segments of 1 and 2.
  addSetting<float>(&path_resolution_mm, &m_Float0, &m_MachineSizeMax, "path_resolution_mm",
                    "Path resolution (mm)", "Printer",
                    "A vertex between two segments at least this long is kept", 13, nullptr, e_Millimeters,
                    c_F0);

  // ---- Processing
  addSetting<float>(&xy_mm_per_pixel, &m_PixelSizeMin, &m_PixelSizeMax, "xy_mm_per_pixel",
                    "Discretization step in xy (mm)", "Processing", "", 200, nullptr, e_NoUnit, e_Size);
  addSetting<float>(&xy_max_deviation_mm, &m_Float0, &m_MachineSizeMax, "xy_max_deviation_mm",
                    "Contour deviation in xy plane", "Processing", "", 201, nullptr, e_NoUnit, e_Size);
  // Every integer coordinate is divided by this step: its bound is positive.
  addSetting<float>(&xy_mm_per_int, &m_GridScaleMin, &m_GridScaleMax, "xy_mm_per_int",
                    "Polygonal integer grid scale (mm/int)", "Processing", "", 202, nullptr, e_NoUnit,
                    c_Hidden | e_Size);

  // ---- Slicing
  addSelectSetting(
      &output_machine_code, "output_machine_code", {"Default"}, "Output format", "Slicing", "", nullptr, this,
      1, [this] { return !m_MachineCodePlugins.empty(); }, e_NoUnit, c_F0);
  // Adjustable per layer, and any per-layer key set on it makes mixingCouldBeUsed answer no. That
  // function finds it through this exact key.
  addSetting<float>(&z_layer_height_mm, &m_LayerHeightMin, &m_LayerHeightMax, "z_layer_height_mm",
                    "Layer thickness (mm)", "Slicing", "", 100, nullptr, e_Millimeters, c_PerLayer | e_Size);
  addSetting<float>(&print_speed_mm_per_sec, &m_PrintSpeedMin, &m_PrintSpeedMax, "print_speed_mm_per_sec",
                    "Print speed (mm/sec)", "Slicing", "", 200, nullptr, e_MillimetersPerSecond, c_PerLayer);
  addSetting<float>(&perimeter_print_speed_mm_per_sec, &m_PerimeterSpeedMin, &m_PerimeterSpeedMax,
                    "perimeter_print_speed_mm_per_sec", "Print speed on perimeters (mm/sec)", "Slicing", "",
                    201, nullptr, e_MillimetersPerSecond, c_PerLayer);
  addSetting<float>(&cover_print_speed_mm_per_sec, &m_CoverSpeedMin, &m_CoverSpeedMax,
                    "cover_print_speed_mm_per_sec", "Print speed on covers (mm/sec)", "Slicing", "", 202,
                    nullptr, e_MillimetersPerSecond, c_PerLayer);
  // Unlike the three speeds before it, this one is not adjustable per layer, since it concerns a
  // single layer by definition.
  addSetting<float>(&first_layer_print_speed_mm_per_sec, &m_FirstLayerSpeedMin, &m_FirstLayerSpeedMax,
                    "first_layer_print_speed_mm_per_sec", "Print speed on first layer (mm/sec)", "Slicing",
                    "", 203, nullptr, e_NoUnit, c_F0);
  // Uses the overload without bounds, so no range is declared for the value. The same holds for
  // the two curved slicing values and for raft_min_size and support_eraser_distance further down.
  addSetting<float>(&cycle_gap_mm, "cycle_gap_mm", "Gap to leave when cycles meet", "Slicing", "", 204,
                    nullptr, e_Millimeters, c_Hidden);
  addSetting<bool>(&gen_bridges, "gen_bridges", "Generate bridges", "Slicing", "", 205, nullptr, e_NoUnit,
                   c_F0);
  addSetting<bool>(&process_thin_features, "process_thin_features", "Thicken thin features", "Slicing", "",
                   206, nullptr, e_NoUnit, c_F0);
  // Applies only while thin features are thickened. As with the other conditions, turning the
  // parent flag off does not reset the stored ratio, so it is still there when the flag is turned
  // on again.
  addSetting<float>(
      &thickening_ratio, &m_ThickeningMin, &m_ThickeningMax, "thickening_ratio",
      "Thickening ratio for thin features", "Slicing", "", 207, [this] { return process_thin_features; },
      e_NoUnit, c_F0);
  addSetting<bool>(&enable_fit_single_path, "enable_fit_single_path", "Enable single path fill", "Slicing",
                   "", 208, nullptr, e_NoUnit, c_F0);
  addSetting<float>(&path_width_speed_adjustment_exponent, &m_SpeedExponentMin, &m_SpeedExponentMax,
                    "path_width_speed_adjustment_exponent", "Speed change exponent w.r.t. flow", "Slicing",
                    "", 209, nullptr, e_NoUnit, c_F0);
  addSetting<bool>(&preserve_contour_orientations, "preserve_contour_orientations",
                   "Preserve the orientation of contours", "Slicing", "", 210, nullptr, e_NoUnit, c_F0);
  // A button rather than a value: no variable is bound to it, and triggering it runs spiralize()
  // on this object.
  addSetting(
      "button_spiralize", "Spiralize", "Slicing", "", 211, false, [this] { spiralize(); }, nullptr);
  addSetting<bool>(&auto_spiralize, "auto_spiralize", "Automatically spiralize", "Slicing", "", 212, nullptr,
                   e_NoUnit, c_F0);
  // Depends on auto_spiralize, but the condition only reads that flag. The member can still be
  // true while auto_spiralize is off, so code that uses it should test both.
  addSetting<bool>(
      &force_auto_spiralize, "force_auto_spiralize", "Force spiralization on all layers", "Slicing", "", 213,
      [this] { return auto_spiralize; }, e_NoUnit, c_F0);
  addSetting<bool>(&curved_slicing, "curved_slicing", "Enable curved slicing", "Slicing", "", 214, nullptr,
                   e_NoUnit, c_Hidden);
  addSetting<float>(
      &curved_slicing_slope, "curved_slicing_slope", "Maximum feature slope", "Slicing", "", 215,
      [this] { return curved_slicing; }, e_NoUnit, c_Hidden);
  addSetting<float>(
      &curved_slicing_xy_angle, "curved_slicing_xy_angle", "Infill angle of curved slicing", "Slicing", "",
      216, [this] { return curved_slicing; }, e_Degrees, c_Hidden);
  addSetting<bool>(&alternate_brushes, "alternate_brushes", "Alternate brushes", "Slicing", "", 217, nullptr,
                   e_NoUnit, c_Hidden);
  // A painted field with no member variable behind it, so its data is reached through the setting
  // itself. The returned handle is kept because the default values must still be filled in.
  AutoPtr<t_setting_nfo> seam = addSetting("seam_location_field", "Paint to specify seam locations",
                                           "Slicing", "", 218, nullptr, e_WholeNumber, c_F0);
  // Fill and brush defaults have to differ, or painting with the defaults would leave no trace.
  // The fill is 0 in every component and the brush is 1, so a painted spot stands out from the
  // untouched rest.
  seam->editRare().field_fill_values.fill(0.0f);
  seam->editRare().field_brush_values.fill(1.0f);
  addSetting<int>(
      &celullar_infill_sampling_quality_multiplier, &m_Int1, nullptr,
      "celullar_infill_sampling_quality_multiplier", "Celullar infill sampling quality multiplier", "Slicing",
      "Deposition quality multiplier when using celullar infillers", 219, nullptr, e_NoUnit, c_Hidden);

  // ---- Path priorities, opening "Travel"
  auto custom = [this] { return !path_priority_use_default; };
  // Carries no condition of its own: if it depended on the same lambda as the four priorities, it
  // would be out of reach exactly when the defaults are in use, and they could never be turned
  // off. The priorities share one range starting at 1, so equal values are accepted.
  addSetting<bool>(&path_priority_use_default, "path_priority_use_default", "Use default path priority",
                   "Travel", "", 1, nullptr, e_NoUnit, c_F0);
  addSetting<int>(&path_priority_perimeter, &m_Int1, &m_PathPriorityMax, "path_priority_perimeter",
                  "Priority for perimeters", "Travel", "", 2, custom, e_NoUnit, c_F0);
  addSetting<int>(&path_priority_shell, &m_Int1, &m_PathPriorityMax, "path_priority_shell",
                  "Priority for shells", "Travel", "", 3, custom, e_NoUnit, c_F0);
  addSetting<int>(&path_priority_infill, &m_Int1, &m_PathPriorityMax, "path_priority_infill",
                  "Priority for infills", "Travel", "", 4, custom, e_NoUnit, c_F0);
  addSetting<int>(&path_priority_bridge, &m_Int1, &m_PathPriorityMax, "path_priority_bridge",
                  "Priority for bridges", "Travel", "", 5, custom, e_NoUnit, c_F0);
}

// Continues the "Travel" group at position 6, right after the five path priority entries of
// declarePrinterSettings, then declares "Fan" and the first two entries of "Adhesion". An entry
// inserted among the path priorities means shifting the numbers here as well.
void MetricsFDM::declareTravelSettings()
{
  addSetting<float>(&travel_speed_mm_per_sec, &m_TravelSpeedMin, &m_TravelSpeedMax, "travel_speed_mm_per_sec",
                    "Travel speed (mm/sec)", "Travel", "", 6, nullptr, e_NoUnit, c_F0);
  // This length and the next one share the same bounds, but neither bounds the other, so no order
  // between the two is enforced by the declarations.
  addSetting<float>(&travel_max_length_without_retract, &m_TravelLengthMin, &m_TravelLengthMax,
                    "travel_max_length_without_retract", "Max. travel length w/out retracting", "Travel", "",
                    7, nullptr, e_Millimeters, c_PerLayer);
  addSetting<float>(&travel_no_retract_below_length, &m_TravelLengthMin, &m_TravelLengthMax,
                    "travel_no_retract_below_length", "Travel length where no retract is performed (mm)",
                    "Travel", "", 8, nullptr, e_NoUnit, c_F0);
  addSetting<bool>(&retract_inwards_perimeter_end, "retract_inwards_perimeter_end",
                   "Retract inwards on perimeter end", "Travel", "", 9, nullptr, e_NoUnit, c_F0);
  addSetting<bool>(&travel_straight, "travel_straight", "Travel only in straight line", "Travel", "", 10,
                   nullptr, e_NoUnit, c_F0);
  // Avoidance means taking a detour, which straight-line travel excludes, so the choice matters
  // only while travel_straight is off.
  addSetting<bool>(
      &travel_avoid_top_covers, "travel_avoid_top_covers", "Avoid traveling within top (visible) covers",
      "Travel", "", 11, [this] { return !travel_straight; }, e_NoUnit, c_F0);
  addSetting<float>(
      &retract_perimeter_safety_distance_mm, &m_Float0, &m_MachineSizeMax,
      "retract_perimeter_safety_distance_mm", "Retract distance on perimeter end (mm)", "Travel", "", 12,
      [this] { return retract_inwards_perimeter_end; }, e_Millimeters, c_Hidden);
  addSetting<bool>(&enable_min_layer_time, "enable_min_layer_time", "Enable minimum printing time for layers",
                   "Travel", "", 13, nullptr, e_NoUnit, c_F0);
  // Held in a local because several entries need the same test. The lambda captures only this, so
  // the copies kept by the settings stay usable after the function returns, for as long as the
  // object exists.
  auto minTime = [this] { return enable_min_layer_time; };
  addSetting<float>(&min_layer_time_sec, &m_Float0, nullptr, "min_layer_time_sec",
                    "Minimum layer printing time (sec)", "Travel", "", 14, minTime, e_NoUnit, c_PerLayer);
  // The third choice is read from a member instead of being spelled out, so m_WaitFunctionChoice
  // must already hold its text when this runs. The list is built once, here.
  addSelectSetting(&min_layer_time_method, "min_layer_time_method", {"Tower", "Shield", m_WaitFunctionChoice},
                   "Minimum time method", "Travel", "Select method for minimum layer time", nullptr, this, 15,
                   minTime, e_NoUnit, c_F0);
  auto zlift = [this] { return enable_z_lift; };
  addSetting<bool>(&enable_z_lift, "enable_z_lift", "Enable Z-lift when traveling", "Travel", "", 16, nullptr,
                   e_NoUnit, c_F0);
  addSetting<float>(&z_lift_mm, &m_ZLiftMin, &m_ZLiftMax, "z_lift_mm", "Z-lift height (mm)", "Travel", "", 17,
                    zlift, e_NoUnit, c_F0);
  // May go down to 0 but never above the travel ceiling, since a lift is part of a travel move.
  addSetting<float>(&z_lift_speed_mm_per_sec, &m_Float0, &m_TravelSpeedMax, "z_lift_speed_mm_per_sec",
                    "Z-lift speed (mm/sec)", "Travel", "", 18, zlift, e_NoUnit, c_F0);
  addSetting<bool>(&skip_end_travel, "skip_end_travel", "Skip last travel moving away from part", "Travel",
                   "", 19, nullptr, e_NoUnit, c_Hidden);
  addSetting<bool>(&min_layer_time_slow_down, "min_layer_time_slow_down",
                   "Slow down layers shorter than the minimum time", "Travel", "", 20, minTime, e_NoUnit,
                   c_F0);
  // Needs both flags, because a slowest speed has a meaning only if layers are slowed down at all.
  // With the minimum time enabled but slowing down off, for instance when waiting on a tower
  // instead, the condition is false. Its ceiling is the one of the normal print speed.
  addSetting<float>(
      &min_layer_time_min_speed_mm_per_sec, &m_Float0, &m_PrintSpeedMax,
      "min_layer_time_min_speed_mm_per_sec", "Slowest speed for short layers (mm/sec)", "Travel", "", 21,
      [this] { return enable_min_layer_time && min_layer_time_slow_down; }, e_NoUnit, c_F0);

  // ---- Fan
  auto fan = [this] { return enable_fan; };
  // The switch itself is unconditional; the three entries after it follow it through the shared
  // lambda.
  addSetting<bool>(&enable_fan, "enable_fan", "Enable cooling fan", "Fan", "", 1, nullptr, e_NoUnit, c_F0);
  addSetting<bool>(&enable_fan_first_layer, "enable_fan_first_layer", "Enable cooling fan on first layer",
                   "Fan", "", 2, fan, e_NoUnit, c_F0);
  // The one setting of this group that can vary both by layer and as a field. The speed for
  // bridges below is a single value for the whole print.
  addSetting<float>(&fan_speed_percent, &m_FanMin, &m_FanMax, "fan_speed_percent", "Fan speed percentage",
                    "Fan", "", 3, fan, e_Percent, e_CanBePerLayer | e_CanBeField);
  addSetting<float>(&fan_speed_percent_on_bridges, &m_FanMin, &m_FanMax, "fan_speed_percent_on_bridges",
                    "Fan speed percentage for bridges", "Fan", "", 4, fan, e_Percent, c_F0);

  // ---- Adhesion: temperatures
  addSetting<float>(&bed_temp_degree_c, &m_BedTempMin, &m_BedTempMax, "bed_temp_degree_c",
                    "Heated bed temperature (C)", "Adhesion", "", 1, nullptr, e_NoUnit, c_F0);
  // The "Adhesion" group is split over two functions: positions 1 and 2 are taken here, and
  // declareAdhesionAndMultiMaterialSettings goes on from 3.
  addSetting<float>(&chamber_temp_degree_c, &m_ChamberTempMin, &m_ChamberTempMax, "chamber_temp_degree_c",
                    "Heated chamber temperature (C)", "Adhesion", "", 2, nullptr, e_NoUnit, c_F0);
}

// Finishes "Adhesion" from position 3 and then declares "Supports", "Shield", "Tower" and "Multi
// material". Most groups follow one pattern: an unconditional switch, a lambda reading that
// switch, and dependent entries that share the lambda.
void MetricsFDM::declareAdhesionAndMultiMaterialSettings()
{
  // ---- Adhesion: brim and raft
  auto brim = [this] { return add_brim; };
  auto raft = [this] { return add_raft; };
  addSetting<bool>(&add_brim, "add_brim", "Brim", "Adhesion", "", 3, nullptr, e_NoUnit, c_F0);
  addSetting<float>(&brim_distance_to_print_mm, &m_BrimDistanceMin, &m_BrimDistanceMax,
                    "brim_distance_to_print_mm", "Distance between brim and print (mm)", "Adhesion", "", 4,
                    brim, e_NoUnit, c_F0);
  addSetting<int>(&brim_num_contours, &m_BrimContoursMin, &m_BrimContoursMax, "brim_num_contours",
                  "Number of brim contours (integer)", "Adhesion", "", 5, brim, e_NoUnit, c_F0);
  addSetting<bool>(&add_raft, "add_raft", "Raft", "Adhesion", "", 6, nullptr, e_NoUnit, c_F0);
  // Holds an extruder index, not a count, so it has index bounds instead of the ones used for
  // extruder_count.
  addSetting<int>(&raft_extruder, &m_ExtruderIndexMin, &m_ExtruderIndexMax, "raft_extruder", "Extruder",
                  "Adhesion", "", 7, raft, e_NoUnit, c_F0);
  addSetting<float>(&raft_min_size, "raft_min_size", "Minimum raft size (mm)", "Adhesion", "", 8, raft,
                    e_Millimeters, c_Hidden);
  addSetting<int>(&raft_layers, &m_Int0, nullptr, "raft_layers", "Number of raft layers", "Adhesion", "", 9,
                  raft, e_NoUnit, c_F0);
  // The upper bound is the address of raft_layers itself, not of a constant, so the limit moves
  // with that setting: with 4 raft layers at most 4 can be interface layers, and with 0 none can.
  // raft_layers must therefore remain an int member that lives as long as this setting.
  addSetting<int>(&raft_top_layers, &m_Int0, &raft_layers, "raft_top_layers",
                  "Number of raft interface layers", "Adhesion", "", 10, raft, e_NoUnit, c_F0);
  // Both raft heights use the same limits as z_layer_height_mm, so changing what the printer can
  // lay down affects all three together.
  addSetting<float>(&raft_layer_height_mm, &m_LayerHeightMin, &m_LayerHeightMax, "raft_layer_height_mm",
                    "Raft layer height (mm)", "Adhesion", "", 11, raft, e_NoUnit, e_Size);
  addSetting<float>(&raft_top_layer_height_mm, &m_LayerHeightMin, &m_LayerHeightMax,
                    "raft_top_layer_height_mm", "Layer height for the raft interface (mm)", "Adhesion", "",
                    12, raft, e_NoUnit, e_Size);
  addSetting<float>(&raft_xy_margin_mm, &m_RaftMarginMin, &m_RaftMarginMax, "raft_xy_margin_mm",
                    "Space between raft edge and geometry footprint (mm)", "Adhesion", "", 13, raft, e_NoUnit,
                    c_F0);
  addSetting<float>(&raft_lines_spacing_mm, &m_Float0, &m_MachineSizeMax, "raft_lines_spacing_mm",
                    "Spacing in-between raft lines (mm)", "Adhesion", "", 14, raft, e_NoUnit, e_Size);
  addSetting<float>(&raft_top_lines_spacing_mm, &m_Float0, &m_MachineSizeMax, "raft_top_lines_spacing_mm",
                    "Spacing of raft interface lines (mm)", "Adhesion", "", 15, raft, e_NoUnit, e_Size);
  addSetting<float>(&raft_offset_mm, &m_Float0, &m_MachineSizeMax, "raft_offset_mm", "Raft offset (mm)",
                    "Adhesion", "", 16, raft, e_NoUnit, c_F0);
  addSetting<float>(&raft_speed_multiplier, &m_SpeedMultiplierMin, &m_SpeedMultiplierMax,
                    "raft_speed_multiplier", "Raft speed multiplier", "Adhesion", "", 17, raft, e_NoUnit,
                    c_F0);

  // ---- Supports: the one support setting of the printer side
  addSetting<float>(&support_eraser_distance, "support_eraser_distance",
                    "Erasing distance to remove supports around part", "Supports", "", 18, nullptr,
                    e_Millimeters, c_Hidden);
  // The toolpath processor's stand-ins for the filament service's settings
  // of the same keys (see MetricsFDM.h).
  addSetting<float>(&support_flow_multiplier, &m_FlowMultiplierMin, &m_FlowMultiplierMax,
                    "support_flow_multiplier", "Flow multiplier for supports", "Supports", "", 106, nullptr,
                    e_NoUnit, c_F0);
  // Positions 106 to 108 leave a wide gap after the 18 used above, so these entries come last
  // among those of the group declared here.
  addSetting<bool>(&support_retract, "support_retract", "Retract/Prime on supports", "Supports",
                   "Allow prime/retract between supports", 107, nullptr, e_NoUnit, c_F0);
  // A fraction rather than a percentage, hence the bounds of 0 and 1; a tenth is entered as 0.1,
  // not 10.
  addSetting<float>(&support_overhang_overlap_fraction, &m_Float0, &m_Float1,
                    "support_overhang_overlap_fraction", "Overlap fraction before overhang", "Supports", "",
                    108, nullptr, e_NoUnit, c_F0);

  // ---- Shield
  auto shield = [this] { return gen_shield; };
  addSetting<bool>(&gen_shield, "gen_shield", "Enable shield", "Shield", "", 1, nullptr, e_NoUnit, c_F0);
  addSetting<float>(&shield_distance_to_part_mm, &m_ShieldDistanceMin, &m_ShieldDistanceMax,
                    "shield_distance_to_part_mm", "Distance between shield and print", "Shield", "", 2,
                    shield, e_NoUnit, c_F0);
  // The contour count is open to choice only while mixing is not in use, so painting the mixing
  // field turns this condition off while the other shield entries stay available. Testing
  // gen_shield first also spares the setting lookups of mixingWillBeUsed when there is no shield.
  addSetting<int>(
      &shield_num_contours, &m_Int0, nullptr, "shield_num_contours", "Number of contours on shield", "Shield",
      "", 3, [this] { return gen_shield && !mixingWillBeUsed(); }, e_NoUnit, c_F0);
  addSetting<int>(&shield_brim_num_contours, &m_ShieldBrimContoursMin, &m_ShieldBrimContoursMax,
                  "shield_brim_num_contours", "Number of brim contours for the shield", "Shield", "", 4,
                  shield, e_NoUnit, c_F0);

  // ---- Tower
  auto tower = [this] { return gen_tower; };
  // The two coordinates follow tower_at_location alone, whereas the size and brim entries follow
  // gen_tower.
  auto towerAt = [this] { return tower_at_location; };
  addSetting<bool>(&gen_tower, "gen_tower", "Prime/wipe tower", "Tower", "", 1, nullptr, e_NoUnit, c_F0);
  addSetting<float>(&tower_side_x_mm, &m_Float0, &m_MachineSizeMax, "tower_side_x_mm",
                    "Tower size along X (mm)", "Tower", "", 2, tower, e_NoUnit, e_Size);
  addSetting<float>(&tower_side_y_mm, &m_Float0, &m_MachineSizeMax, "tower_side_y_mm",
                    "Tower size along Y (mm)", "Tower", "", 3, tower, e_NoUnit, e_Size);
  addSetting<int>(&tower_brim_num_contours, &m_TowerBrimContoursMin, &m_TowerBrimContoursMax,
                  "tower_brim_num_contours", "Number of contours in tower brim", "Tower", "", 4, tower,
                  e_NoUnit, c_F0);
  addSetting<bool>(&tower_at_location, "tower_at_location", "Generate the tower at a specific position",
                   "Tower", "", 5, nullptr, e_NoUnit, c_Hidden);
  addSetting<float>(&tower_location_x_mm, &m_Float0, &m_MachineSizeMax, "tower_location_x_mm",
                    "X coordinate of the tower", "Tower", "", 6, towerAt, e_Millimeters, c_Hidden);
  addSetting<float>(&tower_location_y_mm, &m_Float0, &m_MachineSizeMax, "tower_location_y_mm",
                    "Y coordinate of the tower", "Tower", "", 7, towerAt, e_Millimeters, c_Hidden);

  // ---- Multi material
  const std::string mm = "Multi material";
  // This and the next two lambdas form three nested levels: will implies could, and could implies
  // multi. Each entry takes the widest level at which it makes sense, so the extruder swap
  // settings need only a multi-material printer, while the wipe, purge and flow dampener ones need
  // a mixing field that is in use.
  auto multi = [this] { return m_MultiMaterialPrinter; };
  auto could = [this] { return mixingCouldBeUsed(); };
  auto will = [this] { return mixingWillBeUsed(); };
  addSetting<bool>(&enable_active_temperature_control, "enable_active_temperature_control",
                   "Enable active temperature control", mm, "", 1, multi, e_NoUnit, c_F0);
  addSetting<float>(&extruder_swap_zlift_mm, &m_SwapZLiftMin, &m_SwapZLiftMax, "extruder_swap_zlift_mm",
                    "Z-lift in travel on extruder swap (mm)", mm, "", 2, multi, e_Millimeters, c_F0);
  addSetting<float>(&extruder_swap_retract_length_mm, &m_Float0, nullptr, "extruder_swap_retract_length_mm",
                    "Retraction length after swap (mm)", mm, "", 3, multi, e_Millimeters, c_F0);
  addSetting<float>(&extruder_swap_retract_speed_mm_per_sec, &m_Float0, &m_SwapSpeedMax,
                    "extruder_swap_retract_speed_mm_per_sec", "Retraction speed after swap (mm/sec)", mm, "",
                    4, multi, e_MillimetersPerSecond, c_F0);
  // Must depend on could and not on will: will is true only once this field holds data, so with
  // that condition the field could never be painted for the first time. Both mixing predicates
  // look it up by this key.
  AutoPtr<t_setting_nfo> mixing = addSetting("micro_mixing_field", "Paint mixing field between extruders", mm,
                                             "", 5, could, e_NoUnit, c_F0);
  // Filling with 0 gives no base a share until something is painted.
  mixing->editRare().field_fill_values.fill(0.0f);
  mixing->editRare().field_brush_values.fill(0.0f);
  // Has to follow the fill with 0, which would otherwise erase it. The default brush thus becomes
  // 1, 0 for two components or 1, 0, 0 for three: the whole share goes to the first base and the
  // shares add up to 1.
  mixing->editRare().field_brush_values.data()[0] = 1.0f;
  addSetting<bool>(&material_mixing_enable_optimizer, "material_mixing_enable_optimizer",
                   "Turn material mixing optimizer on/off", mm, "", 6, will, e_NoUnit, c_F0);
  addSetting<float>(&mixing_wipe_length_mm, &m_Float0, nullptr, "mixing_wipe_length_mm", "Wipe length", mm,
                    "", 7, will, e_Millimeters, c_Hidden);
  // Compared with shares of a mixture, which lie between 0 and 1, so the threshold is limited to
  // the same range.
  addSetting<float>(&mixing_ratio_min_threshold, &m_Float0, &m_Float1, "mixing_ratio_min_threshold",
                    "Mixing ratio threshold", mm, "", 8, will, e_NoUnit, c_F0);
  addSetting<float>(&extruder_purge_volume_mm3, &m_Float0, nullptr, "extruder_purge_volume_mm3",
                    "Volume for purging the extruder (mm3)", mm, "", 9, will, e_NoUnit, c_F0);
  // The flow dampener is described by three lengths, all starting at 0 and without an upper bound:
  // one for the path start, one for the path end and one for the retraction.
  addSetting<float>(&flow_dampener_path_length_start_mm, &m_Float0, nullptr,
                    "flow_dampener_path_length_start_mm", "Flow dampener: length along path start", mm, "",
                    10, will, e_Millimeters, c_F0);
  addSetting<float>(&flow_dampener_path_length_end_mm, &m_Float0, nullptr, "flow_dampener_path_length_end_mm",
                    "Flow dampener: length along path end", mm, "", 11, will, e_Millimeters, c_F0);
  addSetting<float>(&flow_dampener_e_length_mm, &m_Float0, nullptr, "flow_dampener_e_length_mm",
                    "Flow dampener: retraction length", mm, "", 12, will, e_Millimeters, c_F0);
  addSetting<float>(&print_speed_microlayers_mm_per_sec, &m_Float0, nullptr,
                    "print_speed_microlayers_mm_per_sec", "Max print speed on microlayers", mm, "", 13, will,
                    e_MillimetersPerSecond, c_F0);
  // A factor, not a speed: 1 leaves the shield speed as it is, and 2 doubles it. No upper bound is
  // declared.
  addSetting<float>(&mixing_shield_speed_multiplier, &m_Float0, nullptr, "mixing_shield_speed_multiplier",
                    "Speed up when printing shield", mm, "", 14, will, e_NoUnit, c_F0);
}
