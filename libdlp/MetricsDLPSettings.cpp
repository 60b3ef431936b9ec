// The global resin settings: groups "Printer", "Slicing", "Processing" and
// "Supports", in panel order.

#include "libdlp/MetricsDLP.h"

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;

// The cast is needed because a plain 0 does not convert to an enum type in C++.
const I::e_Flags c_NoFlag = I::e_Flags(0);

// Shared by the duty cycles of the normal and the bottom layers.
const char *const c_DutyCycleTip =
    "Pulse-width modulation duty cycle for the UV illumination source. This is input as "
    "a percentage where 100% means that the UV exposure is constant";

} // namespace

// Runs first of the declare methods and needs the format list and index_ctb from the constructor.
// Limits are passed by address, and a null one means that side is open: the bed sizes have a floor
// of 0 and no ceiling. The bed members come from the base class, the resolution and the projection
// from this one.
void MetricsDLP::declarePrinterSettings()
{
  const std::string g = "Printer";
  const I::e_Flags hidden = I::e_Hidden;
  addSetting<float>(&bed_size_x_mm, &m_Float0, nullptr, "bed_size_x_mm", "Bed size x (mm)", g, "", 1, nullptr,
                    e_NoUnit, e_Size);
  addSetting<float>(&bed_size_y_mm, &m_Float0, nullptr, "bed_size_y_mm", "Bed size y (mm)", g, "", 2, nullptr,
                    e_NoUnit, e_Size);
  addSetting<float>(&bed_size_z_mm, &m_Float0, nullptr, "bed_size_z_mm", "Bed size z (mm)", g, "", 3, nullptr,
                    e_NoUnit, e_Size);
  // Pixel counts, though held as floats; the default grid is 1440 by 2560, well above the floor of
  // 100.
  addSetting<float>(&resolution_x, &m_ResolutionMin, nullptr, "resolution_x", "Resolution on the X axis", g,
                    "", 4, nullptr, e_NoUnit, e_Size);
  addSetting<float>(&resolution_y, &m_ResolutionMin, nullptr, "resolution_y", "Resolution on the Y axis", g,
                    "", 5, nullptr, e_NoUnit, e_Size);
  addSetting<float>(&bed_part_offset_x_mm, &m_PartOffsetXMin, &m_PartOffsetXMax, "bed_part_offset_x_mm",
                    "Part offset wrt. bed center x (mm)", g, "", 6, nullptr, e_Millimeters, hidden);
  addSetting<float>(&bed_part_offset_y_mm, &m_PartOffsetYMin, &m_PartOffsetYMax, "bed_part_offset_y_mm",
                    "Part offset wrt. bed center y (mm)", g, "", 7, nullptr, e_Millimeters, hidden);
  // An integer held to 0..1 rather than a bool, so scripts and files write the number; the default
  // is 1.
  addSetting<int>(&projection_type, &m_Int0, &m_Int1, "projection_type",
                  "Projector type: 1 means LCD_MIRROR and 0 means CAST", g, "", 8, nullptr, e_NoUnit, hidden);
  // The value is a position in export_format_choices, not a name. The returned record is kept so
  // that the formats left out can be attached to it below.
  AutoPtr<t_setting_nfo> format =
      addSelectSetting(&export_format, "export_format", export_format_choices, "Export format", g, "",
                       nullptr, nullptr, 9, nullptr, e_NoUnit, c_NoFlag);
  // ctb enters the list only together with the other three restricted formats, so its missing
  // position stands for all four.
  if (index_ctb < 0) {
    // Known formats all the same: a script or file asking for one is told
    // how to get it rather than that it does not exist.
    for (const char *restricted : {"cbddlp", "cbddlp v2", "ctb", "phz"}) {
      format->editRare().unavailable_selections.emplace_back(
          restricted, "needs restricted_functionality 1 in the per-user settings");
    }
  }
}

