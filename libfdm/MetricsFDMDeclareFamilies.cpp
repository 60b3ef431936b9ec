// Declarations of the per-extruder and per-brush families: the same
// settings for each of the 64 extruders and each of the 256 brushes.

#include "libfdm/MetricsFDM.h"

#include "LibOrn/System/StlHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

typedef BrivoInterface::EnumerableSettingsInterface I;
const I::e_Flags c_NoFlag = I::e_Flags(0);
const I::e_Flags c_ByLayer = I::e_CanBePerLayer;
const I::e_Flags c_NotShown = I::e_Hidden;
const I::e_Flags c_InField = I::e_CanBeField;
// Combining two enumerators with | gives an integer, so the result is converted back to e_Flags
// before it can initialise the constant.
const I::e_Flags c_ByLayerOrField = I::e_Flags(I::e_CanBePerLayer | I::e_CanBeField);

// The default text of a shader infiller parameter as its type; a text that
// does not convert (the folder is outside input) gives 0 with a warning.
MetricsAM::uniform_infill_value shaderDefault(I::e_Type type, const std::string &text,
                                              const std::string &infiller, const std::string &parameter)
{
  // Only the member that matches the type is written here. declareShaderInfillerParameters later
  // binds a setting to that same member, so the two type selections have to stay in step.
  MetricsAM::uniform_infill_value v;
  if (type == I::e_Bool) {
    // Only the exact text "true" gives true. Any other text, including "True", "1" and the empty
    // text, gives false and returns here without reaching the warning.
    v.bool_value = text == "true";
    return v;
  }
  const char *begin = text.c_str();
  char *end = nullptr;
  bool ok = false;
  // The number is parsed as long long so that a value too large for int can still be seen and
  // refused: "3000000000" parses, exceeds INT32_MAX and becomes 0. A text too long even for long
  // long is clamped by strtoll to its limit, which fails the same range test. The test end !=
  // begin refuses a text without digits, and *end == '\0' refuses trailing characters, as in
  // "12px".
  if (type == I::e_Int) {
    const long long n = std::strtoll(begin, &end, 10);
    ok = end != begin && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX;
    v.int_value = ok ? int(n) : 0;
  } else {
    // Every type other than e_Bool and e_Int is parsed as a float. The isfinite test refuses "nan"
    // and "inf", which strtof accepts, and also "1e50", which overflows to infinity.
    const float f = std::strtof(begin, &end);
    ok = end != begin && *end == '\0' && std::isfinite(f);
    v.float_value = ok ? f : 0.0f;
  }
  if (!ok) {
    // A bad default is reported but does not stop the declaration: v already holds 0 and is
    // returned as usual, so the parameter still gets its setting.
    std::cerr << "[MetricsFDM] infiller '" << infiller << "': default '" << text << "' of parameter '"
              << parameter << "' is not a valid " << (type == I::e_Int ? "int" : "float") << "; using 0"
              << std::endl;
  }
  return v;
}

} // namespace

