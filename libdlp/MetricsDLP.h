#pragma once
// The parameter set of resin (DLP/SLA) printing: printer geometry and pixel
// grid, the layer-file format, exposure and motion timings, anti-aliasing,
// processing tiles, the pillar-support parameters and the wall and infill
// settings of the 256 brushes.  Every value lives in a public member named
// after its setting key, which the resin job, the layer-file writers and
// the support routines read directly; the registry reaches the same
// storage by key (panel, scripts, settings files).
//
// The resin slicing service is itself a MetricsDLP (its first base) and
// overrides clearSettings to set its own bed and layer defaults afterwards.

#include "libcore/MetricsAM.h"

#include <cstdint>
#include <string>
#include <vector>

class MetricsDLP : public virtual MetricsAM
{
public:
  // Walls of one brush, millimetres.
  struct t_Brush
  {
    bool add_infill = false;             // fill the inside with a pattern instead of solid
    float infill_thickness_mm = 0.5f;    // walls of the infill pattern, 0.01..5
    float perimeter_thickness_mm = 0.5f; // solid wall along the outline, >= 0
    float cover_thickness_mm = 0.5f;     // solid floor and roof, >= 0
  };

  // Positions of the deposition light values, in the order of their labels.
  enum e_Deposition
  {
    e_Empty = 0,    // "empty"
    e_MinLight = 1, // "min_light"
    e_Shell = 2,    // "shell"
    e_Cover = 3,    // "cover"
    e_Support = 4,  // "support"
    e_Infill = 5,   // "infill"
    e_NumDepositions = 6
  };

  // `language` and `userSettingsFile` are kept in the MetricsAM part (the
  // interface language code and the per-user settings file name).
  // `fullFormatList` (the per-user key "restricted_functionality") adds the
  // Photon-family formats "cbddlp", "cbddlp v2", "ctb" and "phz" before
  // "wow", "b9j" and "png" in the export-format choice; it cannot change
  // afterwards.  Declares 44 global and 256 x 18 per-brush settings.
  // Throws LibOrn::Errors::Fatal when no home folder can be found (Metrics).
  MetricsDLP(std::string language, std::string userSettingsFile, bool fullFormatList);
  ~MetricsDLP() override;

  // Resets the MetricsAM values, `export_format` to 0 and every brush to
  // add_infill off with 0.5 mm walls.  Other members keep their values.
  void clearSettings() override;

  // `infill_thickness_mm` of brush 0..255; the caller guarantees the range.
  float infillerWallThickness_mm(int brush) const override;

  // Light value 0..255 drawn for a kind of deposition: "empty", "min_light",
  // "shell", "cover", "support" or "infill" (whole, case-sensitive).  With
  // use_antialiasing every label but "empty" answers 255, an unknown one
  // too; without it an unknown label answers 0.
  int depositionValue(const std::string &label) const;

  // The name of the chosen export-format entry ("cbddlp", "cbddlp v2",
  // "ctb", "phz", "wow", "b9j", "png"); empty when `export_format` names no
  // entry (a position read from a file written with the other list).
  std::string exportFormatName() const;

  // The chosen format is "cbddlp v2", "ctb" or "phz": the formats that
  // store duty cycles, lift and retract motion and anti-aliasing.
  bool isV2FamilyChosen() const;
  // V2 family or "png": the formats that keep grey levels.
  bool isAntialiasingFormatChosen() const;

  // The infill-type choice names: the five built-in ones, then the custom
  // infillers found at construction.
  const std::vector<std::string> &infillTypeChoices() const { return m_InfillTypeChoices; }

  // ---- Values (the setting key is the member name) ---------------------------
  std::vector<t_Brush> brushes; // exactly 256 after construction and clearSettings

  // Printer
  float resolution_x;  // printer pixels along X, >= 100
  float resolution_y;  // printer pixels along Y, >= 100
  int projection_type; // 1 LCD_MIRROR, 0 CAST

  // Slicing
  int num_bottom_layers;                      // >= 1
  float bottom_layers_exposure_time_sec;      // seconds, >= 0
  float exposure_time_sec;                    // seconds, >= 0
  float exposure_time_off_sec;                // seconds with the light off between layers, >= 0
  float bottom_layers_exposure_time_off_sec;  // seconds, >= 0
  float pwm_duty_cycle_uv;                    // percent, 0..100
  float bottom_layers_pwm_duty_cycle_uv;      // percent, 0..100
  float vat_lift_distance_mm;                 // >= 0
  float bottom_layers_vat_lift_distance_mm;   // >= 0
  float lift_speed_mm_per_m;                  // >= 1
  float bottom_layers_lift_speed_mm_per_m;    // >= 1
  float retract_speed_mm_per_m;               // >= 1
  float bottom_layers_retract_speed_mm_per_m; // >= 1
  bool use_antialiasing;                      // grey levels instead of black and white
  int antialising_level;                      // index into "2", "4", "8"
  float z_speed_mm_per_sec;                   // 1..30
  float wow_lift_height_mm;                   // lift of the WOW layer moves; no setting exposes it

  // Processing
  float tile_size_mm; // 10..1000

  // Supports
  bool gen_supports;
  bool gen_inner_supports;
  int support_algorithm; // index into "Pillars"
  float overhang_angle;  // degrees from +Z, 0..90
  bool lift_print;
  float lift_distance_mm;   // 0..5
  float filter_radius_mm;   // 0..5
  int max_voxelization_res; // voxels, 100..500
  bool gen_raft;
  int pillar_base_width_factor; // factor of half the pillar width, >= 1
  float pillar_base_mm;         // 0.1..5
  float pillar_width_mm;        // 0.01..2
  float bridge_thickness_mm;    // 0.01..2
  float bridge_width_mm;        // 0.01..2
  float diagonal_connection_mm; // 0..1

  // Output format
  int export_format; // position in export_format_choices
  std::vector<std::string> export_format_choices;
  // Positions of "cbddlp v2", "ctb", "phz" and "png" in the list; -1 when absent.
  int index_cbddlp_v2;
  int index_ctb;
  int index_phz;
  int index_png;

  // Light values of "empty", "min_light", "shell", "cover", "support",
  // "infill" (see e_Deposition).
  uint8_t deposition_values[e_NumDepositions];

protected:
  // Limits the registry points at; never changed after construction.
  float m_ResolutionMin;                            // 100
  float m_InfillThicknessMin, m_InfillThicknessMax; // 0.01, 5
  float m_ZSpeedMin, m_ZSpeedMax;                   // 1, 30
  float m_TileSizeMin, m_TileSizeMax;               // 10, 1000
  float m_OverhangAngleMax;                         // 90
  float m_LiftDistanceMax;                          // 5
  float m_FilterRadiusMax;                          // 5
  int m_VoxelizationMin, m_VoxelizationMax;         // 100, 500
  float m_PillarBaseMin, m_PillarBaseMax;           // 0.1, 5
  float m_PillarWidthMin, m_PillarWidthMax;         // 0.01, 2
  float m_BridgeThicknessMin, m_BridgeThicknessMax; // 0.01, 2
  float m_BridgeWidthMin, m_BridgeWidthMax;         // 0.01, 2

private:
  void declarePrinterSettings();
  void declareSlicingSettings();
  void declareProcessingSettings();
  void declareSupportSettings();
  void declareBrushSettings(int brush);

  std::vector<std::string> m_InfillTypeChoices;
};