// The conditions capture this and run later, so they follow the format chosen at that moment. With
// the full list, ctb at position 2 satisfies v2 and aa, png at 6 only aa, and wow at 4 neither.
// Settings without a condition apply to every format.
void MetricsDLP::declareSlicingSettings()
{
  const std::string g = "Slicing";
  auto v2 = [this]() { return isV2FamilyChosen(); };
  auto aa = [this]() { return isAntialiasingFormatChosen(); };
  // The level matters only once anti-aliasing is switched on, so this asks for the switch as well
  // as a format that keeps grey levels.
  auto aal = [this]() { return isAntialiasingFormatChosen() && use_antialiasing; };
  addSetting<float>(&z_layer_height_mm, &m_LayerHeightMin, &m_LayerHeightMax, "z_layer_height_mm",
                    "Layer thickness (mm)", g, "", 1, nullptr, e_NoUnit, e_Size);
  // Exposure times may be 0 and have no ceiling; the defaults are 8 s for a normal layer and 60 s
  // for a bottom one.
  addSetting<float>(&exposure_time_sec, &m_Float0, nullptr, "exposure_time_sec", "Layer exposure time (s)", g,
                    "", 2, nullptr, e_NoUnit, c_NoFlag);
  addSetting<float>(&exposure_time_off_sec, &m_Float0, nullptr, "exposure_time_off_sec",
                    "Layer exposure time off (s)", g, "", 3, nullptr, e_NoUnit, c_NoFlag);
  addSetting<float>(&bottom_layers_exposure_time_off_sec, &m_Float0, nullptr,
                    "bottom_layers_exposure_time_off_sec", "Bottom layers exposure time off (s)", g, "", 4,
                    nullptr, e_NoUnit, c_NoFlag);
  // The floor is 1, so the registry's range leaves no way to ask for a print without bottom
  // layers.
  addSetting<int>(&num_bottom_layers, &m_Int1, nullptr, "num_bottom_layers", "Number of bottom layers", g, "",
                  5, nullptr, e_NoUnit, c_NoFlag);
  addSetting<float>(&bottom_layers_exposure_time_sec, &m_Float0, nullptr, "bottom_layers_exposure_time_sec",
                    "Bottom layers exposition time (s)", g, "", 6, nullptr, e_NoUnit, c_NoFlag);
  // Millimetres per second, while the lift and retract speeds below are per minute: the default 2
  // here equals 120 in their unit.
  addSetting<float>(&z_speed_mm_per_sec, &m_ZSpeedMin, &m_ZSpeedMax, "z_speed_mm_per_sec",
                    "Speed of the z axis (mm/s)", g, "", 7, nullptr, e_NoUnit, c_NoFlag);
  // A percentage from 0 to 100, not a fraction: half power is 50, not 0.5.
  addSetting<float>(&pwm_duty_cycle_uv, &m_Float0, &m_Float100, "pwm_duty_cycle_uv", "UV duty cycle", g,
                    c_DutyCycleTip, 8, v2, e_NoUnit, c_NoFlag);
  addSetting<float>(&bottom_layers_pwm_duty_cycle_uv, &m_Float0, &m_Float100,
                    "bottom_layers_pwm_duty_cycle_uv", "UV duty cycle for bottom layers", g, c_DutyCycleTip,
                    9, v2, e_NoUnit, c_NoFlag);
  // A distance of 0 is within range and means no lift; the default is 5 mm.
  addSetting<float>(
      &vat_lift_distance_mm, &m_Float0, nullptr, "vat_lift_distance_mm", "Lift distance from resin vat (mm)",
      g,
      "After each printed layer, the resin platform moves away and back some vertical distance to the "
      "RED (Fluorinated Ethylene Propylene). This helps the separation of wet resin from the layer just "
      "printed",
      10, v2, e_Millimeters, c_NoFlag);
  addSetting<float>(
      &bottom_layers_vat_lift_distance_mm, &m_Float0, nullptr, "bottom_layers_vat_lift_distance_mm",
      "Lift distance from resin vat for bottom layers (mm)", g,
      "After each printed bottom layer, the resin platform moves away and back some vertical distance "
      "to the RED (Fluorinated Ethylene Propylene). This helps the separation of wet resin from the "
      "layer just printed",
      11, v2, e_Millimeters, c_NoFlag);
  // The suffix mm_per_m means millimetres per minute, not per metre. At the default 65, a lift of
  // 5 mm takes 5 / 65 * 60, about 4.6 s. The floor of 1 keeps out a speed of 0, at which the move
  // would never end.
  addSetting<float>(&lift_speed_mm_per_m, &m_Float1, nullptr, "lift_speed_mm_per_m",
                    "Lift speed from resin vat (mm/m)", g,
                    "Lift speed from resin vat in millimeters per minute", 12, v2, e_NoUnit, c_NoFlag);
  addSetting<float>(&bottom_layers_lift_speed_mm_per_m, &m_Float1, nullptr,
                    "bottom_layers_lift_speed_mm_per_m", "Lift speed from resin vat for bottom layers (mm/m)",
                    g, "Lift speed from resin vat for the bottom layers in millimeters per minute", 13, v2,
                    e_NoUnit, c_NoFlag);
  // Also per minute: the default 150 is 2.5 mm/s, so coming back 5 mm takes 2 s.
  addSetting<float>(&retract_speed_mm_per_m, &m_Float1, nullptr, "retract_speed_mm_per_m",
                    "Retract speed to resin vat (mm/m)", g,
                    "Retract speed from resin vat in millimeters per minute", 14, v2, e_NoUnit, c_NoFlag);
  addSetting<float>(&bottom_layers_retract_speed_mm_per_m, &m_Float1, nullptr,
                    "bottom_layers_retract_speed_mm_per_m",
                    "Retract speed to resin vat for bottom layers (mm/m)", g,
                    "Retract speed from resin vat for the bottom layers in millimeters per minute", 15, v2,
                    e_NoUnit, c_NoFlag);
  // Offered for png too, unlike the motion settings above, which only the v2 formats use.
  addSetting<bool>(&use_antialiasing, "use_antialiasing", "Anti-aliasing", g,
                   "Use Anti-aliasing to soften the perimeter of the print and reduce its blockiness", 16, aa,
                   e_NoUnit, c_NoFlag);
  // Stores the position, not the level: 0 is "2", 1 is "4" and 2 is "8", so a reader must convert
  // it, for example with 2 << position. The key is spelt differently from use_antialiasing, and
  // settings files and scripts reach the value by that spelling.
  addSelectSetting(&antialising_level, "antialising_level", {"2", "4", "8"}, "Anti-aliasing level", g,
                   "Anti-aliasing level. The higher, the smoother the perimeter is", nullptr, nullptr, 17,
                   aal, e_NoUnit, c_NoFlag);
}