// Declares ranks 1 to 10 of one extruder's group. The index e selects the array elements and also
// forms the name suffix, so e = 3 gives "nozzle_diameter_mm_3" in the group "Extruder_3". The
// index is not checked here and must lie within the arrays. Settings and limits are passed as
// addresses of members, so those members have to stay in place for as long as the settings are
// used.
void MetricsFDM::declareExtruderSettings(int e)
{
  const std::string n = std::to_string(e);
  const std::string group = "Extruder_" + n;
  // Evaluated at each call through this, so it follows the current value of
  // enable_active_temperature_control. Only the heating rate and the idle temperature use it.
  auto control = [this] { return enable_active_temperature_control; };
  // No upper bound: large-format printers carry nozzles of many millimetres.
  addSetting<float>(&nozzle_diameter_mm[e], &m_NozzleDiameterMin, nullptr, "nozzle_diameter_mm_" + n,
                    "Nozzle diameter (mm)", group, "", 1, nullptr, e_NoUnit, e_Size);
  addSetting<float>(&filament_diameter_mm[e], &m_FilamentDiameterMin, &m_FilamentDiameterMax,
                    "filament_diameter_mm_" + n, "Filament diameter (mm)", group, "", 2, nullptr, e_NoUnit,
                    e_Size);
  // The member and the key speak of priming, but the label and the limits are those of the retract
  // length. The key is built from the member's name, not from the label.
  addSetting<float>(&filament_priming_mm[e], &m_RetractLengthMin, &m_RetractLengthMax,
                    "filament_priming_mm_" + n, "Filament retract (mm)", group, "", 3, nullptr, e_NoUnit,
                    c_NoFlag);
  addSetting<float>(&priming_mm_per_sec[e], &m_PrimingSpeedMin, &m_PrimingSpeedMax, "priming_mm_per_sec_" + n,
                    "Priming speed (mm/sec)", group, "", 4, nullptr, e_MillimetersPerSecond, c_NoFlag);
  addSetting<float>(&retract_mm_per_sec[e], &m_RetractSpeedMin, &m_RetractSpeedMax, "retract_mm_per_sec_" + n,
                    "Retract speed (mm/sec)", group, "", 5, nullptr, e_MillimetersPerSecond, c_NoFlag);
  addSetting<float>(&extruder_temp_degree_c[e], &m_ExtrusionTempMin, &m_ExtrusionTempMax,
                    "extruder_temp_degree_c_" + n, "Extrusion temperature (C)", group, "", 6, nullptr,
                    e_DegreesCelsius, c_ByLayer);
  addSetting<float>(&extruder_degrees_per_sec[e], &m_HeatingRateMin, &m_HeatingRateMax,
                    "extruder_degrees_per_sec_" + n, "Heating/cooling rate (C/sec)", group, "", 7, control,
                    e_NoUnit, c_NoFlag);
  // The idle temperature may not exceed the extruder's own extrusion temperature.
  addSetting<float>(&idle_extruder_temp_degree_c[e], &m_IdleTempMin, &extruder_temp_degree_c[e],
                    "idle_extruder_temp_degree_c_" + n, "Target temperature when idle (C)", group, "", 8,
                    control, e_NoUnit, c_NoFlag);
  // The returned handle is kept because the next setting stores its value inside this one.
  AutoPtr<t_setting_nfo> ratios =
      addSetting<t_Ratios>(&extruder_mix_ratios[e], &m_RatiosMin, &m_RatiosMax, "extruder_mix_ratios_" + n,
                           "Mixing ratios", group, "", 9, nullptr, e_NoUnit, c_ByLayer);
  // extruder_mix_count[e] holds an address, not a number: it points at num_components within the
  // ratios setting itself. Editing the count therefore changes how many components the ratios
  // have, and the pointer is valid only while that setting object exists. It must be assigned
  // before the next call, which passes it as the storage of the count.
  extruder_mix_count[e] = &ratios->num_components;
  addSetting<int>(extruder_mix_count[e], &m_MixCountMin, &m_MixCountMax, "extruder_mix_count_" + n,
                  "Number of mixed filaments", group, "", 10, nullptr, e_NoUnit, c_NotShown);
}

