/*
 * Builds the resin parameter set in its constructor and answers a few questions about the chosen
 * format and light values. Construction runs in a fixed order: defaults, brush records, choice
 * lists with their positions, then the declare methods, which hand the addresses of that storage
 * to the settings registry. The queries read the public members at the time of the call, so a
 * value changed through the registry takes effect at the next question. Formats and infill types
 * are stored as positions in lists, and a position has a meaning only together with the list built
 * here.
 */
#include "libdlp/MetricsDLP.h"

#include <string>

namespace {

// Indexed by e_Deposition, like deposition_values: depositionValue finds a label here and uses its
// index there, so both must keep the enum's order.
const char *const c_DepositionLabels[MetricsDLP::e_NumDepositions] = {"empty", "min_light", "shell",
                                                                      "cover", "support",   "infill"};

} // namespace

MetricsDLP::MetricsDLP(std::string language, std::string userSettingsFile, bool fullFormatList)
    : resolution_x(1440.0f), resolution_y(2560.0f), projection_type(1), num_bottom_layers(3),
      bottom_layers_exposure_time_sec(60.0f), exposure_time_sec(8.0f), exposure_time_off_sec(0.0f),
      bottom_layers_exposure_time_off_sec(0.0f), pwm_duty_cycle_uv(100.0f),
      bottom_layers_pwm_duty_cycle_uv(100.0f), vat_lift_distance_mm(5.0f),
      bottom_layers_vat_lift_distance_mm(5.0f), lift_speed_mm_per_m(65.0f),
      bottom_layers_lift_speed_mm_per_m(65.0f), retract_speed_mm_per_m(150.0f),
      bottom_layers_retract_speed_mm_per_m(150.0f), use_antialiasing(false), antialising_level(0),
      z_speed_mm_per_sec(2.0f), wow_lift_height_mm(5.0f), tile_size_mm(30.0f), gen_supports(false),
      gen_inner_supports(false), support_algorithm(0), overhang_angle(45.0f), lift_print(false),
      lift_distance_mm(0.5f), filter_radius_mm(1.0f), max_voxelization_res(250), gen_raft(false),
      pillar_base_width_factor(2), pillar_base_mm(0.5f), pillar_width_mm(0.1f), bridge_thickness_mm(0.1f),
      bridge_width_mm(0.1f), diagonal_connection_mm(0.0f), export_format(0), index_cbddlp_v2(-1),
      index_ctb(-1), index_phz(-1), index_png(-1), deposition_values{0, 1, 64, 160, 128, 255},
      m_ResolutionMin(100.0f), m_InfillThicknessMin(0.01f), m_InfillThicknessMax(5.0f), m_ZSpeedMin(1.0f),
      m_ZSpeedMax(30.0f), m_TileSizeMin(10.0f), m_TileSizeMax(1000.0f), m_OverhangAngleMax(90.0f),
      m_LiftDistanceMax(5.0f), m_FilterRadiusMax(5.0f), m_VoxelizationMin(100), m_VoxelizationMax(500),
      m_PillarBaseMin(0.1f), m_PillarBaseMax(5.0f), m_PillarWidthMin(0.01f), m_PillarWidthMax(2.0f),
      m_BridgeThicknessMin(0.01f), m_BridgeThicknessMax(2.0f), m_BridgeWidthMin(0.01f), m_BridgeWidthMax(2.0f)
{
  // These two belong to the base class, so they cannot stand in the initialiser list above.
  m_Language = language;
  m_UserSettingsFile = userSettingsFile;
  // Not virtual dispatch here: a derived service's override runs after its
  // own construction, as it must.
  MetricsDLP::clearSettings();
  // Must come before the loop below that appends the names in m_InfillerNamesAndLocations to the
  // infill types.
  listInfillers();

  setGroupRank("Slicing", 0);
  for (int b = 0; b < getNumberOfBrushes(); ++b) {
    // Brush 0 gets rank 1 and brush 255 rank 256, which is why the supports start at 257.
    setGroupRank("Brush_" + std::to_string(b), b + 1);
  }
  setGroupRank("Supports", 257);
  setGroupRank("Printer", 258);
  setGroupRank("Processing", 259);

  if (fullFormatList) {
    export_format_choices.push_back("cbddlp");
    // The size before the push is the position of the entry about to be added. The full list runs
    // from cbddlp at 0 to png at 6; the short one is wow 0, b9j 1, png 2. Position 2 is therefore
    // ctb in one list and png in the other.
    index_cbddlp_v2 = int(export_format_choices.size());
    export_format_choices.push_back("cbddlp v2");
    index_ctb = int(export_format_choices.size());
    export_format_choices.push_back("ctb");
    index_phz = int(export_format_choices.size());
    export_format_choices.push_back("phz");
  }
  export_format_choices.push_back("wow");
  export_format_choices.push_back("b9j");
  index_png = int(export_format_choices.size());
  export_format_choices.push_back("png");

  m_InfillTypeChoices = {"Automatic", "Progressive", "Cubic", "Polyfoam", "Phasor"};
  // Positions in the list just assigned; the brush conditions compare infill_type with them, so
  // reordering the names means changing these numbers too. The first custom infiller lands at 5.
  m_PolyfoamInfiller = 3;
  m_PhasorInfiller = 4;
  m_FirstCustomInfiller = int(m_InfillTypeChoices.size());
  for (const auto &nameAndFolder : m_InfillerNamesAndLocations) {
    m_InfillTypeChoices.push_back(nameAndFolder.first);
  }

  // The declarations pass on the choice lists, test index_ctb and take references into brushes, so
  // all of these must be complete by now.
  declarePrinterSettings();
  declareSlicingSettings();
  declareProcessingSettings();
  declareSupportSettings();
  for (int b = 0; b < getNumberOfBrushes(); ++b) {
    declareBrushSettings(b);
  }
}