// None of these depends on the format or on another setting, so they carry no conditions. The two
// grid scales are members of the base class and are hidden.
void MetricsDLP::declareProcessingSettings()
{
  const std::string g = "Processing";
  const I::e_Flags hidden = I::e_Hidden;
  // The edge of a tile, so its area goes with the square: going from 30 mm to 15 mm leaves a
  // quarter of the pixels in each tile.
  addSetting<float>(&tile_size_mm, &m_TileSizeMin, &m_TileSizeMax, "tile_size_mm",
                    "Processing tile size (mm)", g,
                    "Size of a tile during processing, decrease to reduce memory consumption", 1, nullptr,
                    e_NoUnit, e_Size);
  addSetting<float>(&xy_mm_per_pixel, &m_PixelSizeMin, &m_PixelSizeMax, "xy_mm_per_pixel",
                    "Discretization step in xy (mm)", g, "", 2, nullptr, e_NoUnit, hidden | e_Size);
  // Length of one integer step of the polygon coordinates: at 0.01, a coordinate of 1500 lies at
  // 15 mm. This is a separate scale from the pixel size above.
  addSetting<float>(&xy_mm_per_int, &m_Float0, nullptr, "xy_mm_per_int",
                    "Polygonal integer grid scale (mm/int)", g, "", 3, nullptr, e_NoUnit, hidden | e_Size);
}