// Declares one brush's group except for its shader parameters, for which it only leaves the ranks
// 35 to R - 1 free. The position of an entry in either choice list is the value stored in the
// brush, so the order of the lists matters. infillChoices must hold at least m_FirstCustomInfiller
// entries, because the fallback list is cut from its front.
void MetricsFDM::declareBrushSettings(int b, const std::vector<std::string> &infillChoices,
                                      const std::vector<std::string> &ironingChoices)
{
  const std::string n = std::to_string(b);
  const std::string group = "Brush_" + n;
  t_Brush &r = brushes[size_t(b)];
  t_BrushInfillParameters &p = m_BrushInfillParameters[size_t(b)];
  const size_t i = size_t(b);
  // The closures capture this and the index by value and look the brush up again at each call.
  // They can thus be used after this method has returned and they see the current values, which a
  // copy of the brush taken here would not.
  auto br = [this, i]() -> const t_Brush & { return brushes[i]; };
  auto type = [this, i] { return m_BrushInfillParameters[i].infill_type; };

  // ---- Print settings, ranks 1 to 29
  addSetting<int>(&r.extruder, &m_ExtruderIndexMin, &m_ExtruderIndexMax, "extruder_" + n, "Extruder", group,
                  "", 1, nullptr, e_NoUnit, c_NoFlag);
  addSetting<int>(&r.infill_extruder, &m_ExtruderIndexMin, &m_ExtruderIndexMax, "infill_extruder_" + n,
                  "Extruder for infill", group, "", 2, nullptr, e_NoUnit, c_NoFlag);
  addSetting<int>(&r.num_shells, &m_ShellCountMin, &m_ShellCountMax, "num_shells_" + n,
                  "Number of shells (integer)", group, "", 3, nullptr, e_NoUnit, c_ByLayer);
  addSetting<bool>(&r.print_perimeter, "print_perimeter_" + n, "Print perimeter", group, "", 4, nullptr,
                   e_NoUnit, c_ByLayer);
  addSetting<bool>(&r.enable_different_top_bottom_covers, "enable_different_top_bottom_covers_" + n,
                   "Use different top/bottom covers", group, "", 5, nullptr, e_NoUnit, c_NoFlag);
  // The two conditions are exact opposites, so either the single cover thickness applies or the
  // separate top and bottom pair does, but not both.
  auto same = [br] { return !br().enable_different_top_bottom_covers; };
  auto different = [br] { return br().enable_different_top_bottom_covers; };
  addSetting<float>(&r.cover_thickness_mm, &m_CoverThicknessMin, &m_CoverThicknessMax,
                    "cover_thickness_mm_" + n, "Cover thickness (mm)", group, "", 6, same, e_NoUnit, e_Size);
  addSetting<float>(&r.cover_thickness_top_mm, &m_CoverThicknessMin, &m_CoverThicknessMax,
                    "cover_thickness_top_mm_" + n, "Cover thickness for tops (mm)", group, "", 7, different,
                    e_NoUnit, e_Size);
  addSetting<float>(&r.cover_thickness_bottom_mm, &m_CoverThicknessMin, &m_CoverThicknessMax,
                    "cover_thickness_bottom_mm_" + n, "Cover thickness for bottoms (mm)", group, "", 8,
                    different, e_NoUnit, e_Size);
  // This width shares its limits with the cover thicknesses, so a change to m_CoverThicknessMin or
  // m_CoverThicknessMax also changes the range allowed here.
  addSetting<float>(&r.cover_filter_diameter_mm, &m_CoverThicknessMin, &m_CoverThicknessMax,
                    "cover_filter_diameter_mm_" + n, "Remove covers less than width (mm)", group, "", 9,
                    nullptr, e_Millimeters, e_Size);
  addSetting<bool>(&r.enable_curved_covers, "enable_curved_covers_" + n, "Enable concentric covers", group,
                   "", 10, nullptr, e_NoUnit, c_ByLayer);
  addSetting<bool>(
      &r.enable_zigzag_cover_strict_ordering, "enable_zigzag_cover_strict_ordering_" + n,
      "Enable strict ordering for cover zigzag infill", group, "", 11,
      [br] { return !br().enable_curved_covers; }, e_NoUnit, c_NotShown);
  addSetting<float>(
      &r.zigzag_cover_strict_ordering_angle, &m_Angle0, &m_Angle360,
      "zigzag_cover_strict_ordering_angle_" + n, "Angle for strict ordering of cover zigzag infill", group,
      "", 12, [br] { return br().enable_zigzag_cover_strict_ordering; }, e_NoUnit, c_NotShown);
  addSetting<bool>(&r.preserve_zigzag_strict_ordering, "preserve_zigzag_strict_ordering_" + n,
                   "Preserve zigzag ordering for dense surfaces", group, "", 13, nullptr, e_NoUnit,
                   c_NotShown);
  auto ironing = [br] { return br().enable_ironing; };
  addSetting<bool>(&r.enable_ironing, "enable_ironing_" + n, "Ironing", group, "", 14, nullptr, e_NoUnit,
                   c_NoFlag);
  addSelectSetting(&r.ironing_type, "ironing_type_" + n, ironingChoices, "Ironing type", group,
                   "Select ironing type", nullptr, this, 15, ironing, e_NoUnit, c_NoFlag);
  // The number of passes applies only to ironing type 0, the first entry of ironingChoices.
  // Putting another entry in front of it would attach this setting to a different type.
  addSetting<int>(
      &r.ironing_nb_passes, &m_IroningPassesMin, &m_IroningPassesMax, "ironing_nb_passes_" + n,
      "Ironing number of passes", group, "", 16,
      [br] { return br().enable_ironing && br().ironing_type == 0; }, e_NoUnit, c_NoFlag);
  addSetting<float>(&r.ironing_speed_mm_per_sec, &m_IroningSpeedMin, &m_IroningSpeedMax,
                    "ironing_speed_mm_per_sec_" + n, "Ironing speed (mm/sec)", group, "", 17, ironing,
                    e_NoUnit, c_NoFlag);
  addSetting<bool>(&r.ironing_only_top, "ironing_only_top_" + n, "Iron only top", group, "", 18, ironing,
                   e_NoUnit, c_NoFlag);
  // Applies only when ironing is enabled and not restricted to top surfaces.
  addSetting<float>(
      &r.ironing_thickness_mm, &m_IroningThicknessMin, &m_IroningThicknessMax, "ironing_thickness_mm_" + n,
      "Ironing thickness (mm)", group, "", 19, [br] { return br().enable_ironing && !br().ironing_only_top; },
      e_NoUnit, e_Size);
  // Bounded by the first extruder's nozzle, read live.
  addSetting<float>(&r.ironing_line_spacing_mm, &m_IroningSpacingMin, &nozzle_diameter_mm[0],
                    "ironing_line_spacing_mm_" + n, "Ironing line spacing (mm)", group, "", 20, ironing,
                    e_NoUnit, e_Size);
  // This overload takes no limit pointers, so the declaration gives the offset neither a minimum
  // nor a maximum. The contour offset and the bridging flow multiplier below are declared in the
  // same way.
  addSetting<float>(&r.ironing_z_offset_mm, "ironing_z_offset_mm_" + n, "Ironing Z offset (mm)", group, "",
                    21, ironing, e_NoUnit, c_NoFlag);
  addSetting<float>(&r.ironing_flow, &m_IroningFlowMin, &m_IroningFlowMax, "ironing_flow_" + n,
                    "Ironing flow", group, "", 22, ironing, e_Percent, c_NoFlag);
  addSetting<bool>(&r.fill_tiny_gaps, "fill_tiny_gaps_" + n, "Fill tiny gaps", group, "", 23, nullptr,
                   e_NoUnit, c_ByLayer);
  addSetting<float>(&r.contour_offset_mm, "contour_offset_mm_" + n, "Brush contour offset (mm)", group, "",
                    24, nullptr, e_Millimeters, c_ByLayer);
  addSetting<float>(&r.flow_multiplier, &m_FlowMultiplierMin, &m_FlowMultiplierMax, "flow_multiplier_" + n,
                    "Flow multiplier (all)", group, "", 25, nullptr, e_NoUnit, c_ByLayer);
  addSetting<float>(&r.shell_flow_multiplier, &m_FlowMultiplierMin, &m_FlowMultiplierMax,
                    "shell_flow_multiplier_" + n, "Flow multiplier (shells)", group, "", 26, nullptr,
                    e_NoUnit, c_ByLayer);
  addSetting<float>(&r.cover_flow_multiplier, &m_CoverFlowMin, &m_CoverFlowMax, "cover_flow_multiplier_" + n,
                    "Cover flow multiplier", group, "", 27, nullptr, e_NoUnit, c_NotShown);
  addSetting<float>(&r.bridging_flow_multiplier, "bridging_flow_multiplier_" + n, "Bridging flow multiplier",
                    group, "", 28, nullptr, e_NoUnit, c_NotShown);
  addSetting<float>(&r.speed_multiplier, &m_SpeedMultiplierMin, &m_SpeedMultiplierMax,
                    "speed_multiplier_" + n, "Speed multiplier", group, "", 29, nullptr, e_NoUnit, c_NoFlag);

  // ---- Infill type, ranks 30 to 34
  addSelectSetting(&p.infill_type, "infill_type_" + n, infillChoices, "Infill type", group,
                   "Select infill type", nullptr, this, 30, nullptr, e_NoUnit, c_NoFlag);
  // Copies the first m_FirstCustomInfiller names, so a custom infiller cannot be picked as the
  // fallback. Because the copy is a prefix, an index means the same infiller in both lists: 2 in
  // infill_type_fallback names the same entry as 2 in infill_type.
  const std::vector<std::string> builtIn(infillChoices.begin(),
                                         infillChoices.begin() + m_FirstCustomInfiller);
  addSelectSetting(
      &p.infill_type_fallback, "infill_type_fallback_" + n, builtIn, "Infill type fallback", group,
      "Select plugin fallback infill", nullptr, this, 31, [this, type] { return isPluginInfiller(type()); },
      e_NoUnit, c_NoFlag);
  // cells and notCells are exact opposites. The pixel size and the two image offsets use the
  // first, the infill percentage at rank R + 15 uses the second, so a brush shows either the image
  // settings or the percentage.
  auto cells = [this, type] { return getCustomInfillerType(type()) == e_Cells; };
  auto notCells = [this, type] { return getCustomInfillerType(type()) != e_Cells; };
  addSetting<float>(&p.labeling_mm_per_pixel, &m_LabelPixelMin, &m_LabelPixelMax,
                    "labeling_mm_per_pixel_" + n, "Infiller image pixel size (mm)", group, "", 32, cells,
                    e_NoUnit, e_Size);
  addSetting<float>(&p.labeling_x_offset_mm, "labeling_x_offset_mm_" + n, "Infiller image X offset (mm)",
                    group, "", 33, cells, e_NoUnit, c_NoFlag);
  addSetting<float>(&p.labeling_y_offset_mm, "labeling_y_offset_mm_" + n, "Infiller image Y offset (mm)",
                    group, "", 34, cells, e_NoUnit, c_NoFlag);

  // ---- Shader infiller parameters, ranks 35 to R - 1
  const int R = 35 + shaderInfillerParameterCount();

  // ---- Pattern parameters, ranks R to R + 15
  auto polyfoam = [this, type] { return type() == m_PolyfoamInfiller; };
  auto phasor = [this, type] { return type() == m_PhasorInfiller; };
  auto quivaro = [this, type] { return type() == m_QuivaroInfiller; };
  // The infill direction serves both the phasor and the quivaro infiller, which is why it has a
  // condition of its own while the other phasor parameters use phasor alone.
  auto directed = [this, type] { return type() == m_PhasorInfiller || type() == m_QuivaroInfiller; };
  // This is a comparison of positions, not a list of types: it holds for m_PolyfoamInfiller and
  // for every infiller with a higher index. Reordering the infill choices changes which of them
  // offer the backtrack and two-pass settings.
  auto pattern = [this, type] { return type() >= m_PolyfoamInfiller; };
  // The ranks from here on are offsets from R, so they move up together when shader parameters are
  // added. With 4 shader parameters in total R is 39, and this group runs from 39 to 56. A setting
  // inserted in between needs the offsets after it raised.
  addSetting<float>(&p.kgon_min_angle, &m_KgonAngleMin, &m_KgonAngleMax, "kgon_min_angle_" + n,
                    "Overhang angle", group, "kgon min angle", R, polyfoam, e_NoUnit, c_NoFlag);
  addSetting<float>(&p.kgon_norm_alpha, &m_KgonAlphaMin, &m_KgonAlphaMax, "kgon_norm_alpha_" + n,
                    "Distribution of slopes", group, "kgon norm alpha", R + 1, polyfoam, e_NoUnit, c_NoFlag);
  addSetting<float>(&p.kgon_x_shrink, &m_KgonShrinkMin, &m_KgonShrinkMax, "kgon_x_shrink_" + n,
                    "Degree of anisotropy", group, "kgon shrink", R + 2, polyfoam, e_NoUnit,
                    c_ByLayerOrField);
  addSetting<float>(&p.infill_angle, &m_AngleMin, &m_AngleMax, "infill_angle_" + n, "Direction of anisotropy",
                    group, "", R + 3, polyfoam, e_Degrees, c_ByLayerOrField);
  addSetting<float>(&p.pfoam_min_percentage, &m_FoamPercentMin, &m_FoamPercentMax,
                    "pfoam_min_percentage_" + n, "Minimum achievable percentage", group,
                    "Minimum achievable density", R + 4, polyfoam, e_NoUnit, c_NoFlag);
  addSetting<float>(&p.phasor_infill_theta, &m_AngleMin, &m_AngleMax, "phasor_infill_theta_" + n,
                    "Infill direction", group, "", R + 5, directed, e_Degrees, c_InField);
  addSetting<float>(&p.phasor_infill_phi, &m_AngleMin, &m_AngleMax, "phasor_infill_phi_" + n,
                    "Inclination direction", group, "", R + 6, phasor, e_Degrees, c_InField);
  addSetting<float>(&p.phasor_infill_iso, &m_PercentMin, &m_PercentMax, "phasor_infill_iso_" + n,
                    "Phasor isotropy", group, "", R + 7, phasor, e_Percent, c_InField);
  addSetting<int>(&p.phasor_seed, &m_SeedMin, &m_SeedMax, "phasor_seed_" + n, "Kernel distribution seed",
                  group, "", R + 8, phasor, e_NoUnit, c_NotShown);
  // Declared without a type or storage, since the value is a std::string; both are filled in by
  // hand just below.
  AutoPtr<t_setting_nfo> image = addSetting<void>(nullptr, "quivaro_image_field_" + n, "Image field", group,
                                                  "", R + 9, quivaro, e_NoUnit, c_NotShown);
  if (!image.isNull()) {
    image->type = e_String;
    // The button's action casts rawptr back to std::string *, which is valid only because this
    // address is that of a std::string. The type and the pointer have to be changed together.
    image->rawptr = &p.quivaro_image_field;
  }
  // The action captures the setting's handle and reads rawptr when it runs, so it works on
  // whatever string the setting points at by then. Without a setting it does nothing.
  addSetting(
      "button_quivaro_image_" + n, "Choose image for infill direction", group, "", R + 10, false,
      [this, image] {
        if (image.isNull()) {
          return;
        }
        // path is a reference to the brush's own quivaro_image_field, so the assignment below
        // updates the setting directly. Its current folder is also where the dialog starts.
        std::string &path = *static_cast<std::string *>(image->rawptr);
        // A cancelled dialog answers the empty text, which clears the path.
        std::string chosen;
        if (openFileDialog(LibOrn::StlHelpers::extractPath(path), {"*.jpg", "*.png", "*.bmp"}, chosen)) {
          path = chosen;
        }
      },
      quivaro);
  // No member is bound to this entry: the call passes only the key, the texts, the rank, the
  // condition, the unit and the flags.
  addSetting("quivaro_restricted_infill_direction_" + n, "Paint where to unrestrict infill direction", group,
             "", R + 11, quivaro, e_WholeNumber, c_NoFlag);
  addSetting<bool>(&r.force_backtrack, "force_backtrack_" + n, "Force backtrack on first layer", group,
                   "Force backtrack when printing the first layer", R + 12, pattern, e_NoUnit, c_NoFlag);
  addSetting<float>(&r.max_backtrack_len_mm, "max_backtrack_len_mm_" + n, "Maximum backtrack length", group,
                    "Maximum backtrack length when printing", R + 13, pattern, e_NoUnit, c_NoFlag);
  addSetting<bool>(&r.continuous_double_height, "continuous_double_height_" + n, "Two-pass infill printing",
                   group, "", R + 14, pattern, e_NoUnit, c_NoFlag);
  addSetting<float>(&p.infill_percentage, &m_PercentMin, &m_PercentMax, "infill_percentage_" + n,
                    "Infill percentage (%)", group, "", R + 15, notCells, e_Percent, c_ByLayerOrField);

  // ---- Last of the group
  addSetting<bool>(&r.is_support, "is_support_" + n, "Brush is a support", group, "", R + 16, nullptr,
                   e_NoUnit, c_NotShown);
  addSetting<bool>(&r.printed_first, "printed_first_" + n,
                   "Brush prints before anything using the same extruder", group, "", R + 17, nullptr,
                   e_NoUnit, c_NotShown);
}