MetricsDLP::~MetricsDLP() {}

void MetricsDLP::clearSettings()
{
  MetricsAM::clearSettings();
  export_format = 0;
  // The registry points into the records: reset them in place once they exist.
  if (brushes.size() != size_t(getNumberOfBrushes())) {
    // Taken on the first call, made by the constructor while the vector is still empty.
    brushes.assign(size_t(getNumberOfBrushes()), t_Brush());
  } else {
    for (t_Brush &b : brushes) {
      b = t_Brush();
    }
  }
}

float MetricsDLP::infillerWallThickness_mm(int brush) const
{
  return brushes[size_t(brush)].infill_thickness_mm;
}

int MetricsDLP::depositionValue(const std::string &label) const
{
  if (use_antialiasing) {
    // Grey levels come from the rasteriser's edges here, not from the kind of deposition: with the
    // default values "support" gives 255, against 128 without anti-aliasing.
    return label == c_DepositionLabels[e_Empty] ? deposition_values[e_Empty] : deposition_values[e_Infill];
  }
  for (int i = 0; i < e_NumDepositions; ++i) {
    if (label == c_DepositionLabels[i]) {
      return deposition_values[i];
    }
  }
  return 0;
}

std::string MetricsDLP::exportFormatName() const
{
  // The sign is tested first because a negative position cast to size_t would become a huge
  // number. Position 6, png in the full list, is past the end of the short one and gives an empty
  // name.
  if (export_format < 0 || size_t(export_format) >= export_format_choices.size()) {
    return "";
  }
  return export_format_choices[size_t(export_format)];
}

bool MetricsDLP::isV2FamilyChosen() const
{
  // The positions are -1 while absent; a stray -1 in export_format must not
  // match them.
  return export_format >= 0 &&
         (export_format == index_cbddlp_v2 || export_format == index_ctb || export_format == index_phz);
}

bool MetricsDLP::isAntialiasingFormatChosen() const
{
  return isV2FamilyChosen() || (export_format >= 0 && export_format == index_png);
}