// gen_supports governs the whole group: each later setting tests it through s or sl. The
// declarations only describe the values, which keep their storage in the public members.
void MetricsDLP::declareSupportSettings()
{
  const std::string g = "Supports";
  const I::e_Flags hidden = I::e_Hidden;
  auto s = [this]() { return gen_supports; };
  // The lift distance and the raft need both switches, so lift_print left on has no say here while
  // supports are off.
  auto sl = [this]() { return gen_supports && lift_print; };
  addSetting<bool>(&gen_supports, "gen_supports", "Supports", g, "Generate a support structure", 1, nullptr,
                   e_NoUnit, c_NoFlag);
  addSetting<bool>(&gen_inner_supports, "gen_inner_supports", "Inner supports", g,
                   "Generate supports inside volume", 2, s, e_NoUnit, c_NoFlag);
  addSetting<float>(&overhang_angle, &m_Float0, &m_OverhangAngleMax, "overhang_angle", "Overhang angle", g,
                    "Angle of slope (w.r.t. +Z) considered to be overhang and thus in need of support", 3, s,
                    e_NoUnit, c_NoFlag);
  // The list has one entry, so 0 is the only valid position. New methods belong at the end, since
  // a stored number is a position and would otherwise change its meaning.
  addSelectSetting(&support_algorithm, "support_algorithm", {"Pillars"}, "Support method", g,
                   "Choose a support algorithm", nullptr, nullptr, 4, s, e_NoUnit, c_NoFlag);
  addSetting<bool>(&lift_print, "lift_print", "Lift print", g,
                   "Lift print to allow the support structure to use the space under it", 5, s, e_NoUnit,
                   c_NoFlag);
  addSetting<float>(&lift_distance_mm, &m_Float0, &m_LiftDistanceMax, "lift_distance_mm",
                    "Lift distance (mm)", g, "Distance in millimeters to lift the print", 6, sl,
                    e_Millimeters, c_NoFlag);
  addSetting<bool>(&gen_raft, "gen_raft", "Generate raft", g, "Generate a raft under the print", 7, sl,
                   e_NoUnit, c_NoFlag);
  // A radius in millimetres, 0 to 5, with 1 as the default; by the tip, a larger sphere leaves
  // fewer overhang points.
  addSetting<float>(
      &filter_radius_mm, &m_Float0, &m_FilterRadiusMax, "filter_radius_mm", "Filter radius (mm)", g,
      "Sphere radius in millimeters to lower density and diminish the number of overhang points", 8, s,
      e_Millimeters, e_Size);
  // A cap in voxels, not a size in millimetres. The default 250 lies inside the range 100..500.
  addSetting<int>(
      &max_voxelization_res, &m_VoxelizationMin, &m_VoxelizationMax, "max_voxelization_res",
      "Maximum voxelization resolution", g,
      "Maximum resolution of voxelization input to support algorithm. Prevents long execution time at "
      "the cost of accuracy",
      9, s, e_NoUnit, hidden);
  addSetting<float>(&pillar_width_mm, &m_PillarWidthMin, &m_PillarWidthMax, "pillar_width_mm",
                    "Pillar width (mm)", g, "Width in millimeters of pillars in support structure", 10, s,
                    e_Millimeters, e_Size);
  // Multiplies half of pillar_width_mm: with the defaults, 2 times 0.05 gives 0.1 mm. Changing the
  // pillar width therefore changes the base as well.
  addSetting<int>(&pillar_base_width_factor, &m_Int1, nullptr, "pillar_base_width_factor",
                  "Pillar base width", g,
                  "Pillar base width as a factor of half the pillar width in support structure", 11, s,
                  e_Millimeters, c_NoFlag);
  // Despite the short label this is the thickness of the base; its width comes from the factor
  // above.
  addSetting<float>(&pillar_base_mm, &m_PillarBaseMin, &m_PillarBaseMax, "pillar_base_mm", "Pillar base (mm)",
                    g, "Thickness in millimeters of pillar bases in support structure", 12, s, e_Millimeters,
                    e_Size);
  // The bridges have limit members of their own, equal in value to those of the pillar width, so
  // either range can change without the other.
  addSetting<float>(&bridge_thickness_mm, &m_BridgeThicknessMin, &m_BridgeThicknessMax, "bridge_thickness_mm",
                    "Support bridge thickness (mm)", g,
                    "Thickness in millimeters of bridges in support structure", 13, s, e_Millimeters, e_Size);
  addSetting<float>(&bridge_width_mm, &m_BridgeWidthMin, &m_BridgeWidthMax, "bridge_width_mm",
                    "Support bridge width (mm)", g, "Width in millimeters of bridges in support structure",
                    14, s, e_Millimeters, e_Size);
  // m_Float1 is the upper limit here but the lower one for the lift and retract speeds, so a
  // different range needs a member of its own. The default length is 0.
  addSetting<float>(
      &diagonal_connection_mm, &m_Float0, &m_Float1, "diagonal_connection_mm",
      "Diagonal connection length (mm)", g,
      "Length of connection in millimeters from the top tip of a diagonal anchor to the geometry to be "
      "supported",
      15, s, e_Millimeters, c_NoFlag);
}