// Counts the parameters of all shader infillers, not just those of the one selected, so R is the
// same for each brush and does not move when the infill type changes. The two tests must match
// those in declareShaderInfillerParameters; otherwise the ranks reserved from 35 on would overlap
// the pattern settings or leave a gap.
int MetricsFDM::shaderInfillerParameterCount() const
{
  int count = 0;
  for (const auto &nt : m_CustomInfillerTypes) {
    auto defs = m_ShaderInfillerParameters.find(nt.first);
    if (nt.second == e_Shader && defs != m_ShaderInfillerParameters.end()) {
      count += int(defs->second.size());
    }
  }
  return count;
}

// Declares the parameters of every shader infiller for brush b, starting at the given rank, and
// returns the next free one. Starting at 35 with two shaders of 3 and 1 parameters, it uses 35 to
// 38 and returns 39, the R of declareBrushSettings. The infiller types and their parameter
// definitions must be loaded beforehand, and must not change between the two calls, or the ranks
// no longer agree.
int MetricsFDM::declareShaderInfillerParameters(int b, int rank)
{
  const std::string n = std::to_string(b);
  const size_t i = size_t(b);
  for (const auto &nt : m_CustomInfillerTypes) {
    if (nt.second != e_Shader) {
      continue;
    }
    const std::string &name = nt.first;
    // The lookup by [] comes before the test for definitions, so a shader infiller without
    // parameters still gets an empty entry for this brush.
    auto &values = m_BrushShaderValues[i][name];
    auto defs = m_ShaderInfillerParameters.find(name);
    if (defs == m_ShaderInfillerParameters.end()) {
      continue;
    }
    // std::map: parameters in ascending byte order of their names.
    for (const auto &param : defs->second) {
      const std::string &pname = param.first;
      const e_Type t = param.second.first;
      // The address of a member of v is handed to the setting below. The entry must therefore stay
      // where it is: erasing it or clearing the values would leave the setting with a dangling
      // pointer.
      uniform_infill_value &v = values[pname];
      // The default is written on each call, so declaring the same brush again discards the values
      // set since.
      v = shaderDefault(t, param.second.second, name, pname);
      // The infiller's name is part of the key so that two infillers may have parameters of the
      // same name. Infiller "wave" with parameter "freq" on brush 2 gives "wave_freq_2".
      const std::string key = name + "_" + pname + "_" + n;
      const std::string label = "Uniform '" + pname + "' (infill '" + name + "')";
      // The parameters of all shaders are declared up front, and this condition picks those of the
      // brush's current infiller. It compares names, so it does not depend on the infiller's
      // position in the choice list. Capturing name by value copies the string, which keeps the
      // closure independent of the map entry it came from.
      auto shown = [this, i, name] {
        return getCustomInfillerName(m_BrushInfillParameters[i].infill_type) == name;
      };
      const std::string group = "Brush_" + n;
      // The branches follow the same order as in shaderDefault, so each setting is bound to the
      // member that was just filled. Any type other than bool or int uses the float member, and
      // none of the three gets limits.
      if (t == e_Bool) {
        addSetting<bool>(&v.bool_value, key, label, group, "", rank, shown, e_NoUnit, c_NoFlag);
      } else if (t == e_Int) {
        addSetting<int>(&v.int_value, key, label, group, "", rank, shown, e_NoUnit, c_NoFlag);
      } else {
        addSetting<float>(&v.float_value, key, label, group, "", rank, shown, e_NoUnit, c_NoFlag);
      }
      // The rank advances once per declared parameter, so skipped infillers use up none.
      ++rank;
    }
  }
  return rank;
}
